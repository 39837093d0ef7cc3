#pragma once
// Fixed-position forms: each window describes its controls in one table
// (kind, objectName, parent, position and size in pixels, text, font, colours,
// flags) and BuildForm creates them. Fonts are given by their Windows names
// and mapped to free fonts with the same widths (see MappedFamily).
//
//   constexpr TControlSpec kControls[] = {
//       {.Kind = TKind::Label, .Name = "Label1", .Geometry = {8, 8, 120, 16}, .Text = "Name:"},
//       ...
//   };
//   BuildForm(this, {.Width = 300, .Height = 200, .Font = {"MS Sans Serif", 11}}, kControls);
//   auto* label = Control<QLabel>(this, "Label1");

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <span>

namespace orvelta {

// The control classes a form table can create.
enum class TKind {
    Label,       // QLabel: text, transparent unless it has a background
    Panel,       // QLabel with a filled background and centred text
    Image,       // QLabel showing a picture stretched to its size
    Edit,        // QLineEdit
    Memo,        // QPlainTextEdit
    ListBox,     // QListWidget
    ComboBox,    // QComboBox (drop-down list)
    Button,      // QPushButton
    SpeedButton, // QToolButton, flat
    CheckBox,    // QCheckBox
    RadioButton, // QRadioButton
    GroupBox,    // QGroupBox: a parent for other rows
    Frame,       // QWidget: a plain container (a page, a bevel area)
    DateEdit,    // QDateEdit with a calendar pop-up
    TimeEdit,    // QTimeEdit
    ProgressBar, // QProgressBar
};

// A font by its Windows family name and its height in pixels; an empty family
// keeps the form's font.
struct TFontSpec {
    const char* Family = nullptr;
    int PixelSize = 0;
    bool Bold = false;
    bool Underline = false;
};

// "No colour given": the control keeps its parent's palette.
inline constexpr QRgb kNoColor = 0x00000000u;
constexpr QRgb Rgb(int r, int g, int b) {
    return 0xff000000u | (QRgb(r & 0xff) << 16) | (QRgb(g & 0xff) << 8) | QRgb(b & 0xff);
}

namespace ControlFlag {
enum : unsigned {
    Hidden = 1u << 0,
    Borderless = 1u << 1,
    ReadOnly = 1u << 2,
    Centered = 1u << 3, // text centred (labels, edits)
    RightAligned = 1u << 4,
    WordWrap = 1u << 5,
    NoFocus = 1u << 6, // never takes the keyboard focus
    Disabled = 1u << 7,
    Checked = 1u << 8,  // check and radio buttons
    Password = 1u << 9, // edits: shows bullets
    HandCursor = 1u << 10,
    NoWrap = 1u << 11, // memos: no word wrap
};
}

struct TControlSpec {
    TKind Kind = TKind::Label;
    const char* Name = "";        // objectName, unique in the form
    QRect Geometry;               // relative to the parent
    const char* Text = "";        // UTF-8 caption or contents
    TFontSpec Font = {};          // empty: the parent's font
    QRgb Color = kNoColor;        // text colour
    QRgb Background = kNoColor;   // fill colour
    unsigned Flags = 0;           // ControlFlag bits
    const char* Parent = nullptr; // objectName of an earlier row; nullptr: the form
};

struct TFormSpec {
    int Width = 0; // client area; 0 leaves the size alone
    int Height = 0;
    TFontSpec Font = {};
    QRgb Color = kNoColor;
    QRgb Background = kNoColor;
    const char* Caption = nullptr; // window title
};

// The free font that stands in for a Windows font of the same widths:
// "Verdana" -> "DejaVu Sans", "MS Sans Serif"/"Microsoft Sans Serif"/"Arial"/
// "Tahoma" -> "Liberation Sans", "Courier New" -> "Liberation Mono",
// "Times New Roman" -> "Liberation Serif". Other names are kept.
QString MappedFamily(const QString& windowsFamily);
// The mapped font at a pixel height; no font substitution is left to chance.
QFont MappedFont(const TFontSpec& wanted);

// Sets size, font, colours and caption of form and creates the rows' controls
// in table order (later rows lie on top of earlier ones).
void BuildForm(QWidget* form, const TFormSpec& formSpec, std::span<const TControlSpec> controls);
// Creates the rows' controls only.
void BuildControls(QWidget* form, std::span<const TControlSpec> controls);

// The text and background colours of one control, as a table row sets them.
void SetColors(QWidget* widget, QRgb color, QRgb background);

// The control named name in form; a missing or mistyped name is a programming
// error and stops the program.
[[noreturn]] void MissingControl(const QWidget* form, const char* name);
template <class T> T* Control(const QWidget* form, const char* name) {
    T* widget = form->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        MissingControl(form, name);
    return widget;
}

} // namespace orvelta

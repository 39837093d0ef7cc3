/*
 * Turns tables of control descriptions into Qt widgets. BuildForm gives the form its font,
 * colours, title and size, then passes the rows to BuildControls, which for each row finds the
 * parent, works out the font, creates the widget and applies position, colours and flags. The
 * form's font comes first because a row with only a pixel size derives its font from its parent's.
 * Each widget belongs to its Qt parent, which deletes it.
 */
#include "FormLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QToolButton>

#include <optional>

namespace orvelta {

QString MappedFamily(const QString& windowsFamily) {
    // DejaVu Sans descends from Bitstream Vera, which was drawn to Verdana's
    // wide proportions; the Liberation fonts are metric-compatible with Arial
    // (the outline successor of MS Sans Serif), Courier New and Times New Roman.
    static const QHash<QString, QString> kMap = {
        {QStringLiteral("verdana"), QStringLiteral("DejaVu Sans")},
        {QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("microsoft sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("tahoma"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
    };
    // The keys are lower case, so the lookup ignores case: "Tahoma" gives Liberation Sans. A name
    // not in the map comes back in its own spelling.
    return kMap.value(windowsFamily.toLower(), windowsFamily);
}

QFont MappedFont(const TFontSpec& wanted) {
    QFont font(MappedFamily(QString::fromLatin1(wanted.Family)));
    // QFont accepts only sizes above zero; with 0 the font keeps its default size.
    if (wanted.PixelSize > 0)
        font.setPixelSize(wanted.PixelSize);
    font.setBold(wanted.Bold);
    font.setUnderline(wanted.Underline);
    // An exact family or nothing: a silent fallback would change every width.
    font.setStyleStrategy(QFont::PreferMatch);
    return font;
}

// Starts from the widget's current palette, so kNoColor for either argument leaves that part as it
// was. Black is still a colour here: Rgb(0, 0, 0) gives 0xff000000, while kNoColor is 0.
void SetColors(QWidget* widget, QRgb color, QRgb background) {
    QPalette palette = widget->palette();
    if (color != kNoColor) {
        // Disabled controls keep the style's greyed text, so they look disabled.
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(QPalette::Active, role, QColor::fromRgb(color));
            palette.setColor(QPalette::Inactive, role, QColor::fromRgb(color));
        }
    }
    if (background != kNoColor) {
        // Without a group, setColor covers the disabled state too, so the fill, unlike the text,
        // stays the same when the control is disabled.
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            palette.setColor(role, QColor::fromRgb(background));
        // A child widget does not fill its own background by default; a label would stay
        // transparent despite its new palette.
        widget->setAutoFillBackground(true);
    }
    widget->setPalette(palette);
}

// qFatal ends the process, so Control can hand its result to callers without a null case.
void MissingControl(const QWidget* form, const char* name) {
    qFatal("%s has no control %s", qPrintable(form->objectName()), name);
}

namespace {

// Centered wins over RightAligned when both bits are set; with neither, the text stands at the
// left.
Qt::Alignment TextAlignment(unsigned flags) {
    if (flags & ControlFlag::Centered)
        return Qt::AlignCenter;
    if (flags & ControlFlag::RightAligned)
        return Qt::AlignRight | Qt::AlignVCenter;
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The control's own font, when its description gives one: a family, or the parent's
// family at another size or weight.
std::optional<QFont> OwnFont(const TControlSpec& control, const QWidget* parent) {
    const TFontSpec& font = control.Font;
    // No own font: the widget inherits its parent's. Bold or Underline alone, with neither family
    // nor size, also ends here and has no effect.
    if (!font.Family && font.PixelSize <= 0)
        return std::nullopt;
    if (font.Family)
        return MappedFont(font);
    // Only the family and the remaining attributes come from the parent. Weight and underline are
    // taken from the row, so under a bold 13 pixel parent a row giving just size 10 is 10 pixels
    // and not bold.
    QFont derived = parent->font();
    derived.setPixelSize(font.PixelSize);
    derived.setBold(font.Bold);
    derived.setUnderline(font.Underline);
    return derived;
}

// Only the line edit uses font here; the other kinds get theirs from BuildControls after they are
// made.
QWidget* Create(const TControlSpec& control, QWidget* parent, const std::optional<QFont>& font) {
    const QString text = QString::fromUtf8(control.Text);
    const unsigned flags = control.Flags;
    switch (control.Kind) {
    case TKind::Label:
    case TKind::Panel:
    case TKind::Image: {
        auto* label = new QLabel(text, parent);
        // A panel ignores the alignment flags. For labels and images the vertical part is
        // replaced: Centered gives AlignCenter, which loses its vertical half and ends as
        // horizontally centred at the top.
        label->setAlignment(control.Kind == TKind::Panel ? Qt::AlignCenter
                                                         : (TextAlignment(flags) & ~Qt::AlignVCenter) | Qt::AlignTop);
        label->setWordWrap(flags & ControlFlag::WordWrap);
        label->setScaledContents(control.Kind == TKind::Image);
        return label;
    }
    case TKind::Edit: {
        // A line edit lays its text out as it is made: made inside its parent,
        // it would first load the parent's font, which the strip's fields never
        // show. So it gets its own font first and its parent after.
        auto* edit = new QLineEdit;
        if (font)
            edit->setFont(*font);
        edit->setParent(parent);
        edit->setText(text);
        edit->setFrame(!(flags & ControlFlag::Borderless));
        edit->setReadOnly(flags & ControlFlag::ReadOnly);
        edit->setAlignment(TextAlignment(flags));
        if (flags & ControlFlag::Password)
            edit->setEchoMode(QLineEdit::Password);
        if (flags & ControlFlag::Borderless)
            edit->setTextMargins(0, 0, 0, 0);
        return edit;
    }
    case TKind::Memo: {
        auto* memo = new QPlainTextEdit(text, parent);
        memo->setReadOnly(flags & ControlFlag::ReadOnly);
        if (flags & ControlFlag::NoWrap)
            memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        if (flags & ControlFlag::Borderless)
            memo->setFrameShape(QFrame::NoFrame);
        return memo;
    }
    case TKind::ListBox: {
        auto* list = new QListWidget(parent);
        if (flags & ControlFlag::Borderless)
            list->setFrameShape(QFrame::NoFrame);
        return list;
    }
    case TKind::ComboBox:
        return new QComboBox(parent);
    case TKind::Button:
        return new QPushButton(text, parent);
    case TKind::SpeedButton: {
        auto* button = new QToolButton(parent);
        button->setText(text);
        button->setAutoRaise(true);
        return button;
    }
    case TKind::CheckBox: {
        auto* box = new QCheckBox(text, parent);
        box->setChecked(flags & ControlFlag::Checked);
        return box;
    }
    case TKind::RadioButton: {
        auto* radio = new QRadioButton(text, parent);
        radio->setChecked(flags & ControlFlag::Checked);
        return radio;
    }
    case TKind::GroupBox:
        return new QGroupBox(text, parent);
    case TKind::Frame:
        return new QWidget(parent);
    case TKind::DateEdit: {
        auto* date = new QDateEdit(parent);
        date->setCalendarPopup(true);
        return date;
    }
    case TKind::TimeEdit:
        return new QTimeEdit(parent);
    case TKind::ProgressBar:
        return new QProgressBar(parent);
    }
    // Every TKind has a case above, so only a value that names no kind gets here.
    return nullptr;
}

} // namespace

void BuildControls(QWidget* form, std::span<const TControlSpec> controls) {
    for (const TControlSpec& control : controls) {
        // The search goes by object name, which a widget gets further down in its own pass. A
        // parent therefore has to stand in an earlier row; an unknown or later name ends the
        // program.
        QWidget* parent = control.Parent ? Control<QWidget>(form, control.Parent) : form;
        const std::optional<QFont> font = OwnFont(control, parent);
        QWidget* widget = Create(control, parent, font);
        widget->setObjectName(QString::fromLatin1(control.Name));
        widget->setGeometry(control.Geometry);
        if (font)
            widget->setFont(*font);
        SetColors(widget, control.Color, control.Background);
        if (control.Flags & ControlFlag::NoFocus)
            widget->setFocusPolicy(Qt::NoFocus);
        if (control.Flags & ControlFlag::Disabled)
            widget->setEnabled(false);
        if (control.Flags & ControlFlag::HandCursor)
            widget->setCursor(Qt::PointingHandCursor);
        // Qt shows a form's children together with the form, except those hidden explicitly, so
        // this row stays hidden until code shows it.
        if (control.Flags & ControlFlag::Hidden)
            widget->hide();
    }
}

void BuildForm(QWidget* form, const TFormSpec& formSpec, std::span<const TControlSpec> controls) {
    if (formSpec.Font.Family)
        form->setFont(MappedFont(formSpec.Font));
    SetColors(form, formSpec.Color, formSpec.Background);
    if (formSpec.Caption)
        form->setWindowTitle(QString::fromUtf8(formSpec.Caption));
    // Both sides must be above zero; a form that gives only one of them keeps its present size.
    if (formSpec.Width > 0 && formSpec.Height > 0)
        form->resize(formSpec.Width, formSpec.Height);
    BuildControls(form, controls);
}

} // namespace orvelta

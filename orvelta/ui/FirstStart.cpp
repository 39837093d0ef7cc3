/*
 * Builds a small fixed-size window from a table with one text and two buttons; a click on either
 * button first does its action and then closes the window.
 */
#include "FirstStart.h"

#include "FormLayout.h"
#include "MainWindowOps.h"

#include <QPushButton>

namespace orvelta {

namespace {

constexpr TControlSpec kControls[] = {
    {.Kind = TKind::Label,
     .Name = "Label1",
     .Geometry = {16, 16, 368, 34},
     .Text = "Das Programm wurde zum ersten Mal gestartet. Was wollen Sie tun?",
     .Flags = ControlFlag::WordWrap},
    {.Kind = TKind::Button, .Name = "Button1", .Geometry = {16, 62, 150, 27}, .Text = "Hilfe ansehen"},
    {.Kind = TKind::Button, .Name = "Button2", .Geometry = {180, 62, 204, 27}, .Text = "zum Benutzerfenster wechseln"},
};

} // namespace

TFirstStartFrm::TFirstStartFrm(TMainWindowOps& ops, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowCloseButtonHint), m_ops(ops) {
    setObjectName(QStringLiteral("Start"));
    BuildForm(this,
              {.Width = 400,
               .Height = 104,
               .Font = {"MS Sans Serif", 13},
               .Color = Rgb(0, 0, 0),
               .Background = Rgb(255, 255, 255),
               .Caption = "Start"},
              kControls);
    // Has to follow BuildForm, which resized the window to 400 by 104: size() then pins that size
    // rather than Qt's default.
    setFixedSize(size());
    // Control finds the button by its name in the table. A row renamed without this string ends
    // the program through MissingControl.
    connect(Control<QPushButton>(this, "Button1"), &QPushButton::clicked, this, [this] {
        m_ops.OpenHelp();
        close();
    });
    connect(Control<QPushButton>(this, "Button2"), &QPushButton::clicked, this, [this] {
        emit SettingsRequested(); // returns when the settings dialog has closed
        close();
    });
}

} // namespace orvelta

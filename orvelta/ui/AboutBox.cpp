/*
 * Builds a fixed-size window from a static control table, fills in its picture, licence text and
 * contact links, and handles the clicks on it. The link targets come from an ini file through
 * TAboutLinks::Read and reach the constructor, which lays out the rows that have a target and fits
 * the licence box below them. Clicks take two paths: eventFilter consumes presses and releases on
 * the links and their captions and opens a link's target on release, while a left press that
 * reaches the window itself closes it. Control names tie the table, the constructor and
 * eventFilter together.
 */
#include "AboutBox.h"

#include "DialogControls.h"
#include "FormLayout.h"
#include "ShellOpen.h"

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QUrl>

namespace orvelta {

namespace {

constexpr QRgb kWhite = Rgb(255, 255, 255);
constexpr QRgb kLime = Rgb(0, 255, 0);
constexpr TFontSpec kText = {"Verdana", 12};
constexpr TFontSpec kLink = {"Verdana", 12, false, true};

// The constructor looks controls up by these names and eventFilter compares the link names, so a
// rename must be made there too. The link labels have no text here because the constructor
// supplies it. The tops of the rows and of Memo1 fit the case where all three links are shown.
constexpr TControlSpec kControls[] = {
    {.Kind = TKind::Image, .Name = "Image1", .Geometry = {16, 16, 64, 64}},
    {.Kind = TKind::Label,
     .Name = "Label1",
     .Geometry = {96, 36, 300, 26},
     .Text = "Orvelta 1.0",
     .Font = {"Verdana", 20, true},
     .Color = kWhite},
    {.Kind = TKind::Label,
     .Name = "Label2",
     .Geometry = {16, 96, 84, 18},
     .Text = "E-Mail:",
     .Font = kText,
     .Color = kWhite},
    {.Kind = TKind::Label,
     .Name = "MailLink",
     .Geometry = {104, 96, 320, 18},
     .Font = kLink,
     .Color = kLime,
     .Flags = ControlFlag::HandCursor},
    {.Kind = TKind::Label,
     .Name = "Label3",
     .Geometry = {16, 118, 84, 18},
     .Text = "Web-Site:",
     .Font = kText,
     .Color = kWhite},
    {.Kind = TKind::Label,
     .Name = "WebLink",
     .Geometry = {104, 118, 320, 18},
     .Font = kLink,
     .Color = kLime,
     .Flags = ControlFlag::HandCursor},
    {.Kind = TKind::Label,
     .Name = "Label4",
     .Geometry = {16, 140, 84, 18},
     .Text = "Forum:",
     .Font = kText,
     .Color = kWhite},
    {.Kind = TKind::Label,
     .Name = "ForumLink",
     .Geometry = {104, 140, 320, 18},
     .Font = kLink,
     .Color = kLime,
     .Flags = ControlFlag::HandCursor},
    {.Kind = TKind::Memo,
     .Name = "Memo1",
     .Geometry = {16, 168, 408, 190},
     .Font = {"Courier New", 12},
     .Color = Rgb(0, 0, 0),
     .Background = kWhite,
     .Flags = ControlFlag::ReadOnly | ControlFlag::NoWrap},
    {.Kind = TKind::Label,
     .Name = "Label5",
     .Geometry = {16, 374, 300, 18},
     .Text = "Freie Software unter der MIT-Lizenz.",
     .Font = {"Verdana", 11},
     .Color = kWhite},
    {.Kind = TKind::Button, .Name = "Button1", .Geometry = {340, 368, 84, 25}, .Text = "OK"},
};

// The size matches Image1's 64 by 64. The transparent fill comes first because a new pixmap's
// content is undefined. The 9-wide pen straddles a circle of radius 14, so the ring covers radii
// 9.5 to 18.5, and without a brush the disc shows through its middle.
QPixmap Picture() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 217));
    p.drawEllipse(2, 2, 60, 60);
    p.setPen(QPen(QColor(186, 255, 183), 9));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(18, 18, 28, 28);
    return pixmap;
}

// If the resource can't be opened, the result is empty and so is the licence box.
QString LicenseText() {
    QFile file(QStringLiteral(":/LICENSE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A missing file or key gives an empty string, and trimming makes a value of blanks empty too; the
// constructor then hides that row. The three values are positional, in the order of the struct's
// fields.
TAboutLinks TAboutLinks::Read(const QString& programDir) {
    QSettings ini(programDir + QStringLiteral("/orvelta.ini"), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("About"));
    return {ini.value(QStringLiteral("Mail")).toString().trimmed(),
            ini.value(QStringLiteral("Web")).toString().trimmed(),
            ini.value(QStringLiteral("Forum")).toString().trimmed()};
}

TAbout::TAbout(const TAboutLinks& links, TShellOpen& shell, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), m_links(links), m_shell(shell) {
    setObjectName(QStringLiteral("About"));
    BuildForm(
        this,
        {.Width = 440, .Height = 408, .Font = {"MS Sans Serif", 11}, .Background = Rgb(0, 0, 128), .Caption = "About"},
        kControls);
    // Must follow BuildForm, which gives the window the size that is frozen here.
    setFixedSize(size());
    Control<QLabel>(this, "Image1")->setPixmap(Picture());
    Control<QPlainTextEdit>(this, "Memo1")->setPlainText(LicenseText());
    auto* ok = Control<QPushButton>(this, "Button1");
    SetColors(ok, Rgb(0, 0, 0), Rgb(240, 240, 240));
    connect(ok, &QPushButton::clicked, this, &QDialog::close);
    const struct {
        const char* caption;
        const char* link;
        const QString& target;
    } rows[] = {{"Label2", "MailLink", m_links.Mail},
                {"Label3", "WebLink", m_links.Web},
                {"Label4", "ForumLink", m_links.Forum}};
    // A row whose target the publisher left empty is left out; the rows that
    // stay close up, and the licence text begins below the last of them.
    constexpr int kFirstRowTop = 96;
    // Equals the distance between the rows in kControls: 96, 118, 140.
    constexpr int kRowStep = 22;
    int top = kFirstRowTop;
    for (const auto& row : rows) {
        auto* caption = Control<QLabel>(this, row.caption);
        auto* link = Control<QLabel>(this, row.link);
        // The captions beside the links are no place to close the box from.
        caption->installEventFilter(this);
        link->installEventFilter(this);
        link->setText(row.target);
        const bool shown = !row.target.isEmpty();
        caption->setVisible(shown);
        link->setVisible(shown);
        // Leaves top unchanged, so the next row takes the free place: without a web target, the
        // forum row moves from 118 to 118 - 22 + 22 = 118.
        if (!shown)
            continue;
        caption->move(caption->x(), top);
        link->move(link->x(), top);
        top += kRowStep;
    }
    auto* licence = Control<QPlainTextEdit>(this, "Memo1");
    // The lower edge stays at 358 and only the top moves. Three rows give 162 + 6 = 168 and a
    // height of 190; no rows give 96 and 262. The + 1 is needed because QRect::bottom() is top +
    // height - 1.
    const int licenceTop = top == kFirstRowTop ? kFirstRowTop : top + 6;
    licence->setGeometry(licence->x(), licenceTop, licence->width(), licence->geometry().bottom() + 1 - licenceTop);
}

bool TAbout::eventFilter(QObject* watched, QEvent* event) {
    // The links and their captions take their own clicks (a press would
    // otherwise reach the box and close it); only a link opens something.
    if (event->type() == QEvent::MouseButtonPress)
        return true;
    if (event->type() != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    // A caption's name matches none of these, so its release is consumed without opening anything.
    const QString name = watched->objectName();
    if (name == QLatin1String("MailLink"))
        m_shell.Open(QUrl(QStringLiteral("mailto:") + m_links.Mail));
    else if (name == QLatin1String("WebLink"))
        m_shell.Open(QUrl::fromUserInput(m_links.Web));
    else if (name == QLatin1String("ForumLink"))
        m_shell.Open(QUrl::fromUserInput(m_links.Forum));
    return true;
}

void TAbout::mousePressEvent(QMouseEvent* event) {
    // The background, the picture, the title and the notice line close the box
    // (labels leave their clicks to the window; the links take theirs).
    if (event->button() == Qt::LeftButton)
        close();
}

// Runs at each show, so a box that is reopened is centred again.
void TAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    CenterOnScreen(this);
}

} // namespace orvelta

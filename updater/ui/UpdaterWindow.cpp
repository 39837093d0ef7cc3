/*
 * Builds the updater's controls at fixed positions and joins them to a TUpdateWorkflow, which
 * calls back through the IUpdaterView methods to change what is shown. The constructor lays out
 * the window without a workflow; FormCreate has to follow, as it reads the settings, creates the
 * workflow and starts it. From then on button clicks, timer ticks and close requests go to the
 * workflow, while the dialogs opened for it block and return the user's answer. EndProgram
 * finishes the run by stopping the timer, hiding the window and emitting ProgramEnded.
 */
#include "UpdaterWindow.h"

#include "MeteredConnection.h"
#include "QtGermanTexts.h"
#include "SuccessDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>

namespace updater {

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 340;
constexpr int kBannerHeight = 64;

// The header graphic: a blue gradient with a pair of circling arrows at the right.
QPixmap BannerPixmap() {
    // A new QPixmap has undefined contents; the gradient fill below covers all of it.
    QPixmap pixmap(kWidth, kBannerHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, kWidth, kBannerHeight);
    gradient.setColorAt(0.0, QColor(0x10, 0x3a, 0x7a));
    gradient.setColorAt(1.0, QColor(0x3f, 0x86, 0xd0));
    p.fillRect(pixmap.rect(), gradient);
    QPen pen(QColor(255, 255, 255, 110), 5, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QRectF ring(kWidth - 62, 12, 40, 40);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
    // arcs run from 30 to 170 and from 210 to 350 degrees, leaving gaps at the left and right for
    // the arrow heads.
    p.drawArc(ring, 30 * 16, 140 * 16);
    p.drawArc(ring, 210 * 16, 140 * 16);
    p.setBrush(QColor(255, 255, 255, 110));
    p.setPen(Qt::NoPen);
    QPainterPath head1;
    // The ring's centre is (438, 32) and its radius 20, so this head sits on the left edge, x =
    // 418, and points down; the second sits on the right edge, x = 458, and points up.
    head1.moveTo(ring.center().x() - 26, ring.center().y() - 4);
    head1.lineTo(ring.center().x() - 14, ring.center().y() - 4);
    head1.lineTo(ring.center().x() - 20, ring.center().y() + 6);
    p.drawPath(head1);
    QPainterPath head2;
    head2.moveTo(ring.center().x() + 26, ring.center().y() + 4);
    head2.lineTo(ring.center().x() + 14, ring.center().y() + 4);
    head2.lineTo(ring.center().x() + 20, ring.center().y() - 6);
    p.drawPath(head2);
    return pixmap;
}

// Shows text on a one-line label or button. A text too long for it (it may
// come from updater.ini) is cut at the end with an ellipsis, and the whole
// text becomes the tooltip.
template <class TWidget> void SetFittedText(TWidget* widget, const QString& text) {
    widget->setText(text);
    // Clears the tooltip of an earlier, longer text, which would otherwise stay when the new one
    // fits.
    widget->setToolTip(QString());
    if (widget->sizeHint().width() <= widget->width())
        return;
    // Each line on its own (the status line has two during a download).
    const QFontMetrics metrics(widget->font());
    QStringList lines = text.split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // The size hint is the widest line plus the widget's own margins, so the difference is what
    // the text cannot use. With a hint of 260, a widest line of 250 and a widget 200 wide, the
    // frame is 10 and each line is cut to 190.
    const int frame = widget->sizeHint().width() - widest;
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, widget->width() - frame);
    widget->setText(lines.join(QLatin1Char('\n')));
    widget->setToolTip(text);
}

QFont StepFont() {
    QFont font(QStringLiteral("Courier New"), 10, QFont::Bold);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

} // namespace

TUpdaterWindow::TUpdaterWindow(const QString& iniPath, TUpdaterBackends backends, QWidget* parent)
    : QWidget(parent), m_iniPath(iniPath), m_backends(std::move(backends)) {
    // FormCreate dereferences all three, so the caller has to fill them; only ConnectionMetered
    // may be left empty.
    Q_ASSERT(m_backends.Transfer && m_backends.Engine && m_backends.Registry);
    // The interface is German; Qt's own parts (the file-open dialog, the
    // buttons of the message boxes, a text field's menu) follow it.
    common::InstallQtGermanTexts();

    setObjectName(QStringLiteral("UpdaterWindow"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, kWidth, kBannerHeight);
    Image1->setPixmap(BannerPixmap());
    Image1->setScaledContents(true);

    Label1 = new QLabel(QStringLiteral("Updater wird eingerichtet...."), Image1);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Room for two lines (a download's counts, then its rate and time left); one is centred.
    Label1->setGeometry(14, 8, kWidth - 90, 48);
    Label1->setFont(QFont(QStringLiteral("Verdana"), 10, QFont::Bold));
    QPalette labelPal = Label1->palette();
    labelPal.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(labelPal);

    // The three pages share this rectangle, 456 by 200 at (12, 76). It ends at y = 276, just above
    // Label4 at 278 and the button row at 298.
    const QRect pageRect(12, kBannerHeight + 12, kWidth - 24, 200);
    auto makePage = [&](const char* name) {
        auto* box = new QGroupBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(pageRect);
        return box;
    };
    // Radio buttons with the same parent exclude each other, so the box passed here also decides
    // the group: the five steps form one, the two choices on GroupBox2 another.
    auto makeRadio = [](QWidget* box, const char* name, const QString& text, int y) {
        auto* radio = new QRadioButton(text, box);
        radio->setObjectName(QString::fromLatin1(name));
        radio->setGeometry(16, y, box->width() - 32, 28);
        return radio;
    };

    // The step page only shows progress: it takes no input, but keeps its colours readable.
    GroupBox1 = makePage("GroupBox1");
    GroupBox1->setAttribute(Qt::WA_TransparentForMouseEvents);
    GroupBox1->setFocusPolicy(Qt::NoFocus);
    // The caption stays empty until FormCreate knows the program's name.
    RadioButton1 = makeRadio(GroupBox1, "RadioButton1", QString(), 14);
    RadioButton2 = makeRadio(GroupBox1, "RadioButton2", QStringLiteral("Schritt 2: Update suchen..."), 50);
    RadioButton3 = makeRadio(GroupBox1, "RadioButton3", QStringLiteral("Schritt 3: Update laden..."), 86);
    RadioButton4 = makeRadio(GroupBox1, "RadioButton4", QStringLiteral("Schritt 4: Update ausführen..."), 122);
    RadioButton5 = makeRadio(GroupBox1, "RadioButton5", QStringLiteral("Schritt 5: Weitere Updates suchen..."), 158);
    for (QRadioButton* r : {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5}) {
        r->setFont(StepFont());
        // The group box's focus policy does not extend to its children, so each button has to be
        // taken out of the Tab order itself.
        r->setFocusPolicy(Qt::NoFocus);
    }
    RadioButton1->setChecked(true);

    GroupBox2 = makePage("GroupBox2");
    Label2 = new QLabel(QStringLiteral("Wollen Sie: "), GroupBox2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(16, 20, GroupBox2->width() - 32, 24);
    RadioButton6 =
        makeRadio(GroupBox2, "RadioButton6", QStringLiteral("Im Internet nach dem passenden Update suchen"), 60);
    RadioButton7 = makeRadio(GroupBox2, "RadioButton7",
                             QStringLiteral("ein auf der Festplatte vorliegendes Update Installieren"), 96);
    RadioButton6->setChecked(true);
    GroupBox2->hide();

    GroupBox3 = makePage("GroupBox3");
    Label3 = new QLabel(QStringLiteral("Update wird geladen:"), GroupBox3);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setGeometry(16, 50, GroupBox3->width() - 32, 24);
    ProgressBar1 = new QProgressBar(GroupBox3);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(16, 86, GroupBox3->width() - 32, 24);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    GroupBox3->hide();

    Button1 = new QPushButton(QStringLiteral("Weiter"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(kWidth - 12 - 100, kHeight - 12 - 30, 100, 30);
    // Stays disabled until the workflow calls SetNextEnabled.
    Button1->setEnabled(false);
    Button2 = new QPushButton(QStringLiteral("Abbrechen"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(kWidth - 12 - 100 - 8 - 100, kHeight - 12 - 30, 100, 30);
    // "Weiter" is the window's default button (see keyPressEvent).
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TUpdaterWindow::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TUpdaterWindow::Button2Click);

    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(14, kHeight - 12 - 30 - 20, 250, 18);
    Button3 = new QPushButton(QStringLiteral("Vorherige Version wiederherstellen"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    // Ends at x = 248, which leaves 12 pixels before Button2 at 260; a wider button would run into
    // it.
    Button3->setGeometry(12, kHeight - 12 - 30, 236, 30);
    connect(Button3, &QPushButton::clicked, this, &TUpdaterWindow::Button3Click);
    Label4->hide();
    Button3->hide();

    CPU = new QTimer(this);
    CPU->setObjectName(QStringLiteral("CPU"));
    CPU->setInterval(1000);
    connect(CPU, &QTimer::timeout, this, &TUpdaterWindow::CPUTimer);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog is needed here: the view mode, the tree view looked up below and the
    // completer handled in ChooseUpdateFile belong to its widgets, which a native dialog does not
    // show.
    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
    // Room for the name, size, type and date columns of the detail view, each
    // as wide as its widest entry.
    OpenDialog1->resize(760, 460);
    OpenDialog1->setViewMode(QFileDialog::Detail);
    // The tree view is found by the object name Qt gives it inside the dialog. If there is none,
    // the columns just keep their default widths.
    if (auto* files = OpenDialog1->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        files->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        files->header()->setStretchLastSection(false);
    }

    Form2 = new TForm2(this);

    // Centred on the desktop.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

TUpdaterWindow::~TUpdaterWindow() {
    // The override cursor belongs to the application, not to this window, and would outlast it.
    SetWaitCursor(false);
    // The workflow refers to the backends; it goes first. A transfer still running
    // is waited for by its owner.
    m_workflow.reset();
}

void TUpdaterWindow::FormCreate() {
    const TUpdaterConfig config = ReadConfig(m_iniPath);
    m_workflow = std::make_unique<TUpdateWorkflow>(config, *this, *m_backends.Registry, *m_backends.Transfer,
                                                   *m_backends.Engine);
    // Set before Start, so the workflow has the query from its first step. The fallback blocks
    // this thread for up to kMeteredQueryTimeoutMs while NetworkManager answers.
    m_workflow->ConnectionMetered = m_backends.ConnectionMetered ? m_backends.ConnectionMetered : [] {
        return NetworkManagerSaysMetered(QDBusConnection::systemBus());
    };
    setWindowTitle(QStringLiteral("Updater (") + config.ProgramName + QLatin1Char(')'));
    SetFittedText(RadioButton1, QStringLiteral("Schritt 1: ") + config.ProgramName + QStringLiteral(" beenden..."));
    OpenDialog1->setNameFilters(FileDialogFilters(config.FileFilter));
    CPU->start();
    // Comes last because Start may already call back into the view, which needs its captions and
    // file filter by then. A message box opened from it runs its own event loop, so CPU can tick
    // before Start returns.
    m_workflow->Start();
}

void TUpdaterWindow::CPUTimer() {
    if (m_workflow)
        m_workflow->CPUTimer();
}

void TUpdaterWindow::Button1Click() {
    if (m_workflow)
        m_workflow->Button1Click();
}

// Without a workflow, before FormCreate, there is nothing to cancel and the program ends directly.
void TUpdaterWindow::Button2Click() {
    if (m_workflow)
        m_workflow->Button2Click();
    else
        EndProgram();
}

void TUpdaterWindow::Button3Click() {
    if (m_workflow)
        m_workflow->RollbackClick();
}

void TUpdaterWindow::ShowRollbackOffer(const QString& sizeText) {
    // An empty size text means no previous version is on offer and hides both the label and the
    // button.
    Label4->setText(QStringLiteral("Vorherige Version aufbewahrt: ") + sizeText);
    Label4->setVisible(!sizeText.isEmpty());
    Button3->setVisible(!sizeText.isEmpty());
}

void TUpdaterWindow::closeEvent(QCloseEvent* event) {
    if (m_ended || !m_workflow || m_workflow->CloseRequested()) {
        // m_ended is tested again because CloseRequested may itself have ended the program through
        // the view.
        if (!m_ended)
            EndProgram();
        event->accept();
        return;
    }
    // A transfer is running; the program ends by itself once it is over.
    event->ignore();
}

void TUpdaterWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A focused button that is disabled gives way to Button1, and so does any other control:
    // Return on RadioButton7 presses "Weiter". If Button1 is disabled too, the key does nothing.
    auto* focused = qobject_cast<QPushButton*>(focusWidget());
    QPushButton* target = focused && focused->isEnabled() ? focused : Button1;
    if (target->isEnabled() && target->isVisible())
        target->click();
}

QGroupBox* TUpdaterWindow::Page(TPage page) const {
    switch (page) {
    case TPage::Steps:
        return GroupBox1;
    case TPage::Choice:
        return GroupBox2;
    case TPage::Progress:
        return GroupBox3;
    }
    // Reached only by a value outside the enumeration.
    return GroupBox1;
}

void TUpdaterWindow::SetStatusText(const QString& text) {
    SetFittedText(Label1, text);
}

void TUpdaterWindow::CheckStepButton(int step) {
    QRadioButton* buttons[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5};
    // Steps count from 1, so step 3 checks buttons[2], RadioButton3, and the group unchecks the
    // previous one. Other numbers leave the display as it is.
    if (step >= 1 && step <= 5)
        buttons[step - 1]->setChecked(true);
}

void TUpdaterWindow::SetPageVisible(TPage page, bool visible) {
    // Changes only the page named. As the pages lie on top of each other, the caller has to hide
    // the old one as well.
    Page(page)->setVisible(visible);
}

// Focus goes to the choice already checked, so that the arrow keys start from it.
void TUpdaterWindow::FocusChoicePage() {
    (RadioButton7->isChecked() ? RadioButton7 : RadioButton6)->setFocus();
}

void TUpdaterWindow::SetNextEnabled(bool enabled) {
    Button1->setEnabled(enabled);
}

void TUpdaterWindow::SetCancelEnabled(bool enabled) {
    Button2->setEnabled(enabled);
}

bool TUpdaterWindow::DiskChoiceChecked() const {
    return RadioButton7->isChecked();
}

std::optional<QString> TUpdaterWindow::ChooseUpdateFile(const QString& initialDir) {
    // The dialog object is kept between calls, so the folder is set anew each time, while the name
    // filters from FormCreate stay.
    OpenDialog1->setDirectory(initialDir);
    const int result = OpenDialog1->exec();
    // The name field's completion list is a window of its own; it would stay on
    // screen until the completer's next update.
    for (QCompleter* completer : OpenDialog1->findChildren<QCompleter*>()) {
        if (completer->popup())
            completer->popup()->hide();
    }
    if (result != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = OpenDialog1->selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.first();
}

void TUpdaterWindow::SetWaitCursor(bool wait) {
    // Qt stacks override cursors, so each set needs exactly one restore. The flag keeps them
    // paired: two calls with true push one cursor, and a single false removes it.
    if (wait == m_waitCursor)
        return;
    m_waitCursor = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TUpdaterWindow::SetProgressMax(int max) {
    // Call this before SetProgressPosition, which limits positions to the current maximum: with a
    // maximum of 100, position 250 shows as 100. A maximum of 0, equal to the minimum, turns the
    // bar into a busy indicator.
    ProgressBar1->setMaximum(max);
}

void TUpdaterWindow::SetProgressPosition(int position) {
    // Like the platform's progress bar, a position past the ends shows as the end.
    ProgressBar1->setValue(qBound(ProgressBar1->minimum(), position, ProgressBar1->maximum()));
    // The patch engine runs on this thread without handling messages; show the bar now.
    if (ProgressBar1->isVisible())
        ProgressBar1->repaint();
}

void TUpdaterWindow::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Updater"), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("Message"));
    // Blocks the caller until the box is closed, but timer ticks still arrive and reach the
    // workflow meanwhile.
    box.exec();
}

bool TUpdaterWindow::AskToDownload(const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Updater"), question, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setObjectName(QStringLiteral("Question"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Ja"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Nein"));
    box.setDefaultButton(QMessageBox::Yes);
    // Closing the box or pressing Escape counts as No, so only an explicit Yes, which is also what
    // Return gives by default, starts a download.
    return box.exec() == QMessageBox::Yes;
}

TSuccessChoice TUpdaterWindow::ShowSuccessDialog() {
    return Form2->Run();
}

void TUpdaterWindow::StopTimer() {
    CPU->stop();
}

void TUpdaterWindow::EndProgram() {
    if (m_ended)
        return;
    // Set before hide and the signal, so that a call coming back in from either returns at once
    // and ProgramEnded is emitted only once.
    m_ended = true;
    CPU->stop();
    SetWaitCursor(false);
    hide();
    emit ProgramEnded();
}

} // namespace updater

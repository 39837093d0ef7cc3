#include "Application.h"

#include "AboutBox.h"
#include "ErrorReportDialog.h"
#include "FirstStart.h"
#include "LimitHints.h"
#include "NewUserDialog.h"
#include "QtGermanTexts.h"
#include "SettingsDialog.h"
#include "StatisticsWindow.h"
#include "TariffEditor.h"
#include "Wizard.h"

#include <QEvent>
#include <QTimer>

#include <functional>

namespace orvelta {

namespace {

// A dialog the user opened stays in front of the strip. The dialogs are the
// strip's children, which window managers keep above it; after the strip was
// hidden and shown again, or is activated (a message box it owned closed),
// the window manager may still put it first, so the dialogs come forward again.
class TDialogsInFront : public QObject {
public:
    TDialogsInFront(QWidget* strip, std::function<QList<QWidget*>()> dialogs)
        : QObject(strip), m_dialogs(std::move(dialogs)) {
        strip->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)
            QTimer::singleShot(0, this, [this] {
                for (QWidget* dialog : m_dialogs()) {
                    if (dialog->isVisible())
                        dialog->raise();
                }
            });
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<QList<QWidget*>()> m_dialogs;
};

// Shows a dialog without waiting for it, or brings it forward when it is open.
void ShowDialog(QWidget* dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

QLocale ProgramLocale(const QLocale& system) {
    if (system.decimalPoint() == QLatin1String(","))
        return system;
    return QLocale(QLocale::German, QLocale::Germany);
}

TOrvelta::TOrvelta(const TForm1Services& services) : m_services(services) {
    // A widget takes the default locale when it is made; one made before this
    // would show "15 Dec 2026" in a German window.
    QLocale::setDefault(ProgramLocale(QLocale::system()));
    // Qt's own dialogs and menus (the export's file dialog, a text field's
    // menu, the buttons of the message boxes) speak German like the rest.
    common::InstallQtGermanTexts();
    m_form1 = std::make_unique<TForm1>(services);
    m_started = m_form1->FormCreate();

    // The dialogs are made when they are first asked for: most runs never
    // show one, and making them all would delay the strip's start.
    TForm1* form1 = m_form1.get();
    QObject::connect(form1, &TForm1::AboutRequested, form1, [this] { ShowDialog(&About()); });
    QObject::connect(form1, &TForm1::FirstStartRequested, form1, [this] { ShowDialog(&FirstStart()); });
    QObject::connect(form1, &TForm1::ErrorReportRequested, form1, [this] { ErrorPost().Open(); });
    QObject::connect(form1, &TForm1::StatisticsRequested, form1,
                     [this] { Statistik().Open(m_form1->isVisible() ? m_form1->frameGeometry() : QRect()); });
    // An open statistics window follows every logged call, after the tick that logged it.
    QObject::connect(
        &form1->Engine(), &TEngine::LogReloaded, form1,
        [this] {
            if (m_statistik && m_statistik->isVisible())
                m_statistik->Refresh();
        },
        Qt::QueuedConnection);
    new TDialogsInFront(form1, [this] {
        QList<QWidget*> open;
        for (QWidget* dialog :
             std::initializer_list<QWidget*>{m_einstellungen.get(), m_tarifE.get(), m_bEinstellungen.get(),
                                             m_frmWizard.get(), m_about.get(), m_errorPost.get()}) {
            if (dialog)
                open << dialog;
        }
        return open;
    });
    // The limit hints follow every tick, so they are there from the start.
    m_limitHints = new TLimitHints(*m_form1, services.Clock, ReadAlertLevels(services.ProgramDir));
    QObject::connect(form1, &TForm1::TickProcessed, m_limitHints, &TLimitHints::Tick, Qt::DirectConnection);
    QObject::connect(form1, &TForm1::SettingsRequested, form1, [this] { ShowDialog(&Einstellungen()); });
    QObject::connect(form1, &TForm1::TariffEditRequested, form1, [this](int index) {
        TarifE().EditTarif(index);
        ShowDialog(&TarifE());
    });
}

TEinstellungen& TOrvelta::Einstellungen() {
    MakeTariffDialogs();
    return *m_einstellungen;
}

TTarifE& TOrvelta::TarifE() {
    MakeTariffDialogs();
    return *m_tarifE;
}

TBEinstellungen& TOrvelta::BEinstellungen() {
    MakeTariffDialogs();
    return *m_bEinstellungen;
}

TFrmWizard& TOrvelta::FrmWizard() {
    MakeTariffDialogs();
    return *m_frmWizard;
}

TAbout& TOrvelta::About() {
    if (!m_about)
        m_about = std::make_unique<TAbout>(TAboutLinks::Read(m_services.ProgramDir), m_services.Shell, m_form1.get());
    return *m_about;
}

TFirstStartFrm& TOrvelta::FirstStart() {
    if (!m_firstStart) {
        m_firstStart = std::make_unique<TFirstStartFrm>(*m_form1);
        // "zum Benutzerfenster wechseln" shows the settings dialog modally,
        // connected directly, so it has closed before the first-start dialog closes.
        QObject::connect(
            m_firstStart.get(), &TFirstStartFrm::SettingsRequested, m_firstStart.get(),
            [this] { Einstellungen().exec(); }, Qt::DirectConnection);
    }
    return *m_firstStart;
}

TErrorPostFrm& TOrvelta::ErrorPost() {
    if (!m_errorPost)
        m_errorPost = std::make_unique<TErrorPostFrm>(*m_form1, m_services.ProgramDir, mail::TExchangeFunction{},
                                                      mail::OsReleaseFiles(), m_form1.get());
    return *m_errorPost;
}

TStatistik& TOrvelta::Statistik() {
    if (!m_statistik)
        m_statistik = std::make_unique<TStatistik>(*m_form1, m_services.Clock);
    return *m_statistik;
}

void TOrvelta::MakeTariffDialogs() {
    // The settings dialog, the tariff editor, the new-user dialog and the
    // wizard call each other: they are made together.
    if (m_einstellungen)
        return;
    TForm1* strip = m_form1.get();
    m_einstellungen = std::make_unique<TEinstellungen>(*m_form1, strip);
    m_tarifE = std::make_unique<TTarifE>(*m_form1, strip);
    m_bEinstellungen = std::make_unique<TBEinstellungen>(*m_form1, strip);
    m_frmWizard = std::make_unique<TFrmWizard>(*m_form1, strip);
    TTarifE* editor = m_tarifE.get();
    TFrmWizard* wizard = m_frmWizard.get();
    ConnectTariffDialogs({m_einstellungen.get(), editor, m_bEinstellungen.get(), wizard});
    TForm1* form1 = m_form1.get();
    QObject::connect(form1, &TForm1::EntryGet, editor, &TTarifE::AddEntry, Qt::DirectConnection);
    QObject::connect(form1, &TForm1::EntryGet, wizard, &TFrmWizard::AddEntry, Qt::DirectConnection);
    // A phonebook that cannot be read says why, in both lists; once it can,
    // or it changed, both are filled again.
    QObject::connect(&m_services.DialUp, &TDialUp::OnEntryNotice, editor, &TTarifE::AddEntryNotice,
                     Qt::DirectConnection);
    QObject::connect(&m_services.DialUp, &TDialUp::OnEntryNotice, wizard, &TFrmWizard::AddEntryNotice,
                     Qt::DirectConnection);
    QObject::connect(&m_services.DialUp, &TDialUp::OnPhonebookChanged, wizard, &TFrmWizard::FillEntryLists);
    // The wizard's creation fills both entry lists.
    wizard->FillEntryLists();
}

TOrvelta::~TOrvelta() = default;

} // namespace orvelta

#include "Application.h"

#include "AboutBox.h"
#include "ErrorReportDialog.h"
#include "FirstStart.h"
#include "NewUserDialog.h"
#include "SettingsDialog.h"
#include "TariffEditor.h"
#include "Wizard.h"

namespace orvelta {

namespace {

// Shows a dialog without waiting for it, or brings it forward when it is open.
void ShowDialog(QWidget* dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

TOrvelta::TOrvelta(const TForm1Services& services) {
    m_form1 = std::make_unique<TForm1>(services);
    m_started = m_form1->FormCreate();

    m_einstellungen = std::make_unique<TEinstellungen>(*m_form1);
    m_tarifE = std::make_unique<TTarifE>(*m_form1);
    m_bEinstellungen = std::make_unique<TBEinstellungen>(*m_form1);
    m_about = std::make_unique<TAbout>(TAboutLinks::Read(services.ProgramDir), services.Shell);
    m_frmWizard = std::make_unique<TFrmWizard>(*m_form1);
    m_firstStart = std::make_unique<TFirstStartFrm>(*m_form1);
    m_errorPost = std::make_unique<TErrorPostFrm>(*m_form1, services.ProgramDir);

    TForm1* form1 = m_form1.get();
    QObject::connect(form1, &TForm1::AboutRequested, m_about.get(), [this] { ShowDialog(m_about.get()); });
    QObject::connect(form1, &TForm1::FirstStartRequested, m_firstStart.get(),
                     [this] { ShowDialog(m_firstStart.get()); });
    QObject::connect(form1, &TForm1::ErrorReportRequested, m_errorPost.get(), [this] { m_errorPost->Open(); });
    // The settings dialog: non-modal from the menus (TForm1::SettingsRequested);
    // modal from "zum Benutzerfenster wechseln" (TFirstStartFrm::SettingsRequested,
    // connected directly, so it has closed before the first-start dialog closes).
    TEinstellungen* settings = m_einstellungen.get();
    TTarifE* editor = m_tarifE.get();
    TFrmWizard* wizard = m_frmWizard.get();
    ConnectTariffDialogs({settings, editor, m_bEinstellungen.get(), wizard});
    QObject::connect(form1, &TForm1::SettingsRequested, settings, [settings] { ShowDialog(settings); });
    QObject::connect(
        m_firstStart.get(), &TFirstStartFrm::SettingsRequested, settings, [settings] { settings->exec(); },
        Qt::DirectConnection);
    QObject::connect(form1, &TForm1::TariffEditRequested, editor, [editor](int index) {
        editor->EditTarif(index);
        ShowDialog(editor);
    });
    QObject::connect(form1, &TForm1::EntryGet, editor, &TTarifE::AddEntry, Qt::DirectConnection);
    QObject::connect(form1, &TForm1::EntryGet, wizard, &TFrmWizard::AddEntry, Qt::DirectConnection);
    // The wizard's creation fills both entry lists.
    wizard->FillEntryLists();
}

TOrvelta::~TOrvelta() = default;

} // namespace orvelta

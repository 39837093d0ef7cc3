#include "Application.h"

#include "AboutBox.h"
#include "ErrorReportDialog.h"
#include "FirstStart.h"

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

    m_about = std::make_unique<TAbout>(TAboutLinks::Read(services.ProgramDir), services.Shell);
    m_firstStart = std::make_unique<TFirstStartFrm>(*m_form1);
    m_errorPost = std::make_unique<TErrorPostFrm>(*m_form1);

    TForm1* form1 = m_form1.get();
    QObject::connect(form1, &TForm1::AboutRequested, m_about.get(), [this] { ShowDialog(m_about.get()); });
    QObject::connect(form1, &TForm1::FirstStartRequested, m_firstStart.get(),
                     [this] { ShowDialog(m_firstStart.get()); });
    QObject::connect(form1, &TForm1::ErrorReportRequested, m_errorPost.get(), [this] { m_errorPost->Open(); });
    // The settings dialog: non-modal from the menus (TForm1::SettingsRequested);
    // modal from "zum Benutzerfenster wechseln" (TFirstStartFrm::SettingsRequested,
    // connected directly, so it has closed before the first-start dialog closes).
}

TOrvelta::~TOrvelta() = default;

} // namespace orvelta

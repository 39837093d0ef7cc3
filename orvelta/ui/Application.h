#pragma once
// The program's windows and how they reach each other. The main window is
// created first and runs its start-up sequence. The dialogs are made hidden
// when first asked for (the settings dialog, the tariff editor, the new-user
// dialog and the wizard together) and live until the program ends; the main
// window's request signals show them.

#include "MainWindow.h"

#include <QLocale>

#include <memory>

namespace orvelta {

class TAbout;
class TBEinstellungen;
class TEinstellungen;
class TErrorPostFrm;
class TFirstStartFrm;
class TFrmWizard;
class TLimitHints;
class TStatistik;
class TTarifE;

// The locale every widget uses: the system's when it types numbers with a
// decimal comma, the German one otherwise (C, English), as the main window's
// formats fall back (TForm1::FormatsForLocale).
QLocale ProgramLocale(const QLocale& system);

class TOrvelta {
public:
    // Makes ProgramLocale(QLocale::system()) the default locale before the
    // first widget, so date pickers, calendars and spin boxes follow it too,
    // and installs Qt's German texts.
    explicit TOrvelta(const TForm1Services& services);
    ~TOrvelta();

    TForm1& Form1() { return *m_form1; }
    // The dialogs, made hidden when first asked for.
    TEinstellungen& Einstellungen();
    TTarifE& TarifE();
    TBEinstellungen& BEinstellungen();
    TAbout& About();
    TFrmWizard& FrmWizard();
    TFirstStartFrm& FirstStart();
    TErrorPostFrm& ErrorPost();
    TStatistik& Statistik();
    TLimitHints& LimitHints() { return *m_limitHints; }
    // Whether the start-up sequence ran to its end.
    bool Started() const { return m_started; }

private:
    void MakeTariffDialogs();

    TForm1Services m_services;
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TEinstellungen> m_einstellungen;
    std::unique_ptr<TTarifE> m_tarifE;
    std::unique_ptr<TBEinstellungen> m_bEinstellungen;
    std::unique_ptr<TAbout> m_about;
    std::unique_ptr<TFrmWizard> m_frmWizard;
    std::unique_ptr<TFirstStartFrm> m_firstStart;
    std::unique_ptr<TErrorPostFrm> m_errorPost;
    std::unique_ptr<TStatistik> m_statistik;
    TLimitHints* m_limitHints = nullptr; // owned by the main window
    bool m_started = false;
};

} // namespace orvelta

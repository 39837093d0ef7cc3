#pragma once
// The program's windows and how they reach each other. The main window is
// created first and runs its start-up sequence; then the dialogs, hidden, in
// this order: settings, tariff editor, new user, about, wizard, first start,
// error report. They live until the program ends; the main window's request
// signals show them.

#include "MainWindow.h"

#include <memory>

namespace orvelta {

class TAbout;
class TErrorPostFrm;
class TFirstStartFrm;

class TOrvelta {
public:
    explicit TOrvelta(const TForm1Services& services);
    ~TOrvelta();

    TForm1& Form1() { return *m_form1; }
    TAbout& About() { return *m_about; }
    TFirstStartFrm& FirstStart() { return *m_firstStart; }
    TErrorPostFrm& ErrorPost() { return *m_errorPost; }
    // Whether the start-up sequence ran to its end.
    bool Started() const { return m_started; }

private:
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TAbout> m_about;
    std::unique_ptr<TFirstStartFrm> m_firstStart;
    std::unique_ptr<TErrorPostFrm> m_errorPost;
    bool m_started = false;
};

} // namespace orvelta

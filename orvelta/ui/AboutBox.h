#pragma once
// TAbout: the about box with the program's title, the support links and the
// licence. The three link targets come from "orvelta.ini" beside the program,
// section [About], keys Mail, Web and Forum; a missing one shows no link.

#include <QDialog>
#include <QString>

class QLabel;

namespace orvelta {

class TShellOpen;

struct TAboutLinks {
    QString Mail;
    QString Web;
    QString Forum;
    // Reads [About] of programDir + "/orvelta.ini"; a missing file gives no links.
    static TAboutLinks Read(const QString& programDir);
};

class TAbout : public QDialog {
    Q_OBJECT
public:
    TAbout(const TAboutLinks& links, TShellOpen& shell, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Centred on the screen, not over the strip it belongs to.
    void showEvent(QShowEvent* event) override;

private:
    TAboutLinks m_links;
    TShellOpen& m_shell;
};

} // namespace orvelta

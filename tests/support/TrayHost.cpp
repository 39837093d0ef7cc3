#include "TrayHost.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The X server's place of the icon's window; invalid while it is not viewable,
// with *seen saying what there was instead.
QRect PlaceOnServer(QString* seen) {
    QWidget* window = nullptr;
    int made = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") != 0)
            continue;
        ++made;
        if (w->isVisible())
            window = w;
    }
    if (!window) {
        *seen =
            QStringLiteral("no icon window shown by Qt (%1 made; a tray is %2)")
                .arg(made)
                .arg(QSystemTrayIcon::isSystemTrayAvailable() ? QStringLiteral("there") : QStringLiteral("not there"));
        return {};
    }
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window->winId())});
    info.waitForFinished(3000);
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    if (!text.contains(QStringLiteral("Map State: IsViewable"))) {
        *seen = QStringLiteral("the icon window, not viewable: ") + text.simplified();
        return {};
    }
    const auto field = [&](const QString& name) {
        const QRegularExpressionMatch m =
            QRegularExpression(QRegularExpression::escape(name) + QStringLiteral(":\\s*(-?\\d+)")).match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const QRect place(field(QStringLiteral("Absolute upper-left X")), field(QStringLiteral("Absolute upper-left Y")),
                      field(QStringLiteral("Width")), field(QStringLiteral("Height")));
    *seen = QStringLiteral("the icon window at %1,%2 %3x%4")
                .arg(place.x())
                .arg(place.y())
                .arg(place.width())
                .arg(place.height());
    return place;
}

class TXEmbedHost : public TrayHost {
public:
    QString Name() const override { return QStringLiteral("xembed"); }
    bool LeftClick(QSystemTrayIcon& icon) override { return Click(icon, 1); }
    bool RightClick(QSystemTrayIcon& icon) override { return Click(icon, 3); }
    bool MiddleClick(QSystemTrayIcon& icon) override { return Click(icon, 2); }

private:
    // A press and release at the middle of the icon's window, as a pointer
    // gives it: the X server delivers it to the embedded window.
    static bool Click(QSystemTrayIcon&, int button) {
        const QRect place = TrayIconOnServer();
        if (!place.isValid())
            return false;
        const QPoint at = place.center();
        const int status = QProcess::execute(
            QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                        QStringLiteral("click"), QString::number(button)});
        EXPECT_EQ(status, 0) << "xdotool";
        return status == 0;
    }
};

class TStatusNotifierHost : public TrayHost {
public:
    bool Start(QString* error) {
        m_process.setProgram(QStringLiteral(ORVELTA_SNI_HOST));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000) || Answer(QStringLiteral("ready"), 5000).isEmpty()) {
            *error = QStringLiteral("the StatusNotifierItem host did not start (no session bus?)");
            return false;
        }
        return true;
    }
    ~TStatusNotifierHost() override {
        m_process.closeWriteChannel(); // the host ends with its input
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }

    QString Name() const override { return QStringLiteral("sni"); }
    bool LeftClick(QSystemTrayIcon& icon) override { return Call(icon, QStringLiteral("Activate")); }
    bool RightClick(QSystemTrayIcon& icon) override { return Call(icon, QStringLiteral("ContextMenu")); }
    bool MiddleClick(QSystemTrayIcon& icon) override { return Call(icon, QStringLiteral("SecondaryActivate")); }

private:
    // The host calls the item while this process's event loop runs, so the
    // item can answer.
    bool Call(QSystemTrayIcon& icon, const QString& method) {
        if (&icon != m_icon) {
            // A new icon registers as a new item a moment after it is shown;
            // the host calls the newest one.
            if (!QTest::qWaitFor([&] { return Pump(), m_newItems > 0; }, 3000)) {
                ADD_FAILURE() << "no item registered with the watcher for " << method.toStdString();
                return false;
            }
            m_newItems = 0;
            m_icon = &icon;
        }
        m_process.write((method + QStringLiteral(" 100 10\n")).toUtf8());
        const QString answer = Answer(method, 5000);
        EXPECT_EQ(answer, QStringLiteral("done ") + method);
        return answer == QStringLiteral("done ") + method;
    }

    // Reads the host's lines: items that registered are counted, the rest kept.
    void Pump() {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("item ")))
                ++m_newItems;
            else
                m_lines << line;
        }
    }

    // The host's answer line for method ("done METHOD" or "error METHOD ..."),
    // or for "ready"; empty when none comes in time.
    QString Answer(const QString& method, int ms) {
        QString answer;
        const auto found = [&] {
            Pump();
            for (qsizetype i = 0; i < m_lines.size(); ++i) {
                if (m_lines[i] == method || m_lines[i].section(QLatin1Char(' '), 1, 1) == method) {
                    answer = m_lines.takeAt(i);
                    return true;
                }
            }
            return m_process.state() == QProcess::NotRunning;
        };
        return QTest::qWaitFor(found, ms) ? answer : QString();
    }

    QProcess m_process;
    QStringList m_lines;                     // answers not yet taken
    const QSystemTrayIcon* m_icon = nullptr; // the icon the newest item belongs to
    int m_newItems = 0;                      // items registered since m_icon was bound
};

} // namespace

QRect TrayIconOnServer() {
    QRect place;
    QString seen;
    // Generous: each look starts xwininfo, and on a loaded machine the tray
    // takes its time too; the wait ends as soon as the icon has settled.
    const bool settled = QTest::qWaitFor(
        [&] {
            const QRect first = PlaceOnServer(&seen);
            QTest::qWait(50);
            return first.isValid() && (place = PlaceOnServer(&seen)) == first;
        },
        30000);
    if (!settled)
        ADD_FAILURE() << "the tray icon never settled on the X server; last seen: " << seen.toStdString();
    return settled ? place : QRect();
}

std::unique_ptr<TrayHost> TrayHost::FromEnvironment(QString* error) {
    const QByteArray kind = qgetenv("ORVELTA_TRAY_HOST");
    if (kind == "xembed")
        return std::make_unique<TXEmbedHost>();
    if (kind == "sni") {
        auto host = std::make_unique<TStatusNotifierHost>();
        if (!host->Start(error))
            return nullptr;
        return host;
    }
    *error = QStringLiteral("ORVELTA_TRAY_HOST is neither xembed nor sni");
    return nullptr;
}

// The statistics window on a connection log of 100,000 calls, next to
// ReloadLog (what the strip does with the same log at start and after every
// call). The goal: the window opens within 200 ms.
//
// ReloadLog/N          the connection list from a log of N calls
// CollectStatistics/N  the window's figures: every call read once
// AlertCheck/100       what the tick adds for the alerts: TAlertWatch::Check
//                      over 100 tariffs, none crossing a level (compare with
//                      orvelta_engine_bench's tick over 100 tariffs)
// OpenStatistik/N      the window as "Statistik..." opens it: figures, tables,
//                      charts, shown and painted once (offscreen); the counter
//                      first_open_ms is the process's first opening
#include "Alerts.h"
#include "ConnectionLog.h"
#include "DateTime.h"
#include "Engine.h"
#include "MainWindowOps.h"
#include "MemorySecretStore.h"
#include "Statistics.h"
#include "StatisticsWindow.h"
#include "fake/FakeDialUp.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace orvelta;

namespace {

QTemporaryDir& WorkDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvelta-statistics-bench-XXXXXX"));
    return dir;
}

const QDate kToday(2026, 3, 20);

// A program folder whose log holds n calls over the last years, spread over
// the entries of the bench's tariffs and one that belongs to none.
QString ProgramDir(std::int64_t n) {
    static std::map<std::int64_t, QString> made;
    if (auto it = made.find(n); it != made.end())
        return it->second;
    const QString dir = WorkDir().filePath(QStringLiteral("log-%1").arg(n));
    QDir().mkpath(dir);
    QFile f(logPath(dir));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QByteArray bytes;
    const double first = toTDateTime(kToday) - 3 * 365;
    for (std::int64_t i = 0; i < n; ++i) {
        TConnectionRec r;
        r.Account = QStringLiteral("Provider %1").arg(i % 4);
        r.StartTime = first + static_cast<double>(i) * (3 * 365.0) / static_cast<double>(n);
        r.Seconds = static_cast<std::int32_t>(60 + i % 3600);
        r.EndTime = r.StartTime + r.Seconds / 86400.0;
        r.Cost = 1.5 * (r.Seconds / 59 + 1);
        r.BytesReceived = static_cast<std::int32_t>(i * 997 % 5000000);
        r.BytesSent = static_cast<std::int32_t>(i * 13 % 100000);
        const ConnectionRecBytes b = encodeConnectionRec(r);
        bytes.append(reinterpret_cast<const char*>(b.data()), ConnectionRecSize);
    }
    f.write(bytes);
    made.emplace(n, dir);
    return dir;
}

QList<TTarifRec> Tarife() {
    QList<TTarifRec> tarife;
    for (int i = 0; i < 3; ++i) {
        TTarifRec t;
        t.Name = QStringLiteral("Tarif %1").arg(i);
        t.EntryName = QStringLiteral("Provider %1").arg(i);
        t.StartDate = toTDateTime(QDate(2026, 3, 1 + i * 5));
        t.PricePerMinute = 1.5;
        t.CostLimit = i == 1 ? 0 : 5000;
        t.TimeLimit = i == 1 ? 1200 : 0;
        t.PeriodCost = 2100;
        t.OnlineTime = 30000;
        tarife << t;
    }
    return tarife;
}

// The main window's side as the statistics window sees it.
class TBenchForm : public TMainWindowOps {
public:
    explicit TBenchForm(const QString& programDir) : m_engine(m_clock, m_dialUp, m_online, programDir) {
        m_engine.Tarife = Tarife();
    }
    TEngine& Engine() override { return m_engine; }
    SecretStore& Secrets() override { return m_secrets; }
    bool LoadTarifFile() override { return true; }
    bool SaveTarifFile() override { return true; }
    void FindActiveTarif() override {}
    void RefreshOverview() override {}
    void BuildDialMenu() override {}
    QString GetConnectionState() override { return {}; }
    void GetEntries() override {}
    void SetTimerEnabled(bool) override {}
    bool TimerEnabled() const override { return false; }
    bool WriteCurrentUser(const QString&) override { return true; }
    void OpenHelp() override {}
    TManualClock& Clock() { return m_clock; }

private:
    TManualClock m_clock{QDateTime(kToday, QTime(12, 0))};
    TFakeDialUp m_dialUp;
    TFakeOnlineState m_online{&m_dialUp};
    MemorySecretStore m_secrets;
    TEngine m_engine;
};

void BM_ReloadLog(benchmark::State& state) {
    const QString dir = ProgramDir(state.range(0));
    QList<TConnectionRec> shown;
    for (auto _ : state) {
        if (!ReloadLog(dir, shown))
            state.SkipWithError("ReloadLog failed");
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_ReloadLog)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CollectStatistics(benchmark::State& state) {
    const QString log = logPath(ProgramDir(state.range(0)));
    const QList<TTarifRec> tarife = Tarife();
    TStatistics figures;
    for (auto _ : state) {
        if (!CollectStatistics(log, tarife, kToday, figures))
            state.SkipWithError("CollectStatistics failed");
        benchmark::DoNotOptimize(figures.Tariffs.data());
    }
    state.counters["calls"] = static_cast<double>(figures.LoggedCalls);
}
BENCHMARK(BM_CollectStatistics)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AlertCheck(benchmark::State& state) {
    qputenv("XDG_CONFIG_HOME", WorkDir().filePath(QStringLiteral("config")).toUtf8());
    QList<TTarifRec> tarife;
    for (int i = 0; i < state.range(0); ++i) {
        TTarifRec t = Tarife().value(i % 3);
        t.Name = QStringLiteral("Tarif %1").arg(i);
        tarife << t;
    }
    TAlertWatch watch({75, 90, 100});
    watch.Check(QStringLiteral("Anna (Anna.tfd)"), tarife, kToday); // arms every tariff once
    for (auto _ : state) {
        tarife[0].PeriodCost += 1e-6; // the active tariff counts on, far below its next level
        benchmark::DoNotOptimize(watch.Check(QStringLiteral("Anna (Anna.tfd)"), tarife, kToday));
    }
}
BENCHMARK(BM_AlertCheck)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_OpenStatistik(benchmark::State& state) {
    TBenchForm form(ProgramDir(state.range(0)));
    // The very first opening of the process (fonts, styles, first layout) on
    // its own, then the openings after it.
    auto window = std::make_unique<TStatistik>(form, form.Clock());
    QElapsedTimer first;
    first.start();
    window->Open();
    window->repaint();
    QApplication::processEvents();
    state.counters["first_open_ms"] = static_cast<double>(first.nsecsElapsed()) / 1e6;
    window->hide();
    for (auto _ : state) {
        window->Open();
        window->repaint(); // the first paint, as the user sees the window
        QApplication::processEvents();
        state.PauseTiming();
        window->hide();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenStatistik)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The cost of Orvelta's once-a-second tick with 100 tariffs and a connection
// log of 10^6 records (64 MB): offline, online while a connection is counted,
// and the tick at which a connection ends (the only one that touches the log).
// Goal: a counting tick well under 100 µs, so the program's idle cost is its
// timer, not its work. "read_bytes" is what the process read from files per
// tick (/proc/self/io rchar): 0 except when a connection ends.
#include "ConnectionLog.h"
#include "Engine.h"
#include "Formats.h"
#include "fake/FakeDialUp.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvelta;

namespace {

constexpr int kTariffs = 100;
constexpr qint64 kLogRecords = 1000000;

qint64 ReadChars() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = io.readAll().split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

// One program folder with the big log, made once for all benchmarks.
const QString& ProgramDir() {
    static QTemporaryDir dir;
    static const bool made = [] {
        TConnectionRec r;
        r.Account = QStringLiteral("Provider");
        r.StartTime = toTDateTime(QDate(2020, 1, 1), QTime(10, 0));
        r.EndTime = r.StartTime + 0.01;
        r.Seconds = 864;
        r.Cost = 30;
        const ConnectionRecBytes one = encodeConnectionRec(r);
        QByteArray chunk;
        for (int i = 0; i < 4096; ++i)
            chunk.append(reinterpret_cast<const char*>(one.data()), ConnectionRecSize);
        QFile log(logPath(dir.path()));
        if (!log.open(QIODevice::WriteOnly))
            return false;
        for (qint64 written = 0; written < kLogRecords; written += 4096)
            log.write(chunk.constData(), ConnectionRecSize * std::min<qint64>(4096, kLogRecords - written));
        return true;
    }();
    static const QString path = made ? dir.path() : QString();
    return path;
}

struct TSetup {
    TManualClock Clock{QDateTime(QDate(2026, 3, 15), QTime(10, 0, 0))};
    TFakeDialUp DialUp;
    TFakeOnlineState Online;
    std::unique_ptr<TEngine> Engine;

    TSetup() {
        Engine = std::make_unique<TEngine>(Clock, DialUp, Online, ProgramDir());
        for (int i = 0; i < kTariffs; ++i) {
            TTarifRec t;
            t.Name = QStringLiteral("Tarif %1").arg(i);
            t.EntryName = QStringLiteral("Entry %1").arg(i);
            t.PricePerMinute = 1.5;
            t.DialInFee = 5;
            t.TimeLimit = i % 2 ? 600 : 0;
            t.CostLimit = 1000;
            t.CountsToTotal = true;
            t.StartDate = toTDateTime(QDate(2026, 3, 1));
            t.WindowFrom = toTDateTime(QDate(1899, 12, 30), QTime(6, 0));
            t.WindowTo = toTDateTime(QDate(1899, 12, 30), QTime(23, 0));
            Engine->Tarife << t;
        }
        Engine->ReloadLog();
        Online.SetFlags(ConnectedFlags::Offline);
    }
    void Tick() {
        Clock.AddSecs(1);
        Engine->Timer1Timer();
    }
    void Connect() {
        DialUp.Connect(QStringLiteral("Entry 99"));
        DialUp.SetTrafficPerRead(5000, 700);
        Online.SetFlags(ConnectedFlags::Modem);
    }
};

void Report(benchmark::State& state, qint64 readBefore) {
    state.counters["read_bytes"] =
        benchmark::Counter(static_cast<double>(ReadChars() - readBefore), benchmark::Counter::kAvgIterations);
}

void BM_TickOffline(benchmark::State& state) {
    TSetup s;
    s.Tick();
    const qint64 before = ReadChars();
    for (auto _ : state)
        s.Tick();
    Report(state, before);
}
BENCHMARK(BM_TickOffline)->Unit(benchmark::kMicrosecond);

void BM_TickOnlineCounting(benchmark::State& state) {
    TSetup s;
    s.Connect();
    s.Tick();
    const qint64 before = ReadChars();
    for (auto _ : state)
        s.Tick();
    Report(state, before);
}
BENCHMARK(BM_TickOnlineCounting)->Unit(benchmark::kMicrosecond);

// What the window adds each tick: the 100 overview lines (text widths from a
// fixed-pitch stand-in for the font).
void BM_TickOnlineWithOverviewLines(benchmark::State& state) {
    TSetup s;
    s.Connect();
    s.Tick();
    const TextWidth width = [](const QString& text) { return static_cast<int>(text.size()) * 7; };
    QStringList lines;
    const qint64 before = ReadChars();
    for (auto _ : state) {
        s.Tick();
        lines.clear();
        for (int i = 0; i < s.Engine->Tarife.size(); ++i)
            lines << OverviewLine(s.Engine->Tarife[i], s.Engine->OverviewConnTraffic(i), width);
        benchmark::DoNotOptimize(lines);
    }
    Report(state, before);
}
BENCHMARK(BM_TickOnlineWithOverviewLines)->Unit(benchmark::kMicrosecond);

// The tick at which a connection ends: appends to the log and reloads the
// connection list from it. The log grows by one record per iteration.
void BM_TickConnectionEnds(benchmark::State& state) {
    TSetup s;
    qint64 read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Connect();
        s.Tick();
        s.DialUp.DisconnectAll();
        s.Online.SetFlags(ConnectedFlags::Offline);
        const qint64 before = ReadChars();
        state.ResumeTiming();
        s.Tick();
        state.PauseTiming();
        read += ReadChars() - before;
        state.ResumeTiming();
    }
    state.counters["read_bytes"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickConnectionEnds)->Unit(benchmark::kMicrosecond);

// The 10 ms timer calls the tick a hundred times a second; 99 of them only
// compare the second.
void BM_TimerCallWithinTheSameSecond(benchmark::State& state) {
    TSetup s;
    s.Connect();
    s.Tick();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Engine->Timer1Timer());
}
BENCHMARK(BM_TimerCallWithinTheSameSecond)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

// Connection log and tariff file timings.
//
// ReloadLog/N: the connection list rebuilt from logs of N entries. Its result
// depends only on the file's size and last records, so the goal is that 10^7
// entries (640 MB) reload within 2x of an empty log. FullReadLog/N is the
// straightforward reader that collects every record first, for comparison.
// LoadTarifFile/SaveTarifFile: a user with 100 tariffs, passwords through an
// in-memory secret store (the keyring's own latency is not ours).
#include "ConnectionLog.h"
#include "MemorySecretStore.h"
#include "TariffFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace orvelta;

namespace {

// One directory for all benchmarks of the process, removed with its contents when the static is
// destroyed at exit.
QTemporaryDir& workDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/orvelta-data-bench-XXXXXX"));
    return dir;
}

// A program directory per log size, made once: the log written in 1 MB chunks.
QString logDir(std::int64_t entries) {
    // Keyed by entry count, so BM_ReloadLog and BM_FullReadLog read the same file and the largest
    // log is written only once per process.
    static std::map<std::int64_t, QString> made;
    auto it = made.find(entries);
    if (it != made.end())
        return it->second;
    const QString dir = workDir().filePath(QStringLiteral("log-%1").arg(entries));
    QDir().mkpath(dir);
    QFile f(logPath(dir));
    // A failed open returns an empty path and leaves the map alone, so a later call tries again.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    constexpr std::int64_t kPerChunk = 16384;
    QByteArray chunk;
    for (std::int64_t written = 0; written < entries;) {
        chunk.clear();
        // The last chunk takes the remainder: 10,000,000 entries make 610 full chunks and one of
        // 5,760. With 0 entries the loop does not run, and the open above has already left an
        // empty log.
        const std::int64_t n = std::min(kPerChunk, entries - written);
        for (std::int64_t i = 0; i < n; ++i) {
            TConnectionRec r;
            r.Account = QStringLiteral("Provider %1").arg((written + i) % 7);
            // written + i is the record's index in the whole log, so the pattern runs on across
            // chunks. Starts lie 0.01 day (864 s) apart and each call lasts 0.001 day (86.4 s), so
            // calls follow in time order without overlapping.
            r.StartTime = 40000.0 + static_cast<double>(written + i) / 100.0;
            r.EndTime = r.StartTime + 0.001;
            r.Seconds = static_cast<std::int32_t>((written + i) % 5000);
            r.Cost = 9.5;
            const ConnectionRecBytes b = encodeConnectionRec(r);
            chunk.append(reinterpret_cast<const char*>(b.data()), ConnectionRecSize);
        }
        f.write(chunk);
        written += n;
    }
    f.close();
    made.emplace(entries, dir);
    return dir;
}

void BM_ReloadLog(benchmark::State& state) {
    const QString dir = logDir(state.range(0));
    // Lives outside the loop, so every reload is given the list left by the one before.
    QList<TConnectionRec> shown;
    for (auto _ : state) {
        const common::IoStatus st = ReloadLog(dir, shown);
        benchmark::DoNotOptimize(shown.data());
        if (!st)
            state.SkipWithError("ReloadLog failed");
    }
    state.counters["shown"] = static_cast<double>(shown.size());
}
// The run with 0 entries is the baseline that the larger logs are compared with.
BENCHMARK(BM_ReloadLog)->Arg(0)->Arg(10000)->Arg(10000000)->Unit(benchmark::kMicrosecond);

void BM_FullReadLog(benchmark::State& state) {
    const QString path = logPath(logDir(state.range(0)));
    for (auto _ : state) {
        // Made anew in each iteration, so the time includes growing the list to every record and
        // freeing it again.
        QList<TConnectionRec> all;
        int torn = 0;
        ReadAllLogRecords(
            path, [&](const TConnectionRec& r) { all.append(r); }, torn);
        benchmark::DoNotOptimize(all.data());
    }
}
BENCHMARK(BM_FullReadLog)->Arg(0)->Arg(10000)->Arg(10000000)->Unit(benchmark::kMillisecond);

// The secret store stays with the directory because the passwords go through it: loading has to
// use the same store that saving filled.
struct TariffUser {
    QString dir;
    QList<TTarifRec> tarife;
    Totals totals;
    MemorySecretStore secrets;
};

// Built on first use and shared by the load and save benchmarks, so either can run alone or first.
TariffUser& hundredTariffs() {
    static std::unique_ptr<TariffUser> user;
    if (user)
        return *user;
    user = std::make_unique<TariffUser>();
    user->dir = workDir().filePath(QStringLiteral("tariffs"));
    QDir().mkpath(user->dir);
    QFile list(user->dir + QStringLiteral("/userlist.ini"));
    // The section name is the same string that is passed to SaveTarifFile and LoadTarifFile;
    // change them together.
    if (list.open(QIODevice::WriteOnly))
        list.write("[Anna (Anna.tfd)]\r\nfile=" + (user->dir + QStringLiteral("/Anna.tfd")).toUtf8() + "\r\n");
    list.close();
    for (int i = 0; i < 100; ++i) {
        TTarifRec t;
        t.Name = QStringLiteral("Tarif %1").arg(i);
        t.EntryName = QStringLiteral("Provider %1").arg(i);
        t.UserName = QStringLiteral("user%1").arg(i);
        // Odd tariffs get a password and even ones an empty string, so 50 of the 100 have a secret
        // to store.
        t.Password = i % 2 ? QStringLiteral("pw%1").arg(i) : QString();
        t.PricePerMinute = 1.5;
        user->tarife.append(t);
    }
    // This first save puts the tariff file in place for BM_LoadTarifFile100, which writes nothing
    // itself.
    SaveTarifFile(user->dir, QStringLiteral("Anna (Anna.tfd)"), user->tarife, user->totals, user->secrets);
    return *user;
}

void BM_LoadTarifFile100(benchmark::State& state) {
    TariffUser& u = hundredTariffs();
    QList<TTarifRec> tarife;
    Totals totals;
    for (auto _ : state) {
        LoadTarifFile(u.dir, QStringLiteral("Anna (Anna.tfd)"), tarife, totals, u.secrets);
        benchmark::DoNotOptimize(tarife.data());
    }
    // Taken from the list as the last load left it, so a figure other than 100 shows that the
    // tariffs did not come back as saved.
    state.counters["tariffs"] = static_cast<double>(tarife.size());
}
BENCHMARK(BM_LoadTarifFile100)->Unit(benchmark::kMicrosecond);

void BM_SaveTarifFile100(benchmark::State& state) {
    TariffUser& u = hundredTariffs();
    for (auto _ : state) {
        // Saves the same unchanged tariffs each time, over the file that the setup wrote.
        const SaveTarifReport r =
            SaveTarifFile(u.dir, QStringLiteral("Anna (Anna.tfd)"), u.tarife, u.totals, u.secrets);
        if (!r.ok())
            state.SkipWithError("SaveTarifFile failed");
    }
}
BENCHMARK(BM_SaveTarifFile100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

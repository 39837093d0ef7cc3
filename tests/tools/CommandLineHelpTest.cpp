// The help of every program and tool, and what a wrong call prints: one
// language and one form for all of them. --help prints "Aufruf: NAME ..."
// first and ends with 0, needing no display; a wrong call names the problem,
// repeats the short form and points to --help.
#include "ToolRun.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

struct TProgram {
    const char* name;
    const char* path;
    // A call that does not fit; nullptr for the programs that ignore arguments.
    const char* wrongCall;
};

const TProgram kPrograms[] = {
    {"orvelta", ORVELTA_EXE, nullptr},
    {"updater", UPDATER_EXE, nullptr},
    {"update-build", UPDATE_BUILD_EXE, "--gibt-es-nicht"},
    {"update-apply", UPDATE_APPLY_EXE, "--gibt-es-nicht"},
    {"orvelta-export", ORVELTA_EXPORT_EXE, "--gibt-es-nicht"},
    {"orvelta-simulate", ORVELTA_SIMULATE_EXE, "--gibt-es-nicht"},
    {"orvelta-demo", ORVELTA_DEMO_EXE, "--gibt-es-nicht"},
};

// Without a display, a bus or settings: help needs none of them.
QProcessEnvironment Bare() {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return env;
}

} // namespace

TEST(CommandLineHelp, EveryProgramPrintsGermanHelpAndEndsWithZero) {
    for (const TProgram& p : kPrograms) {
        for (const char* option : {"--help", "-h"}) {
            const ToolRun r = RunTool(QString::fromUtf8(p.path), {QString::fromLatin1(option)}, Bare());
            const QString out = QString::fromUtf8(r.out);
            EXPECT_EQ(r.status, 0) << p.name << " " << option << ": " << r.err.toStdString();
            EXPECT_TRUE(out.startsWith(QStringLiteral("Aufruf: %1").arg(QLatin1String(p.name))))
                << p.name << ": " << out.left(80).toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("diese Hilfe"))) << p.name;
            EXPECT_TRUE(out.contains(QStringLiteral("die Version ausgeben"))) << p.name;
            EXPECT_FALSE(out.contains(QStringLiteral("sage:"), Qt::CaseInsensitive)) << p.name;
            EXPECT_TRUE(r.err.isEmpty()) << p.name << ": " << r.err.toStdString();
        }
    }
}

TEST(CommandLineHelp, AWrongCallNamesTheProblemAndTheShortForm) {
    for (const TProgram& p : kPrograms) {
        if (!p.wrongCall)
            continue;
        const ToolRun r = RunTool(QString::fromUtf8(p.path), {QString::fromLatin1(p.wrongCall)}, Bare());
        const QStringList lines = QString::fromUtf8(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(r.status, 64) << p.name;
        EXPECT_TRUE(r.out.isEmpty()) << p.name;
        const QString name = QLatin1String(p.name);
        ASSERT_GE(lines.size(), 3) << p.name << ": " << r.err.toStdString();
        EXPECT_TRUE(lines.first().startsWith(name + QStringLiteral(": "))) << p.name;
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Aufruf: ") + name + QLatin1Char(' '))) << p.name;
        EXPECT_EQ(lines.last(), QStringLiteral("Mehr mit '%1 --help'.").arg(name)) << p.name;
    }
}

// The workflow on the real patch engine TUpdate: update files made by the
// test-side builder are applied from disk (step 3 skipped), and the messages and
// the installation folder are checked afterwards. This is where the updater's
// request for undo (the engine's UndoOnStop) meets the engine: a run that stops
// inside its entries, whatever the reason, leaves the installation as it was.
#include "FileCrc.h"
#include "LittleEndian.h"
#include "TestFiles.h"
#include "UpdateEngine.h"
#include "UpdateFileBuilder.h"
#include "Workflow.h"
#include "WorkflowFakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace updater;
using namespace updater::test;
using patch::test::Bytes;
using patch::test::ToBytes;

namespace {

QByteArray ToQt(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

Bytes Version(int n) {
    Bytes b(5000);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = std::uint8_t((i * 7 + n * (i / 50)) & 0xFF);
    return b;
}

TEST(RealEngineTest, OutcomesOfApplyingAnUpdateFromDisk) {
    const Bytes v1 = Version(1), v2 = Version(2), v3 = Version(3);
    const QString e6 = "Fehler beim ausführen des Updates.";
    const QString e7 = "Das Update passt nicht zur Programmversion.";
    const QString e8 = "Die Version des Programm enthält dieses Update schon.";
    struct Case {
        const char* name;
        Bytes installed;                                           // the executable before the run
        std::function<void(patch::test::UpdateFileBuilder&)> make; // empty: a file that is no update
        QString message;                                           // empty: success
        QByteArray exeAfter;
        bool addedFileAfter;
    } cases[] = {
        {"success", v1,
         [&](auto& b) {
             b.Added("neu.txt", ToBytes("neu"));
             b.Changed("orvelta", v1, v2);
         },
         "", ToQt(v2), true},
        // Undo enabled: the wrong version of the second entry undoes the first, and the
        // message stays the one for the wrong version.
        {"wrong version, undone", v1,
         [&](auto& b) {
             b.UndoEnabled = true;
             b.Added("neu.txt", ToBytes("neu"));
             b.Changed("orvelta", v3, v2);
         },
         e7, ToQt(v1), false},
        {"wrong version without undo keeps the first entry", v1,
         [&](auto& b) {
             b.Added("neu.txt", ToBytes("neu"));
             b.Changed("orvelta", v3, v2);
         },
         e7, ToQt(v1), true},
        {"already updated, undone", v2,
         [&](auto& b) {
             b.UndoEnabled = true;
             b.Added("neu.txt", ToBytes("neu"));
             b.Changed("orvelta", v1, v2);
         },
         e8, ToQt(v2), false},
        {"not an update file", v1, nullptr, e7, ToQt(v1), false},
        // Damaged entries after a first one that changed the installation (code 6
        // inside the entries): with undo the first entry is taken back as well.
        {"name outside the installation, undone", v1,
         [&](auto& b) {
             b.UndoEnabled = true;
             b.Changed("orvelta", v1, v2);
             b.Added("neu.txt", ToBytes("neu"));
             b.Added("..\\outside.txt", ToBytes("x"));
         },
         e6, ToQt(v1), false},
        {"content longer than the payload, undone", v1,
         [&](auto& b) {
             b.UndoEnabled = true;
             b.Changed("orvelta", v1, v2);
             b.Added("neu.txt", ToBytes("neu"));
             b.Added("lang.txt", ToBytes("x")).Header.NewFingerprint.SizeLow = 1u << 30;
         },
         e6, ToQt(v1), false},
        {"DiffSize below 4, undone", v1,
         [&](auto& b) {
             b.UndoEnabled = true;
             b.Added("neu.txt", ToBytes("neu"));
             common::le::writeU32(b.Changed("orvelta", v1, v2).Data.data(), 2);
         },
         e6, ToQt(v1), false},
        {"group header cut off after the entries, undone", v1,
         [&](auto& b) {
             b.UndoEnabled = true;
             b.Changed("orvelta", v1, v2);
             b.Added("neu.txt", ToBytes("neu"));
             b.Trailer = Bytes(10, 1);
         },
         e6, ToQt(v1), false},
        {"skip length cut off, undone", v1,
         [&](auto& b) {
             b.UndoEnabled = true;
             b.Changed("orvelta", v1, v2);
             b.Added("neu.txt", ToBytes("neu"));
             b.Unknown(9, {}).Data = {1, 0};
         },
         e6, ToQt(v1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString installDir = dir.filePath("Orvelta");
        QDir().mkpath(installDir);
        WriteFile(installDir + "/orvelta", ToQt(c.installed));
        const QString updateFile = dir.filePath("orv2.upd");
        if (c.make) {
            patch::test::UpdateFileBuilder builder;
            c.make(builder);
            builder.Write(updateFile.toStdString());
        } else {
            WriteFile(updateFile, QByteArray(100, 'x'));
        }

        TUpdaterConfig config;
        config.ProgramName = "Orvelta";
        config.ExeName = "orvelta";
        FakeView view;
        FakeRegistry registry;
        registry.Value = installDir;
        FakeTransfer transfer;
        TUpdateEngine engine;
        TUpdateWorkflow flow(config, view, registry, transfer, engine);
        flow.Start();
        for (int i = 0; i < 5; ++i)
            flow.CPUTimer();
        ASSERT_EQ(flow.Step, 2);
        view.DiskChoice = true;
        view.PickedFile = updateFile;
        view.SuccessChoice = TSuccessChoice::Quit;
        flow.Button1Click();
        for (int i = 0; i < 4 && !view.Ended; ++i)
            flow.CPUTimer();
        EXPECT_TRUE(view.Ended);
        if (c.message.isEmpty()) {
            EXPECT_EQ(view.SuccessDialogs, 1);
            EXPECT_EQ(view.Messages.size(), 1);
        } else {
            EXPECT_EQ(view.SuccessDialogs, 0);
            EXPECT_EQ(view.Messages.back(), c.message);
        }
        EXPECT_EQ(ReadFile(installDir + "/orvelta"), c.exeAfter);
        // Nothing else: no backup and no temporary file of the run; after a
        // success the state folder holds the kept previous version.
        QStringList expectedFiles =
            c.addedFileAfter ? QStringList{".updater", "neu.txt", "orvelta"} : QStringList{"orvelta"};
        if (c.message.isEmpty() && !c.addedFileAfter)
            expectedFiles.prepend(".updater");
        EXPECT_EQ(QDir(installDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  expectedFiles);
        EXPECT_FALSE(view.WaitCursor);
        EXPECT_TRUE(view.Page(TPage::Steps));
        EXPECT_FALSE(view.Page(TPage::Progress));
    }
}

} // namespace

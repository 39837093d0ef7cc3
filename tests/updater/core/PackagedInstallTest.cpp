// An installation that a system package made (its folder holds the package's
// marker) is left to the package manager: the updater says so in step 1 and
// ends without searching, downloading or applying anything.
#include "PackagedInstall.h"
#include "TestFiles.h"
#include "Workflow.h"
#include "WorkflowFakes.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace updater;
using namespace updater::test;

namespace {

TEST(PackagedInstallTest, APackagedFolderEndsStepOneWithTheMessageAndNothingElse) {
    const QString packaged = "Diese Installation von Orvelta wird mit der Paketverwaltung des Systems aktualisiert "
                             "(zum Beispiel mit „apt upgrade“). Der Updater ändert hier nichts und wird beendet.";
    for (const bool marker : {true, false}) {
        SCOPED_TRACE(marker ? "with the marker" : "without the marker");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        WriteFile(dir.filePath("orvelta"), "version 1");
        if (marker)
            WriteFile(dir.filePath(common::kPackagedMarker), QByteArray());
        const QStringList installed = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

        TUpdaterConfig config;
        config.ProgramName = "Orvelta";
        config.ExeName = "orvelta";
        FakeView view;
        FakeRegistry registry;
        registry.Value = dir.path();
        FakeTransfer transfer;
        FakeEngine engine;
        TUpdateWorkflow flow(config, view, registry, transfer, engine);
        flow.Start();
        for (int tick = 0; tick < 5 && !view.Ended; ++tick)
            flow.CPUTimer();

        if (marker) {
            EXPECT_EQ(view.Messages.size(), 2);
            EXPECT_EQ(view.Messages.back(), packaged);
            EXPECT_TRUE(view.Ended);
            EXPECT_FALSE(view.TimerOn);
            EXPECT_TRUE(flow.CrcText.isEmpty());
        } else {
            // The ordinary way on: the choice of step 2.
            EXPECT_EQ(view.Messages.size(), 1);
            EXPECT_FALSE(view.Ended);
            EXPECT_EQ(flow.Step, 2);
        }
        EXPECT_TRUE(transfer.Urls.isEmpty());
        EXPECT_TRUE(engine.Applied.isEmpty());
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), installed);
    }
}

} // namespace

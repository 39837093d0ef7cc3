#include "ThreadHandOver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using common::TThreadHandOver;

// Runs post(0) and post(1) on two threads of their own at once; joins them when it goes.
class TTwoPosters {
public:
    template <class F> explicit TTwoPosters(F post) {
        for (int poster = 0; poster < 2; ++poster)
            m_threads.emplace_back(post, poster);
    }

private:
    std::vector<std::jthread> m_threads;
};

// The calls run while the posters are still at work, and their captures are
// built there (a string on the heap among them), so under scripts/tsan a
// hand-over that only Qt's event queue orders is reported here.
TEST(ThreadHandOverTest, CallsFromOtherThreadsRunOnTheReceiversThreadInTheOrderPosted) {
    constexpr int kCallsPerThread = 500;
    TThreadHandOver handOver;
    struct TRun {
        int Poster;
        std::string Label;
        QThread* Thread;
    };
    std::vector<TRun> runs;
    auto record = [&runs](int poster, std::string label) {
        runs.push_back({poster, std::move(label), QThread::currentThread()});
    };
    handOver.Post([record] { record(-1, "posted by the receiver's own thread"); });
    EXPECT_TRUE(runs.empty()) << "a call never runs inside Post";

    TTwoPosters posters([&](int poster) {
        for (int i = 0; i < kCallsPerThread; ++i) {
            std::string label = "call number " + std::to_string(i) + " of this poster";
            handOver.Post([record, poster, label] { record(poster, label); });
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 1 + 2 * kCallsPerThread; }, 30000)) << runs.size();
    EXPECT_EQ(runs.front().Label, "posted by the receiver's own thread");
    int next[2] = {0, 0};
    for (const TRun& run : runs) {
        EXPECT_EQ(run.Thread, QCoreApplication::instance()->thread());
        if (run.Poster >= 0) {
            EXPECT_EQ(run.Label, "call number " + std::to_string(next[run.Poster]++) + " of this poster");
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.size(), 1u + 2 * kCallsPerThread) << "each call runs once";
}

// Gone with calls still waiting, by its owner's hand or by one of its own
// calls: none of them runs, and what they captured is released with it.
TEST(ThreadHandOverTest, NothingRunsOnceTheReceiverIsGone) {
    for (const bool destroyedByItsOwnCall : {false, true}) {
        SCOPED_TRACE(destroyedByItsOwnCall ? "destroyed by its own call" : "destroyed by its owner");
        auto handOver = std::make_unique<TThreadHandOver>();
        auto captured = std::make_shared<int>(0);
        QStringList ran;
        if (destroyedByItsOwnCall)
            handOver->Post([&] {
                ran << "destroyer";
                handOver.reset();
            });
        {
            TTwoPosters posters([&](int poster) {
                for (int i = 0; i < 100; ++i)
                    handOver->Post([&ran, captured, poster] { ran << QString("poster %1").arg(poster); });
            });
        }
        if (!destroyedByItsOwnCall)
            handOver.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !handOver; }, 30000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, destroyedByItsOwnCall ? QStringList{"destroyer"} : QStringList{});
        EXPECT_EQ(captured.use_count(), 1);
    }
}

// A call that opens a nested event loop (a message box, say) does not hold
// back what the worker posts meanwhile: it runs inside that loop, in order.
TEST(ThreadHandOverTest, ACallThatOpensAnEventLoopLetsTheLaterCallsRun) {
    TThreadHandOver handOver;
    QStringList ran;
    QEventLoop nested;
    // Only against a hang; the test passes when the last call quits the loop.
    QTimer::singleShot(30000, &nested, [&] { nested.exit(1); });
    handOver.Post([&] {
        ran << "first begins";
        std::thread([&] {
            handOver.Post([&] { ran << "second"; });
            handOver.Post([&] {
                ran << "third";
                nested.exit(0);
            });
        }).join();
        EXPECT_EQ(nested.exec(), 0) << "the later calls did not run inside the first one's event loop";
        ran << "first ends";
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 4; }, 30000)) << ran.join(", ").toStdString();
    EXPECT_EQ(ran, (QStringList{"first begins", "second", "third", "first ends"}));
}

} // namespace

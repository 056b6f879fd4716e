// The base of the main window's views over a real playback controller: when
// each bridge delivers (at once or queued), that a block set again or cleared
// delivers nothing more, the song bridges' order around a song change, the
// import progress filter, the equalizer flag and the notification hooks
// around a replaced view.
#include "MacAudioBaseViewController.h"

#include "AudioPlaybackController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "PlaybackControllerFixture.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {
namespace audiobasetest {

using playbacktest::ControllerFixture;

// A view controller that counts its notification hooks.
class Probe : public MacAudioBaseViewController {
public:
    using MacAudioBaseViewController::MacAudioBaseViewController;
    int registrations = 0, deregistrations = 0;
    QStringList hookOrder;

protected:
    void registerNotificationsForWeakSelf(pf::NotificationCenter &) override
    {
        ++registrations;
        hookOrder << QStringLiteral("register");
    }
    void deregisterNotificationsForParentSelf(pf::NotificationCenter &) override
    {
        ++deregistrations;
        hookOrder << QStringLiteral("deregister");
    }
};

// Runs everything queued on the main queue so far (and what that queues).
void drain()
{
    for (int round = 0; round < 5; ++round) {
        bool done = false;
        pf::DispatchQueue::main()->async([&] { done = true; });
        ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
    }
}

void postPosition(AudioPlaybackController &c, double seconds)
{
    pf::Notification n;
    n.userInfo.insert(QStringLiteral("currentTime"), seconds);
    c.handleAudioPlayerCurrentTimeChanged(n);
}

struct Bridges : ::testing::Test {
    ControllerFixture f;
    std::shared_ptr<Probe> probe = std::make_shared<Probe>(f.controller);
    ~Bridges() override { probe.reset(); }
};

TEST_F(Bridges, EachPlaybackBridgeDeliversTheCurrentValueOnceAtInstallation)
{
    f.controller->doSetLoopPositionA(1.5);
    postPosition(*f.controller, 7.25);
    f.controller->setPlayheadAction(1, 3.5);
    struct Row {
        const char *name;
        bool atOnce; // delivered before the setter returns (main thread)
        std::function<void(Probe &, QVariantList &)> install;
        QVariantList expected;
    };
    const Row rows[] = {
        {"position",
         true,
         [](Probe &p, QVariantList &got) {
             p.setMediaItemCurrentPositionChangeBlock(
                 Probe::makeBlock<double>([&got](MacAudioBaseViewController &, double s) { got << s; }));
         },
         {7.25}},
        {"playhead action",
         true,
         [](Probe &p, QVariantList &got) {
             p.setPlayheadActionChangedBlock(Probe::makeBlock<quint64, double>(
                 [&got](MacAudioBaseViewController &, quint64 a, double t) { got << qulonglong(a) << t; }));
         },
         {qulonglong(1), 3.5}},
        {"loop A",
         false,
         [](Probe &p, QVariantList &got) {
             p.setLoopPositionAChangedBlock(
                 Probe::makeBlock<double>([&got](MacAudioBaseViewController &, double s) { got << s; }));
         },
         {1.5}},
        {"loop enabled",
         false,
         [](Probe &p, QVariantList &got) {
             p.setLoopEnabledChangedBlock(
                 Probe::makeBlock<bool>([&got](MacAudioBaseViewController &, bool on) { got << on; }));
         },
         {false}},
        {"mode",
         false,
         [](Probe &p, QVariantList &got) {
             p.setAudioPlaybackControllerModeChangedBlock(
                 Probe::makeBlock<int>([&got](MacAudioBaseViewController &, int m) { got << m; }));
         },
         {0}},
        {"current index",
         false,
         [](Probe &p, QVariantList &got) {
             p.setCurrentItemIndexChangedBlock(
                 Probe::makeBlock<qint64>([&got](MacAudioBaseViewController &, qint64 i) { got << qlonglong(i); }));
         },
         {qlonglong(f.controller->currentItemIndex())}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto p = std::make_shared<Probe>(f.controller);
        QVariantList got;
        row.install(*p, got);
        EXPECT_EQ(got.isEmpty(), !row.atOnce);
        drain();
        EXPECT_EQ(got, row.expected);
    }
}

TEST_F(Bridges, TheSameBlockAgainNeitherRestartsNorDelivers)
{
    int calls = 0;
    auto block = Probe::makeBlock<double>([&](MacAudioBaseViewController &, double) { ++calls; });
    probe->setLoopPositionAChangedBlock(block);
    drain();
    ASSERT_EQ(calls, 1);
    probe->setLoopPositionAChangedBlock(block);
    drain();
    EXPECT_EQ(calls, 1);
    f.controller->doSetLoopPositionA(2.0);
    drain();
    EXPECT_EQ(calls, 2) << "one observation, not two";
}

TEST_F(Bridges, AClearedOrReplacedBlockDropsDeliveriesAlreadyQueued)
{
    int first = 0, second = 0;
    probe->setLoopPositionAChangedBlock(
        Probe::makeBlock<double>([&](MacAudioBaseViewController &, double) { ++first; }));
    // Queued now (the initial report), cleared before the queue runs.
    probe->setLoopPositionAChangedBlock({});
    drain();
    EXPECT_EQ(first, 0);

    // A position reported on another thread is queued; the block replaced
    // before the queue runs hears only its own initial report.
    probe->setMediaItemCurrentPositionChangeBlock(
        Probe::makeBlock<double>([&](MacAudioBaseViewController &, double) { ++first; }));
    EXPECT_EQ(first, 1);
    std::thread([&] { postPosition(*f.controller, 9.0); }).join();
    probe->setMediaItemCurrentPositionChangeBlock(
        Probe::makeBlock<double>([&](MacAudioBaseViewController &, double) { ++second; }));
    drain();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);

    // A controller gone before its queued delivery is not called.
    auto gone = std::make_shared<Probe>(f.controller);
    gone->setLoopEnabledChangedBlock(Probe::makeBlock<bool>([&](MacAudioBaseViewController &, bool) { ++first; }));
    gone.reset();
    drain();
    EXPECT_EQ(first, 1);
}

// Every view on a controller hears one report through a shared observation:
// in the order its bridge was installed, and a bridge cleared, replaced or
// added by a block called earlier in the same report takes effect at once
// for the ones cleared and from the next report for the others.
TEST_F(Bridges, ViewsHearAReportInTheOrderOfTheirBridgesWhateverEarlierBlocksChange)
{
    postPosition(*f.controller, 0.5);
    QStringList log;
    std::map<QString, std::shared_ptr<Probe>> views;
    std::function<void(const QString &, const QString &, std::function<void(double)>)> listen;
    listen = [&](const QString &view, const QString &name, std::function<void(double)> also) {
        views.at(view)->setMediaItemCurrentPositionChangeBlock(
            Probe::makeBlock<double>([&log, name, also](MacAudioBaseViewController &, double s) {
                log << QStringLiteral("%1 %2").arg(name).arg(s);
                if (also)
                    also(s);
            }));
    };
    for (const char *name : {"a", "b", "c", "d"})
        views[QString::fromLatin1(name)] = std::make_shared<Probe>(f.controller);
    // At 2 s the first view's block removes c, replaces b's block, clears d's and adds e.
    listen(QStringLiteral("a"), QStringLiteral("a"), [&](double s) {
        if (s != 2)
            return;
        views.at(QStringLiteral("c")).reset();
        listen(QStringLiteral("b"), QStringLiteral("b2"), {});
        views.at(QStringLiteral("d"))->setMediaItemCurrentPositionChangeBlock({});
        views[QStringLiteral("e")] = std::make_shared<Probe>(f.controller);
        listen(QStringLiteral("e"), QStringLiteral("e"), {});
    });
    for (const char *name : {"b", "c", "d"})
        listen(QString::fromLatin1(name), QString::fromLatin1(name), {});
    EXPECT_EQ(log, (QStringList{"a 0.5", "b 0.5", "c 0.5", "d 0.5"})) << "each its own first report, at once";

    const struct {
        double seconds;
        bool elsewhere; // reported on another thread: queued, in the same order
        QStringList heard;
    } reports[] = {
        {1, false, {"a 1", "b 1", "c 1", "d 1"}},
        {2, false, {"a 2", "b2 2", "e 2"}}, // b2 and e: their own first reports, made inside a's call
        {3, false, {"a 3", "b2 3", "e 3"}},
        {4, true, {"a 4", "b2 4", "e 4"}},
    };
    for (const auto &report : reports) {
        SCOPED_TRACE(report.seconds);
        log.clear();
        if (report.elsewhere) {
            std::thread([&] { postPosition(*f.controller, report.seconds); }).join();
            EXPECT_TRUE(log.isEmpty());
            drain();
        } else {
            postPosition(*f.controller, report.seconds);
        }
        EXPECT_EQ(log, report.heard);
    }
}

// Views on two controllers never hear each other's reports; a second view on
// a bridge has its own first report without repeating the first view's; the
// observation ends with the last bridge and starts again with the next.
TEST_F(Bridges, EachControllerReachesOnlyItsOwnViews)
{
    ControllerFixture other;
    QList<double> mine, second, theirs;
    const auto recorder = [](QList<double> &into) {
        return Probe::makeBlock<double>([&into](MacAudioBaseViewController &, double s) { into << s; });
    };
    auto secondProbe = std::make_shared<Probe>(f.controller);
    auto theirProbe = std::make_shared<Probe>(other.controller);
    f.controller->doSetLoopPositionA(1.5);
    other.controller->doSetLoopPositionA(2.5);
    probe->setLoopPositionAChangedBlock(recorder(mine));
    theirProbe->setLoopPositionAChangedBlock(recorder(theirs));
    drain();
    secondProbe->setLoopPositionAChangedBlock(recorder(second));
    drain();
    EXPECT_EQ(mine, QList<double>{1.5});
    EXPECT_EQ(second, QList<double>{1.5});
    EXPECT_EQ(theirs, QList<double>{2.5});

    f.controller->doSetLoopPositionA(3.0);
    drain();
    EXPECT_EQ(mine, (QList<double>{1.5, 3.0}));
    EXPECT_EQ(second, (QList<double>{1.5, 3.0}));
    EXPECT_EQ(theirs, QList<double>{2.5});

    probe->setLoopPositionAChangedBlock({});
    secondProbe->setLoopPositionAChangedBlock({});
    mine.clear();
    probe->setLoopPositionAChangedBlock(recorder(mine));
    f.controller->doSetLoopPositionA(4.0);
    drain();
    EXPECT_EQ(mine, (QList<double>{3.0, 4.0}));
    EXPECT_EQ(theirs, QList<double>{2.5});
}

// A cleared block's captures go with its last hold, inside the clearing;
// what they end may report the position again, which still reaches the
// other views.
TEST_F(Bridges, WhatAClearedBlockLetsGoMayReportAgain)
{
    struct ReportsWhenGone {
        AudioPlaybackController *controller;
        explicit ReportsWhenGone(AudioPlaybackController *c) : controller(c) {}
        ~ReportsWhenGone() { postPosition(*controller, 6.0); }
    };
    auto goes = std::make_shared<ReportsWhenGone>(f.controller.get());
    QList<double> heard;
    auto other = std::make_shared<Probe>(f.controller);
    other->setMediaItemCurrentPositionChangeBlock(
        Probe::makeBlock<double>([&heard](MacAudioBaseViewController &, double s) { heard << s; }));
    probe->setMediaItemCurrentPositionChangeBlock(
        Probe::makeBlock<double>([goes](MacAudioBaseViewController &, double) {}));
    goes.reset();
    heard.clear();
    probe->setMediaItemCurrentPositionChangeBlock({});
    EXPECT_EQ(heard, QList<double>{6.0});
}

TEST_F(Bridges, ASongChangeRunsTheSongBlockFirstThenTheImportStatusOnce)
{
    ASSERT_FALSE(probe->mild());
    probe->loadViewIfNeeded(); // registers the song-change notification
    QStringList order;
    probe->setMediaItemLocalDataImportStatusChangedBlock(Probe::makeBlock<const Probe::Song &, int, float>(
        [&](MacAudioBaseViewController &, const Probe::Song &, int status, float) {
            order << QStringLiteral("status %1").arg(status);
        }));
    probe->setMediaItemLocalDataChangedBlock(Probe::makeBlock<const Probe::Song &>([&](MacAudioBaseViewController &c,
                                                                                       const Probe::Song &song) {
        order << QStringLiteral("song, mild still %1").arg(c.mild() ? QStringLiteral("set") : QStringLiteral("empty"));
        EXPECT_TRUE(song);
    }));
    drain();
    EXPECT_TRUE(order.isEmpty()) << "no song, no song observation";
    const auto song = playbacktest::loadSong(f, 60, {});
    drain();
    EXPECT_EQ(order, (QStringList{QStringLiteral("song, mild still empty"), QStringLiteral("status 7")}));
    EXPECT_EQ(probe->mild(), song);
    // The notification naming the song already held calls nothing.
    f.controller->postCurrentItemLocalDataChangedNotification(song);
    drain();
    EXPECT_EQ(order.size(), 2);
}

TEST_F(Bridges, ImportProgressReachesTheBlockOnlyWhileCopyingOrAnalysing)
{
    const auto song = playbacktest::loadSong(f, 60, {});
    probe->setMild(song);
    QList<QPair<int, float>> reports;
    probe->setMediaItemLocalDataImportStatusChangedBlock(Probe::makeBlock<const Probe::Song &, int, float>(
        [&](MacAudioBaseViewController &, const Probe::Song &, int status, float progress) {
            reports.append({status, progress});
        }));
    drain();
    ASSERT_EQ(reports.size(), 1);
    namespace Import = CVLMediaItemLocalData_Import;
    struct Row {
        unsigned status;
        bool progressPasses;
    };
    for (const Row row : {Row{5, false}, Row{7, false}, Row{2, true}, Row{6, true}}) {
        SCOPED_TRACE(row.status);
        reports.clear();
        song->cvlPerformBlockAndWait([&] { Import::setImportStatus(*song, row.status); });
        drain();
        ASSERT_FALSE(reports.isEmpty()) << "a status change always passes";
        EXPECT_EQ(reports.last().first, int(row.status));
        reports.clear();
        song->cvlPerformBlockAndWait([&] { Import::setImportProgressAsFloat(*song, 42.0f); });
        song->cvlPerformBlockAndWait([&] { Import::setImportProgressAsFloat(*song, 43.0f); });
        drain();
        EXPECT_EQ(reports.isEmpty(), !row.progressPasses);
    }
}

TEST_F(Bridges, TheEqualizerFlagIsOffOnlyWhenBothAreBypassed)
{
    EXPECT_NE(playbacktest::loadSong(f, 60, {}), nullptr);
    QList<bool> flags;
    probe->setEqEnabledChangeBlock(Probe::makeBlock<bool>([&](MacAudioBaseViewController &, bool on) { flags << on; }));
    const auto music = f.controller->mediaEqController(), input = f.controller->inputEqController();
    ASSERT_TRUE(music && input);
    ASSERT_TRUE(music->equalizerData() && input->equalizerData()) << "the song's equalizers";
    const struct {
        bool musicBypassed, inputBypassed, flag;
    } rows[] = {{false, false, true}, {true, false, true}, {false, true, true}, {true, true, false}};
    for (const auto &row : rows) {
        music->setEqualizerBypassed(row.musicBypassed);
        input->setEqualizerBypassed(row.inputBypassed);
        ASSERT_TRUE(pftest::spinUntil([&] {
            return music->equalizerBypassed() == row.musicBypassed && input->equalizerBypassed() == row.inputBypassed;
        }));
        drain();
        flags.clear();
        probe->eqEnabledNotification();
        ASSERT_EQ(flags.size(), 1);
        EXPECT_EQ(flags.first(), row.flag) << row.musicBypassed << row.inputBypassed;
    }
    // A posted change reaches the block queued on the main thread.
    flags.clear();
    pf::NotificationCenter::defaultCenter().post(kCVLEqualizerBypassChangedNotification, music.get());
    EXPECT_TRUE(flags.isEmpty());
    drain();
    EXPECT_EQ(flags, QList<bool>{false});
}

TEST_F(Bridges, AReplacedViewRegistersAgainOnceAfterDeregistering)
{
    probe->loadViewIfNeeded();
    EXPECT_EQ(probe->registrations, 1);
    EXPECT_EQ(probe->deregistrations, 0);
    probe->setView(new QWidget);
    EXPECT_EQ(probe->registrations, 2);
    EXPECT_EQ(probe->deregistrations, 1);
    EXPECT_EQ(probe->hookOrder,
              (QStringList{QStringLiteral("register"), QStringLiteral("deregister"), QStringLiteral("register")}));
    // A view set before loading registers nothing.
    auto early = std::make_shared<Probe>(f.controller);
    early->setView(new QWidget);
    EXPECT_EQ(early->registrations, 0);
}

} // namespace audiobasetest
} // namespace

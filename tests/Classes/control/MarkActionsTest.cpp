// The mark actions through a playback controller over a library of the
// test's own, so that marks are really added to and deleted from the song.
#include "AlertPresenter.h"
#include "CVLAudioMark.h"
#include "DispatchQueue.h"
#include "LibraryFixture.h"
#include "PlaybackControllerFixture.h"
#include "PractyxKeyboardActionController.h"
#include "Responder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace markactionstest {

using playbacktest::StandInPlayerController;

class MarkActions : public librarytest::LibraryFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(open());
        world.store.context = main();
        world.config = config();
        world.controller = StandInPlayerController::make(world.config);
        world.controller->library = controller;
        song = playbacktest::loadSong(world, 60, {{10}, {20}, {30}, {40}, {50}}, &marks);
        actions->setAudioPlaybackController(world.controller);
        // install hands back the presenter it replaces; TearDown must put that one back, or later
        // tests would get this scripted one.
        previous = pf::AlertPresenter::install(alerts);
        drain();
    }
    void TearDown() override
    {
        pf::AlertPresenter::install(previous);
        actions.reset();
        world.controller->teardown();
        world.controller.reset();
    }
    void drain()
    {
        // Each pass queues a marker on the main queue and spins until it has run. Work that queues
        // more work puts it behind the marker, so one pass isn't enough; six passes follow such a
        // chain several steps down.
        for (int i = 0; i < 6; ++i) {
            bool done = false;
            pf::DispatchQueue::main()->async([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    }
    QList<double> storedMarkTimes()
    {
        QList<double> times;
        song->cvlPerformBlockAndWait([&] {
            for (const auto &mark : song->audioMark())
                times << std::round(mark->timeAsInterval() * 1000) / 1000;
        });
        std::sort(times.begin(), times.end());
        return times;
    }
    // The plain mark the playhead stands on, as the engine would report it.
    void playheadAt(double seconds)
    {
        world.controller->heardAt(seconds);
        drain();
        // Stays null when no loaded mark lies within 1e-6 of the playhead, so playheadAt(25) also
        // clears a mark set earlier. Only marks from SetUp are searched, not ones a test adds.
        std::shared_ptr<CVLAudioMark> at;
        for (const auto &mark : marks)
            if (std::abs(mark->timeAsInterval() - seconds) < 1e-6)
                at = mark;
        world.controller->setCanDeleteMark(at);
    }
    void perform(const char *selector)
    {
        ASSERT_TRUE(actions->performSelector(QString::fromLatin1(selector), {}));
        drain();
    }

    playbacktest::LibraryWorld world;
    std::shared_ptr<CVLMediaItemLocalData> song;
    QList<std::shared_ptr<CVLAudioMark>> marks;
    std::shared_ptr<PractyxKeyboardActionController> actions = std::make_shared<PractyxKeyboardActionController>();
    std::shared_ptr<pf::ScriptedAlertPresenter> alerts = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previous;
};

TEST_F(MarkActions, AddMarkPutsAMarkAtThePlayhead)
{
    world.controller->heardAt(25);
    drain();
    perform("addMark:");
    EXPECT_EQ(storedMarkTimes(), (QList<double>{10, 20, 25, 30, 40, 50}));
}

TEST_F(MarkActions, DeleteAsksOnlyWhenAMarkCanGoAndDeletesTheOneDeletableAtTheAnswer)
{
    playheadAt(25);
    perform("deleteMark:");
    EXPECT_TRUE(alerts->shown().empty()) << "no mark at the playhead: no question";

    playheadAt(20);
    ASSERT_TRUE(world.controller->canDeleteMark());
    perform("deleteMark:");
    ASSERT_EQ(alerts->shown().size(), 1u);
    // A copy, because the list of shown alerts grows when the question is asked again below.
    const auto request = alerts->shown().back().request;
    EXPECT_EQ(request.title, "Confirm Delete");
    EXPECT_EQ(request.message, "Do you wish to delete this mark?");
    EXPECT_EQ(request.buttons, (QStringList{"Delete", "Cancel"}));
    ASSERT_TRUE(alerts->press(int(request.buttons.indexOf(QStringLiteral("Cancel")))));
    drain();
    EXPECT_EQ(storedMarkTimes(), (QList<double>{10, 20, 30, 40, 50})) << "Cancel keeps it";

    perform("deleteMark:");
    ASSERT_EQ(alerts->shown().size(), 2u);
    // The playhead moves on to another mark while the question is up.
    playheadAt(40);
    // The question was asked at 20 and is answered at 40. Mark 40 must go and 20 stay, which shows
    // that the mark is looked up when the answer comes, not when the alert opens.
    ASSERT_TRUE(alerts->press(int(alerts->shown().back().request.buttons.indexOf(QStringLiteral("Delete")))));
    drain();
    EXPECT_EQ(storedMarkTimes(), (QList<double>{10, 20, 30, 50})) << "the mark deletable at the answer goes";
}

// The application controller as the responder chain's last links see it.
class ApplicationStandIn : public pf::ui::Responder {
public:
    QStringList heard;
    ApplicationStandIn()
    {
        for (const char *action : {"lyricsPageUpMenuItemSelected:", "lyricsPageDownMenuItemSelected:",
                                   "addMarkAndEditMenuSelected:", "addLoopMarkAndEditMenuSelected:"})
            setActionHandler(QString::fromLatin1(action), [this, action](const QVariant &sender) {
                // The suffix is added only for a valid sender, so an action that arrives without
                // its sender gives a different entry and fails the comparison.
                heard << QString::fromLatin1(action) + (sender.isValid() ? QStringLiteral("+sender") : QString());
            });
    }
};

TEST_F(MarkActions, LyricsAndEditActionsReachTheApplicationControllerWithTheSender)
{
    ApplicationStandIn app;
    pf::ui::Responder *before = pf::ui::applicationController();
    pf::ui::setApplicationController(&app);
    const QVariant sender = pf::toVariant(actions);
    for (const char *selector : {"lyricsPageUp:", "lyricsPageDown:", "addMarkAndEdit:", "addLoopMarkAndEdit:"})
        ASSERT_TRUE(actions->performSelector(QString::fromLatin1(selector), sender));
    EXPECT_TRUE(app.heard.isEmpty()) << "they wait for the main queue";
    drain();
    pf::ui::setApplicationController(before);
    EXPECT_EQ(app.heard, (QStringList{"lyricsPageUpMenuItemSelected:+sender", "lyricsPageDownMenuItemSelected:+sender",
                                      "addMarkAndEditMenuSelected:+sender", "addLoopMarkAndEditMenuSelected:+sender"}));
}

} // namespace markactionstest

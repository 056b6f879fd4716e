// Every keyboard action's operation against the playback controller (its
// player a stand-in that records the commands it is given), on a song of
// sixty seconds with five marks: what each one changes, and whether at once
// or only after a turn of the main queue.
#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "PlaybackControllerFixture.h"
#include "PractyxKeyboardActionController.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// GoogleTest finds this overload through the argument's own namespace, so it has to stand in the
// global one beside QString. With it a failed comparison prints readable text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace keyboardactionopstest {

using playbacktest::BasicControllerFixture;
using playbacktest::ManualTimers;
using playbacktest::StandInPlayerController;
using Runs = PractyxKeyboardActionController::Runs;

// Every test gets a known starting point: sixty seconds of song, evenly spaced marks, the playhead
// at 25 and an empty command list. The tests perform an action by its selector and compare
// snapshots taken around it.
struct Fixture : BasicControllerFixture<StandInPlayerController> {
    ManualTimers timers;
    QList<std::shared_ptr<CVLAudioMark>> marks;
    std::shared_ptr<CVLMediaItemLocalData> song;
    std::shared_ptr<PractyxKeyboardActionController> actions = std::make_shared<PractyxKeyboardActionController>();

    // Marks fall at 10, 20, 30 and so on; the default five end at 50, and three end at 30.
    // Position 25 is set after the loading work has drained, and lies between marks 2 and 3, so
    // the previous mark is 20 and the next is 30. The commands are cleared last, so none from the
    // setup are counted.
    explicit Fixture(int markCount = 5)
    {
        controller->setTimerSource(timers.source());
        QList<playbacktest::MarkSpec> specs;
        for (int i = 1; i <= markCount; ++i)
            specs << playbacktest::MarkSpec{10.0 * i};
        song = playbacktest::loadSong(*this, 60, specs, &marks);
        actions->setAudioPlaybackController(controller);
        drain();
        controller->heardAt(25);
        drain();
        controller->commands.clear();
    }
    ~Fixture()
    {
        // AutoLoop lives in the user defaults: the next test starts without it.
        controller->setAutoSetupLoopBetweenMarks(false);
        // What the switch queued has to run while the controller and the actions still exist.
        drain();
        actions.reset();
    }
    // Runs the main queue until what was queued so far, and what that queued, has run.
    void drain(int rounds = 6)
    {
        // The marker runs after the blocks already waiting. A block queued by one of those lands
        // behind the marker and is reached in the next round, so six rounds cover a chain of
        // blocks six deep.
        for (int i = 0; i < rounds; ++i) {
            bool done = false;
            pf::DispatchQueue::main()->async([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    }
    // Three decimals are enough for the smallest step here, 0.01, and hide binary residue: a float
    // 0.01 read as 0.00999999978 becomes 0.01 again.
    static double rounded(double v) { return std::round(v * 1000) / 1000; }
    // What the actions may change, read the way the interface reads it.
    QVariantMap snapshot()
    {
        auto &c = *controller;
        QVariantMap s;
        s["position"] = rounded(c.mediaItemCurrentPosition());
        // Without parameters the entry is left out instead of being recorded as zero; the pitch
        // and the gain are treated alike.
        if (const auto p = c.tempoPlaybackParams())
            s["tempo"] = rounded(p->tempoAsFloat());
        if (const auto p = c.pitchPlaybackParams())
            s["pitch"] = rounded(p->pitchAsFloat());
        if (const auto p = c.mediaGainPlaybackParams())
            s["gain"] = rounded(p->fileGainDbAsFloat());
        s["loopA"] = rounded(c.loopPositionA());
        s["loopB"] = rounded(c.loopPositionB());
        s["loop"] = c.loopEnabled();
        s["loopType"] = c.loopType();
        // The cast picks one QVariant constructor; where uint64_t is unsigned long the call would
        // otherwise be ambiguous.
        s["markMode"] = qulonglong(c.markSelectionMode());
        // False stands both for an equalizer that is not bypassed and for no equalizer controller
        // at all.
        s["musicEQ"] = c.mediaEqController() && c.mediaEqController()->equalizerBypassed();
        s["inputEQ"] = c.inputEqController() && c.inputEqController()->equalizerBypassed();
        s["trainer"] = c.loopTrainerEnabled();
        s["segue"] = c.segue();
        s["autoLoop"] = c.autoSetupLoopBetweenMarks();
        s["transcribe"] = config->repeatPlaybackStartPoint();
        s["marks"] = c.currentItemSortedAudioMarkArray().size();
        // Joining the commands makes their order and number part of the comparison: "seek(0),play"
        // differs from "play,seek(0)".
        s["commands"] = c.commands.join(QLatin1Char(','));
        s["delay"] = rounded(c.delayedPlaybackCurrentDelayTime());
        return s;
    }
};

// Gives the new value of each entry that differs. The walk follows `after`, so an entry missing
// from `before` counts as changed, while one missing from `after` is not reported.
QVariantMap changes(const QVariantMap &before, const QVariantMap &after)
{
    QVariantMap out;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (before.value(it.key()) != it.value())
            out.insert(it.key(), it.value());
    return out;
}

// Equal changes give equal text because the map is ordered by key, as in "autoLoop=true, loopA=20,
// loopB=30". Comparing text also levels number types: a mark mode stored as qulonglong 2 and a
// plain 2 in a row both read "2".
QString show(const QVariantMap &m)
{
    QStringList parts;
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value().toString();
    return parts.join(QStringLiteral(", "));
}

} // namespace keyboardactionopstest

using keyboardactionopstest::Fixture;

// Each row runs on its own fixture through the same steps: arrange, snapshot, perform, snapshot at
// once, drain, snapshot again. The whole set of differences is compared, so an unexpected side
// effect fails the row just as a missing change does.
TEST(KeyboardActionOperations, EachOperationChangesItsOwnValueAtItsOwnTime)
{
    using Arrange = std::function<void(Fixture &)>;
    struct Row {
        const char *selector;
        QVariantMap changes; // what differs once the main queue has run, and nothing else
        // This runs before the first snapshot, so what it sets up is not counted as a change.
        Arrange arrange = {};
        // The song's mark count, for rows that ask for a mark which is not there.
        int marks = 5;
    };
    // These helpers return a function that runs later, inside the loop, so the inner lambdas copy
    // their values; a reference to the helper's parameter would be dead by then.
    const auto at = [](double seconds) { return [seconds](Fixture &f) { f.controller->heardAt(seconds); }; };
    const auto playing = [](uint64_t mode) {
        return [mode](Fixture &f) {
            f.controller->setMarkSelectionMode(mode);
            f.controller->playing = true;
            f.controller->status = 4;
            f.controller->setIsPlaying(true);
        };
    };
    const auto loop = [](double a, double b) {
        return [a, b](Fixture &f) {
            f.controller->setLoopPositionB(b);
            f.controller->setLoopPositionA(a);
        };
    };
    const auto mode = [](uint64_t m) { return [m](Fixture &f) { f.controller->setMarkSelectionMode(m); }; };
    // The numbers follow from the playhead at 25. A step back of 0.01 gives 24.99; from 0.005 it
    // would give -0.005 and stops at 0, and from 59.995 a step forward stops at 60. A loop from 20
    // to 30 shifts by its length, to 30-40 or 10-20. Auto loop takes the marks around 25, so 20
    // and 30. Mark 5 of three changes nothing. Moving to loop A in mode 1 adds a play command,
    // unless the song is already playing.
    const Row rows[] = {
        {"playOrStop:", {{"commands", "play"}}},
        {"playOrStopFadeInOut:", {{"commands", "fadeIn(0)"}}},
        {"startOfSong:", {{"commands", "seek(0)"}, {"position", 0.0}}},
        {"endOfSong:", {{"commands", "seek(60)"}, {"position", 60.0}}},
        {"reverse:", {{"commands", "seek(24.99)"}, {"position", 24.99}}},
        {"forward:", {{"commands", "seek(25.01)"}, {"position", 25.01}}},
        {"reverse:", {{"commands", "seek(0)"}, {"position", 0.0}}, at(0.005)},
        {"forward:", {{"commands", "seek(60)"}, {"position", 60.0}}, at(59.995)},
        {"previousTrackCommand:", {{"commands", "moveTo(0)"}, {"position", 0.0}}},
        {"skipToPreviousAudioMark:", {{"commands", "moveTo(20)"}, {"position", 20.0}}},
        {"skipToNextAudioMark:", {{"commands", "moveTo(30)"}, {"position", 30.0}}},
        {"increaseTempo:", {{"tempo", 5.0}}},
        {"decreaseTempo:", {{"tempo", -5.0}}},
        {"fineIncreaseTempo:", {{"tempo", 1.0}}},
        {"fineDecreaseTempo:", {{"tempo", -1.0}}},
        {"increasePitch:", {{"pitch", 1.0}}},
        {"decreasePitch:", {{"pitch", -1.0}}},
        {"fineIncreasePitch:", {{"pitch", 0.01}}},
        {"fineDecreasePitch:", {{"pitch", -0.01}}},
        {"increaseMusicGain:", {{"gain", 3.0}}},
        {"decreaseMusicGain:", {{"gain", -3.0}}},
        {"toggleMusicEQBypass:", {{"musicEQ", false}}},
        {"toggleFuseboxEQBypass:", {{"inputEQ", false}}},
        {"moveAToPlayhead:", {{"loopA", 25.0}}},
        {"moveBToPlayhead:", {{"loopB", 25.0}}},
        {"moveAToNextMark:", {{"loopA", 10.0}}},
        {"moveBToPreviousMark:", {{"loopB", 50.0}}},
        {"shiftLoopRight:", {{"loopA", 30.0}, {"loopB", 40.0}}, loop(20, 30)},
        {"shiftLoopLeft:", {{"loopA", 10.0}, {"loopB", 20.0}}, loop(20, 30)},
        {"toggleLoop:", {{"loop", true}}},
        {"selectNextLoopType:", {{"loopType", 1}}},
        {"toggleTranscribeMode:", {{"transcribe", true}}},
        {"toggleTempoLadderTrainer:", {{"trainer", true}, {"loop", true}}},
        {"toggleSegue:", {{"segue", true}}},
        {"toggleAutoLoop:", {{"autoLoop", true}, {"loopA", 20.0}, {"loopB", 30.0}}},
        {"audioMarkSecondarySelectNext:", {{"commands", "moveTo(10)"}, {"position", 10.0}}},
        {"toggleAutoPlay:", {{"markMode", 2}}, mode(3)},
        {"togglePlayNext:", {{"markMode", 1}}, mode(3)},
        {"togglePlayNext:", {{"markMode", 3}}, mode(1)},
        {"selectMarkNumber5:", {{"commands", "moveTo(50)"}, {"position", 50.0}}},
        {"selectMarkNumber5:", {}, {}, 3},
        {"selectMarkNumber1:", {{"commands", "moveTo(10)"}, {"position", 10.0}}},
        {"moveToLoopA:", {{"commands", "seek(0)"}, {"position", 0.0}}},
        {"moveToLoopA:", {{"commands", "seek(0),play"}, {"position", 0.0}}, mode(1)},
        {"moveToLoopA:", {{"commands", "seek(0)"}, {"position", 0.0}}, playing(1)},
        {"playOrStopDelayed:", {{"delay", 5.0}}},
        {"playOrStopDelayed:",
         {{"delay", 2.5}},
         [](Fixture &f) { f.setConfig(QStringLiteral("delayedPlaybackTime"), 2.5); }},
    };
    for (const Row &row : rows) {
        const QString selector = QString::fromLatin1(row.selector);
        SCOPED_TRACE(selector.toStdString() + " " + keyboardactionopstest::show(row.changes).toStdString());
        // A fresh fixture keeps one row's tempo, loop or mode from leaking into the next.
        Fixture f(row.marks);
        if (row.arrange) {
            row.arrange(f);
            f.drain();
            // The arrangement may have sent commands itself; only those of the action should
            // remain in the list.
            f.controller->commands.clear();
        }
        const QVariantMap before = f.snapshot();
        ASSERT_TRUE(f.actions->performSelector(selector, {}));
        // Taken before any turn of the main queue, so it holds just what the operation did inside
        // the call.
        const QVariantMap atOnce = keyboardactionopstest::changes(before, f.snapshot());
        const auto runs = PractyxKeyboardActionController::operationRuns(selector);
        // Only queued operations are held to changing nothing yet. The others may have changed
        // something already, and the next test looks at that side for two of them.
        if (runs == PractyxKeyboardActionController::Runs::OnMainQueue) {
            EXPECT_TRUE(atOnce.isEmpty())
                << "changed before the main queue ran: " << keyboardactionopstest::show(atOnce).toStdString();
        }
        f.drain();
        const QVariantMap &expected = row.changes;
        const QVariantMap after = keyboardactionopstest::changes(before, f.snapshot());
        EXPECT_EQ(keyboardactionopstest::show(after), keyboardactionopstest::show(expected))
            << "loop before " << before.value("loopA").toDouble() << "-" << before.value("loopB").toDouble();
    }
}

// The counterpart of the check above: without a drain, these operations must already show a
// change.
TEST(KeyboardActionOperations, InPlaceOperationsWorkBeforeTheMainQueueRuns)
{
    // Selecting a mark and the trainer switch act at once; the rest wait for a turn.
    for (const char *selector : {"selectMarkNumber2:", "toggleTempoLadderTrainer:"}) {
        SCOPED_TRACE(selector);
        Fixture f;
        const QVariantMap before = f.snapshot();
        ASSERT_TRUE(f.actions->performSelector(QString::fromLatin1(selector), {}));
        EXPECT_FALSE(keyboardactionopstest::changes(before, f.snapshot()).isEmpty());
    }
    Fixture f;
    f.controller->playing = true;
    f.controller->status = 4;
    f.controller->setIsPlaying(true);
    // Cleared after `setIsPlaying`, so a command found below comes from the operation and not from
    // the setup.
    f.controller->commands.clear();
    ASSERT_TRUE(f.actions->performSelector(QStringLiteral("playOrStopDelayed:"), {}));
    EXPECT_FALSE(f.controller->commands.isEmpty()) << "while playing it pauses at once";
    f.drain();
    // The delay reads -1 while no countdown runs; from a stopped player the same operation leaves
    // 5, as the table above shows.
    EXPECT_EQ(f.controller->delayedPlaybackCurrentDelayTime(), -1) << "and starts no countdown";
}

TEST(KeyboardActionOperations, PlayNextRecordsItsEventOnlyWhenSwitchedOn)
{
    QStringList events;
    PractyxKeyboardActionController::setUsageEventLogger([&](const QString &name) { events << name; });
    // The two starts toggle in opposite directions, 3 to 1 and 1 to 3, so a single event in the
    // list means that only one direction records it.
    for (uint64_t from : {uint64_t(3), uint64_t(1)}) {
        Fixture f;
        f.controller->setMarkSelectionMode(from);
        ASSERT_TRUE(f.actions->performSelector(QStringLiteral("togglePlayNext:"), {}));
        f.drain();
    }
    // The logger is shared by all controllers and refers to the local `events`, so it is removed
    // before the test ends.
    PractyxKeyboardActionController::setUsageEventLogger({});
    EXPECT_EQ(events, QStringList{"Play Next Enabled"});
}

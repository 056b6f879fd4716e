/*
 * Runs commands by name: a table, built once on first use, maps selector strings to work on the
 * player, the application controller or this controller's own methods. performSelector() looks the
 * name up and either runs the work inside the call or puts it on the main queue, as the entry's
 * Runs value says. Work on the player asks the controller for it at the moment it runs. The usage
 * logger stands apart from the table: it is one function for the whole process, guarded by a
 * mutex.
 */
#include "PractyxKeyboardActionController.h"

#include "Assert.h"
#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "DispatchQueue.h"
#include "EqualizerController.h"
#include "Log.h"
#include "PRPAlertView.h"
#include "Responder.h"

#include <QHash>

#include <mutex>

namespace keyboardactionoperations {

using Runs = PractyxKeyboardActionController::Runs;
using Player = std::shared_ptr<AudioPlaybackController>;
using Work = std::function<void(PractyxKeyboardActionController &, const QVariant &sender)>;

// One table entry. The work receives the controller as an argument instead of capturing it, so the
// one static table serves whichever controller instance performs the command.
struct Operation {
    Runs runs;
    Work work;
};

// A work item that only needs the player; none set, nothing happens.
Operation onPlayer(Runs runs, std::function<void(AudioPlaybackController &)> work)
{
    // The player is fetched when the work runs, not when the table is built, so a player set later
    // is used by existing entries and even by work already queued. The local shared pointer keeps
    // it alive until the work returns.
    return {runs, [work = std::move(work)](PractyxKeyboardActionController &c, const QVariant &) {
                if (const Player player = c.audioPlaybackController())
                    work(*player);
            }};
}

// Shorthand for player work that goes through the main queue instead of running inside
// performSelector(). It can bear this name because it sits in a namespace, apart from the
// program's entry point.
Operation main(std::function<void(AudioPlaybackController &)> work)
{
    return onPlayer(Runs::OnMainQueue, std::move(work));
}

// Steps of the playhead by the arrow actions, against the playback range only.
constexpr double kPositionStep = 0.01;
// The loop-end nudges of the operations outside the table.
constexpr double kNudgeStep = 0.0058;
// Separate bits of markSelectionMode(). The toggles flip one with XOR and leave the other alone:
// from 3, toggling auto play gives 2 and toggling play next gives 1.
constexpr uint64_t kAutoPlayBit = 1;
constexpr uint64_t kPlayNextBit = 2;

std::shared_ptr<CVLConfigData> configOf(AudioPlaybackController &player)
{
    return player.configData();
}

// An action of the application controller, through the responder chain's
// last links (the shell registers the controller there).
void sendToApplication(const QString &action, const QVariant &sender)
{
    // Without an application controller the action is dropped silently; the log line is written
    // only when a controller exists and tryToPerform() returns false. The caller is told in
    // neither case.
    if (pf::ui::Responder *app = pf::ui::applicationController())
        if (!app->tryToPerform(action, sender))
            pf::log("sendToApplication", QStringLiteral("nobody handles %1").arg(action));
}

void addTransport(QHash<QString, Operation> &ops)
{
    ops.insert(QStringLiteral("playOrStop:"), main([](AudioPlaybackController &p) { p.playOrStop(); }));
    ops.insert(QStringLiteral("playOrStopDelayed:"), onPlayer(Runs::InPlace, [](AudioPlaybackController &p) {
                   // Pausing comes first and needs no configuration; only a delayed start goes on
                   // to read the delay.
                   if (p.isPlaying()) {
                       p.pause();
                       return;
                   }
                   const auto config = configOf(p);
                   if (!config)
                       return;
                   // Held weakly so that a pending start does not keep the player alive; if it is
                   // gone by then, the start is dropped. shared_from_this() needs a player owned
                   // by a shared pointer, and the cast brings its result back to the player's
                   // type.
                   std::weak_ptr<AudioPlaybackController> weak =
                       std::static_pointer_cast<AudioPlaybackController>(p.shared_from_this());
                   // Two hops: the delay is read inside the configuration's own block, then the
                   // start goes back to the main queue with the seconds copied as a plain number.
                   // The block holds the configuration strongly, so it lives until the delay has
                   // been read.
                   config->cvlPerformBlock([config, weak] {
                       const double seconds = config->delayedPlaybackTimeAsInterval();
                       pf::DispatchQueue::main()->async([weak, seconds] {
                           if (const auto player = weak.lock())
                               player->playWithDelay(seconds);
                       });
                   });
               }));
    ops.insert(QStringLiteral("playOrStopFadeInOut:"), main([](AudioPlaybackController &p) { p.fadeInOrOut(); }));
    ops.insert(QStringLiteral("toggleTranscribeMode:"), onPlayer(Runs::InPlace, [](AudioPlaybackController &p) {
                   // The flag is read and written inside the same block, so the new value is
                   // worked out when the block runs and not from a value read earlier.
                   if (const auto config = configOf(p))
                       config->cvlPerformBlock(
                           [config] { config->setRepeatPlaybackStartPoint(!config->repeatPlaybackStartPoint()); });
               }));
    ops.insert(QStringLiteral("startOfSong:"),
               main([](AudioPlaybackController &p) { p.setMediaItemCurrentPosition(p.playbackStartTime()); }));
    ops.insert(QStringLiteral("endOfSong:"),
               main([](AudioPlaybackController &p) { p.setMediaItemCurrentPosition(p.playbackEndTime()); }));
    ops.insert(QStringLiteral("previousTrackCommand:"), main([](AudioPlaybackController &p) {
                   // Reaching the list's start is the controller's own business here.
                   (void)p.previousItem();
               }));
    ops.insert(QStringLiteral("nextTrackCommand:"), main([](AudioPlaybackController &p) { p.nextItem(); }));
    ops.insert(QStringLiteral("reverse:"), main([](AudioPlaybackController &p) {
                   // Steps back and stops at the start of the range: with a start of 0, a position
                   // of 0.004 would become -0.006 and is set to 0.
                   double position = p.mediaItemCurrentPosition() - kPositionStep;
                   if (p.playbackStartTime() > position)
                       position = p.playbackStartTime();
                   p.setMediaItemCurrentPosition(position);
               }));
    ops.insert(QStringLiteral("forward:"), main([](AudioPlaybackController &p) {
                   // The mirror of the step back, stopping at the end of the range: with an end of
                   // 180, a position of 179.995 would become 180.005 and is set to 180.
                   double position = p.mediaItemCurrentPosition() + kPositionStep;
                   if (position > p.playbackEndTime())
                       position = p.playbackEndTime();
                   p.setMediaItemCurrentPosition(position);
               }));
    ops.insert(QStringLiteral("replay:"), main([](AudioPlaybackController &p) { p.jumpBackward(); }));
    ops.insert(QStringLiteral("skip:"), main([](AudioPlaybackController &p) { p.jumpForward(); }));
    ops.insert(QStringLiteral("transcribeMoveAndPlay:"),
               main([](AudioPlaybackController &p) { p.transcribeMoveAndPlay(); }));
    ops.insert(QStringLiteral("transcribePlayAtPoint:"),
               main([](AudioPlaybackController &p) { p.transcribePlayAtPoint(); }));
}

void addSteps(QHash<QString, Operation> &ops)
{
    ops.insert(QStringLiteral("increaseTempo:"), main([](AudioPlaybackController &p) { p.incrementTempo(false); }));
    ops.insert(QStringLiteral("fineIncreaseTempo:"), main([](AudioPlaybackController &p) { p.incrementTempo(true); }));
    ops.insert(QStringLiteral("decreaseTempo:"), main([](AudioPlaybackController &p) { p.decrementTempo(false); }));
    ops.insert(QStringLiteral("fineDecreaseTempo:"), main([](AudioPlaybackController &p) { p.decrementTempo(true); }));
    ops.insert(QStringLiteral("increasePitch:"), main([](AudioPlaybackController &p) { p.incrementPitch(false); }));
    ops.insert(QStringLiteral("fineIncreasePitch:"), main([](AudioPlaybackController &p) { p.incrementPitch(true); }));
    ops.insert(QStringLiteral("decreasePitch:"), main([](AudioPlaybackController &p) { p.decrementPitch(false); }));
    ops.insert(QStringLiteral("fineDecreasePitch:"), main([](AudioPlaybackController &p) { p.decrementPitch(true); }));
    ops.insert(QStringLiteral("increaseMusicGain:"), main([](AudioPlaybackController &p) { p.increaseMusicGain(); }));
    ops.insert(QStringLiteral("decreaseMusicGain:"), main([](AudioPlaybackController &p) { p.decreaseMusicGain(); }));
    ops.insert(QStringLiteral("toggleMusicEQBypass:"), main([](AudioPlaybackController &p) {
                   // With no equalizer controller the command does nothing, though
                   // performSelector() still reports it as performed.
                   if (const auto eq = p.mediaEqController())
                       eq->setEqualizerBypassed(!eq->equalizerBypassed());
               }));
    ops.insert(QStringLiteral("toggleFuseboxEQBypass:"), main([](AudioPlaybackController &p) {
                   if (const auto eq = p.inputEqController())
                       eq->setEqualizerBypassed(!eq->equalizerBypassed());
               }));
    // The lyrics commands do not touch the player: they pass the sender on to the application
    // controller under a different action name, so both names must stay in step with their users.
    ops.insert(QStringLiteral("lyricsPageUp:"),
               {Runs::OnMainQueue, [](PractyxKeyboardActionController &, const QVariant &s) {
                    sendToApplication(QStringLiteral("lyricsPageUpMenuItemSelected:"), s);
                }});
    ops.insert(QStringLiteral("lyricsPageDown:"),
               {Runs::OnMainQueue, [](PractyxKeyboardActionController &, const QVariant &s) {
                    sendToApplication(QStringLiteral("lyricsPageDownMenuItemSelected:"), s);
                }});
}

void addMarks(QHash<QString, Operation> &ops)
{
    ops.insert(QStringLiteral("skipToPreviousAudioMark:"),
               main([](AudioPlaybackController &p) { p.skipToPreviousAudioMark(true); }));
    ops.insert(QStringLiteral("skipToNextAudioMark:"),
               main([](AudioPlaybackController &p) { p.skipToNextAudioMark(true); }));
    // The new mark shows in the marks list by itself; the action needs nothing of it.
    ops.insert(QStringLiteral("addMark:"),
               main([](AudioPlaybackController &p) { (void)p.addAudioMarkAsLoopMark(false); }));
    ops.insert(QStringLiteral("addLoopMark:"),
               main([](AudioPlaybackController &p) { (void)p.addAudioMarkAsLoopMark(true); }));
    ops.insert(QStringLiteral("audioMarkSecondarySelectPrev:"),
               main([](AudioPlaybackController &p) { p.audioMarkSecondarySelectPrev(); }));
    ops.insert(QStringLiteral("audioMarkSecondarySelectNext:"),
               main([](AudioPlaybackController &p) { p.audioMarkSecondarySelectNext(); }));
    ops.insert(QStringLiteral("audioMarkSecondarySelectMoveTo:"),
               main([](AudioPlaybackController &p) { p.audioMarkSecondarySelectMoveTo(); }));
    // Adds selectMarkNumber1: to selectMarkNumber9:. Each entry captures its own copy of n, since
    // the loop variable is gone when the work runs. The work goes through the controller, which
    // turns the number into an index.
    for (int n = 1; n <= 9; ++n)
        ops.insert(
            QStringLiteral("selectMarkNumber%1:").arg(n),
            {Runs::InPlace, [n](PractyxKeyboardActionController &c, const QVariant &) { c.selectMarkNumber(n); }});
    ops.insert(QStringLiteral("toggleAutoPlay:"),
               main([](AudioPlaybackController &p) { p.setMarkSelectionMode(p.markSelectionMode() ^ kAutoPlayBit); }));
    ops.insert(QStringLiteral("togglePlayNext:"), main([](AudioPlaybackController &p) {
                   // The new mode is kept so that the test below sees the value just set. From 0
                   // the toggle gives 2 and the event is logged; from 2 it gives 0 and nothing is
                   // logged.
                   const uint64_t mode = p.markSelectionMode() ^ kPlayNextBit;
                   p.setMarkSelectionMode(mode);
                   if (mode & kPlayNextBit)
                       PractyxKeyboardActionController::logUsageEvent(QStringLiteral("Play Next Enabled"));
               }));
    ops.insert(QStringLiteral("addMarkAndEdit:"),
               {Runs::OnMainQueue, [](PractyxKeyboardActionController &, const QVariant &sender) {
                    sendToApplication(QStringLiteral("addMarkAndEditMenuSelected:"), sender);
                }});
    ops.insert(QStringLiteral("addLoopMarkAndEdit:"),
               {Runs::OnMainQueue, [](PractyxKeyboardActionController &, const QVariant &sender) {
                    sendToApplication(QStringLiteral("addLoopMarkAndEditMenuSelected:"), sender);
                }});
}

void addLoops(QHash<QString, Operation> &ops)
{
    // The in-place entries call the player before performSelector() returns, unlike the queued
    // ones around them.
    ops.insert(QStringLiteral("selectNextLoopType:"),
               onPlayer(Runs::InPlace, [](AudioPlaybackController &p) { p.selectNextLoopType(); }));
    ops.insert(QStringLiteral("toggleLoop:"),
               onPlayer(Runs::InPlace, [](AudioPlaybackController &p) { p.setLoopEnabled(!p.loopEnabled()); }));
    ops.insert(QStringLiteral("moveAToPlayhead:"), main([](AudioPlaybackController &p) { p.loopAButtonAction(); }));
    ops.insert(QStringLiteral("moveBToPlayhead:"), main([](AudioPlaybackController &p) { p.loopBButtonAction(); }));
    // These four moves are shared by two names each: extending to the previous mark is moving A
    // back, and shrinking to the next mark is moving A forward, with B treated likewise. Changing
    // one lambda changes both commands.
    const auto aPrev = [](AudioPlaybackController &p) { p.moveLoopAToPreviousMark(); };
    const auto aNext = [](AudioPlaybackController &p) { p.moveLoopAToNextMark(); };
    const auto bPrev = [](AudioPlaybackController &p) { p.moveLoopBToPreviousMark(); };
    const auto bNext = [](AudioPlaybackController &p) { p.moveLoopBToNextMark(); };
    ops.insert(QStringLiteral("moveAToPreviousMark:"), main(aPrev));
    ops.insert(QStringLiteral("moveAToNextMark:"), main(aNext));
    ops.insert(QStringLiteral("moveBToPreviousMark:"), main(bPrev));
    ops.insert(QStringLiteral("moveBToNextMark:"), main(bNext));
    ops.insert(QStringLiteral("extendLoopToPreviousMark:"), main(aPrev));
    ops.insert(QStringLiteral("shrinkBToPreviousMark:"), main(bPrev));
    ops.insert(QStringLiteral("shrinkAToNextMark:"), main(aNext));
    ops.insert(QStringLiteral("extendLoopToNextMark:"), main(bNext));
    ops.insert(QStringLiteral("resetLoop:"), main([](AudioPlaybackController &p) { p.loopXButtonAction(); }));
    ops.insert(QStringLiteral("moveToLoopA:"), main([](AudioPlaybackController &p) {
                   // The playhead moves first, so that a start asked for below comes after the
                   // jump to A. Playback starts only with the auto play bit set and the player not
                   // already playing.
                   p.setMediaItemCurrentPosition(p.loopPositionA());
                   if ((p.markSelectionMode() & kAutoPlayBit) && !p.isPlaying())
                       p.play();
               }));
    ops.insert(QStringLiteral("toggleTempoLadderTrainer:"), onPlayer(Runs::InPlace, [](AudioPlaybackController &p) {
                   p.setLoopTrainerEnabled(!p.loopTrainerEnabled());
               }));
    ops.insert(QStringLiteral("toggleSegue:"), main([](AudioPlaybackController &p) { p.setSegue(!p.segue()); }));
    ops.insert(QStringLiteral("toggleAutoLoop:"), main([](AudioPlaybackController &p) {
                   p.setAutoSetupLoopBetweenMarks(!p.autoSetupLoopBetweenMarks());
               }));
    ops.insert(QStringLiteral("shiftLoopLeft:"), main([](AudioPlaybackController &p) { p.shiftLoopLeft(); }));
    ops.insert(QStringLiteral("shiftLoopRight:"), main([](AudioPlaybackController &p) { p.shiftLoopRight(); }));
    ops.insert(QStringLiteral("shiftLoopToPreviousMark:"),
               main([](AudioPlaybackController &p) { p.shiftLoopToPreviousMark(); }));
    ops.insert(QStringLiteral("shiftLoopToNextMark:"),
               main([](AudioPlaybackController &p) { p.shiftLoopToNextMark(); }));
    ops.insert(QStringLiteral("halveLoopSize:"), main([](AudioPlaybackController &p) { p.loopHalfLength(); }));
    ops.insert(QStringLiteral("doubleLoopSize:"), main([](AudioPlaybackController &p) { p.loopDoubleLength(); }));
    // The sum goes to the setter as computed: from 2.0 a nudge left asks for 1.9942 and a nudge
    // right for 2.0058.
    ops.insert(QStringLiteral("nudgeALeft:"),
               main([](AudioPlaybackController &p) { p.setLoopPositionA(p.loopPositionA() - kNudgeStep); }));
    ops.insert(QStringLiteral("nudgeARight:"),
               main([](AudioPlaybackController &p) { p.setLoopPositionA(p.loopPositionA() + kNudgeStep); }));
    ops.insert(QStringLiteral("nudgeBLeft:"),
               main([](AudioPlaybackController &p) { p.setLoopPositionB(p.loopPositionB() - kNudgeStep); }));
    ops.insert(QStringLiteral("nudgeBRight:"),
               main([](AudioPlaybackController &p) { p.setLoopPositionB(p.loopPositionB() + kNudgeStep); }));
    ops.insert(QStringLiteral("nudgeLoopLeft:"), main([](AudioPlaybackController &p) { p.loopNudgeLeft(); }));
    ops.insert(QStringLiteral("nudgeLoopRight:"), main([](AudioPlaybackController &p) { p.loopNudgeRight(); }));
}

const QHash<QString, Operation> &operations()
{
    // Built on the first call, and the language makes that safe when threads race for it.
    // Afterwards the table is only read, so iterators into it stay valid. Inserting a name again
    // replaces the earlier entry, so names must be unique across the groups.
    static const QHash<QString, Operation> ops = [] {
        QHash<QString, Operation> all;
        addTransport(all);
        addSteps(all);
        addMarks(all);
        addLoops(all);
        // The delete commands call the controller and not the player directly, because they have
        // to ask the user first.
        all.insert(QStringLiteral("deleteMark:"),
                   {Runs::OnMainQueue,
                    [](PractyxKeyboardActionController &c, const QVariant &) { c.deleteMarkAsLoopMark(false); }});
        all.insert(QStringLiteral("deleteLoopMark:"),
                   {Runs::OnMainQueue,
                    [](PractyxKeyboardActionController &c, const QVariant &) { c.deleteMarkAsLoopMark(true); }});
        return all;
    }();
    return ops;
}

// Shared by all controllers, as the logging functions work without an instance. Both sides take
// the mutex before touching g_logger.
std::mutex g_loggerMutex;
PractyxKeyboardActionController::UsageEventLogger g_logger;

} // namespace keyboardactionoperations

using namespace keyboardactionoperations;

std::shared_ptr<PractyxKeyboardActionController> PractyxKeyboardActionController::sharedKeyboardActionController()
{
    static const auto shared = std::make_shared<PractyxKeyboardActionController>();
    return shared;
}

PractyxKeyboardActionController::PractyxKeyboardActionController() = default;

std::shared_ptr<AudioPlaybackController> PractyxKeyboardActionController::audioPlaybackController()
{
    // The flag separates "nothing chosen yet" from "set to none". After
    // setAudioPlaybackController(nullptr) this returns null instead of fetching the shared player,
    // and commands that need a player do nothing. The shared one is asked for at most once and
    // then held strongly.
    if (!m_playerSet) {
        m_player = AudioPlaybackController::sharedAudioPlaybackController();
        m_playerSet = true;
    }
    return m_player;
}

void PractyxKeyboardActionController::setAudioPlaybackController(std::shared_ptr<AudioPlaybackController> controller)
{
    m_player = std::move(controller);
    m_playerSet = true;
}

PractyxKeyboardActionController::Action PractyxKeyboardActionController::keyboardActionForIdentifier(qint64 identifier)
{
    // The first action with the identifier wins, so a duplicate further along the list would never
    // be found; an unknown identifier gives null.
    for (const Action &action : availableKeyboardActions())
        if (action->identifier() == identifier)
            return action;
    return nullptr;
}

std::optional<PractyxKeyboardActionController::Runs>
PractyxKeyboardActionController::operationRuns(const QString &selector)
{
    // Lets a caller learn whether a name has an operation, and how it would run, without
    // performing it; an unknown name gives nullopt.
    const auto it = operations().constFind(selector);
    if (it == operations().cend())
        return std::nullopt;
    return it->runs;
}

bool PractyxKeyboardActionController::performSelector(const QString &selector, const QVariant &sender)
{
    // In-place work runs on the calling thread, so the call must come from the main one. Off it
    // nothing runs and the result is false, the same answer as for an unknown name.
    if (!PF_ASSERT(pf::DispatchQueue::isMainThread(), "%@ performed off the main thread", selector))
        return false;
    const auto it = operations().constFind(selector);
    if (it == operations().cend())
        return false;
    // True means that the name was found and its work run or queued, not that anything changed:
    // without a player the work does nothing and the result is still true.
    if (it->runs == Runs::InPlace) {
        it->work(*this, sender);
        return true;
    }
    // Queued work holds the controller weakly and is dropped if the controller dies first. The
    // controller must be owned by a shared pointer, or the weak pointer is empty from the start
    // and queued work never runs. The work and the sender are copied, so they outlast this call.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, work = it->work, sender] {
        if (const auto self = weak.lock())
            work(static_cast<PractyxKeyboardActionController &>(*self), sender);
    });
    return true;
}

void PractyxKeyboardActionController::selectMarkNumber(qint64 n)
{
    // Commands count marks from 1 and the player is given a number counted from 0: mark 1 becomes
    // 0 and mark 9 becomes 8.
    if (const auto player = audioPlaybackController())
        player->skipToAudioMarkNumber(n - 1, true, true);
}

void PractyxKeyboardActionController::deleteMarkAsLoopMark(bool loop)
{
    const auto player = audioPlaybackController();
    // Asks the user only if there is something to delete. The canDelete calls return the mark
    // itself, so null means none.
    if (!player || !(loop ? player->canDeleteLoopMark() : player->canDeleteMark()))
        return;
    // Falls back to the key when no translation is found; the key is the English text, so the
    // alert always has words to show.
    const auto text = [](const char *key) {
        const QString t =
            CVLBundleStrings::localizedString(QString::fromLatin1(key), QString(), QStringLiteral("Localizable"));
        return t.isEmpty() ? QString::fromLatin1(key) : t;
    };
    std::weak_ptr<AudioPlaybackController> weak = player;
    // Cancel gets an empty block, so only the Delete button leads to any work. The player is held
    // weakly while the alert is open, and if it has gone by the time of the answer nothing is
    // deleted.
    PRPAlertView::showWithTitle(text("Confirm Delete"), text("Do you wish to delete this mark?"), text("Cancel"),
                                CVLAlertBlock(), std::optional<QString>(text("Delete")),
                                [weak, loop](const CVLAlertResult &) {
                                    // The mark deletable now: the playhead may have moved while asking.
                                    const auto p = weak.lock();
                                    if (!p)
                                        return;
                                    // Asked again rather than remembered from the check above, so
                                    // if no mark is deletable by now the confirmation has no
                                    // effect.
                                    if (const auto mark = loop ? p->canDeleteLoopMark() : p->canDeleteMark())
                                        p->deleteAudioMark(mark);
                                });
}

void PractyxKeyboardActionController::setUsageEventLogger(UsageEventLogger logger)
{
    // Keeps a logger from being replaced while another thread copies it. An empty function
    // switches logging off.
    std::lock_guard lock(g_loggerMutex);
    g_logger = std::move(logger);
}

void PractyxKeyboardActionController::logUsageEvent(const QString &name)
{
    // The logger is copied under the lock and called after its release. Called under the lock, a
    // logger that logs again or sets another logger would block on the mutex, which is not
    // recursive. A logger just replaced may therefore still receive an event already under way.
    UsageEventLogger logger;
    {
        std::lock_guard lock(g_loggerMutex);
        logger = g_logger;
    }
    if (logger)
        logger(name);
}

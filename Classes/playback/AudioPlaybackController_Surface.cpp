// Devices, the notifications of marks and songs, the mark
// booleans of the playhead, the current song's loop echoes, and the plain
// values of the property surface that other operations derive.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"

#include "Assert.h"
#include "CVLAudioDeviceManager.h"
#include "CVLAudioMark.h"
#include "CVLKVOManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {

using APC = AudioPlaybackController;
using namespace playbackdetail;
namespace Loop = CVLMediaItemLocalData_Loop;

// Times closer than this are the same place on the timeline.
constexpr double kTimeTolerance = 1e-4;

} // namespace

// ---- devices ----

void AudioPlaybackController::doSetAudioDeviceManager(const std::shared_ptr<CVLAudioDeviceManager> &manager)
{
    // The observers must go while the member still holds the old manager. Left in place, they
    // would keep firing for a manager no longer in use.
    if (m_audioDeviceManager)
        m_kvoManager->removeAllKvosForObject(m_audioDeviceManager);
    // Set before the observers are added: the initial option runs their blocks during
    // registration, and the blocks read the device from this member.
    m_audioDeviceManager = manager;
    if (!manager)
        return;
    const auto initialNew = pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial;
    m_kvoManager->addKvoWithObject(
        manager, this, CVLAudioDeviceManager::Keys::selectedInputDevice, initialNew,
        [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            // The block captures nothing and gets the controller from the observer it is handed.
            // It reads the device from the present manager, so it does nothing once there is no
            // player or manager.
            auto c = controllerOf(o);
            if (c && c->m_audioPlayer && c->m_audioDeviceManager)
                c->m_audioPlayer->setInputDevice(c->m_audioDeviceManager->selectedInputDevice());
        });
    // The output device is followed in the same way, with its own key, so a change of one device
    // does not set the other again.
    m_kvoManager->addKvoWithObject(
        manager, this, CVLAudioDeviceManager::Keys::selectedOutputDevice, initialNew,
        [](const pf::ObjectRef &o, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            auto c = controllerOf(o);
            if (c && c->m_audioPlayer && c->m_audioDeviceManager)
                c->m_audioPlayer->setOutputDevice(c->m_audioDeviceManager->selectedOutputDevice());
        });
}

std::shared_ptr<CVLMediaController> AudioPlaybackController::cvlMediaController() const
{
    return CVLMediaController::sharedIfMade();
}

// ---- notifications of marks and songs ----

// A mark moved in the order: one step is mended in the working list, anything
// else rebuilds it from the song.
void AudioPlaybackController::audioMarkIndexChangedNotification(const pf::Notification &notification)
{
    // A notification from anything but a mark gives null here and is ignored, as is one that comes
    // while no song is loaded.
    const auto mark = std::dynamic_pointer_cast<CVLAudioMark>(notification.object);
    const auto song = m_currentItemLocalData;
    if (!mark || !song)
        return;
    // The mark's place before the move. Without the entry the variant is invalid, and the list is
    // rebuilt below.
    const QVariant sorted = notification.userInfo.value(QStringLiteral("sortedIndex"));
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    std::weak_ptr<CVLAudioMark> weakMark = mark;
    // The work runs later on the song's queue. By then the controller or the mark may be gone or
    // another song current, so all of it is checked again inside.
    song->cvlPerformBlock([weak, weakMark, sorted] {
        auto self = weak.lock();
        auto mark = weakMark.lock();
        // The engine keeps the marks of the song left last, and they report too.
        if (!self || !mark || mark->isDeleted() || mark->mediaItemLocalData() != self->m_currentItemLocalData)
            return;
        if (!sorted.isValid()) {
            self->doResetCurrentItemSortedAudioMarkArray();
            return;
        }
        // Both places count from 1 and the list from 0: a move from 2 to 3 shifts the entry at 1
        // to 2.
        const qint64 from = sorted.toLongLong();
        const qint64 to = mark->index();
        if (from == to)
            return;
        auto &working = self->m_currentItemSortedAudioMarkArray;
        // The mark must still sit at its old place in the working list. If the list has changed
        // since the report was made, moving by index would shift some other mark, so it is rebuilt
        // instead.
        if (from >= 1 && from <= working.size() && working.at(from - 1) == mark && to >= 1 && to <= working.size()) {
            working.move(from - 1, to - 1);
            self->setSortedAudioMarkArray(working);
        } else {
            self->doResetCurrentItemSortedAudioMarkArray();
        }
    });
}

// While a song is taken over the engine reports every one of its marks; the
// booleans are worked out once at the end of the take-over instead.
void AudioPlaybackController::audioMarkTimeChangeNotification(const pf::Notification &)
{
    // The engine's marks may report from its worker; the booleans change on the main thread.
    onMain([](APC &self) {
        // Tested inside the main thread's block, so what counts is the state when the block runs,
        // not when the mark reported.
        if (self.m_currentItemLocalDataChanging)
            return;
        self.updateCanDeleteAudioMark();
        self.updateCanSkipToMarksBooleans();
    });
}

void AudioPlaybackController::audioMarkTouchChanged(const pf::Notification &notification)
{
    // A touched mark can change the same booleans as a moved one, so both take the same path.
    audioMarkTimeChangeNotification(notification);
}

// ---- mark booleans of the playhead ----

void AudioPlaybackController::setCanDeleteMark(const Mark &mark)
{
    // Nothing is compared here; updateCanDeleteAudioMark does that before calling, to avoid
    // announcing the same mark again.
    changeValueForKey(Keys::canDeleteMark, [&] { m_canDeleteMark = mark; });
}

void AudioPlaybackController::setCanDeleteLoopMark(const Mark &mark)
{
    changeValueForKey(Keys::canDeleteLoopMark, [&] { m_canDeleteLoopMark = mark; });
}

void AudioPlaybackController::updateCanDeleteAudioMark()
{
    const auto song = m_currentItemLocalData;
    // Without a song there is no queue to work on and no mark to delete, so a mark left from
    // before is cleared here.
    if (!song) {
        if (canDeleteMark())
            setCanDeleteMark(nullptr);
        return;
    }
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    // Waits for the song's queue, so canDeleteMark is up to date when this returns.
    song->cvlPerformBlockAndWait([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Null when no mark qualifies; the comparison then clears the old one like any other
        // change.
        const Mark mark = self->currentMarkMustBeNonLoopMark(true);
        if (mark != self->canDeleteMark())
            self->setCanDeleteMark(mark);
    });
}

void AudioPlaybackController::updateCanSkipToMarksBooleans()
{
    // The loop's start and end count as marks only while the loop controls are showing. Only
    // whether there is a time matters here, not the time itself.
    const bool next = nextAudioMarkTimeIncludeLoopStartEnd(m_showingLoopControls).has_value();
    // Compared first, because this runs at each change of the playing flag and for mark reports,
    // and mostly nothing flips.
    if (next != m_canSkipToNextMark)
        setCanSkipToNextMark(next);
    const bool previous = previousAudioMarkTimeIncludeLoopStartEnd(m_showingLoopControls).has_value();
    if (previous != m_canSkipToPrevMark)
        setCanSkipToPrevMark(previous);
}

// ---- the current song's loop and range ----

void AudioPlaybackController::setLoopEnabled(bool on)
{
    // Only the song is written here; m_loopEnabled is changed by doSetLoopEnabled.
    writeSong([on](CVLMediaItemLocalData &song) { Loop::setLoopEnabledAsBool(song, on); });
}

// Writes the current song on its queue, later; without a song nothing is written.
void AudioPlaybackController::writeSong(std::function<void(CVLMediaItemLocalData &)> write)
{
    const auto song = m_currentItemLocalData;
    if (!song)
        return;
    std::weak_ptr<CVLMediaItemLocalData> weak = song;
    // The write outlives the caller, so whatever it needs must be captured by value, as the
    // setters here do.
    song->cvlPerformBlock([weak, write = std::move(write)] {
        if (auto s = weak.lock())
            write(*s);
    });
}

void AudioPlaybackController::doSetLoopEnabled(bool on)
{
    if (on == m_loopEnabled)
        return;
    willChangeValueForKey(Keys::loopEnabled);
    // Set before the steps below, so that whatever they call already reads the new state.
    m_loopEnabled = on;
    // With the loop from 10 to 20, a position of 30 jumps back to 10. A position of 5 stays, since
    // playing on leads into the loop, and so does one exactly at the end.
    if (on) {
        // Looping from past the loop's end would never reach it.
        if (m_mediaItemCurrentPosition > m_loopPositionB && m_audioPlayer)
            m_audioPlayer->setCurrentTime(m_loopPositionA);
    } else {
        // The trainer does not stay on without a loop. It is switched off before loopEnabled is
        // announced as changed, so observers of that key come after it.
        if (m_loopTrainerEnabled)
            setLoopTrainerEnabled(false);
        updateLoopControlPositionsForce(false);
    }
    didChangeValueForKey(Keys::loopEnabled);
    PF_LOG(QStringLiteral("Loop Enabled"));
}

void AudioPlaybackController::setLoopType(int type)
{
    // The song's setter takes an unsigned value, so a negative type would wrap to a huge one;
    // callers must pass a valid type.
    writeSong([type](CVLMediaItemLocalData &song) { Loop::setLoopTypeAsEnum(song, unsigned(type)); });
}

void AudioPlaybackController::doSetLoopType(int type)
{
    // Logged only when the type really changed.
    if (setOwn(Keys::loopType, m_loopType, type))
        PF_LOG(QStringLiteral("Loop Type Set loopType=%1").arg(type));
}

void AudioPlaybackController::doSetLoopDelayType(CVLLoopDelayType type)
{
    (void)setOwn(Keys::loopDelayType, m_loopDelayType, type); // announced if changed
}

void AudioPlaybackController::doSetLoopPositionA(double seconds)
{
    // An unchanged position ends here. Otherwise the new value is stored first, because the two
    // updates below work from the members.
    if (!setOwn(Keys::loopPositionA, m_loopPositionA, seconds))
        return;
    updateLoopAdjustProperties();
    updateLoopControlStates();
}

void AudioPlaybackController::doSetLoopPositionB(double seconds)
{
    // The loop's end follows the same order as its start: store, then refresh what depends on it.
    if (!setOwn(Keys::loopPositionB, m_loopPositionB, seconds))
        return;
    updateLoopAdjustProperties();
    updateLoopControlStates();
}

void AudioPlaybackController::doSetPlaybackStartTime(double seconds)
{
    // The start of the playback range refreshes the same loop flags and control states as the
    // loop's own ends do.
    if (!setOwn(Keys::playbackStartTime, m_playbackStartTime, seconds))
        return;
    updateLoopAdjustProperties();
    updateLoopControlStates();
}

void AudioPlaybackController::doSetPlaybackEndTime(double seconds)
{
    // As with the start, an unchanged end skips both updates.
    if (!setOwn(Keys::playbackEndTime, m_playbackEndTime, seconds))
        return;
    updateLoopAdjustProperties();
    updateLoopControlStates();
}

// ---- plain values ----

void AudioPlaybackController::setWaveFormDataLoadingForMild(const Song &song)
{
    // Announced even when the same song is set again, as nothing is compared.
    changeValueForKey(Keys::waveFormDataLoadingForMild, [&] { m_waveFormDataLoadingForMild = song; });
}

void AudioPlaybackController::setWaveFormDataLoadedForMild(const Song &song)
{
    changeValueForKey(Keys::waveFormDataLoadedForMild, [&] { m_waveFormDataLoadedForMild = song; });
}

const QStringList &AudioPlaybackController::loopAdjustKeys()
{
    // Built on the first call and shared from then on. These are the only keys setLoopAdjustFlag
    // accepts, so a new loop adjustment has to be added here too.
    static const QStringList keys = {
        Keys::canHalveLoopSize,           Keys::canDoubleLoopSize,          Keys::canShiftLoopLeft,
        Keys::canShiftLoopRight,          Keys::canMoveLoopAToPreviousMark, Keys::canMoveLoopAToNextMark,
        Keys::canMoveLoopBToPreviousMark, Keys::canMoveLoopBToNextMark,     Keys::canShiftLoopToPreviousMark,
        Keys::canShiftLoopToNextMark,
    };
    return keys;
}

void AudioPlaybackController::setLoopAdjustFlag(const QString &key, bool on)
{
    // An unknown key is reported and changes nothing, so a misspelt one cannot slip into the map
    // unnoticed.
    if (!PF_ASSERT(loopAdjustKeys().contains(key), "%@ is no loop adjustment", key))
        return;
    // One map keyed by property name holds these flags, so a single setter announces each under
    // its own key.
    changeValueForKey(key, [&] { m_loopAdjustFlags.insert(key, on); });
}

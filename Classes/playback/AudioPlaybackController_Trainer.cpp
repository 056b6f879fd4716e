// The loop trainer's settings and restore, Segue's exclusion of it, and the
// one status text over the waveform: the trainer's messages and the
// countdown of a loop delay or a delayed play.
#include "AudioPlaybackController.h"
#include "AudioPlaybackController_Helpers.h"
#include "AudioPlaybackController_Texts.h"

#include "CVLAudioPlaybackEngine.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "TempoChange.h"

#include <cmath>

namespace {

using APC = AudioPlaybackController;
namespace Loop = CVLMediaItemLocalData_Loop;
using playbacktexts::format;
using playbacktexts::text;

bool songFlag(const CVLMediaItemLocalData &song, const char *key)
{
    // A value that can't be read counts as false, just like one that is not set, so callers
    // needn't handle an error.
    const auto value = song.valueForKey(QString::fromLatin1(key));
    return value.ok() && value->toBool();
}

} // namespace

// ---- switching the trainer ----

void AudioPlaybackController::doSetLoopTrainerEnabledOn(const Song &song)
{
    const auto tempo = tempoPlaybackParams();
    const auto pitch = pitchPlaybackParams();
    // The tempo and pitch in force are remembered before the trainer is switched on, because
    // doSetLoopTrainerEnabledOff writes these two values back. Read any later, they could already
    // be values the trainer has stepped to.
    m_loopTrainerUserTempo = tempo ? tempo->tempoAsFloat() : 0.0f;
    m_loopTrainerUserPitch = pitch ? pitch->pitchAsFloat() : 0.0f;
    const auto engine = m_engine;
    if (!engine || !song)
        return;
    // The song's settings go to the engine first and the switch comes last, so the trainer starts
    // with this song's numbers and not with those left from an earlier one.
    engine->setLoopTrainerNumLoops(Loop::loopTrainerNumLoopsAsInt(*song));
    engine->setLoopTrainerStepRepeats(Loop::loopTrainerRepeatStep(*song));
    engine->setLoopTrainerRepetitions(Loop::loopTrainerRepetitions(*song));
    // The codes are the ones endActionSentence puts into words: 0 continue, 1 stop, 2 disable
    // looping, 3 restart, 4 next loop.
    engine->setLoopTrainerEndAction(int32_t(song->loopTrainerEndAction().toUInt()));
    engine->setLoopTrainerTempoEnabled(songFlag(*song, "loopTrainerTempoEnabled"));
    engine->setLoopTrainerStartTempo(Loop::loopTrainerStartTempoAsFloat(*song));
    engine->setLoopTrainerEndTempo(Loop::loopTrainerEndTempoAsFloat(*song));
    engine->setLoopTrainerTempoIncrementAmount(Loop::loopTrainerTempoIncrement(*song));
    engine->setLoopTrainerPitchEnabled(songFlag(*song, "loopTrainerPitchEnabled"));
    engine->setLoopTrainerStartPitch(song->loopTrainerStartPitch().toFloat());
    engine->setLoopTrainerEndPitch(song->loopTrainerEndPitch().toFloat());
    engine->setLoopTrainerPitchIncrementAmount(song->loopTrainerPitchIncrement().toFloat());
    // The trainer counts loops, so the song has to loop. The flag is written only when it is off,
    // which spares a song that already loops a needless change.
    if (!Loop::loopEnabledAsBool(*song))
        Loop::setLoopEnabledAsBool(*song, true);
    engine->setLoopTrainerEnabled(true);
}

void AudioPlaybackController::doSetLoopTrainerEnabledOff(const Song &song)
{
    // The engine is switched off even when no song is given; only the restore below needs the
    // song.
    const auto engine = m_engine;
    if (engine)
        engine->setLoopTrainerEnabled(false);
    if (!song)
        return;
    // A trainer that reached its end keeps the reached values, unless its end
    // action stops playback or moves on to the next loop.
    const int endAction = int(song->loopTrainerEndAction().toUInt());
    const bool endReached = loopTrainerProgress().endReached;
    // As long as endReached is false the restore below runs whatever the end action is. Once it is
    // true, end actions 0, 2 and 3 return here with the reached tempo and pitch left in place,
    // while 1 and 4 go on to the restore.
    if (endReached && endAction != 1 && endAction != 4)
        return;
    // Into the sets in force for this song, unless Segue changes the value.
    if (const auto tempo = tempoPlaybackParams(); tempo && !songFlag(*song, "segueChangedParamTempo"))
        tempo->setTempoAsFloat(m_loopTrainerUserTempo);
    // Tempo and pitch are judged separately: a song with only segueChangedParamTempo set keeps its
    // tempo as it is but still gets its pitch back.
    if (const auto pitch = pitchPlaybackParams(); pitch && !songFlag(*song, "segueChangedParamPitch"))
        pitch->setPitchAsFloat(m_loopTrainerUserPitch);
}

void AudioPlaybackController::setSegue(bool on)
{
    const auto song = m_currentItemLocalData;
    if (!song)
        return;
    // The block queued on the song holds both objects weakly, so it keeps neither alive. If either
    // is gone by the time it runs, nothing is written.
    std::weak_ptr<APC> weakSelf = std::static_pointer_cast<APC>(shared_from_this());
    std::weak_ptr<CVLMediaItemLocalData> weakSong = song;
    song->cvlPerformBlock([weakSelf, weakSong, on] {
        const auto self = weakSelf.lock();
        const auto s = weakSong.lock();
        if (!self || !s)
            return;
        // The exclusion works one way here: switching Segue on ends a running trainer, switching
        // it off leaves the trainer alone. The trainer goes first, so its restore is done before
        // the Segue setting changes.
        if (self->m_loopTrainerEnabled && on)
            self->doSetLoopTrainerEnabled(false, s);
        CVLMediaItemLocalData_Enhancements::setSegue(*s, on);
    });
}

AudioPlaybackController::LoopTrainerProgress AudioPlaybackController::loopTrainerProgress() const
{
    // Without an engine the caller gets the struct's default values, so it needs no check of its
    // own.
    LoopTrainerProgress p;
    if (const auto e = m_engine) {
        p.numLoops = e->loopTrainerNumLoops();
        p.stepRepeats = e->loopTrainerStepRepeats();
        p.repetitions = e->loopTrainerRepetitions();
        p.numLoopsRemaining = e->loopTrainerNumLoopsRemaining();
        p.stepRepetitionsRemaining = e->loopTrainerStepRepetitionsRemaining();
        p.repetitionsRemaining = e->loopTrainerRepetitionsRemaining();
        p.endAction = e->loopTrainerEndAction();
        p.tempoEnabled = e->loopTrainerTempoEnabled();
        p.pitchEnabled = e->loopTrainerPitchEnabled();
        p.endReached = e->loopTrainerEndReached();
        p.startTempo = e->loopTrainerStartTempo();
        p.endTempo = e->loopTrainerEndTempo();
        p.startPitch = e->loopTrainerStartPitch();
        p.endPitch = e->loopTrainerEndPitch();
    }
    return p;
}

// ---- the status text ----

void AudioPlaybackController::setLoopStatusLabelText(const QString &newText)
{
    // Qt treats a null and an empty string as equal, yet null stands for "no text" here, so the
    // null state is compared as well. Otherwise a change from empty to null would go unannounced.
    if (newText == m_loopStatusLabelText && newText.isNull() == m_loopStatusLabelText.isNull())
        return;
    willChangeValueForKey(Keys::loopStatusLabelText);
    m_loopStatusLabelText = newText;
    didChangeValueForKey(Keys::loopStatusLabelText);
}

void AudioPlaybackController::loopTrainerMessageTimerStart()
{
    std::weak_ptr<APC> weak = std::static_pointer_cast<APC>(shared_from_this());
    // The timer member is swapped on the main thread, where the timer also fires. The enabled flag
    // is therefore read when this block runs, not when the method was called.
    pf::DispatchQueue::main()->async([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        // A message still showing has its timer stopped first; left running, the old timer would
        // expire early and cut the new message short.
        if (const auto old = std::exchange(self->m_loopTrainerMessageTimer, nullptr))
            old->invalidate();
        // The message stays for 5 seconds while the trainer is on and for 3 after it has been
        // switched off, when the text is a single short line.
        self->m_loopTrainerMessageTimer = self->scheduleTimer(self->m_loopTrainerEnabled ? 5.0 : 3.0, false, [weak] {
            if (auto c = weak.lock())
                c->loopTrainerMessageTimerExpired();
        });
        // Refreshed only after the timer is stored, because setupLoopStatusText shows a trainer
        // message just while m_loopTrainerMessageTimer is set.
        self->setupLoopStatusText();
    });
}

void AudioPlaybackController::loopTrainerMessageTimerExpired()
{
    // Cleared before the refresh for the same reason: with the pointer still set, the message
    // would be composed again and stay.
    m_loopTrainerMessageTimer = nullptr;
    setupLoopStatusText();
}

namespace {

QString endActionSentence(int32_t action)
{
    switch (action) {
    case 0:
        return text("LoopTrainer EndAction Continue Looping", "Afterwards, continue looping.");
    case 1:
        return text("LoopTrainer EndAction Stop", "Afterwards, stop playback.");
    case 2:
        return text("LoopTrainer EndAction Disable Looping", "Afterwards, disable looping.");
    case 3:
        return text("LoopTrainer EndAction Restart", "Afterwards, restart the trainer.");
    case 4:
        return text("LoopTrainer EndAction NextLoop", "Restart the trainer on the next loop.");
    default:
        return {};
    }
}

// Picks the message by elimination: trainer off, counters untouched (the summary of what is about
// to happen), two or more loops left, the last loop, and otherwise finished. The order matters,
// since an untouched trainer also has loops remaining.
QString trainerMessage(const AudioPlaybackController::LoopTrainerProgress &engine, bool trainerOn)
{
    if (!trainerOn)
        return engine.endReached ? text("Loop Trainer Finished")
                                 : text("Loop Trainer Disabled", "Tempo-Ladder Trainer Disabled");
    const int64_t n = engine.numLoops, r = engine.stepRepeats;
    const int64_t nl = engine.numLoopsRemaining, sr = engine.stepRepetitionsRemaining;
    const int64_t t = engine.repetitionsRemaining;
    // Both counters at their full value mean that no loop has been counted yet. With n = 5 and r =
    // 2, the pair nl = 5, sr = 2 gives the summary, while nl = 5, sr = 1 goes on to the progress
    // text.
    if (nl == n && sr == r) {
        // The engine holds tempos as percentages but the text shows factors ("%.2fx"), hence the
        // conversion. Pitches are shown in the unit they are held in.
        const double startFactor = pf::TempoChange::fromPercent(engine.startTempo).rate();
        const double endFactor = pf::TempoChange::fromPercent(engine.endTempo).rate();
        const double startPitch = engine.startPitch, endPitch = engine.endPitch;
        const bool tempo = engine.tempoEnabled, pitch = engine.pitchEnabled;
        QString change;
        if (tempo && !pitch)
            change = format(text("Changing the tempo from %.2fx to %.2fx with %d steps."),
                            {startFactor, endFactor, qlonglong(n)});
        else if (pitch && !tempo)
            change = format(text("Changing the pitch from %.2f to %.2f semitones with %d steps."),
                            {startPitch, endPitch, qlonglong(n)});
        else
            change = format(
                text("Changing the tempo from %.2fx to %.2fx and the pitch from %.2f to %.2f semitones with %d steps."),
                {startFactor, endFactor, startPitch, endPitch, qlonglong(n)});
        // With one repetition per step this sentence is left out, as the number of steps already
        // says how many loops there are.
        const QString repetitions = r > 1 ? format(text("%d repetitions of each step for %d loops in total."),
                                                   {qlonglong(r), qlonglong(engine.repetitions)})
                                          : QString();
        return format(QStringLiteral("%@\n%@ %@ %@\n%@"),
                      {text("Loop Trainer Enabled:"), change, repetitions, endActionSentence(engine.endAction),
                       text("Select 'Loop Menu -> Tempo-Ladder Settings...' to change options.")});
    }
    if (t >= 2) {
        const QString remaining = format(text("Loop Trainer: %d loops remaining."), {qlonglong(t)});
        if (r <= 1)
            return remaining;
        // The counters run down while the text counts up. With n = 5, r = 2, nl = 4 and sr = 1 the
        // step is 5 - 4 + 1 = 2 and the repetition 2 - 1 + 1 = 2, giving "Step 2 of 5: repetition
        // 2 of 2".
        return format(QStringLiteral("%@\n%@"),
                      {remaining, format(text("Step %d of %d: repetition %d of %d at this level."),
                                         {qlonglong(n - nl + 1), qlonglong(n), qlonglong(r - sr + 1), qlonglong(r)})});
    }
    if (t == 1)
        return text("Loop Trainer: Last loop.");
    return text("Loop Trainer Finished");
}

} // namespace

void AudioPlaybackController::setupLoopStatusText()
{
    QString trainer;
    if (m_loopTrainerMessageTimer)
        trainer = trainerMessage(loopTrainerProgress(), m_loopTrainerEnabled);

    QString delay;
    // A delayed play's countdown is above 0 only while it runs; cancelling sets it to -1. It takes
    // precedence over the delay time still left in the player.
    const bool counting = m_delayedPlaybackCurrentDelayTime > 0;
    if (m_playbackDelayTimeRemaining > 0 || counting) {
        const bool loopDelay = !counting && playerDelayIsLoopDelay();
        const float d = float(counting ? m_delayedPlaybackCurrentDelayTime : m_playbackDelayTimeRemaining);
        // A loop delay is shown in tenths, a playback delay in whole seconds rounded up: 2.3 reads
        // "2.3" for the first and "3" for the second.
        const float shown = loopDelay ? d : std::ceil(d);
        // The lower bound hides the tail of a delay. Without it a remaining 0.03 would show as
        // "0.0" for a loop delay, and be rounded up to a full "1" for a playback delay.
        if (d > 0.05f && shown > 0) {
            delay = loopDelay ? format(text("Loop Delay %.1f"), {double(shown)})
                              : format(text("Playback Delay %.0f"), {double(shown)});
            if (counting)
                delay += QStringLiteral("\n") + text("Touch play to cancel delay.");
        }
    }

    if (trainer.isNull() && delay.isNull()) {
        setLoopStatusLabelText(QString());
        return;
    }
    // The delay stands above the trainer's message, with a blank line between them only when both
    // are present.
    setLoopStatusLabelText(delay + (!trainer.isNull() && !delay.isNull() ? QStringLiteral("\n\n") : QString()) +
                           trainer);
}

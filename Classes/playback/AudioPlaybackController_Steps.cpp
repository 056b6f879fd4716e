// Tempo, pitch and gain in steps (menus, keys, MIDI), the mixer values and
// output clipping handed to the player.
#include "AudioPlaybackController.h"

#include "CVLPlaybackParams.h"
#include "TempoChange.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTempoStep = 5.0f, kTempoFineStep = 1.0f;
// Pitch steps are in semitones, tempo steps in percent. The fine pitch step equals the grid of
// hundredths that pitchInRange rounds to, so a smaller one could be rounded away.
constexpr float kPitchStep = 1.0f, kPitchFineStep = 0.01f;
constexpr double kMidiTempoScale = 2.5;
constexpr double kMidiPitchScale = 0.25, kMidiPitchOffset = -16.0, kMidiPitchEnd = 24.0;

// Written later on the set's queue, the set held weakly.
void writeLater(const std::shared_ptr<CVLPlaybackParams> &set, std::function<void(CVLPlaybackParams &)> write)
{
    if (!set)
        return;
    std::weak_ptr<CVLPlaybackParams> weak = set;
    // The write is dropped if the set is gone by the time its queue gets here.
    set->cvlPerformBlock([weak, write = std::move(write)] {
        if (auto params = weak.lock())
            write(*params);
    });
}

} // namespace

// ---- tempo and pitch ----

void AudioPlaybackController::stepTempoTo(float percent)
{
    // The range is read and applied now, so the queued write carries a finished value and does not
    // look at the range again.
    const auto range = tempoRange();
    const float value =
        float(pf::TempoChange::fromPercent(percent).clampedTo({range.minimum, range.maximum}).percent());
    writeLater(tempoPlaybackParams(), [value](CVLPlaybackParams &params) { params.setTempoAsFloat(value); });
}

void AudioPlaybackController::stepPitchTo(float semitones)
{
    // Rounding to hundredths comes with the clamp, so float error from repeated fine steps does
    // not pile up.
    const float value = pitchInRange(semitones);
    writeLater(pitchPlaybackParams(), [value](CVLPlaybackParams &params) { params.setPitchAsFloat(value); });
}

// Steps start from what the player plays, not from the stored value.
void AudioPlaybackController::incrementTempo(bool fine)
{
    stepTempoTo(tempoChange() + (fine ? kTempoFineStep : kTempoStep));
}

void AudioPlaybackController::decrementTempo(bool fine)
{
    stepTempoTo(tempoChange() - (fine ? kTempoFineStep : kTempoStep));
}

void AudioPlaybackController::incrementPitch(bool fine)
{
    stepPitchTo(pitchSemiTones() + (fine ? kPitchFineStep : kPitchStep));
}

void AudioPlaybackController::decrementPitch(bool fine)
{
    stepPitchTo(pitchSemiTones() - (fine ? kPitchFineStep : kPitchStep));
}

void AudioPlaybackController::setTempoFromMIDIValue(uint8_t value)
{
    // Each count is worth 2.5 percent, counted up from the bottom of the range. With a minimum of
    // -50, value 0 gives -50 and value 20 gives 50 - 50 = 0. Whatever lands above the maximum is
    // cut off by stepTempoTo.
    const auto range = tempoRange();
    // The top of the controller always reaches the top of the range.
    stepTempoTo(value >= 127 ? float(range.maximum) : float(value * kMidiTempoScale - std::fabs(range.minimum)));
}

void AudioPlaybackController::setPitchFromMIDIValue(uint8_t value)
{
    // A quarter semitone per count with the centre at 64: 64 * 0.25 - 16 = 0, value 1 gives -15.75
    // and 126 gives 15.5.
    double semitones = value * kMidiPitchScale + kMidiPitchOffset;
    // The two end values leave the line and jump to 24 semitones down or up; by the formula they
    // would reach only -16 and 15.75.
    if (value == 0)
        semitones = -kMidiPitchEnd;
    else if (value >= 127)
        semitones = kMidiPitchEnd;
    stepPitchTo(float(semitones));
}

// ---- gain ----

// Snaps to the grid of whole steps, moving by at least a quarter step.
void AudioPlaybackController::adjustGainDb(const Params &set, bool music, float stepDb, bool increment)
{
    // A zero step would make fmod return NaN, and a negative one would turn the direction round.
    if (!set || stepDb <= 0)
        return;
    const auto range = gainRangeDb();
    // Waiting lets the block capture the locals by reference, and keeps the read and the write
    // together on the set's queue.
    set->cvlPerformBlockAndWait([&] {
        const double g = music ? set->fileGainDbAsFloat() : set->lineGainDbAsFloat();
        const double s = stepDb;
        // fmod keeps the sign of the gain: -3 with a step of 2 leaves -1, which is why both signs
        // are tested below.
        const double r = std::fmod(g, s);
        double value;
        // With a step of 2, going up takes 3 to 4, but 3.8 to 6, because 4 is less than a quarter
        // step away. Below zero, -3 goes to -2 and -2.2 goes to 0. Going down mirrors this: 3 to
        // 2, 2.2 to 0, -3.8 to -6.
        if (increment)
            value = r < -0.25 * s ? g - r : r > 0.75 * s ? g - r + 2 * s : g - r + s;
        else
            value = r > 0.25 * s ? g - r : r < -0.75 * s ? g - r - 2 * s : g - r - s;
        // Clamped after snapping, so an end of the range off the grid can still be reached; the
        // next step back returns to the grid.
        const float clamped = float(std::clamp(value, range.minimum, range.maximum));
        if (music)
            set->setFileGainDbAsFloat(clamped);
        else
            set->setLineGainDbAsFloat(clamped);
    });
}

void AudioPlaybackController::adjustMusicGainDb(float step, bool increment)
{
    // The flag must fit the set: true works on its file gain, false on its line gain.
    adjustGainDb(mediaGainPlaybackParams(), true, step, increment);
}

void AudioPlaybackController::adjustInputGainDb(float step, bool increment)
{
    adjustGainDb(inputGainPlaybackParams(), false, step, increment);
}

// ---- mixer values and clipping ----

void AudioPlaybackController::setMixerAudioFileInputGain(float gain)
{
    // Without a player the value is dropped, not kept for a later one; the three setters below do
    // the same.
    if (m_audioPlayer)
        m_audioPlayer->setMixerAudioFileInputGain(gain);
}

void AudioPlaybackController::setMixerAudioFileInputPan(float pan)
{
    if (m_audioPlayer)
        m_audioPlayer->setMixerAudioFileInputPan(pan);
}

void AudioPlaybackController::setMixerLineInputGain(float gain)
{
    if (m_audioPlayer)
        m_audioPlayer->setMixerLineInputGain(gain);
}

void AudioPlaybackController::setMixerLineInputPan(float pan)
{
    if (m_audioPlayer)
        m_audioPlayer->setMixerLineInputPan(pan);
}

void AudioPlaybackController::setupOutputClipEnabled()
{
    // Loads the stored choice straight into the member; going through setOutputClipEnabled would
    // announce it and write it back.
    m_outputClipEnabled = pf::UserDefaults::standardUserDefaults()->boolForKey(kOutputClipDefaultsKey);
    if (m_audioPlayer)
        m_audioPlayer->setOutputClipEnabled(m_outputClipEnabled);
}

void AudioPlaybackController::setOutputClipEnabled(bool on)
{
    changeValue(Keys::outputClipEnabled, m_outputClipEnabled, on);
    if (m_audioPlayer)
        m_audioPlayer->setOutputClipEnabled(on);
    // Stored even without a player, so that setupOutputClipEnabled finds the choice later.
    pf::UserDefaults::standardUserDefaults()->setBool(on, kOutputClipDefaultsKey);
}

// The command table, the value actions and the pitch bend of the MIDI controller.
#include "PractyxMidiController.h"

#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NSString_CVLDrawing.h"

#include <algorithm>

namespace midicontrollercommands {

using Block = PractyxMIDICommand::Block;

// The text comes without its full stop; plusValueIgnored() and the rows that use it alone add one.
QString valueIgnored()
{
    return NSString_CVLDrawing::valueIsIgnoredLocalizedString();
}

// A text with "Value is ignored." on a line of its own after it.
QString plusValueIgnored(const QString &text)
{
    // Both texts go in with a single arg() call, so a percent sign and digit inside the first text
    // are not taken for a placeholder.
    return QStringLiteral("%1\n%2.").arg(text, valueIgnored());
}

QString localized(const char *key, const char *english)
{
    return CVLBundleStrings::localizedString(QString::fromUtf8(key), QString::fromUtf8(english),
                                             QStringLiteral("Localizable"));
}

// A text of the table without an English default: the key shows untranslated.
QString keyShown(const char *key)
{
    const QString text =
        CVLBundleStrings::localizedString(QString::fromUtf8(key), QString(), QStringLiteral("Localizable"));
    // An empty answer means that no translation was found, as the default passed in is empty too.
    return text.isEmpty() ? QString::fromUtf8(key) : text;
}

// The rows are filled in by position, controller first and action second. Both are plain numbers,
// so exchanging them would still compile: {3, 1, ...} means controller 3 runs keyboard action 1.
struct ActionRow {
    int16_t defaultController;
    qint64 action;
    QString description;
};

// The order of the rows is part of the behaviour: when two commands share a controller, the one
// nearer the start of the table runs. The rows are split over several functions because value
// commands stand between the groups.
QList<ActionRow> rowsBeforeTempo()
{
    using namespace NSString_CVLDrawing;
    // These texts are shared by two pairs of rows that run different actions: controllers 28 and
    // 89 both show the increase text but run actions 14 and 12.
    const QString increaseTempo = localized("Increase Tempo Description", "Increments the tempo.\nValue is ignored.");
    const QString decreaseTempo = localized("Decrease Tempo Description", "Decrements the tempo.\nValue is ignored.");
    return {
        {3, 1, plusValueIgnored(togglePlayOrPauseDescription())},
        {14, 38, plusValueIgnored(toggleLoopModeLocalizedString())},
        {24, 24,
         localized("Select Previous Mark Description",
                   "Moves the mark selection to the previous mark.\nValue is ignored.")},
        {23, 25,
         localized("Select Next Mark Description", "Moves the mark selection to the next mark.\nValue is ignored.")},
        {63, 10, plusValueIgnored(keyShown("Replay"))},
        {9, 11, plusValueIgnored(localized("Skip", "Skip"))},
        {104, 62,
         plusValueIgnored(
             localized("Move Point and Play Description", "In Transcribe mode, move starting point and play."))},
        {105, 63,
         plusValueIgnored(
             localized("Play at Point Description", "In Transcribe mode, move playhead to start point and play."))},
        {20, 22, localized("Previous Mark Description", "Moves the playhead to the previous mark.\nValue is ignored.")},
        {21, 23, localized("Next Mark Description", "Moves the playhead to the next mark.\nValue is ignored.")},
        {85, 3, valueIgnored() + QLatin1Char('.')},
        {28, 14, increaseTempo},
        {29, 15, decreaseTempo},
        {89, 12, increaseTempo},
        {90, 13, decreaseTempo},
    };
}

// As with the tempo, two pairs of rows share their texts while running separate actions:
// controller 30 runs action 16 and controller 32 runs action 18.
QList<ActionRow> rowsOfPitch()
{
    const QString increase = localized("Increase Pitch Description", "Increments the pitch.\nValue is ignored.");
    const QString decrease = localized("Decrease Pitch Description", "Decrements the pitch.\nValue is ignored.");
    return {
        {30, 16, increase},
        {31, 17, decrease},
        {32, 18, increase},
        {33, 19, decrease},
    };
}

// This is the last group of keyboard actions; in buildCommandTable() only the volume command comes
// after it, so on a shared controller these rows win over volume but lose to everything before
// them.
QList<ActionRow> rowsAfterTrack()
{
    using namespace NSString_CVLDrawing;
    return {
        {55, 36, plusValueIgnored(activateOrBypassMusicEQLocalizedString())},
        {56, 53,
         plusValueIgnored(keyShown("AutoPlay: If enabled, playback starts automatically when a mark is selected."))},
        {57, 54,
         plusValueIgnored(localized("Play Next Description", "Play Next: During playback the playhead will move to the "
                                                             "Play Next mark when the next mark is reached."))},
        {58, 48, plusValueIgnored(autoLoopHelpString())},
        {64, 49, localized("Shift Loop Left", "Shift Loop Left")},
        {65, 50, localized("Shift Loop Right", "Shift Loop Right")},
        {66, 51, localized("Shift Loop to Previous Mark", "Shift Loop to Previous Mark")},
        {67, 52, localized("Shift Loop to Next Mark", "Shift Loop to Next Mark")},
        {41, 45, keyShown("Reset Loop")},
        {46, 39, keyShown("Move A to Playhead")},
        {48, 40, keyShown("Move A to Previous Mark")},
        {50, 41, keyShown("Move A to Next Mark")},
        {47, 42, keyShown("Move B to Playhead")},
        {49, 43, keyShown("Move B to Previous Mark")},
        {51, 44, keyShown("Move B to Next Mark")},
        {59, 47,
         plusValueIgnored(localized("Segue changes tempo and pitch during playback based on values set on marks.",
                                    "Segue changes tempo and pitch during playback based on values set on marks."))},
        {60, 5,
         plusValueIgnored(localized("When enabled, play from the previous start position.",
                                    "When enabled, play from the previous start position."))},
        {61, 2, plusValueIgnored(keyShown("Start Delayed Playback"))},
        {62, 55, plusValueIgnored(keyShown("Play (Fade-In) / Pause (Fade-Out)"))},
        {102, 57, localized("Lyrics Page Up Description", "Scroll the Lyrics up one page.")},
        {103, 58, localized("Lyrics Page Down Description", "Scroll the Lyrics down one page.")},
        {86, 59, keyShown("Enable or disable Tempo-Ladder trainer")},
        {80, 60, valueIgnored() + QLatin1Char('.')},
        {81, 61, valueIgnored() + QLatin1Char('.')},
    };
}

void appendActions(QList<PractyxMidiController::Command> &table, const QList<ActionRow> &rows,
                   const std::shared_ptr<PractyxKeyboardActionController> &actions)
{
    // A row whose action yields no command is logged and left out, which moves later commands up
    // by one. Dispatch is not upset by this, since it uses positions in the finished table.
    for (const ActionRow &row : rows) {
        auto command = PractyxMIDICommand::midiCommandWithDefaultControllerForKeyboardAction(
            row.defaultController, true, row.description, row.action, actions);
        if (command)
            table << command;
        else
            pf::log("midiCommands", QStringLiteral("no keyboard action %1").arg(row.action));
    }
}

// A value block calling the controller, held weakly, with the value's low 8 bits.
Block valueBlock(const std::weak_ptr<PractyxMidiController> &weak, void (PractyxMidiController::*operation)(uint8_t),
                 bool notOnNotes)
{
    // The controller owns the commands and the commands own their blocks, so a shared pointer here
    // would form a ring that keeps the controller alive for good.
    return [weak, operation, notOnNotes](PractyxMIDICommand &command, uint16_t value) {
        // For a note the value is how hard the key was struck, not a fader position, so commands
        // built with this flag ignore notes.
        if (notOnNotes && command.isNoteOn())
            return;
        if (const auto controller = weak.lock())
            ((*controller).*operation)(uint8_t(value & 0xFF));
    };
}

// The wheel reaches one step further down than up, so each side has its own divisor and both ends
// come to six semitones: -8192 gives -6, 8191 gives 6, and -4096 gives -3.
float bendInSemitones(int bend)
{
    if (bend < 0)
        return float(bend) / 8192.0f * 6.0f;
    return bend == 0 ? 0.0f : float(bend) / 8191.0f * 6.0f;
}

} // namespace midicontrollercommands

const QList<PractyxMidiController::Command> &PractyxMidiController::midiCommands()
{
    if (!m_commands) {
        // The table is stored before the steps below because conflictedMidiControllers() calls
        // this function again and has to find it built.
        m_commands = buildCommandTable();
        std::weak_ptr<PractyxMidiController> weak = std::static_pointer_cast<PractyxMidiController>(shared_from_this());
        // Owners are set before the conflict search, once the whole table exists. They hold the
        // controller weakly, for the same reason as the blocks.
        for (const Command &command : std::as_const(*m_commands))
            command->setOwner(weak, m_defaults);
        (void)conflictedMidiControllers(); // marks the commands; the set itself is not needed here
    }
    return *m_commands;
}

// The calls below fix the table order and with it which command wins a shared controller. A new
// command can go anywhere without breaking dispatch, but its place decides its rank among commands
// with the same number.
QList<PractyxMidiController::Command> PractyxMidiController::buildCommandTable()
{
    using namespace midicontrollercommands;
    std::weak_ptr<PractyxMidiController> weak = std::static_pointer_cast<PractyxMidiController>(shared_from_this());
    QList<Command> table;
    appendActions(table, rowsBeforeTempo(), m_actions);
    // Tempo and pitch are built to ignore notes; the mark, track and volume commands below accept
    // them and use the note's velocity as the value.
    table << PractyxMIDICommand::midiCommandForSetTempoValueWithBlock(
        valueBlock(weak, &PractyxMidiController::doSetTempo, true));
    // This adds a whole group of commands that share one block; the block tells them apart by the
    // command it is called with.
    table << PractyxMIDICommand::midiCommandsForSelectMarkNumberWithBlock(
        [weak](PractyxMIDICommand &command, uint16_t value) {
            // By MIDI convention a note on with velocity 0 is a note off, so releasing the key
            // must not select the mark a second time. A control change with value 0 still selects.
            if (value == 0 && command.isNoteOn())
                return;
            if (const auto controller = weak.lock())
                controller->selectMarkNumber(command.defaultController() - 111);
        });
    appendActions(
        table,
        {{15, 46, localized("Go To Loop A Description", "Move playhead to loop A position.\nValue is ignored.")}},
        m_actions);
    table << PractyxMIDICommand::midiCommandForMoveToMarkNumberWithBlock(
        valueBlock(weak, &PractyxMidiController::doMoveToMarkNumber, false));
    appendActions(
        table,
        {{25, 26,
          localized("Secondary Select Skip to Mark Description",
                    "Moves playhead to the selected mark.\nValue is ignored.")},
         {26, 20,
          localized("Add Mark Description", "Add a mark at the current playhead position.\nValue is ignored.")}},
        m_actions);
    appendActions(table, rowsOfPitch(), m_actions);
    table << PractyxMIDICommand::midiCommandForSetPitchValueWithBlock(
        valueBlock(weak, &PractyxMidiController::doSetPitch, true));
    appendActions(
        table,
        {{52, 6,
          localized("Previous Track Description", "Moves to the previous track in the playlist.\nValue is ignored.")},
         {53, 7, localized("Next Track Description", "Moves to the next track in the playlist.\nValue is ignored.")}},
        m_actions);
    // Value 0 gets through the block and is dropped later, in doMoveToTrackNumber().
    table << PractyxMIDICommand::midiCommandForMoveToTrackNumberWithBlock(
        valueBlock(weak, &PractyxMidiController::doMoveToTrackNumber, false));
    appendActions(table, rowsAfterTrack(), m_actions);
    table << PractyxMIDICommand::midiCommandForVolumeWithBlock(
        valueBlock(weak, &PractyxMidiController::doVolumeChange, false));
    return table;
}

// ---- value actions ----

void PractyxMidiController::doVolumeChange(uint8_t value)
{
    // The value waits in the slot for volume, so a moving fader does not replace a tempo or pitch
    // value that is still waiting.
    scheduleValueAction(ValueAction::Volume, value);
}

void PractyxMidiController::doSetTempo(uint8_t value)
{
    scheduleValueAction(ValueAction::Tempo, value);
}

void PractyxMidiController::doSetPitch(uint8_t value)
{
    scheduleValueAction(ValueAction::Pitch, value);
}

void PractyxMidiController::doMoveToMarkNumber(uint8_t value)
{
    scheduleValueAction(ValueAction::Mark, value);
}

void PractyxMidiController::doMoveToTrackNumber(uint8_t value)
{
    // Track values count from 1 and are lowered by one when they run, so 0 would ask for index -1.
    // It is dropped before it can replace a valid track that is still waiting.
    if (value != 0)
        scheduleValueAction(ValueAction::Track, value);
}

void PractyxMidiController::doPitchBendChange(int16_t bend)
{
    // The bend is signed, and the slots hold int, so the negative half of the wheel passes
    // unchanged.
    scheduleValueAction(ValueAction::Bend, bend);
}

void PractyxMidiController::selectMarkNumber(int32_t markIndex)
{
    // The jump is made at once and not through a slot, so two quick selections are both carried
    // out, in order.
    if (const auto playback = audioPlaybackController())
        playback->skipToAudioMarkNumber(markIndex, true, true);
}

void PractyxMidiController::scheduleValueAction(ValueAction action, int value)
{
    std::optional<int> &pending = m_pendingValues[size_t(action)];
    // A filled slot also means that a turn is already queued for this action. Volume values 10, 50
    // and 90 arriving before that turn lead to one run with 90.
    const bool waiting = pending.has_value();
    pending = value;
    if (waiting)
        return; // the turn already queued takes the newer value
    std::weak_ptr<PractyxMidiController> weak = std::static_pointer_cast<PractyxMidiController>(shared_from_this());
    pf::DispatchQueue::main()->async([weak, action] {
        const auto self = weak.lock();
        if (!self)
            return;
        // The slot is emptied before the action runs, so a value that arrives during the action
        // queues a new turn instead of being lost.
        const std::optional<int> value = std::exchange(self->m_pendingValues[size_t(action)], std::nullopt);
        if (value)
            self->runValueAction(action, *value);
    });
}

void PractyxMidiController::runValueAction(ValueAction action, int value)
{
    const auto playback = audioPlaybackController();
    if (!playback)
        return;
    switch (action) {
    case ValueAction::Volume:
        // The range 0 to 127 becomes a gain of 0 to 1: 127 gives 1.0 and 64 gives about 0.504.
        playback->setOutputFileGain(float(value) / 127.0f);
        break;
    case ValueAction::Tempo:
        playback->setTempoFromMIDIValue(uint8_t(value));
        break;
    case ValueAction::Pitch:
        playback->setPitchFromMIDIValue(uint8_t(value));
        break;
    case ValueAction::Mark:
        // The two ends of the range stand for the start and end times of playback. The values
        // between are marks counted from 1, so 5 goes to mark index 4.
        if (value == 0)
            playback->setMediaItemCurrentPosition(playback->playbackStartTime());
        else if (value == 127)
            playback->setMediaItemCurrentPosition(playback->playbackEndTime());
        else
            playback->skipToAudioMarkNumber(value - 1, true, true);
        break;
    case ValueAction::Track:
        // Value 1 is the first track, index 0; value 0 was dropped when the action was scheduled.
        playback->setCurrentItemIndex(value - 1);
        break;
    case ValueAction::Bend:
        applyPitchBend(value);
        break;
    // Count only gives the size of the slot array; it is listed so that the switch names every
    // value of the enum.
    case ValueAction::Count:
        break;
    }
}

// ---- pitch bend ----
//
// The wheel bends around the pitch the song had when it left the centre, so
// the user's own pitch comes back at the centre; a song that stops being the
// current one while bent gets its pitch back at once.

namespace midicontrollercommands {

void writePitch(const std::shared_ptr<CVLMediaItemLocalData> &song, float semitones)
{
    // The block holds the song with a shared pointer, so the song outlives it whenever it is run.
    // The playback parameters are looked up inside the block and may be missing, in which case
    // nothing is written.
    song->cvlPerformBlock([song, semitones] {
        if (const auto params = song->playbackParams())
            params->setPitchAsFloat(semitones);
    });
}

} // namespace midicontrollercommands

void PractyxMidiController::applyPitchBend(int bend)
{
    // The player is used without a test because runValueAction(), the caller, has just checked
    // that there is one.
    const auto playback = audioPlaybackController();
    const auto song = playback->currentItemLocalData();
    // A different song has become current since the bend began. The old one gets its pitch back
    // first, which also clears the base, so the new song is measured from its own pitch below.
    if (const auto bent = m_bentSong.lock(); bent && bent != song)
        restoreBentSong();
    if (!song)
        return;
    // An empty base means that no bend is in force, so this event may be the wheel leaving the
    // centre.
    if (!m_pitchBeforeBend) {
        if (bend == 0)
            return; // at rest and staying there
        const auto params = song->playbackParams();
        if (!params)
            return;
        // The pitch is read before the first bent value is written; read later, it would already
        // contain the bend.
        m_pitchBeforeBend = params->pitchAsFloat();
        m_bentSong = song;
        // If observing fails the bend still works, but a change of song is then noticed only at
        // the next wheel movement. The player is remembered only on success, so that an observer
        // is removed only where one was added.
        if (!playback->addObserver(this, AudioPlaybackController::Keys::currentItemLocalData).ok())
            pf::log("applyPitchBend", QStringLiteral("the song change is not followed"));
        else
            m_bendObserved = playback;
    }
    const float base = *m_pitchBeforeBend;
    // At the centre the remembered pitch is written back exactly as it was, without going through
    // the limits below.
    if (bend == 0) {
        restoreBentSong();
        return;
    }
    const CVLPlaybackParamsRange range = playback->pitchRange();
    // Each bend is added to the pitch from before, not to the current one, so bends do not pile
    // up: from a base of 2, a bend of 8191 gives 8, and a following -4096 gives -1. The result is
    // held within the player's pitch range.
    const float target =
        std::clamp(base + midicontrollercommands::bendInSemitones(bend), float(range.minimum), float(range.maximum));
    midicontrollercommands::writePitch(song, target);
}

void PractyxMidiController::restoreBentSong()
{
    const auto song = m_bentSong.lock();
    // The state is taken out and cleared before the pitch is written, so a second call finds
    // nothing to restore. It is cleared even when the song no longer exists.
    const std::optional<float> pitch = std::exchange(m_pitchBeforeBend, std::nullopt);
    m_bentSong.reset();
    // The observer is removed from the player it was added to, which may no longer be the one
    // audioPlaybackController() returns.
    if (const auto observed = std::exchange(m_bendObserved, {}).lock())
        observed->removeObserver(this, AudioPlaybackController::Keys::currentItemLocalData);
    if (song && pitch)
        midicontrollercommands::writePitch(song, *pitch);
}

void PractyxMidiController::observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &, void *)
{
    // The same object could be told of other keys; only a change of the current song matters to a
    // bend.
    if (keyPath != AudioPlaybackController::Keys::currentItemLocalData)
        return;
    // Not inside the announcement: the observation is removed on the way.
    std::weak_ptr<PractyxMidiController> weak = std::static_pointer_cast<PractyxMidiController>(shared_from_this());
    pf::DispatchQueue::main()->async([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        // The state is read again in this later turn: the wheel may have returned to the centre,
        // or the bent song may be current once more, and then there is nothing to restore.
        const auto bent = self->m_bentSong.lock();
        const auto playback = self->audioPlaybackController();
        if (bent && playback && playback->currentItemLocalData() != bent)
            self->restoreBentSong();
    });
}

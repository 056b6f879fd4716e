// The 62 MIDI commands: the table, stored assignments, labels, conflicts,
// what a command does on a control change and on a note, and pictures.
#include "MidiFixture.h"

#include <gtest/gtest.h>

namespace midicommandstest {

using midifixture::MidiFixture;

// One expected command. Its place in the table matters as much as its fields, since the test pairs
// rows and commands by index.
struct Row {
    int defaultController;
    const char *title;
    const char *description;
};

// Ends with a full stop, which the Select Mark rows lack, so those spell out their own text.
const char *const kIgnored = "Value is ignored.";

// The command table as the user sees it in English, in table order.
const QList<Row> &expectedTable()
{
    // Built once and returned by reference. The controller numbers follow no order but must all
    // differ, because a fresh install is expected to show no conflicts.
    static const QList<Row> rows = {
        {3, "Play or Pause", "Toggles between play and pause.\nValue is ignored."},
        {14, "Toggle Loop Enabled", "Toggle Loop Mode\nValue is ignored."},
        {24, "Select Previous Mark", "Moves the mark selection to the previous mark.\nValue is ignored."},
        {23, "Select Next Mark", "Moves the mark selection to the next mark.\nValue is ignored."},
        {63, "Replay", "Replay\nValue is ignored."},
        {9, "Skip", "Skip\nValue is ignored."},
        {104, "Move Point and Play", "In Transcribe mode, move starting point and play.\nValue is ignored."},
        {105, "Play at Point", "In Transcribe mode, move playhead to start point and play.\nValue is ignored."},
        {20, "Go To Previous Mark", "Moves the playhead to the previous mark.\nValue is ignored."},
        {21, "Go To Next Mark", "Moves the playhead to the next mark.\nValue is ignored."},
        {85, "Start of Song", kIgnored},
        {28, "Fine Increase Tempo", "Increments the tempo.\nValue is ignored."},
        {29, "Fine Decrease Tempo", "Decrements the tempo.\nValue is ignored."},
        {89, "Increase Tempo", "Increments the tempo.\nValue is ignored."},
        {90, "Decrease Tempo", "Decrements the tempo.\nValue is ignored."},
        {88, "Set Tempo", "Sets the tempo.\n0 = slowest, 127 = fastest"},
        {111, "Select Mark 1", "Value is ignored"},
        {112, "Select Mark 2", "Value is ignored"},
        {113, "Select Mark 3", "Value is ignored"},
        {114, "Select Mark 4", "Value is ignored"},
        {115, "Select Mark 5", "Value is ignored"},
        {116, "Select Mark 6", "Value is ignored"},
        {117, "Select Mark 7", "Value is ignored"},
        {118, "Select Mark 8", "Value is ignored"},
        {119, "Select Mark 9", "Value is ignored"},
        {15, "Go To Loop A", "Move playhead to loop A position.\nValue is ignored."},
        {22, "Go To Mark",
         "Moves the playhead to a specific mark.\n0 = start of track, 127 = end of track\n1-126 = mark number\n"},
        {25, "Go To Selected Mark", "Moves playhead to the selected mark.\nValue is ignored."},
        {26, "Add Mark", "Add a mark at the current playhead position.\nValue is ignored."},
        {30, "Increase Pitch", "Increments the pitch.\nValue is ignored."},
        {31, "Decrease Pitch", "Decrements the pitch.\nValue is ignored."},
        {32, "Fine Increase Pitch", "Increments the pitch.\nValue is ignored."},
        {33, "Fine Decrease Pitch", "Decrements the pitch.\nValue is ignored."},
        {87, "Set Pitch", "Sets the pitch.\n0 = lowest, 127 = highest"},
        {52, "Previous Track", "Moves to the previous track in the playlist.\nValue is ignored."},
        {53, "Next Track", "Moves to the next track in the playlist.\nValue is ignored."},
        {54, "Go To Track", "Change to a specific track in the playlist.\n0 = ignored\n1-127 = track number"},
        {55, "Toggle Music EQ Bypass", "Activate or bypass the music equalizer.\nValue is ignored."},
        {56, "AutoPlay",
         "AutoPlay: If enabled, playback starts automatically when a mark is selected.\nValue is ignored."},
        {57, "Play Next",
         "Play Next: During playback the playhead will move to the Play Next mark when the next mark is "
         "reached.\nValue is ignored."},
        {58, "AutoLoop", "AutoLoop: Moves A to selected mark and B to the following mark.\nValue is ignored."},
        {64, "Shift Loop Left", "Shift Loop Left"},
        {65, "Shift Loop Right", "Shift Loop Right"},
        {66, "Shift Loop to Previous Mark", "Shift Loop to Previous Mark"},
        {67, "Shift Loop to Next Mark", "Shift Loop to Next Mark"},
        {41, "Reset Loop", "Reset Loop"},
        {46, "Move A to Playhead", "Move A to Playhead"},
        {48, "Move A to Previous Mark", "Move A to Previous Mark"},
        {50, "Move A to Next Mark", "Move A to Next Mark"},
        {47, "Move B to Playhead", "Move B to Playhead"},
        {49, "Move B to Previous Mark", "Move B to Previous Mark"},
        {51, "Move B to Next Mark", "Move B to Next Mark"},
        {59, "Segue", "Segue changes tempo and pitch during playback based on values set on marks.\nValue is ignored."},
        {60, "Toggle Transcribe Mode", "When enabled, play from the previous start position.\nValue is ignored."},
        {61, "Delayed Play", "Start Delayed Playback\nValue is ignored."},
        {62, "Fade-In / Fade-Out", "Play (Fade-In) / Pause (Fade-Out)\nValue is ignored."},
        {102, "Lyrics Page Up", "Scroll the Lyrics up one page."},
        {103, "Lyrics Page Down", "Scroll the Lyrics down one page."},
        {86, "Tempo-Ladder Trainer", "Enable or disable Tempo-Ladder trainer"},
        {80, "Increase Gain", kIgnored},
        {81, "Decrease Gain", kIgnored},
        {7, "Volume", "Adjust the master output gain.\n0 = mute\n127 = full volume"},
    };
    return rows;
}

// The key is built from the default controller, not the assigned one, so it stays the same however
// a command is reassigned: Go To Next Mark is under key(21) even while it answers to note 60.
QString key(int defaultController)
{
    return PractyxMIDICommand::kUserDefaultsKeyFormat.arg(defaultController);
}

} // namespace midicommandstest

using midicommandstest::key;
using midifixture::MidiFixture;

// Compares the command list with the table row by row, then checks that a fresh install only
// reads: the defaults are answered without any command key being written.
TEST(MidiCommands, TheTableHoldsTheCommandsInOrderAndAFreshInstallAnswersTheDefaults)
{
    MidiFixture f;
    const auto &commands = f.midi->midiCommands();
    const auto &expected = midicommandstest::expectedTable();
    ASSERT_EQ(commands.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const auto &c = commands[i];
        const auto &row = expected[i];
        EXPECT_EQ(c->defaultController(), row.defaultController) << i;
        EXPECT_EQ(c->title(), QString::fromUtf8(row.title)) << i;
        EXPECT_EQ(c->commandDescription(), QString::fromUtf8(row.description)) << row.title;
        // Controller 7, Volume, is the one command the user may not reassign.
        EXPECT_EQ(c->allowsCustomization(), row.defaultController != 7) << row.title;
        EXPECT_EQ(c->controller(), row.defaultController) << row.title;
        EXPECT_TRUE(c->isDefaultValue()) << row.title;
        EXPECT_FALSE(c->inConflict()) << row.title;
        EXPECT_FALSE(c->controllerTypeImage().isNull()) << "no picture for " << row.title;
    }
    EXPECT_TRUE(f.midi->conflictedMidiControllers().isEmpty());
    for (const QString &k : f.defaults->dictionaryRepresentation().keys())
        EXPECT_FALSE(k.startsWith(QStringLiteral("com.corvellasoft.practyx.midi.channel.command."))) << k.toStdString();
    // Neither 4 nor 120 is a default controller in the table, and neither has a picture.
    EXPECT_TRUE(PractyxMIDICommand::imageForControllerType(4).isNull());
    EXPECT_TRUE(PractyxMIDICommand::imageForControllerType(120).isNull());
}

// Follows one assignment through learning, storage and reset, then shows that Volume takes no part
// in any of it.
TEST(MidiCommands, AssigningANoteIsStoredUnderTheDefaultsKeyAndResetWritesTheDefault)
{
    MidiFixture f;
    f.switchOn();
    const auto next = f.command(QStringLiteral("Go To Next Mark"));
    f.midi->learnControllerForMidiCommand(next, {});
    f.send("903C40"); // note 60
    // Notes share one number range with control changes: 0 to 127 are controllers, and a note is
    // stored as 128 plus its number, here 128 + 60 = 188.
    EXPECT_EQ(f.defaults->objectForKey(key(21)).toInt(), 188);
    EXPECT_EQ(next->label(), QStringLiteral("C3"));
    EXPECT_TRUE(next->isNoteOn());
    EXPECT_FALSE(next->isDefaultValue());
    f.midi->resetMidiCommandToDefault(next);
    EXPECT_EQ(f.defaults->objectForKey(key(21)).toInt(), 21) << "the key stays, holding the default";
    EXPECT_EQ(next->label(), QStringLiteral("21"));
    EXPECT_TRUE(next->isDefaultValue());
    // Volume answers to 7 whatever is asked.
    const auto volume = f.command(QStringLiteral("Volume"));
    // Both the assignment and the reset leave Volume at 7, and neither writes a value under its
    // key.
    volume->setController(int16_t(9));
    f.midi->resetMidiCommandToDefault(volume);
    EXPECT_EQ(volume->controller(), 7);
    EXPECT_FALSE(f.defaults->objectForKey(key(7)).isValid());
}

TEST(MidiCommands, LabelsNameNumbersAndNotes)
{
    const QStringList labels = PractyxMIDICommand::midiCommandLabels();
    // 128 controller numbers followed by 128 notes. Index 128 is C-2 and each octave takes twelve
    // entries, so 188 is 60 notes up, five octaves, at C3; 255 is note 127, ten octaves and seven
    // semitones up, at G8.
    ASSERT_EQ(labels.size(), 256);
    const QList<std::pair<int, QString>> cases = {
        {0, "0"}, {127, "127"}, {128, "C-2"}, {129, QStringLiteral("C\u266F-2")}, {188, "C3"}, {255, "G8"}};
    for (const auto &[index, label] : cases)
        EXPECT_EQ(labels[index], label) << index;
    // QList::value gives an empty string past the end, where operator[] would assert or read out
    // of bounds.
    EXPECT_EQ(labels.value(300), QString());
    // A stored note number beyond the labels shows no label.
    MidiFixture f;
    const auto skip = f.command(QStringLiteral("Skip"));
    // 0x1BC is 444, past the 256 labels. Its low byte is 0xBC = 188, so a value cut down to eight
    // bits would wrongly show C3.
    skip->setController(int16_t(0x1BC));
    EXPECT_EQ(skip->label(), QString());
}

// When two commands answer to one controller, both are flagged as in conflict, but a message runs
// only the one that comes first in the table.
TEST(MidiCommands, ASharedControllerMarksBothAndRunsOnlyTheFirst)
{
    MidiFixture f;
    f.switchOn();
    const auto playPause = f.command(QStringLiteral("Play or Pause"));
    const auto replay = f.command(QStringLiteral("Replay"));
    // 3 is the default of Play or Pause, which stands before Replay in the table.
    replay->setController(int16_t(3));
    EXPECT_TRUE(playPause->inConflict());
    EXPECT_TRUE(replay->inConflict());
    EXPECT_EQ(replay->titleDisplayColor(), QColor::fromRgbF(1.0f, 0.2f, 0.2f, 1.0f));
    // Skip shares its controller with nothing, so its title must not take the conflict colour.
    EXPECT_NE(f.command(QStringLiteral("Skip"))->titleDisplayColor(), replay->titleDisplayColor());
    f.send("B0037F");
    // Play or Pause from a paused player plays; Replay would move the playhead first.
    EXPECT_FALSE(f.controller->commands.isEmpty());
    // Replay would leave a seek or a move in the recorded commands; their absence shows that it
    // did not run as well.
    for (const QString &c : std::as_const(f.controller->commands))
        EXPECT_FALSE(c.startsWith("seek") || c.startsWith("moveTo")) << c.toStdString();
    EXPECT_TRUE(f.controller->playing);
    // A latching button's release (value 0) runs it again: the player pauses.
    f.send("B00300");
    EXPECT_FALSE(f.controller->playing);
    // Resetting the commands sends Replay back to 63, which ends the conflict for both sides.
    f.midi->resetChannelCommandsToDefaults();
    EXPECT_FALSE(replay->inConflict());
    EXPECT_TRUE(f.midi->conflictedMidiControllers().isEmpty());
}

// What a command makes of a message depends on the command and on whether a control change or a
// note brought it; each part below reassigns a command or sends another kind of message to show
// one such case.
TEST(MidiCommands, NotesAndValuesReachValueCommandsAsThePartsSay)
{
    MidiFixture f;
    f.switchOn();
    const float tempo = f.controller->tempoPlaybackParams()->tempoAsFloat();
    // 128 + 62 assigns note 62, which is the 3E in the message sent next. The velocity 7F would
    // mean the fastest tempo if it were taken as a value.
    f.command(QStringLiteral("Set Tempo"))->setController(int16_t(128 + 62));
    f.send("903E7F");
    EXPECT_FLOAT_EQ(f.controller->tempoPlaybackParams()->tempoAsFloat(), tempo) << "a note sets no tempo";
    // Go To Mark on a note takes the velocity: 2 is the second mark.
    f.command(QStringLiteral("Go To Mark"))->setController(int16_t(128 + 64));
    // Note 0x40 is 64 and the velocity is 2, so the playhead goes to the second mark, at 20.
    f.send("904002");
    EXPECT_DOUBLE_EQ(f.position(), 20);
    // Select Mark 3 selects the third mark whatever the value.
    for (const char *bytes : {"B0717F", "B07100"}) {
        f.controller->heardAt(55);
        f.send(bytes);
        EXPECT_DOUBLE_EQ(f.position(), 30) << bytes;
    }
    // On a note, a note on with velocity 0 (a note off) selects nothing.
    f.command(QStringLiteral("Select Mark 3"))->setController(int16_t(128 + 65));
    f.controller->heardAt(55);
    // 0x41 is note 65, the one just assigned; the playhead must still be at 55 afterwards.
    f.send("904100");
    EXPECT_DOUBLE_EQ(f.position(), 55);
}

// Stored values of the wrong kind or out of range fall back to the command's default, while a
// number that fits is kept even if no message can carry it.
TEST(MidiCommands, StoredValuesThatAreNoControllerReadAsAbsentOrMatchNothing)
{
    // With false the fixture leaves the MIDI controller unmade until makeMidi, so the odd values
    // are already stored when it reads them.
    MidiFixture f(false);
    f.defaults->setObject(QStringLiteral("twenty"), key(21)); // Go To Next Mark
    // 70000 does not fit the 16-bit controller number, so it must read as absent. Merely narrowed,
    // it would come out as 4464 instead of the default 20.
    f.defaults->setInteger(70000, key(20));                   // Go To Previous Mark
    f.defaults->setInteger(-5, key(22));                      // Go To Mark
    f.defaults->setObject(QVariantList{1, 2}, key(3));        // Play or Pause
    f.makeMidi();
    f.switchOn();
    EXPECT_EQ(f.command(QStringLiteral("Go To Next Mark"))->controller(), 21);
    EXPECT_EQ(f.command(QStringLiteral("Go To Previous Mark"))->controller(), 20);
    EXPECT_EQ(f.command(QStringLiteral("Play or Pause"))->controller(), 3);
    const auto mark = f.command(QStringLiteral("Go To Mark"));
    EXPECT_EQ(mark->controller(), -5) << "a number of the range is used as it is";
    EXPECT_EQ(mark->label(), QString());
    EXPECT_FALSE(mark->isDefaultValue());
    // The readable ones still run; the odd one matches no message.
    f.send("B01500"); // Go To Next Mark: 25 → 30
    EXPECT_DOUBLE_EQ(f.position(), 30);
    // Two messages. The first is control change 22 with value 1, which would go to the mark at 10
    // if the default still applied. The second has FB in the controller's place, the byte pattern
    // of -5, so a comparison on eight bits would show up here.
    f.send("B01601B0FB01");
    EXPECT_DOUBLE_EQ(f.position(), 30) << "control change 22 is no longer Go To Mark";
    // A value that matches no message is not counted as a conflict either.
    EXPECT_TRUE(f.midi->conflictedMidiControllers().isEmpty());
}

// A channel number past the known ones gives an empty channel mask: MIDI is enabled but no channel
// gets through. Something that is no number at all falls back to channel 1 instead.
TEST(MidiCommands, AStoredChannelBeyondTheTableListensToNothing)
{
    {
        // The inner block ends this fixture before the next one is made, since the bus client's
        // channels are static state that both would use.
        MidiFixture f(false);
        f.defaults->setBool(true, PractyxMidiController::kEnabledKey);
        f.defaults->setInteger(99, PractyxMidiController::kChannelKey);
        f.makeMidi();
        // Enabling at start-up finishes on a later turn, so the test waits for it before reading
        // the channel.
        ASSERT_TRUE(pftest::spinUntil([&] { return f.midi->enabled(); }));
        f.drain();
        EXPECT_EQ(f.midi->midiChannel(), 99);
        EXPECT_EQ(f.midi->midiChannelMap(), 0);
        EXPECT_EQ(pf::midi::MidiBusClient::midiBusChannels(), 0);
        // Go To Next Mark on channel 1 and on channel 16, then a note on channel 1. Had either of
        // the first two been heard, the playhead would have left 25.
        for (const char *bytes : {"B01500", "BF1500", "903C40"})
            f.send(bytes);
        EXPECT_DOUBLE_EQ(f.position(), 25);
    }
    // A text there reads as no channel stored: channel 1.
    MidiFixture g(false);
    g.defaults->setBool(true, PractyxMidiController::kEnabledKey);
    g.defaults->setObject(QStringLiteral("ten"), PractyxMidiController::kChannelKey);
    g.makeMidi();
    ASSERT_TRUE(pftest::spinUntil([&] { return g.midi->enabled(); }));
    EXPECT_EQ(g.midi->midiChannel(), 1);
}

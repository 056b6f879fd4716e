// The table of keyboard actions: positions, identifiers, titles and images.
#include "PractyxKeyboardActionController.h"

#include "Assert.h"
#include "CVLBundleStrings.h"
#include "DispatchQueue.h"
#include "NSString_CVLDrawing.h"

#include <QLocale>

namespace keyboardactiontable {

// The one strings table that both helpers below read. The row lists and markTitle get their texts
// through them, apart from the titles that NSString_CVLDrawing supplies.
const QString kLocalizable = QStringLiteral("Localizable");

// A title of the table "Localizable", the English text when untranslated.
QString localized(const QString &key, const QString &english = {})
{
    // isNull, not isEmpty, tells a left-out English text from one given as empty. "Replay" has
    // none and falls back to its key, while "Toggle Play/Pause" falls back to "Play or Pause".
    return CVLBundleStrings::localizedString(key, english.isNull() ? key : english, kLocalizable);
}

// A title of the default table without an English default: the key itself shows.
QString keyShown(const QString &key)
{
    const QString text = CVLBundleStrings::localizedString(key, QString(), kLocalizable);
    // An empty answer counts as untranslated, so the row still gets a readable title: "Segue"
    // without a translation shows as "Segue".
    return text.isEmpty() ? key : text;
}

// One entry of the listing before it becomes an action. The image and the selector point at string
// literals, which live as long as the program, so a row can be copied without owning them.
struct Row {
    // Unique over the whole table: the lookup by identifier returns the first match, so a second
    // row with the same number could not be found that way. MIDI commands refer to actions by this
    // number.
    qint64 identifier;
    QString title;
    const char *image;
    // The operation's exact name, colon included. Nothing in this table checks it: performSelector
    // does nothing for a name it does not know, so a misspelling shows only when the action is
    // used.
    const char *selector;
};

// The first 11 entries of the listing. The order of the rows is the order of the list and is
// independent of the identifiers, so a row can move without changing its number.
QList<Row> rowsBeforeMarks()
{
    return {
        {1, localized(QStringLiteral("Toggle Play/Pause"), QStringLiteral("Play or Pause")), "label_playback_play",
         "playOrStop:"},
        {38, localized(QStringLiteral("Toggle Loop Enabled")), "label_loop", "toggleLoop:"},
        {10, localized(QStringLiteral("Replay")), "label_replay", "replay:"},
        {11, localized(QStringLiteral("Skip")), "label_skip", "skip:"},
        {62, localized(QStringLiteral("Move Point and Play")), "label_settings_playposition_reset",
         "transcribeMoveAndPlay:"},
        {63, localized(QStringLiteral("Play at Point")), "label_settings_playposition_replay",
         "transcribePlayAtPoint:"},
        {22, localized(QStringLiteral("Go To Previous Mark")), "label_prevmark", "skipToPreviousAudioMark:"},
        {23, localized(QStringLiteral("Go To Next Mark")), "label_nextmark", "skipToNextAudioMark:"},
        {3, localized(QStringLiteral("Start of Song")), "label_start_of_song", "startOfSong:"},
        {14, NSString_CVLDrawing::fineIncreaseTempoString(), "label_plus", "fineIncreaseTempo:"},
        {15, NSString_CVLDrawing::fineDecreaseTempoString(), "label_minus", "fineDecreaseTempo:"},
    };
}

// The 43 entries after the marks: 11 + 9 + 43 make the 63 actions. A new row needs a number used
// neither by the two lists nor by the marks, which hold 27 to 35.
QList<Row> rowsAfterMarks()
{
    // One action covers both fades, so its title joins two separately translated words;
    // untranslated it reads "Fade-In / Fade-Out".
    const QString fade =
        keyShown(QStringLiteral("Fade-In")) + QStringLiteral(" / ") + keyShown(QStringLiteral("Fade-Out"));
    return {
        {4, localized(QStringLiteral("End of Song")), "label_setting_stop_at_end", "endOfSong:"},
        {2, localized(QStringLiteral("Delayed Play")), "label_playback_delay", "playOrStopDelayed:"},
        {55, fade, "label_playback_fadeout", "playOrStopFadeInOut:"},
        {5, localized(QStringLiteral("Toggle Transcribe Mode")), "label_help_playposition", "toggleTranscribeMode:"},
        {6, localized(QStringLiteral("Previous Track")), "label_rew", "previousTrackCommand:"},
        {7, localized(QStringLiteral("Next Track")), "label_fwd", "nextTrackCommand:"},
        {8, localized(QStringLiteral("Reverse")), "label_arrow_left", "reverse:"},
        {9, localized(QStringLiteral("Forward")), "label_arrow_right", "forward:"},
        {12, NSString_CVLDrawing::increaseTempoString(), "label_plus", "increaseTempo:"},
        {13, NSString_CVLDrawing::decreaseTempoString(), "label_minus", "decreaseTempo:"},
        {16, localized(QStringLiteral("Increase Pitch")), "label_sharp", "increasePitch:"},
        {17, localized(QStringLiteral("Decrease Pitch")), "label_flat", "decreasePitch:"},
        {18, NSString_CVLDrawing::fineIncreasePitchString(), "label_sharp", "fineIncreasePitch:"},
        {19, NSString_CVLDrawing::fineDecreasePitchString(), "label_flat", "fineDecreasePitch:"},
        {20, localized(QStringLiteral("Add Mark")), "label_add_mark", "addMark:"},
        {21, localized(QStringLiteral("Add Loop Mark")), "label_add_loop", "addLoopMark:"},
        {24, localized(QStringLiteral("Secondary Select Previous Mark"), QStringLiteral("Select Previous Mark")),
         "label_select_prevmark", "audioMarkSecondarySelectPrev:"},
        {25, localized(QStringLiteral("Secondary Select Next Mark"), QStringLiteral("Select Next Mark")),
         "label_select_nextmark", "audioMarkSecondarySelectNext:"},
        {26, localized(QStringLiteral("Secondary Select Skip To"), QStringLiteral("Go To Selected Mark")),
         "label_go_to_selected_mark", "audioMarkSecondarySelectMoveTo:"},
        {36, NSString_CVLDrawing::toggleMusicEQBypassLocalizedString(), "label_eq_bypassed", "toggleMusicEQBypass:"},
        {37, localized(QStringLiteral("Toggle Input EQ Bypass")), "label_eq_bypassed", "toggleFuseboxEQBypass:"},
        {56, localized(QStringLiteral("Select Next Loop Mode")), "label_loop_once", "selectNextLoopType:"},
        {39, localized(QStringLiteral("Move A to Playhead")), "label_a", "moveAToPlayhead:"},
        {40, localized(QStringLiteral("Move A to Previous Mark")), "label_move_A_prevmark", "moveAToPreviousMark:"},
        {41, localized(QStringLiteral("Move A to Next Mark")), "label_move_A_nextmark", "moveAToNextMark:"},
        {42, localized(QStringLiteral("Move B to Playhead")), "label_b", "moveBToPlayhead:"},
        {43, localized(QStringLiteral("Move B to Previous Mark")), "label_move_B_prevmark", "moveBToPreviousMark:"},
        {44, localized(QStringLiteral("Move B to Next Mark")), "label_move_B_nextmark", "moveBToNextMark:"},
        {45, localized(QStringLiteral("Reset Loop")), "label_x", "resetLoop:"},
        {46, localized(QStringLiteral("Go To Loop A")), "label_a", "moveToLoopA:"},
        {59, localized(QStringLiteral("Tempo-Ladder Trainer")), "label_loop_trainer", "toggleTempoLadderTrainer:"},
        {47, keyShown(QStringLiteral("Segue")), "label_segue", "toggleSegue:"},
        {48, keyShown(QStringLiteral("AutoLoop")), "label_setting_autoloop", "toggleAutoLoop:"},
        {49, keyShown(QStringLiteral("Shift Loop Left")), "label_shift_loop_left", "shiftLoopLeft:"},
        {50, keyShown(QStringLiteral("Shift Loop Right")), "label_shift_loop_right", "shiftLoopRight:"},
        {51, keyShown(QStringLiteral("Shift Loop to Previous Mark")), "label_shift_loop_prev_mark",
         "shiftLoopToPreviousMark:"},
        {52, keyShown(QStringLiteral("Shift Loop to Next Mark")), "label_shift_loop_next_mark", "shiftLoopToNextMark:"},
        {53, keyShown(QStringLiteral("AutoPlay")), "label_setting_mark_autoplay", "toggleAutoPlay:"},
        {54, keyShown(QStringLiteral("Play Next")), "label_settings_playnext", "togglePlayNext:"},
        {57, NSString_CVLDrawing::lyricsPageUpLocalizedString(), "label_lyrics_pageup", "lyricsPageUp:"},
        {58, NSString_CVLDrawing::lyricsPageDownLocalizedString(), "label_lyrics_pagedown", "lyricsPageDown:"},
        {60, NSString_CVLDrawing::increaseGainString(), "label_volume_small_high", "increaseMusicGain:"},
        {61, NSString_CVLDrawing::decreaseGainString(), "label_volume_small_low", "decreaseMusicGain:"},
    };
}

// "Select Mark %d" with the mark's number written by the user's locale.
QString markTitle(int number)
{
    // A translation must keep the literal "%d", since only that text is replaced; without it all
    // nine mark titles would read the same. With the English text, 3 gives "Select Mark 3" in a
    // locale with Western digits.
    QString format = localized(QStringLiteral("Select Mark Number"), QStringLiteral("Select Mark %d"));
    return format.replace(QStringLiteral("%d"), QLocale().toString(number));
}

} // namespace keyboardactiontable

const QList<PractyxKeyboardActionController::Action> &PractyxKeyboardActionController::availableKeyboardActions()
{
    // An empty list means not built yet. Actions installed with setAvailableKeyboardActions are
    // returned as they are, and installing an empty list makes the next read build the table
    // again. The reference is to the member itself, so a later set changes what its holder sees.
    if (!m_actions.isEmpty())
        return m_actions;
    // Built without a lock: every reader is on the main thread.
    if (!PF_ASSERT(pf::DispatchQueue::isMainThread(), "the keyboard actions are built on the main thread"))
        return m_actions;
    using namespace keyboardactiontable;
    // Filled aside and assigned at the end, so m_actions goes from empty to complete in one step
    // and a half-built list cannot pass the check above as finished.
    QList<Action> actions;
    const auto add = [&actions](const Row &row) {
        actions << PractyxKeyboardAction::keyboardActionForTitle(row.title, QString::fromLatin1(row.image),
                                                                 row.identifier, QString::fromLatin1(row.selector));
    };
    for (const Row &row : rowsBeforeMarks())
        add(row);
    // Identifiers 27 to 35 stand for marks 1 to 9 and are listed between the two row lists. Title
    // and operation name both derive from the identifier: 29 gives number 3 and the operation
    // "selectMarkNumber3:".
    for (qint64 identifier = 27; identifier <= 35; ++identifier) {
        const int number = int(identifier - 26);
        // Unlike the title, the operation's name takes its number through a plain %1, which
        // ignores the user's locale; the name has to match an operation whatever the language.
        actions << PractyxKeyboardAction::keyboardActionForTitle(markTitle(number), QStringLiteral("label_audiomark"),
                                                                 identifier,
                                                                 QStringLiteral("selectMarkNumber%1:").arg(number));
    }
    for (const Row &row : rowsAfterMarks())
        add(row);
    m_actions = actions;
    return m_actions;
}

// The preferences panes driven as a user drives them (clicks, typing with
// Return or a focus change, pop-ups) over a real playback controller and its
// store: what a pane changes lands in the configuration and reaches the
// controller, and a change made elsewhere shows in the pane.
#include "PreferencePanes.h"
#include "AnimationContext.h"
#include "AudioHardware.h"
#include "CVLAudioDeviceManager.h"
#include "CVLAudioMarkLabel.h"
#include "CVLITunesManager.h"
#include "CVLKVOManager.h"
#include "CVLLayoutConstraint.h"
#include "CVLPlaybackParams.h"
#include "CVLPlaybackParams_Texts.h"
#include "MusicFolderLibrary.h"
#include "PlaybackControllerFixture.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace preferencepanestest {

using pf::ui::AnimationContext;
using playbacktest::ControllerFixture;

// Widgets a pane let go are deleted before the fixture checks that nothing
// holds its controller (a formatter in a binding keeps an observation).
struct PendingDeletes {
    // Objects given to deleteLater() normally wait for an event loop, so their deletion is forced
    // here. Declare it after the fixture and before the pane: locals go in reverse order, so the
    // pane lets its widgets go first, then this deletes them, and the fixture is checked last.
    ~PendingDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// Hands over the controller before the view is first asked for, so that the pane opens with the
// controller's state. Several tests rely on this and check a box right after the call, without
// waiting.
template <class Pane> std::shared_ptr<Pane> makePane(ControllerFixture &f)
{
    auto pane = std::make_shared<Pane>();
    pane->setAudioPlaybackController(f.controller);
    pane->view()->show();
    return pane;
}

// Reads inside the configuration's own block and waits for it, so the result is ready on return. A
// missing value comes back as an invalid QVariant, which differs from a stored false although
// toBool() gives false for both.
QVariant stored(ControllerFixture &f, const QString &key)
{
    QVariant value;
    f.config->cvlPerformBlockAndWait([&] { value = f.config->valueForKey(key).valueOr(QVariant()); });
    return value;
}

// Types into a field and commits it with Return, or by moving the focus away.
void typeAndCommit(QLineEdit *field, const QString &entry, bool withReturn)
{
    // The old text is selected and deleted with real key presses, so the entry replaces it and
    // does not add to it. The field needs the focus for the later clearFocus() to count as leaving
    // it.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, entry);
    if (withReturn) {
        QTest::keyClick(field, Qt::Key_Return);
    } else {
        // QLineEdit ends its editing when it loses the focus; the events are then run so that work
        // queued by the commit gets done.
        field->clearFocus();
        QApplication::processEvents();
    }
}

// Polls until both hold at the same moment: no animation of the constant is running and the
// constant has exactly this value. Returns false if that does not happen before spinUntil() gives
// up.
bool settledAt(CVLLayoutConstraint *constraint, double value)
{
    return pftest::spinUntil(
        [&] { return !AnimationContext::isAnimating(constraint, "constant") && constraint->constant() == value; });
}

TEST(PreferencePanes, PlaybackChoicesReachTheStoreAndTheControllerAndMoveTheGapOnlyOnAChange)
{
    ControllerFixture f;
    PendingDeletes pending;
    const auto pane = makePane<MacPlaybackSettingsViewController>(f);
    CVLLayoutConstraint *gap = pane->moveToTheNextTrackLayoutConstraint();
    // Waited for and not read at once, as the radio group may take its state from the store a
    // little after opening.
    ASSERT_TRUE(pftest::spinUntil([&] { return pane->regularPlaybackCell()->isChecked(); }));
    EXPECT_EQ(gap->constant(), MacPlaybackSettingsViewController::kContinueConstant);
    EXPECT_TRUE(pane->saveLastPlayedPositionButton()->isChecked()) << "an unset value means on";
    EXPECT_FALSE(pane->stopAtEndOfTrackCell()->toolTip().isEmpty());

    // The choices rest on two stored flags that exclude each other. Choosing the stop sets
    // stopAtEndOfSong and leaves the restart flag false; choosing the repeat further down turns
    // both round.
    QTest::mouseClick(pane->stopAtEndOfTrackCell(), Qt::LeftButton);
    EXPECT_TRUE(stored(f, CVLConfigData::Keys::stopAtEndOfSong).toBool());
    EXPECT_FALSE(stored(f, CVLConfigData::Keys::restartPlaylistWhenReachEnd).toBool());
    ASSERT_TRUE(pftest::spinUntil([&] { return f.controller->stopAtEndOfSong(); }))
        << "the controller follows the store";
    EXPECT_TRUE(settledAt(gap, MacPlaybackSettingsViewController::kStopAtEndConstant));

    QTest::mouseClick(pane->playlistRepeatCell(), Qt::LeftButton);
    EXPECT_TRUE(stored(f, CVLConfigData::Keys::restartPlaylistWhenReachEnd).toBool());
    EXPECT_FALSE(stored(f, CVLConfigData::Keys::stopAtEndOfSong).toBool());
    EXPECT_TRUE(settledAt(gap, MacPlaybackSettingsViewController::kContinueConstant));

    // Set elsewhere: the radio group follows; the same value again does not animate.
    f.setConfig(CVLConfigData::Keys::restartPlaylistWhenReachEnd, false);
    // The restart flag was cleared first, so the store does not hold both flags as true between
    // the two writes.
    f.setConfig(CVLConfigData::Keys::stopAtEndOfSong, true);
    EXPECT_TRUE(pftest::spinUntil([&] { return pane->stopAtEndOfTrackCell()->isChecked(); }));
    EXPECT_TRUE(settledAt(gap, MacPlaybackSettingsViewController::kStopAtEndConstant));
    f.setConfig(CVLConfigData::Keys::stopAtEndOfSong, true);
    // Gives observers of the repeated write their chance to act, so that finding no animation
    // below means something.
    f.settle();
    QApplication::processEvents();
    EXPECT_FALSE(AnimationContext::isAnimating(gap, "constant"));

    // The box was ticked for a value that was not stored, so one click must write an explicit
    // false. Comparing with QVariant(false) tells this from a value that is still missing.
    QTest::mouseClick(pane->saveLastPlayedPositionButton(), Qt::LeftButton);
    f.settle();
    EXPECT_EQ(stored(f, CVLConfigData::Keys::saveLastPlayedPosition), QVariant(false));
}

TEST(PreferencePanes, MarkSelectionBoxesSetAndClearTheirOwnBitOnly)
{
    ControllerFixture f;
    PendingDeletes pending;
    // Mode 3 has both bits set: 1 belongs to the auto-play box and 2 to the play-next box. It is
    // set before the pane is made, so both boxes must open ticked.
    f.controller->setMarkSelectionMode(3);
    const auto pane = makePane<MacMarksSettingsViewController>(f);
    EXPECT_TRUE(pane->autoPlayButton()->isChecked());
    EXPECT_TRUE(pane->playNextButton()->isChecked());

    int writes = 0;
    // Counts the writes to the stored mode independently of the pane. The watcher is passed as a
    // raw pointer, so the shared pointer keeps it alive for as long as the observation stands.
    const auto counter = std::make_shared<CVLKVOManager>();
    auto watcher = std::make_shared<pf::Object>();
    counter->addKvoWithObject(
        f.config, watcher.get(), CVLConfigData::Keys::markSelectionMode, 0,
        [&](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) { ++writes; });
    struct Step {
        // A pointer to the getter and not to the box, so the table can be written without a pane;
        // the loop calls it on the real one.
        QCheckBox *(MacMarksSettingsViewController::*box)();
        quint64 modeAfter;
    };
    // Starting from 3, auto-play off leaves 2 and on gives 3 again; play-next off leaves 1 and on
    // gives 3. A box that wrote the whole mode and not just its bit would fail at one of these.
    const Step steps[] = {{&MacMarksSettingsViewController::autoPlayButton, 2},
                          {&MacMarksSettingsViewController::autoPlayButton, 3},
                          {&MacMarksSettingsViewController::playNextButton, 1},
                          {&MacMarksSettingsViewController::playNextButton, 3}};
    for (const Step &step : steps) {
        QTest::mouseClick((pane.get()->*step.box)(), Qt::LeftButton);
        // No waiting here: store and controller must both have the new mode by the time the click
        // returns.
        EXPECT_EQ(f.config->markSelectionModeAsEnum(), step.modeAfter);
        EXPECT_EQ(f.controller->markSelectionMode(), step.modeAfter);
    }
    const int before = writes;
    // Calls the setter directly, because a click would untick the box. The steps ended at mode 3,
    // so the bit is already set.
    pane->setAutoPlayEnabled(true);
    EXPECT_EQ(writes, before) << "ticking a ticked box writes nothing";
    // Ended before the mode is changed from outside, so that change is not counted.
    counter->removeAllKvos();

    // The Marks menu's change shows in both boxes.
    f.controller->setMarkSelectionMode(0);
    // This change comes from the controller and reaches the boxes through observation, hence the
    // wait that the clicks above did not need.
    EXPECT_TRUE(pftest::spinUntil(
        [&] { return !pane->autoPlayButton()->isChecked() && !pane->playNextButton()->isChecked(); }));
    EXPECT_FALSE(pane->autoPlayEnabled());
}

TEST(PreferencePanes, AutoLoopBoxShowsTheModelAtOpeningAndFollowsIt)
{
    ControllerFixture f;
    PendingDeletes pending;
    // Set before the pane exists, so that the check after opening tests the state first shown and
    // not a later update.
    f.controller->setAutoSetupLoopBetweenMarks(true);
    const auto pane = makePane<MacMarksSettingsViewController>(f);
    EXPECT_TRUE(pane->autoLoopButton()->isChecked());
    QTest::mouseClick(pane->autoLoopButton(), Qt::LeftButton);
    // The click has to reach the controller and the user defaults alike, since the choice is kept
    // under a defaults key and not in the configuration.
    EXPECT_FALSE(f.controller->autoSetupLoopBetweenMarks());
    EXPECT_FALSE(
        pf::UserDefaults::standardUserDefaults()->boolForKey(AudioPlaybackController::kAutoSetupLoopsDefaultsKey));
    f.controller->setAutoSetupLoopBetweenMarks(true);
    EXPECT_TRUE(pftest::spinUntil([&] { return pane->autoLoopButton()->isChecked(); }));
    // The standard user defaults are shared and outlive this fixture, so the switch is put back to
    // off for the tests that follow.
    f.controller->setAutoSetupLoopBetweenMarks(false);
}

TEST(PreferencePanes, TheAudiomarksPaneHostsTheLabelListEditorOverTheConfiguration)
{
    ControllerFixture f;
    PendingDeletes pending;
    const auto pane = makePane<MacMarksSettingsViewController>(f);
    // The first call yields the editor and the second must return the same one; a fresh editor for
    // each call would leave the pane's view holding a different table.
    const auto editor = pane->presetListViewController();
    EXPECT_EQ(editor, pane->presetListViewController()) << "made once";
    EXPECT_TRUE(pane->view()->isAncestorOf(editor->tableView()));
    // This local number hides the helper function of the same name for the rest of the test. It is
    // filled within the configuration's block, like other reads of its contents.
    int stored = 0;
    f.config->cvlPerformBlockAndWait([&] { stored = int(f.config->audioMarkLabels().size()); });
    EXPECT_EQ(editor->tableView()->model()->rowCount(), stored);
}

TEST(PreferencePanes, DurationsCommitOnReturnAndFocusLossRoundedAndReachTheController)
{
    ControllerFixture f;
    PendingDeletes pending;
    const auto pane = makePane<MacDurationsViewController>(f);
    // Qt gives keyboard focus to widgets of the active window, so without this the field would not
    // gain the focus and could not commit by losing it.
    QApplication::setActiveWindow(pane->view());
    QLineEdit *forward = pane->field(CVLConfigData::Keys::jumpForwardSeconds);
    ASSERT_NE(forward, nullptr);
    typeAndCommit(forward, QStringLiteral("10"), true);
    f.settle();
    EXPECT_DOUBLE_EQ(stored(f, CVLConfigData::Keys::jumpForwardSeconds).toDouble(), 10.0);
    // The store is checked directly, but the controller follows it by observation and may need a
    // few more events.
    EXPECT_TRUE(pftest::spinUntil([&] { return f.controller->jumpForwardSeconds() == 10.0; }));

    QLineEdit *loopDelay = pane->field(CVLConfigData::Keys::loopDelaySeconds);
    // Commits by leaving the field, the other way than the one used above. The typed 2.34 must be
    // stored as 2.3.
    typeAndCommit(loopDelay, QStringLiteral("2.34"), false);
    f.settle();
    EXPECT_DOUBLE_EQ(stored(f, CVLConfigData::Keys::loopDelaySeconds).toDouble(), 2.3) << "kept to a tenth";
}

TEST(PreferencePanes, NumberFieldsRefuseWhatIsNoUsableNumberAndStoreNothing)
{
    ControllerFixture f;
    PendingDeletes pending;
    const auto durations = makePane<MacDurationsViewController>(f);
    // Pairs a field with a way to read what is stored for it, so that the loop below can handle
    // all durations alike.
    struct Field {
        QLineEdit *field;
        std::function<QVariant()> value;
    };
    QList<Field> fields;
    for (const QString &key : MacDurationsViewController::durationKeys())
        fields.append({durations->field(key), [&f, key] { return stored(f, key); }});
    // Entries that a lenient parser might let through: names of special values, 1e400, which is
    // beyond the largest double of about 1.8e308, digits followed by letters, and a number with
    // two decimal points.
    const QStringList bad = {QStringLiteral("nan"),  QStringLiteral("inf"),   QStringLiteral("1e400"),
                             QStringLiteral("-inf"), QStringLiteral("12abc"), QStringLiteral("1.2.3")};
    for (const Field &entry : fields) {
        // Taken once for each field and not before each entry, so that a bad entry which slipped
        // through would also show in the checks after it.
        const QVariant before = entry.value();
        for (const QString &text : bad) {
            typeAndCommit(entry.field, text, true);
            f.settle();
            EXPECT_EQ(entry.value(), before) << qPrintable(entry.field->objectName()) << " " << qPrintable(text);
            // A refusal has two sides: the stored value stays as it was, and the field carries a
            // message in its cvlErrorText property.
            EXPECT_FALSE(entry.field->property("cvlErrorText").toString().isEmpty())
                << qPrintable(entry.field->objectName()) << " " << qPrintable(text);
        }
    }
    // A negative or too long time is refused by the durations, not clamped.
    for (const QString &text : {QStringLiteral("-1"), QStringLiteral("99999")}) {
        // Both entries are well-formed numbers, so it is the range that refuses them. A clamping
        // field would have stored the nearest limit and failed the comparison.
        QLineEdit *field = durations->field(CVLConfigData::Keys::jumpBackwardSeconds);
        const QVariant before = stored(f, CVLConfigData::Keys::jumpBackwardSeconds);
        typeAndCommit(field, text, true);
        f.settle();
        EXPECT_EQ(stored(f, CVLConfigData::Keys::jumpBackwardSeconds), before) << qPrintable(text);
        EXPECT_FALSE(field->property("cvlErrorText").toString().isEmpty()) << qPrintable(text);
    }
}

std::shared_ptr<CVLPlaybackParams> defaultParams(ControllerFixture &f)
{
    // The pointer is fetched within the configuration's block, but the object has a block of its
    // own for reading its values, which storedDefault() uses.
    std::shared_ptr<CVLPlaybackParams> params;
    f.config->cvlPerformBlockAndWait([&] { params = f.config->defaultPlaybackParams(); });
    return params;
}

// Takes two steps, first the defaults object from the configuration, then the value within that
// object's own block. It uses the object without a null check, so the stored defaults must exist;
// the next test asserts that first.
QVariant storedDefault(ControllerFixture &f, const QString &key)
{
    const auto params = defaultParams(f);
    QVariant value;
    params->cvlPerformBlockAndWait([&] { value = params->valueForKey(key).valueOr(QVariant()); });
    return value;
}

TEST(PreferencePanes, DefaultsFieldsEditTheStoredDefaultsAndShowTheirPlaceholders)
{
    ControllerFixture f;
    PendingDeletes pending;
    ASSERT_NE(defaultParams(f), nullptr);
    const auto pane = makePane<MacDefaultsSettingsViewController>(f);
    QApplication::setActiveWindow(pane->view());
    QLineEdit *tempo = pane->tempoTextField();
    QLineEdit *pitch = pane->pitchTextField();
    QLineEdit *gain = pane->gainTextField();
    // Checked before use, since the lines below call straight into the three fields.
    ASSERT_TRUE(tempo && pitch && gain);
    for (QLineEdit *field : {tempo, pitch, gain})
        EXPECT_FALSE(field->accessibleName().isEmpty());

    typeAndCommit(pitch, QStringLiteral("3"), true);
    f.settle();
    EXPECT_FLOAT_EQ(storedDefault(f, CVLPlaybackParams::Keys::pitch).toFloat(), 3.0f);
    // Gain is committed by leaving the field and pitch by Return, so both ways are covered. The
    // active window set above is what makes the focus change work.
    typeAndCommit(gain, QStringLiteral("-6"), false);
    f.settle();
    EXPECT_FLOAT_EQ(storedDefault(f, CVLPlaybackParams::Keys::fileGainDb).toFloat(), -6.0f);
    const QVariant tempoBefore = storedDefault(f, CVLPlaybackParams::Keys::tempo);
    typeAndCommit(tempo, QStringLiteral("10"), true);
    f.settle();
    // Only a change is asserted, not a number, so the test does not fix how a typed 10 is turned
    // into the stored tempo.
    EXPECT_NE(storedDefault(f, CVLPlaybackParams::Keys::tempo), tempoBefore);

    // An empty field shows what it stands for: no change of tempo, no change of pitch.
    tempo->clear();
    pitch->clear();
    // The expected text comes from the same function with a zero change, so the test does not
    // depend on its wording. The fields were cleared without a commit: a pitch of 3 is still
    // stored, yet the placeholder must stand for zero.
    EXPECT_EQ(tempo->placeholderText(), CVLPlaybackParams::stringFromTempo(0.0f, false, 0, 0));
    EXPECT_EQ(pitch->placeholderText(), CVLPlaybackParams::stringFromPitch(0.0f, false, 0, 0));
}

TEST(PreferencePanes, DefaultsFieldsRefuseWhatIsNoNumberAndHoldHugeOnesInRange)
{
    ControllerFixture f;
    PendingDeletes pending;
    const auto pane = makePane<MacDefaultsSettingsViewController>(f);
    // One table for three fields, each with the key under which its value is stored, so that they
    // face the same entries.
    const struct {
        QLineEdit *field;
        QString key;
    } fields[] = {{pane->tempoTextField(), CVLPlaybackParams::Keys::tempo},
                  {pane->pitchTextField(), CVLPlaybackParams::Keys::pitch},
                  {pane->gainTextField(), CVLPlaybackParams::Keys::fileGainDb}};
    // The same kinds of entry as for the durations, with plain letters in place of digits followed
    // by letters.
    const QStringList bad = {QStringLiteral("abc"),  QStringLiteral("nan"),   QStringLiteral("inf"),
                             QStringLiteral("-inf"), QStringLiteral("1e400"), QStringLiteral("1.2.3")};
    for (const auto &entry : fields) {
        // Read before the first entry, so each refusal is compared with the value the field
        // started from.
        const QVariant before = storedDefault(f, entry.key);
        for (const QString &text : bad) {
            typeAndCommit(entry.field, text, true);
            f.settle();
            EXPECT_EQ(storedDefault(f, entry.key), before) << qPrintable(entry.key) << " " << qPrintable(text);
            EXPECT_FALSE(entry.field->property("cvlErrorText").toString().isEmpty())
                << qPrintable(entry.key) << " " << qPrintable(text);
        }
        // A number far beyond the parameter's range is held at its end, never stored as is.
        for (const QString &text : {QStringLiteral("1e30"), QStringLiteral("-1e30")}) {
            // Here a number out of range is accepted and held at a limit, whereas the durations
            // refuse it.
            typeAndCommit(entry.field, text, true);
            f.settle();
            const float stored = storedDefault(f, entry.key).toFloat();
            EXPECT_TRUE(std::isfinite(stored)) << qPrintable(entry.key) << " " << qPrintable(text);
            // 1e30 fits in a float, whose largest value is about 3.4e38, so being finite would not
            // show that it was held. The bound of 1e6 does, without fixing the exact limits of
            // each parameter.
            EXPECT_LT(std::abs(stored), 1e6f) << qPrintable(entry.key) << " " << qPrintable(text);
        }
    }
}

// The user's locale decides how a number is written: its own decimal mark is
// read, another locale's is the formatter's complaint with nothing stored.
TEST(PreferencePanes, NumbersAreReadInTheUsersLocaleOnly)
{
    // A default-constructed QLocale takes the current default, which is the one to be put back.
    const QLocale before;
    // Puts the locale back in its destructor, so this also happens if the test is left early.
    // Without it the later tests would read numbers in the locale of the last case.
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{before};
    const QLocale english(QLocale::English, QLocale::UnitedStates), german(QLocale::German, QLocale::Germany);
    // An empty `read` means that the text must be refused. In English the comma is the grouping
    // mark and in German the point is, so \"0,5\" and \"0.5\" swap their roles; reading across
    // locales could turn a half into five.
    const struct {
        QLocale locale;
        const char *text;
        std::optional<double> read;
    } cases[] = {
        {english, "0.5", 0.5}, {english, "0,5", std::nullopt}, {english, "1,5e1", std::nullopt},
        {german, "0,5", 0.5},  {german, "1,5", 1.5},           {german, "0.5", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.locale.name() + QLatin1Char(' ') + QString::fromUtf8(c.text)));
        // Set before the fixture and the panes are made, so that whatever they build for reading
        // and writing numbers already works in this locale. Each case therefore gets a fresh
        // fixture.
        QLocale::setDefault(c.locale);
        ControllerFixture f;
        PendingDeletes pending;
        // Two panes over one controller, so that a field of the configuration and a field of the
        // default parameters are held to the same rule.
        const auto durations = makePane<MacDurationsViewController>(f);
        const auto defaults = makePane<MacDefaultsSettingsViewController>(f);
        QLineEdit *delay = durations->field(CVLConfigData::Keys::loopDelaySeconds);
        QLineEdit *pitch = defaults->pitchTextField();
        const QVariant delayBefore = stored(f, CVLConfigData::Keys::loopDelaySeconds);
        const QVariant pitchBefore = storedDefault(f, CVLPlaybackParams::Keys::pitch);
        typeAndCommit(delay, QString::fromUtf8(c.text), true);
        typeAndCommit(pitch, QString::fromUtf8(c.text), true);
        f.settle();
        if (c.read) {
            // The delay is kept to a tenth, so the cases use numbers with one decimal place; 0.5
            // and 1.5 pass unchanged and can serve for both fields.
            EXPECT_DOUBLE_EQ(stored(f, CVLConfigData::Keys::loopDelaySeconds).toDouble(), *c.read);
            EXPECT_FLOAT_EQ(storedDefault(f, CVLPlaybackParams::Keys::pitch).toFloat(), float(*c.read));
            EXPECT_TRUE(delay->property("cvlErrorText").toString().isEmpty());
            // After the commit the field must also write the number in the user's way: 1.5 shows
            // with a comma in German.
            EXPECT_TRUE(delay->text().contains(c.locale.decimalPoint())) << qPrintable(delay->text());
        } else {
            // For a refused text both fields are checked for an unchanged value and for a message.
            EXPECT_EQ(stored(f, CVLConfigData::Keys::loopDelaySeconds), delayBefore);
            EXPECT_EQ(storedDefault(f, CVLPlaybackParams::Keys::pitch), pitchBefore);
            EXPECT_FALSE(delay->property("cvlErrorText").toString().isEmpty());
            EXPECT_FALSE(pitch->property("cvlErrorText").toString().isEmpty());
        }
    }
}

// A settings file edited by hand, or by another version, with values of the
// wrong kind for the panes' switches: nothing breaks, the registered defaults
// show, and the file keeps its values until the user chooses.
TEST(PreferencePanes, SwitchesStoredAsTheWrongKindShowTheirDefaults)
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    const QString sync = CVLITunesManager::UserDefaultsITunesAutoSyncKey();
    const QString loop = AudioPlaybackController::kAutoSetupLoopsDefaultsKey;
    // As the application controller registers it; the auto-loop key has no registered default.
    defaults->registerDefaults({{sync, true}});
    // Four kinds that are not a switch. A plain QVariant::toBool() would mislead in both
    // directions: the list gives false where the sync default is true, and the non-empty byte
    // array gives true where auto-loop should be off.
    const QVariantList wrong{QVariantList{1, 2}, QVariantMap{{QStringLiteral("on"), true}}, QByteArray("\x01", 1),
                             QDateTime::fromSecsSinceEpoch(0, Qt::UTC)};
    for (const QVariant &value : wrong) {
        SCOPED_TRACE(value.typeName());
        // Stored before the fixture is made, so that the controller already meets the wrong value
        // when it is constructed.
        ASSERT_TRUE(defaults->setObject(value, sync));
        ASSERT_TRUE(defaults->setObject(value, loop));
        ControllerFixture f;
        PendingDeletes pending;
        EXPECT_FALSE(f.controller->autoSetupLoopBetweenMarks());
        const auto marks = makePane<MacMarksSettingsViewController>(f);
        const auto advanced = makePane<MacAdvancedPreferencesViewController>(f);
        // The two switches must fall to different sides: auto-loop has no registered default and
        // shows off, auto-sync is registered as true and shows on.
        EXPECT_FALSE(marks->autoLoopButton()->isChecked());
        EXPECT_TRUE(advanced->autoSyncButton()->isChecked());
        // Merely opening the panes must not write the shown default over what is stored.
        EXPECT_EQ(defaults->objectForKey(sync), value) << "kept until the user chooses";
        EXPECT_EQ(defaults->objectForKey(loop), value) << "kept until the user chooses";
        // The click turns round what is shown and not what is stored: on becomes a stored false
        // here, and off becomes a stored true for auto-loop below. Both replace the wrong value
        // with a real boolean.
        QTest::mouseClick(advanced->autoSyncButton(), Qt::LeftButton);
        EXPECT_EQ(defaults->objectForKey(sync), QVariant(false));
        QTest::mouseClick(marks->autoLoopButton(), Qt::LeftButton);
        EXPECT_EQ(defaults->objectForKey(loop), QVariant(true));
        EXPECT_TRUE(f.controller->autoSetupLoopBetweenMarks());
        f.controller->setAutoSetupLoopBetweenMarks(false);
    }
    // Removes the stored values from the shared defaults, so that later tests do not start from
    // this one's choices.
    defaults->removeObjectForKey(sync);
    defaults->removeObjectForKey(loop);
}

// Devices the platform's virtual audio system lists, as a card would.
struct VirtualDevices {
    // The devices still to be taken out. The list of the audio system is shared by the whole
    // process, so what is added here would otherwise show up in other tests.
    QList<pf::AudioObjectId> ids;
    // The channel counts decide where the device is listed: 2 in and 0 out makes a microphone, 0
    // in and 2 out a speaker. Events are run before returning so that listeners have heard of the
    // change.
    pf::AudioObjectId add(const QString &uid, const QString &name, uint32_t in, uint32_t out)
    {
        pf::AudioDeviceInfo info;
        info.uid = uid;
        info.name = name;
        info.manufacturer = QStringLiteral("Tests");
        info.inputChannels = in;
        info.outputChannels = out;
        const pf::AudioObjectId id = pf::AudioHardware::shared().addVirtualDevice(info);
        ids.append(id);
        QApplication::processEvents();
        return id;
    }
    // Takes the id by value on purpose. A caller may pass an element of `ids`, and a reference to
    // it would not survive the removal below.
    void remove(pf::AudioObjectId id)
    {
        pf::AudioHardware::shared().removeVirtualDevice(id);
        // Forgotten here so that the destructor does not remove the same device a second time.
        ids.removeAll(id);
        QApplication::processEvents();
    }
    ~VirtualDevices()
    {
        // Goes to the audio system directly, because remove() would change the list while it is
        // being walked.
        for (pf::AudioObjectId id : ids)
            pf::AudioHardware::shared().removeVirtualDevice(id);
        QApplication::processEvents();
    }
};

TEST(PreferencePanes, DeviceSourcesWidenTheirRowAnimatedOnlyAfterOpening)
{
    ControllerFixture f;
    PendingDeletes pending;
    // Declared before the manager and the pane, so these are destroyed first and the devices are
    // taken out after them.
    VirtualDevices devices;
    devices.add(QStringLiteral("prefs:mic"), QStringLiteral("Prefs Microphone"), 2, 0);
    const auto manager = CVLAudioDeviceManager::init(pf::UserDefaults::standardUserDefaults());
    // Built by hand and not with makePane(), because the source names and the manager must be in
    // place before the view is asked for; the layout at opening depends on both.
    auto pane = std::make_shared<MacAudioDevicePrefsViewController>();
    pane->setAudioPlaybackController(f.controller);
    // The fake: the microphone offers two sources, every other device none.
    pane->setDataSourceNames([](const CVLAudioDevice &device) {
        // Keyed on the UID given above, so devices that happen to exist on the machine cannot
        // change the result.
        return device.UID() == QLatin1String("prefs:mic") ? QStringList{QStringLiteral("Front"), QStringLiteral("Back")}
                                                          : QStringList{};
    });
    pane->setAudioDeviceManager(manager);
    QWidget *view = pane->view();
    view->show();
    CVLLayoutConstraint *input = pane->inputDeviceNamesLayoutConstraint();
    CVLLayoutConstraint *output = pane->outputDeviceNamesLayoutConstraint();
    EXPECT_EQ(output->constant(), MacAudioDevicePrefsViewController::kOutputWithoutSources);
    // Read straight after show(), before events could finish an animation.
    EXPECT_FALSE(AnimationContext::isAnimating(output, "constant")) << "laid out at once at opening";
    EXPECT_FALSE(pane->outputDestinationPopUp()->isVisible());

    // Both lists hold the manager's devices, the null devices included.
    ASSERT_EQ(pane->inputDevicePopUp()->count(), manager->inputDevices().size());
    ASSERT_EQ(pane->outputDevicePopUp()->count(), manager->outputDevices().size());
    const int mic = pane->inputDevicePopUp()->findText(QStringLiteral("Prefs Microphone"));
    ASSERT_GE(mic, 0);
    // Qt sends activated() for a choice made by the user and not for setCurrentIndex(), so the
    // signal is emitted by hand.
    pane->inputDevicePopUp()->setCurrentIndex(mic);
    emit pane->inputDevicePopUp()->activated(mic);
    // The position in the pop-up serves as the manager's index, so both lists must keep the same
    // order.
    EXPECT_EQ(manager->selectedInputDeviceIndex(), uint64_t(mic));
    // Must come before settledAt(), which runs events until the animation has ended.
    EXPECT_TRUE(AnimationContext::isAnimating(input, "constant")) << "a later change animates";
    EXPECT_TRUE(settledAt(input, MacAudioDevicePrefsViewController::kInputWithSources));
    EXPECT_TRUE(pane->inputSourcePopUp()->isVisible());
    EXPECT_EQ(pane->inputSourcePopUp()->count(), 2);

    // The device goes: the list drops it and the selection follows the manager.
    devices.remove(devices.ids.first());
    EXPECT_TRUE(
        pftest::spinUntil([&] { return pane->inputDevicePopUp()->findText(QStringLiteral("Prefs Microphone")) < 0; }));
    EXPECT_TRUE(settledAt(input, MacAudioDevicePrefsViewController::kInputWithoutSources));
    // The pane does not pick a replacement itself: whatever the manager falls back to must be the
    // row shown.
    EXPECT_EQ(pane->inputDevicePopUp()->currentIndex(), int(manager->selectedInputDeviceIndex()));
}

TEST(PreferencePanes, DeviceNamesShowAsOneElidedLineOfPlainText)
{
    ControllerFixture f;
    PendingDeletes pending;
    VirtualDevices devices;
    // Markup, a line break, a tab and a terminal escape sequence at the start, then repeated words
    // with a bell character until the name has at least 500 characters.
    QString hostile = QStringLiteral("<b>Loud</b>\n\t\x1b[31m");
    while (hostile.size() < 500)
        hostile += QStringLiteral("Speaker\x07 ");
    devices.add(QStringLiteral("prefs:long"), hostile, 0, 2);
    const auto manager = CVLAudioDeviceManager::init(pf::UserDefaults::standardUserDefaults());
    auto pane = std::make_shared<MacAudioDevicePrefsViewController>();
    pane->setAudioPlaybackController(f.controller);
    pane->setAudioDeviceManager(manager);
    pane->view()->show();
    QComboBox *outputs = pane->outputDevicePopUp();
    QString shown;
    // Looks for the beginning only, since the rest may be shortened with an ellipsis. Finding the
    // tag spelled out shows that it was kept as text and not taken for formatting.
    for (int i = 0; i < outputs->count(); ++i)
        if (outputs->itemText(i).startsWith(QStringLiteral("<b>Loud")))
            shown = outputs->itemText(i);
    ASSERT_FALSE(shown.isEmpty());
    // This category covers the line break, the tab, the escape and the bell used in the name.
    for (const QChar c : shown)
        EXPECT_NE(c.category(), QChar::Other_Control) << "no control character reaches the list";
    EXPECT_LT(outputs->sizeHint().width(), 500) << "a long name does not widen the pane";
    EXPECT_LT(pane->view()->sizeHint().width(), 700);
}

TEST(PreferencePanes, LatencyItemsAreEnabledByTheInputDeviceAndChoosingAppliesIt)
{
    ControllerFixture f;
    PendingDeletes pending;
    const auto pane = makePane<MacAudioDevicePrefsViewController>(f);
    QComboBox *latency = pane->latencyPopUp();
    // There is one row for each choice of the controller, in the same order, so a single index
    // serves both in the loops below.
    ASSERT_EQ(latency->count(), f.controller->inputLatencyChoices().size());
    // Whether a row can be chosen is held by the item and not by the combo box, so the model has
    // to be a QStandardItemModel; the assertion keeps the loop from using a null pointer.
    auto *model = qobject_cast<QStandardItemModel *>(latency->model());
    ASSERT_NE(model, nullptr);
    for (int i = 0; i < latency->count(); ++i)
        EXPECT_EQ(model->item(i)->isEnabled(), f.controller->inputLatencySupported(i)) << i;
    for (int i = 0; i < latency->count(); ++i) {
        // Rows the device does not support cannot be chosen by a user, and choosing the latency
        // already in use would prove nothing.
        if (!f.controller->inputLatencySupported(i) || i == f.controller->inputLatency())
            continue;
        emit latency->activated(i);
        EXPECT_EQ(f.controller->inputLatency(), i);
    }
}

TEST(PreferencePanes, AutoSyncSwitchFollowsAChangeMadeElsewhere)
{
    ControllerFixture f;
    PendingDeletes pending;
    // One instance serves the whole process, so its setting is given a known start here and is
    // switched off again at the end.
    auto &sync = CVLITunesManager::sharedInstance();
    sync.setIsAutoSyncEnabled(true);
    const auto pane = makePane<MacAdvancedPreferencesViewController>(f);
    EXPECT_TRUE(pane->autoSyncButton()->isChecked());
    // A text missing from the string table would show as its key, which is what this rules out.
    EXPECT_NE(pane->autoSyncButton()->text(), QStringLiteral("auto-sync-toggle-message")) << "the table has its text";
    sync.setIsAutoSyncEnabled(false);
    EXPECT_TRUE(pftest::spinUntil([&] { return !pane->autoSyncButton()->isChecked(); }));
    // The box has just gone to off, so the click must turn syncing on, and this must be done by
    // the time it returns.
    QTest::mouseClick(pane->autoSyncButton(), Qt::LeftButton);
    EXPECT_TRUE(sync.isAutoSyncEnabled());
    sync.setIsAutoSyncEnabled(false);
}

TEST(PreferencePanes, TheMusicFolderIsStoredAnnouncedAndItsProblemsShown)
{
    ControllerFixture f;
    PendingDeletes pending;
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    const QString key = pf::MusicFolderLibrary::kFolderPathDefaultsKey;
    // A value of the wrong type counts as no choice: the desktop's music folder shows.
    defaults->setObject(QVariantList{1, 2}, key);
    const auto pane = makePane<MacAdvancedPreferencesViewController>(f);
    // The field shows the path in the platform's own style, so it is turned back to forward
    // slashes before comparing.
    EXPECT_EQ(QDir::fromNativeSeparators(pane->musicFolderField()->text()),
              pf::MusicFolderLibrary::configuredFolderPath());

    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("Music"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    int announced = 0;
    auto watcher = std::make_shared<pf::Object>();
    // Counts any change of the user defaults and not just this key, hence the check for more than
    // zero and not for an exact number.
    pf::NotificationCenter::defaultCenter().addObserver(
        watcher.get(), [&](const pf::Notification &) { ++announced; }, pf::kUserDefaultsDidChangeNotification);
    // Stands in for the folder dialog and answers through `done` before it returns, so the result
    // can be read right after the click and no window blocks the test.
    pane->setFolderPicker([&](QWidget *, const QString &, std::function<void(QString)> done) { done(chosen); });
    QTest::mouseClick(pane->chooseMusicFolderButton(), Qt::LeftButton);
    EXPECT_EQ(defaults->stringForKey(key), chosen);
    EXPECT_GT(announced, 0);
    // Asks whether the label itself is hidden within the view, whatever the state of the window on
    // the screen.
    EXPECT_FALSE(pane->musicFolderProblemLabel()->isVisibleTo(pane->view()));
    // The observer holds a reference to the local counter and must be gone before that is. The
    // center was given a raw pointer, so the watcher is still needed here.
    pf::NotificationCenter::defaultCenter().removeObserver(watcher.get());

    // An unreadable folder is not taken; a chosen folder that goes away is reported.
    const QString locked = dir.filePath(QStringLiteral("Locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile::setPermissions(locked, QFileDevice::Permissions());
    // Some users, such as root, can read a folder whatever its permissions are; for them the
    // folder is not really locked, and the refusal is not tested.
    if (!QFileInfo(locked).isReadable()) {
        EXPECT_FALSE(pane->setMusicFolder(locked));
        EXPECT_EQ(defaults->stringForKey(key), chosen);
        EXPECT_TRUE(pane->musicFolderProblemLabel()->isVisibleTo(pane->view()));
    }
    // Given back so that the temporary directory can be deleted at the end.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QDir(chosen).removeRecursively());
    // The folder vanished while the pane was open; hiding and showing the view stands for the user
    // coming back to it, when the problem must be reported.
    pane->view()->hide();
    pane->view()->show();
    EXPECT_TRUE(pane->musicFolderProblemLabel()->isVisibleTo(pane->view()));
    // Leaves the shared defaults without a chosen folder, since the path lies in a temporary
    // directory that is about to go.
    defaults->removeObjectForKey(key);
}

} // namespace preferencepanestest

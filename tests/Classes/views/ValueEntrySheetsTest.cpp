// The value-entry sheets over a playback controller with a song of its own:
// what typing, Done, Cancel and entries the formatters refuse leave in the
// song's tempo, pitch, gain, pan and loop.
#include "ValueEntrySheets.h"

#include "AlertPresenter.h"
#include "AudioPlaybackController.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "CVLTimeIntervalFormatter.h"
#include "LoopTrainerSettingsSheet.h"
#include "PanGainKnobSliders.h"
#include "PlaybackControllerFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
namespace valueentrysheetstest {

using playbacktest::StandInPlayerController;

// The number texts of the test do not depend on the machine's locale.
struct EnglishLocale {
    // A default-constructed QLocale is a copy of the current default. As a member it is
    // initialized before the constructor's body changes that default, so it holds the machine's
    // locale for the destructor to put back.
    QLocale saved;
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(saved); }
};

// Holds a loaded song and a controller over it, plus the means to make each sheet and to read the
// song's values back. Tests change a sheet, call settle() and then compare what is stored, never
// just what the sheet displays.
class Sheets : public ::testing::Test {
protected:
    Sheets()
    {
        // The gain and pan sheets are built without a controller and are given only a key path;
        // this provider is where the controller for it comes from. The members are already
        // constructed when this body runs, so f.controller exists.
        PanGainKnobServices::setPlaybackControllerProvider([this] { return pf::ObjectRef(f.controller); });
    }
    ~Sheets() override
    {
        // The provider captures this and is registered globally, so it must be gone before the
        // fixture is.
        PanGainKnobServices::setPlaybackControllerProvider({});
        // Carries out pending deleteLater() calls now, while the controller and the song still
        // exist; the members are destroyed only after this body.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    AudioPlaybackController &c() { return *f.controller; }
    void settle()
    {
        // A sheet's write may still be under way when its button handler returns. This waits for a
        // block handed to the configuration and then for one handed to the song before the caller
        // reads anything.
        f.settle();
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }
    float storedParam(const std::shared_ptr<CVLPlaybackParams> &params, float (CVLPlaybackParams::*read)() const)
    {
        float value = 0;
        // The getter is called inside the set's own block, and the call waits for it, so value is
        // filled before it is returned.
        params->cvlPerformBlockAndWait([&] { value = ((*params).*read)(); });
        return value;
    }

    // One kind of sheet: how to make it and where its value is read back.
    struct Kind {
        const char *name;
        // Gives a new sheet on each call. A sheet remembers the value it was opened on for Cancel,
        // so each case needs one of its own.
        std::function<std::unique_ptr<SetParamWindowController>()> make;
        std::function<double()> read;
        QString typed; // an entry the formatter takes, in the English locale
        double written;
    };
    // The entries capture the fixture, so they may be used only while it lives. Tempo and pitch
    // are read from the controller's output values, gain and pan from the stored parameter sets.
    // The typed texts for tempo and pitch come from their formatters, so the tests need not know
    // how those write 12 or -3.
    std::vector<Kind> kinds()
    {
        return {
            {"tempo", [this] { return std::make_unique<SetTempoWindowController>(f.controller); },
             [this] { return double(c().outputTempoChange()); }, CVLTempoFormatter().stringForObjectValue(12.0), 12},
            {"pitch", [this] { return std::make_unique<SetPitchWindowController>(f.controller); },
             [this] { return double(c().outputPitchSemiTones()); }, CVLPitchFormatter().stringForObjectValue(-3.0), -3},
            {"gain",
             [] {
                 auto sheet = std::make_unique<SetGainWindowController>();
                 sheet->setGainKeyPath(QStringLiteral("mediaGainPlaybackParams.fileGainDb"));
                 return sheet;
             },
             [this] {
                 return double(storedParam(c().mediaGainPlaybackParams(), &CVLPlaybackParams::fileGainDbAsFloat));
             },
             QStringLiteral("-6"), -6},
            {"pan",
             [] {
                 auto sheet = std::make_unique<SetPanWindowController>();
                 sheet->setPanKeyPath(QStringLiteral("mediaPanPlaybackParams.filePan"));
                 return sheet;
             },
             [this] { return double(storedParam(c().mediaPanPlaybackParams(), &CVLPlaybackParams::filePanAsFloat)); },
             QStringLiteral("0.25"), 0.25},
        };
    }
    static void typeInto(QLineEdit *field, const QString &text)
    {
        // Replaces the shown text by keystrokes, which pass the field's validator and mark the
        // field as modified, as a user's typing does. setText() does neither. It does not finish
        // the entry: no Return is pressed.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // The playback fixture's controller, without its check that nothing holds
    // the controller after teardown: the tempo and pitch formatters bind
    // their default value to it, the registered source of defaults.
    struct World {
        // The order of these members matters: the configuration is built from the store and the
        // controller from the configuration, and they are destroyed the other way round.
        recordtest::Store store;
        std::shared_ptr<CVLConfigData> config = playbacktest::configurationWithDefaults(store);
        std::shared_ptr<StandInPlayerController> controller = StandInPlayerController::make(config);
        // Runs before any member is destroyed, so the controller is torn down while its
        // configuration and store are still there.
        ~World() { controller->teardown(); }
        // loadSong is handed a World here and a ControllerFixture elsewhere, so it works through
        // member names alone. Keep the names in this struct in step with that fixture.
        std::shared_ptr<CVLPlaybackParams> newSet() { return CVLPlaybackParams::createInContext(store.context); }
        void settle()
        {
            bool done = false;
            config->cvlPerformBlock([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    };
    // Declared first so that the English locale is in place before the controller and the song are
    // made, and the machine's locale comes back after both are gone.
    EnglishLocale locale;
    World f;
    // Needs f, so it must stay below it. The length of 100 is the loop end that the time sheet
    // test expects to find unmoved.
    std::shared_ptr<CVLMediaItemLocalData> song = playbacktest::loadSong(f, 100, {});
};

TEST_F(Sheets, TypingWritesOnDoneAndCancelLeavesTheValueTheSheetOpenedOn)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const double before = kind.read();
        // Were the two equal, the check after Done would pass without anything having been
        // written.
        ASSERT_NE(before, kind.written);
        {
            // Typing alone writes nothing; Done without leaving the field writes.
            auto sheet = kind.make();
            typeInto(sheet->field(), kind.typed);
            settle();
            // Compared exactly, since no write may have happened; after Done a tolerance is needed
            // because the values are stored as floats.
            EXPECT_EQ(kind.read(), before);
            sheet->doneButtonPressed();
            settle();
            EXPECT_NEAR(kind.read(), kind.written, 1e-4);
        }
        {
            // An entry finished by leaving the field, then Cancel: the value is
            // the one the sheet was opened on.
            auto sheet = kind.make();
            // 1 differs from each kind's written value (12, -3, -6 and 0.25), so the check below
            // proves that this entry reached the song.
            typeInto(sheet->field(), QStringLiteral("1"));
            // Stands for leaving the field. This writes at once, so Cancel has to put a value back
            // rather than merely drop the text.
            emit sheet->field()->editingFinished();
            settle();
            EXPECT_NE(kind.read(), kind.written);
            sheet->cancelButtonPressed();
            settle();
            // The expected value is the one left by the block above, not the song's first value:
            // for tempo it goes 12, then 1, then back to 12. The blocks therefore depend on their
            // order.
            EXPECT_NEAR(kind.read(), kind.written, 1e-4);
        }
        {
            // Typing and Cancel: nothing is written.
            auto sheet = kind.make();
            // Here the entry was never finished, so there is no write for Cancel to undo. Like 1,
            // the 2 equals no kind's written value and would be noticed.
            typeInto(sheet->field(), QStringLiteral("2"));
            sheet->cancelButtonPressed();
            settle();
            EXPECT_NEAR(kind.read(), kind.written, 1e-4);
        }
    }
}

TEST_F(Sheets, PanFieldAndSliderFollowEachOtherAndCancelUndoesTheSlider)
{
    const auto pan = [this] { return storedParam(c().mediaPanPlaybackParams(), &CVLPlaybackParams::filePanAsFloat); };
    SetPanWindowController sheet;
    sheet.setPanKeyPath(QStringLiteral("mediaPanPlaybackParams.filePan"));
    // Kept only to see that the text changes later, without fixing how a pan is written in the
    // field.
    const QString centre = sheet.field()->text();
    // The slider counts hundredths: -50 stands for a pan of -0.5, and the field's 0.25 below puts
    // it at 25.
    sheet.slider()->setSliderPosition(-50);
    // Makes the slider emit actionTriggered, as a move by the user does.
    sheet.slider()->triggerAction(QAbstractSlider::SliderMove);
    settle();
    EXPECT_NEAR(pan(), -0.5f, 1e-4);
    // The field follows through the stored value and not within the slider's own call, so the
    // change has to be waited for.
    EXPECT_TRUE(pftest::spinUntil([&] { return sheet.field()->text() != centre; }));
    typeInto(sheet.field(), QStringLiteral("0.25"));
    emit sheet.field()->editingFinished();
    settle();
    EXPECT_TRUE(pftest::spinUntil([&] { return sheet.slider()->value() == 25; })) << sheet.slider()->value();
    sheet.cancelButtonPressed();
    settle();
    // Cancel goes back past both edits, the slider's -0.5 and the field's 0.25, to the 0 the sheet
    // was opened on.
    EXPECT_EQ(pan(), 0.0f);
}

TEST_F(Sheets, TempoAndPitchShowTheDefaultSetsValuesAsPlaceholders)
{
    const auto defaults = c().defaultPlaybackParams();
    ASSERT_TRUE(defaults);
    // The defaults are changed before the sheets are built, so the placeholders are expected to
    // show -20 and 2 from the start.
    defaults->cvlPerformBlockAndWait([&] {
        defaults->setTempoAsFloat(-20);
        defaults->setPitchAsFloat(2);
    });
    SetTempoWindowController tempo(f.controller);
    SetPitchWindowController pitch(f.controller);
    EXPECT_EQ(tempo.field()->placeholderText(), CVLTempoFormatter().stringForObjectValue(-20.0));
    EXPECT_EQ(pitch.field()->placeholderText(), CVLPitchFormatter().stringForObjectValue(2.0));
    // The two checks above would also hold if both sides were empty; two different texts rule out
    // that both are.
    EXPECT_NE(tempo.field()->placeholderText(), pitch.field()->placeholderText());
}

// Entries no formatter takes: each shows the formatter's message and writes nothing.
const char *const kRefused[] = {"nan", "inf", "-inf", "1e400", "", "   ", "abc", "1,5", "<b>1</b>", "12&"};

TEST_F(Sheets, RefusedEntriesShowTheFormattersMessageAndWriteNothing)
{
    for (const Kind &kind : kinds()) {
        const double before = kind.read();
        for (const char *bad : kRefused) {
            SCOPED_TRACE(std::string(kind.name) + " \"" + bad + "\"");
            auto sheet = kind.make();
            // As pasted: the validator does not see it.
            sheet->field()->setText(QString::fromLatin1(bad));
            // setText() clears the modified flag. It is set again by hand so that Done treats the
            // text as something the user entered.
            sheet->field()->setModified(true);
            sheet->doneButtonPressed();
            settle();
            // An exact comparison is right here: a refused entry must not cause any write, not
            // even one of a nearby value.
            EXPECT_EQ(kind.read(), before);
            // The message is kept as a property of the field. It must not be empty even when the
            // entry itself is, as with the empty and the blank text.
            EXPECT_FALSE(sheet->field()->property("cvlErrorText").toString().isEmpty());
        }
    }
}

TEST_F(Sheets, AGermanEntryUsesTheGermanSeparator)
{
    // Set before the sheet is built. The fixture's locale member puts the machine's own locale
    // back at the end, whatever a test sets in between.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetGainWindowController gain;
    gain.setGainKeyPath(QStringLiteral("mediaGainPlaybackParams.fileGainDb"));
    const auto stored = [this] {
        return storedParam(c().mediaGainPlaybackParams(), &CVLPlaybackParams::fileGainDbAsFloat);
    };
    gain.field()->setText(QStringLiteral("-1.5"));
    gain.field()->setModified(true);
    gain.doneButtonPressed();
    settle();
    // The point is not a decimal separator in German, so -1.5 is refused and the gain stays at the
    // 0 it started with.
    EXPECT_EQ(stored(), 0.0f);
    // The same sheet is used again: after a refusal the field can be corrected and Done pressed
    // once more. The comma, refused in the English test as 1,5, is what makes this -1.5.
    gain.field()->setText(QStringLiteral("-1,5"));
    gain.field()->setModified(true);
    gain.doneButtonPressed();
    settle();
    EXPECT_NEAR(stored(), -1.5f, 1e-4);
}

TEST_F(Sheets, LoopTrainerSheetEditsTheCurrentSongsStoredValues)
{
    namespace Loop = CVLMediaItemLocalData_Loop;
    using T = MacLoopTrainerSettingsWindowController;
    // Known starting values, each to be either found unchanged later or replaced by a different
    // one: start tempo -20 becomes -30, 5 steps become 4, pitch goes from off to on.
    song->cvlPerformBlockAndWait([&] {
        Loop::setLoopTrainerStartTempo(*song, -20.0);
        Loop::setLoopTrainerEndTempo(*song, 0.0);
        Loop::setLoopTrainerNumLoops(*song, 5);
        Loop::setLoopTrainerRepeatStepAsNumber(*song, 2);
        Loop::setLoopTrainerTempoEnabled(*song, true);
        Loop::setLoopTrainerPitchEnabled(*song, false);
    });
    // A snapshot of the song's trainer values, read in a single block so that they belong to the
    // same moment.
    struct Stored {
        float startTempo;
        qint64 steps, repeats;
        float increment;
        bool pitchOn;
        qint64 endAction;
    };
    const auto stored = [&] {
        Stored s{};
        song->cvlPerformBlockAndWait([&] {
            s = {Loop::loopTrainerStartTempoAsFloat(*song),
                 Loop::loopTrainerNumLoopsAsInt(*song),
                 Loop::loopTrainerRepeatStep(*song),
                 Loop::loopTrainerTempoIncrement(*song),
                 song->valueForKey(CVLMediaItemLocalData::Keys::loopTrainerPitchEnabled).valueOr(QVariant()).toBool(),
                 song->valueForKey(CVLMediaItemLocalData::Keys::loopTrainerEndAction).valueOr(QVariant()).toLongLong()};
        });
        return s;
    };
    const CVLTempoFormatter tempoText;
    {
        // The sheet shows what is stored; Done writes what it shows then, the
        // derived step recomputed by the song.
        T sheet(f.controller);
        // A field holds the formatter's editing text, which need not be the text it gives for
        // display, so the comparison uses the editing form.
        EXPECT_EQ(sheet.field(T::StartTempo)->text(), tempoText.editingStringForObjectValue(-20.0));
        EXPECT_EQ(sheet.field(T::Steps)->text(), QStringLiteral("5"));
        EXPECT_TRUE(sheet.tempoEnabled()->isChecked());
        EXPECT_FALSE(sheet.pitchEnabled()->isChecked());
        sheet.field(T::StartTempo)->setText(tempoText.editingStringForObjectValue(-30.0));
        sheet.field(T::Steps)->setText(QStringLiteral("4"));
        sheet.pitchEnabled()->setChecked(true);
        // The pop-up is set by the enumerator's number, so the order of its items has to follow
        // the end action's values.
        sheet.endAction()->setCurrentIndex(Loop::LoopTrainerEndActionRestart);
        sheet.doneButtonPressed();
        const Stored s = stored();
        EXPECT_FLOAT_EQ(s.startTempo, -30);
        EXPECT_EQ(s.steps, 4);
        // Not touched in the sheet: Done writes back the 2 it was opened on.
        EXPECT_EQ(s.repeats, 2);
        // Nobody enters the increment. From -30 to 0 in 4 steps there are 3 gaps, and 30 / 3 gives
        // 10.
        EXPECT_FLOAT_EQ(s.increment, 10);
        EXPECT_TRUE(s.pitchOn);
        EXPECT_EQ(s.endAction, Loop::LoopTrainerEndActionRestart);
    }
    // Cancel, and entries refused in any field, write nothing.
    const auto untouched = [&] {
        const Stored s = stored();
        EXPECT_FLOAT_EQ(s.startTempo, -30);
        EXPECT_EQ(s.steps, 4);
        EXPECT_EQ(s.endAction, Loop::LoopTrainerEndActionRestart);
    };
    {
        T sheet(f.controller);
        sheet.field(T::StartTempo)->setText(tempoText.editingStringForObjectValue(-10.0));
        sheet.endAction()->setCurrentIndex(0);
        sheet.cancelButtonPressed();
        untouched();
    }
    // Covers number texts that are not finite, text that is no number and counts that are zero,
    // negative or fractional. An empty pitch field is refused too, while an emptied tempo field
    // stands for its default, as the next test shows.
    const std::pair<T::Field, const char *> refused[] = {
        {T::StartTempo, "nan"}, {T::EndTempo, "1e400"}, {T::StartPitch, ""},       {T::EndPitch, "inf"},
        {T::Steps, "0"},        {T::Steps, "2.5"},      {T::RepeatsPerStep, "-1"}, {T::RepeatsPerStep, "abc"},
    };
    for (const auto &[which, bad] : refused) {
        SCOPED_TRACE(std::to_string(which) + " \"" + bad + "\"");
        T sheet(f.controller);
        // A valid change made beside the bad one. If Done wrote the fields one by one before
        // finding the refusal, the 6 would be stored, and untouched() still expects 4. In the two
        // Steps rows the next line replaces it.
        sheet.field(T::Steps)->setText(QStringLiteral("6"));
        sheet.field(which)->setText(QString::fromLatin1(bad));
        sheet.doneButtonPressed();
        // The window is never shown here, so isVisible() would be false in any case; isHidden()
        // tells whether the label itself was left hidden.
        EXPECT_FALSE(sheet.errorLabel()->isHidden());
        untouched();
    }
    // Without a song there is nothing to edit.
    f.controller->setCurrentItemLocalData(nullptr, false);
    T none(f.controller);
    EXPECT_FALSE(none.field(T::StartTempo)->isEnabled());
    // No check follows: the handler only has to return with no song to write to.
    none.doneButtonPressed();
}

// The trainer's settings view: the tempo fields' own defaults and their
// placeholders, the end actions described item by item, the pop-up's tool tip
// following the song's end action, and the sliders keeping to whole steps.
TEST_F(Sheets, LoopTrainerViewShowsItsDefaultsAndDescribesTheEndActions)
{
    namespace Loop = CVLMediaItemLocalData_Loop;
    using T = MacLoopTrainerSettingsWindowController;
    using V = MacLoopTrainerSettingsViewController;
    T sheet(f.controller);
    const auto view = sheet.settingsViewController();
    EXPECT_EQ(view->field(V::StartTempo)->placeholderText(), CVLPlaybackParams::stringFromTempo(-50.0f, false, 0, 0));
    EXPECT_EQ(view->field(V::EndTempo)->placeholderText(), CVLPlaybackParams::stringFromTempo(0.0f, false, 0, 0));
    // Rules out that the two fields share one text, which would let swapped placeholders go
    // unnoticed.
    EXPECT_NE(view->field(V::StartTempo)->placeholderText(), view->field(V::EndTempo)->placeholderText());
    QComboBox *endAction = view->endActionPopUp();
    // Asserted, not merely expected, because the loop below indexes both the items and the
    // descriptions from 0 to 4.
    ASSERT_EQ(endAction->count(), 5);
    ASSERT_EQ(view->endActionDescriptions().size(), 5);
    for (int action = 0; action < 5; ++action) {
        EXPECT_EQ(endAction->itemData(action, Qt::ToolTipRole).toString(), view->endActionDescriptions()[action]);
        EXPECT_FALSE(view->endActionDescriptions()[action].isEmpty());
        // The action is written to the song and not chosen in the pop-up, so the tool tip can
        // change only by following the stored value.
        song->cvlPerformBlockAndWait(
            [&] { CVLStoredValues::setValue(*song, CVLMediaItemLocalData::Keys::loopTrainerEndAction, action); });
        // The view hears of the stored value later than the write, so each description is waited
        // for.
        EXPECT_TRUE(pftest::spinUntil([&] {
            return view->endActionToolTip() == view->endActionDescriptions()[action];
        })) << action;
        EXPECT_EQ(endAction->toolTip(), view->endActionToolTip());
    }
    // A slider moves its count by whole steps, the alternate modifier held or not.
    QSlider *steps = view->stepCountSlider();
    // Starts at 3 to leave room for the moves: the plain key takes it to 4 and the key with Alt
    // held to 5. The text field must show the new count at once.
    steps->setValue(3);
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::AltModifier)}) {
        const int before = steps->value();
        QTest::keyClick(steps, Qt::Key_Right, modifiers);
        EXPECT_EQ(steps->value(), before + 1);
        EXPECT_EQ(view->field(V::Steps)->text(), QString::number(before + 1));
    }
    // Emptied tempo fields store their defaults: half speed up to the song's own.
    view->field(V::StartTempo)->clear();
    view->field(V::EndTempo)->clear();
    sheet.doneButtonPressed();
    // Both start at 1, which is neither expected result, so a value that was never read cannot
    // pass.
    float start = 1, end = 1;
    song->cvlPerformBlockAndWait([&] {
        start = Loop::loopTrainerStartTempoAsFloat(*song);
        end = song->valueForKey(CVLMediaItemLocalData::Keys::loopTrainerEndTempo).valueOr(QVariant()).toFloat();
    });
    EXPECT_FLOAT_EQ(start, -50);
    EXPECT_FLOAT_EQ(end, 0);
}

// Entries the time formatter refuses: each raises its message and moves nothing.
TEST_F(Sheets, TimeSheetsRefuseWhatTheFormatterDoesNotTake)
{
    // Records the alerts instead of showing them, so the test can look at the message and press
    // the button itself.
    auto presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    const auto previous = pf::AlertPresenter::install(presenter);
    // Taken before the first entry; no refused entry may move the position, whichever of the sheet
    // types it was typed into.
    const double position = c().mediaItemCurrentPosition();
    for (const char *bad : {"nan", "inf", "-inf", "1e400", "", "   ", "abc", "0:1,5"}) {
        SCOPED_TRACE(bad);
        for (int type = 0; type <= 4; ++type) {
            JumpToPositionWindowController sheet(f.controller);
            sheet.setWindowControllerType(type);
            sheet.loadWindowIfNeeded();
            sheet.field()->setText(QString::fromLatin1(bad));
            // The presenter keeps the alerts of all earlier rounds, so each sheet is judged by the
            // increase of one, not by the total.
            const int before = int(presenter->shown().size());
            sheet.doneButtonPressed();
            ASSERT_EQ(int(presenter->shown().size()), before + 1) << type;
            EXPECT_FALSE(presenter->shown().back().request.message.isEmpty()) << type;
            // Answers the alert, so that none is left open when the next sheet raises its own.
            EXPECT_TRUE(presenter->press(0));
        }
        // The loop still spans the whole song, from 0 to its length of 100.
        EXPECT_EQ(c().loopPositionA(), 0);
        EXPECT_EQ(c().loopPositionB(), 100);
        EXPECT_EQ(c().mediaItemCurrentPosition(), position);
    }
    // The presenter is a global setting; the one that was installed before is put back for the
    // tests that follow.
    pf::AlertPresenter::install(previous);
}

} // namespace valueentrysheetstest
} // namespace

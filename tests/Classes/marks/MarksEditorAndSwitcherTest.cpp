// The mark editor, the Segue editor, the switcher stepping through the rows
// and the marks editor window, over a playback controller's own song: the
// type rule, incremental entry, ranges, presets, captions, the slides and
// their superseded completions, and marks the window must survive.
#include "MacMarksEditorViewController.h"
#include "MacMarksEditorWindowController.h"
#include "MacMarksSwitcherViewController.h"
#include "MacSegueEditorViewController.h"

#include "AnimationContext.h"
#include "AudioPlaybackController.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkLabel.h"
#include "CVLAudioMarkProxy.h"
#include "CVLControlBindings.h"
#include "CVLPlaybackParamNumberFormatter.h"
#include "CVLPlaybackParams.h"
#include "CVLPlaybackParams_Texts.h"
#include "CVLTimeIntervalFormatter.h"
#include "DispatchQueue.h"
#include "GuiSupport.h"
#include "PanGainKnobSliders.h"
#include "PlaybackControllerFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {
namespace markseditorandswitchertest {

using playbacktest::ControllerFixture;
using Proxy = std::shared_ptr<CVLAudioMarkProxy>;
using Range = CVLPlaybackParamsRange;

// A 60 s song: a Position mark at 10 s, a Loop mark 20–25 s, a Skip mark at 40 s.
struct World : ::testing::Test {
    ControllerFixture f;
    QList<std::shared_ptr<CVLAudioMark>> marks;
    std::shared_ptr<CVLMediaItemLocalData> song = playbacktest::loadSong(f, 60, {{10}, {20, 1, 25}, {40, 3}}, &marks);
    // Delayed blocks land here with their delay in seconds instead of running on a timer; a test
    // runs them with advance() and so need not wait.
    QList<std::pair<double, MacMarksDelay::Block>> delayed;

    World()
    {
        // The runner is shared by the whole process and captures this, which is why the destructor
        // has to take it out again.
        MacMarksDelay::setRunner([this](double seconds, MacMarksDelay::Block block) {
            delayed.append({seconds, std::move(block)});
        });
    }
    ~World() override
    {
        MacMarksDelay::setRunner({});
        // Controllers let the playback controller go from the main queue.
        for (int round = 0; round < 6; ++round) {
            // A round ends when its block has run, and with it whatever the main queue held
            // before. Repeating it gives blocks posted by earlier blocks their turn as well.
            // Members of derived fixtures, such as the switcher, are already gone by now.
            bool done = false;
            pf::DispatchQueue::main()->async([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    }

    void settle()
    {
        // Relies on the song running its blocks in the order they were queued: once this one has
        // run, the edits queued earlier are stored. The events processed afterwards carry the news
        // to the views.
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        ASSERT_TRUE(pftest::spinUntil([&] { return done; }));
        QCoreApplication::processEvents();
    }
    QList<Proxy> rows()
    {
        // Settling first makes the list reflect pending edits. With the Segue turned on its row
        // comes first, and the marks move down by one index.
        settle();
        return f.controller->sortedAudioMarkProxyArray();
    }
    QVariant stored(const std::shared_ptr<CVLAudioMark> &mark, const QString &key)
    {
        // Reads the mark itself, not the proxy, so a test sees what was really stored. A key
        // without a value, or one that cannot be read, gives an invalid QVariant.
        QVariant value;
        mark->cvlPerformBlockAndWait([&] { value = mark->valueForKey(key).valueOr(QVariant()); });
        return value;
    }
    // Deletes the marks as the library does and lists what is left.
    void deleteMarks(const QList<std::shared_ptr<CVLAudioMark>> &doomed)
    {
        // The controller is handed the shortened list after the deletions, so that its rows no
        // longer include the deleted marks.
        QList<std::shared_ptr<CVLAudioMark>> left = f.controller->sortedAudioMarkArray();
        for (const auto &mark : doomed) {
            song->managedObjectContext()->deleteObject(mark);
            left.removeAll(mark);
        }
        f.controller->setSortedAudioMarkArray(left);
        settle();
    }
    void enableSegue()
    {
        // The song and the controller get the same set object, and only then is the Segue switched
        // on, so that the controller has parameters when its row appears.
        const auto set = f.newSet();
        ASSERT_TRUE(song->setSegueParams(set).ok());
        f.controller->setSeguePlaybackParams(set);
        f.controller->doSetSegue(true);
    }
    std::shared_ptr<MacMarksEditorViewController> editor(bool withLabels = false)
    {
        // The choice of label rows is made before the view is built. No mark is selected yet; that
        // is left to the test.
        auto e = std::make_shared<MacMarksEditorViewController>(f.controller);
        e->setShowLabelAndNote(withLabels);
        e->loadViewIfNeeded();
        QCoreApplication::processEvents();
        return e;
    }
    void advance()
    {
        // The list is emptied before the blocks run, so a block that asks for another delay
        // appends to a fresh list and not to the one being walked. The new entry waits for the
        // next advance().
        const auto due = std::exchange(delayed, {});
        for (const auto &entry : due)
            entry.second();
        QCoreApplication::processEvents();
    }
};

// Types the text into a bound field and ends the edit.
void enter(QLineEdit *field, const QString &text)
{
    field->setFocus();
    // Without the selection the typed keys would be added to the text already in the field.
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
}

TEST_F(World, TheTypeRuleChoosesThePopUpAndTheSegueControls)
{
    const auto e = editor();
    const QStringList positionAndSkip{QStringLiteral("Position Mark"), QStringLiteral("Skip Mark")};
    // Rows 0, 1 and 2 are the Position, Loop and Skip marks. A Loop mark cannot become another
    // type, so its pop-up is hidden, while the other two can be exchanged for each other. Only the
    // Skip mark has no Segue changes.
    const struct {
        int row;
        bool hidden;
        QStringList entries;
        bool segue;
    } cases[] = {{0, false, positionAndSkip, true},
                 {1, true, {QStringLiteral("Loop Mark")}, true},
                 {2, false, positionAndSkip, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.row);
        e->setSelectedAudioMarkProxy(rows()[c.row]);
        EXPECT_EQ(e->audioMarkTypePopupHidden(), c.hidden);
        EXPECT_EQ(e->audioMarkTypeStringValues(), c.entries);
        EXPECT_EQ(e->segueControlsEnabled(), c.segue);
        EXPECT_EQ(e->segueBox()->isEnabled(), c.segue);
        EXPECT_EQ(e->audioMarkTypePopUp()->isHidden(), c.hidden);
    }
    // A choice in the pop-up is written; the pop-up follows the stored change.
    e->setSelectedAudioMarkProxy(rows()[0]);
    e->setAudioMarkTypeString(QStringLiteral("Skip Mark"));
    EXPECT_EQ(e->audioMarkTypePopUp()->currentText(), QStringLiteral("Position Mark")) << "not before it is stored";
    settle();
    EXPECT_EQ(stored(marks[0], QStringLiteral("audioMarkType")).toInt(), 3);
    // Type 3 is the Skip mark. Storing the type and the editor hearing of it are two steps, so
    // settling alone may not be enough.
    ASSERT_TRUE(pftest::spinUntil([&] { return e->audioMarkType() == 3; }));
    EXPECT_EQ(e->audioMarkTypePopUp()->currentText(), QStringLiteral("Skip Mark"));
    EXPECT_FALSE(e->segueControlsEnabled());
    // A text that is not one of the pop-up's entries must be ignored, which leaves the stored type
    // at 3.
    e->setAudioMarkTypeString(QStringLiteral("Nothing"));
    settle();
    EXPECT_EQ(stored(marks[0], QStringLiteral("audioMarkType")).toInt(), 3);
}

TEST_F(World, IncrementalEntrySwapsTheValueAndWidensTheRange)
{
    f.controller->setTempoRange({-95, 300});
    const auto e = editor();
    const Proxy row = rows()[0];
    const auto params = row->changePlaybackParams();
    ASSERT_TRUE(params);
    // The plain tempo of 10 % is stored before the row is selected, so there is a value to set
    // aside when incremental entry is turned on.
    params->cvlPerformBlockAndWait([&] { ASSERT_TRUE(params->setValueForKey(QStringLiteral("tempo"), 10.0).ok()); });
    e->setSelectedAudioMarkProxy(row);
    EXPECT_EQ(e->tempoRange(), (Range{-95, 300}));
    const auto tempo = [&] {
        double value = 0;
        params->cvlPerformBlockAndWait([&] { value = params->tempo().toDouble(); });
        return value;
    };
    // The expected text comes from the editor's own formatter, so the check does not depend on how
    // a tempo is written out.
    const auto shows = [&](double value) {
        return e->tempoTextField()->text() == e->tempoFormatter()->stringForObjectValue(value);
    };
    // 10 % → 0 (nothing entered incrementally yet) → 10 % again.
    for (const auto &step : {std::pair{true, 0.0}, std::pair{false, 10.0}}) {
        // Turning incremental entry on puts the 10 % aside and brings in the incremental value,
        // still 0; turning it off brings the 10 % back. The stored tempo and the field have to
        // agree at both steps.
        const bool incremental = step.first;
        const double expected = step.second;
        SCOPED_TRACE(incremental);
        row->setChangeIncrementalTempo(incremental);
        settle();
        ASSERT_TRUE(pftest::spinUntil([&] { return e->tempoIncremental() == incremental; }));
        ASSERT_TRUE(pftest::spinUntil([&] { return tempo() == expected && shows(expected); }));
        EXPECT_EQ(e->tempoFormatter()->incremental(), incremental);
    }
    row->setChangeIncrementalTempo(true);
    settle();
    ASSERT_TRUE(pftest::spinUntil([&] { return e->tempoIncremental(); }));
    // An incremental change may lead from one end of the range to the other: 300 - (-95) = 395, in
    // either direction.
    EXPECT_EQ(e->tempoRange(), (Range{-395, 395}));
    EXPECT_EQ(e->tempoFormatter()->range(), (Range{-395, 395}));
}

TEST_F(World, TimeDelayAndPeriodFieldsKeepToTheirRanges)
{
    const auto e = editor();
    e->setSelectedAudioMarkProxy(rows()[0]);
    settle();
    EXPECT_EQ(e->markTimeFormatter()->range(), (CVLTimeIntervalFormatter::Range{0, 60}));
    // The delay may be 30 s at most, so the 45 typed here is stored as 30 and not rejected.
    enter(e->delayTimeField(), QStringLiteral("45"));
    settle();
    EXPECT_DOUBLE_EQ(stored(marks[0], QStringLiteral("delayTime")).toDouble(), 30);
    EXPECT_EQ(e->delayTimeFormatter()->precision(), 1u);
    EXPECT_EQ(e->changePeriodTimeFormatter()->precision(), 1u);

    // The Loop mark: its time up to its loop end, the loop end from its time to the end.
    const Proxy loop = rows()[1];
    e->setSelectedAudioMarkProxy(loop);
    settle();
    EXPECT_EQ(e->markTimeFormatter()->range(), (CVLTimeIntervalFormatter::Range{0, 25}));
    EXPECT_EQ(e->loopTimeFormatter()->range(), (CVLTimeIntervalFormatter::Range{20, 60}));
    // The time is moved first: 22 lies below the loop end of 25, and 30 then lies above the new
    // time. Both values are within the ranges checked just before.
    loop->setTime(22.0);
    loop->setLoopTime(30.0);
    settle();
    // A shorter song lowers only the upper bound of the loop end, from 60 to 50. The mark's time
    // stays bounded by its loop end at 30, which is the nearer limit.
    f.controller->setMediaItemDuration(50);
    ASSERT_TRUE(pftest::spinUntil([&] {
        return e->loopTimeFormatter()->range() == CVLTimeIntervalFormatter::Range{22, 50} &&
               e->markTimeFormatter()->range() == CVLTimeIntervalFormatter::Range{0, 30};
    }));

    // Text the time formatter cannot take writes nothing.
    e->setSelectedAudioMarkProxy(rows()[0]);
    settle();
    // The second text is a number in form but too large for a double. After all three the time
    // must still be 10.
    for (const char *bad : {"nan", "1e400", "abc"}) {
        SCOPED_TRACE(bad);
        enter(e->timeField(), QString::fromLatin1(bad));
        settle();
        EXPECT_DOUBLE_EQ(stored(marks[0], QStringLiteral("time")).toDouble(), 10);
    }
    // Unlike the texts above this is a proper number, only outside the range of 0 to 60. The check
    // asks that nothing negative is stored.
    enter(e->timeField(), QStringLiteral("-5"));
    settle();
    EXPECT_GE(stored(marks[0], QStringLiteral("time")).toDouble(), 0) << "clamped into the song";
}

TEST_F(World, PresetsCopyShortLabelAndColourOrClearBoth)
{
    auto preset = f.store.insert<CVLAudioMarkLabel>();
    preset->setLabel(QStringLiteral("Chorus"));
    preset->setShortLabel(QStringLiteral("C"));
    preset->setColorName(QStringLiteral("red"));
    // The link to the config is what puts the preset into the editor's combo box, which is
    // expected to hold exactly this one entry.
    ASSERT_TRUE(preset->setConfigData(f.config).ok());
    const auto e = editor(true);
    e->setSelectedAudioMarkProxy(rows()[0]);
    settle();
    // The short label's placeholder: the mark's number, nothing for a Skip mark.
    EXPECT_EQ(e->shortLabelTextField()->placeholderText(), QStringLiteral("1"));
    e->setSelectedAudioMarkProxy(rows()[2]);
    EXPECT_EQ(e->shortLabelTextField()->placeholderText(), QString());
    e->setSelectedAudioMarkProxy(rows()[0]);
    ASSERT_EQ(e->labelComboBox()->count(), 1);
    // The text is set in code, so the handler for a choice is called by hand. "Chorus" equals the
    // preset's label, and its short label and colour are copied to the mark.
    e->labelComboBox()->setEditText(QStringLiteral("Chorus"));
    e->comboBoxSelectionDidChange();
    settle();
    EXPECT_EQ(stored(marks[0], QStringLiteral("shortLabel")).toString(), QStringLiteral("C"));
    EXPECT_EQ(stored(marks[0], QStringLiteral("colorName")).toString(), QStringLiteral("red"));
    // No preset is called "Outro", so the short label and colour taken from the last one are
    // removed. They end up without a value, not as empty strings, while the label itself is
    // stored.
    e->labelComboBox()->setEditText(QStringLiteral("Outro"));
    e->comboBoxSelectionDidChange();
    settle();
    EXPECT_FALSE(stored(marks[0], QStringLiteral("shortLabel")).isValid());
    EXPECT_FALSE(stored(marks[0], QStringLiteral("colorName")).isValid());
    EXPECT_EQ(stored(marks[0], QStringLiteral("label")).toString(), QStringLiteral("Outro"));
}

// The short label's placeholder is dimmed as disabled text under whichever
// palette the editor is shown, not only the one it first drew under.
TEST_F(World, TheShortLabelsPlaceholderFollowsTheEditorsPalette)
{
    const auto e = editor(true);
    e->setSelectedAudioMarkProxy(rows()[0]);
    settle();
    QWidget *field = e->shortLabelTextField();
    const auto placeholder = [&] { return field->palette().color(QPalette::PlaceholderText); };
    EXPECT_EQ(placeholder(), field->palette().color(QPalette::Disabled, QPalette::Text));
    // Two roles are changed: the disabled text colour, which the placeholder has to take over, and
    // the base colour, which the field should simply inherit.
    QPalette dark = e->view()->palette();
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    // If the placeholder already had this grey, the check after the change would pass without the
    // editor having done anything.
    ASSERT_NE(placeholder(), QColor(0x80, 0x80, 0x80));
    e->view()->setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(placeholder(), QColor(0x80, 0x80, 0x80));
    // The field may fix only its placeholder colour. If it were given a complete palette of its
    // own, it would keep the old base colour here.
    EXPECT_EQ(field->palette().color(QPalette::Base), QColor(0x20, 0x20, 0x20)) << "the rest follows the editor's";
}

TEST_F(World, CaptionsFollowTheMarkThePanModeAndTheDefaults)
{
    const Proxy row = rows()[0];
    for (const bool withLabels : {false, true}) {
        SCOPED_TRACE(withLabels);
        const auto e = editor(withLabels);
        EXPECT_EQ(e->segueLabel(), QStringLiteral("Segue"));
        // isVisibleTo tells whether the rows would show if the view did, so it works although this
        // view is not on screen.
        EXPECT_EQ(e->labelRows()->isVisibleTo(e->view()), withLabels);
        EXPECT_EQ(e->segueSpacing(), withLabels ? 10 : 20);
        e->setSelectedAudioMarkProxy(row);
        settle();
        const QString longLabel = row->audioMarkLongLabel().toString();
        // An empty long label would make the caption check below pass without the mark's name in
        // it.
        ASSERT_FALSE(longLabel.isEmpty());
        // With label rows the name is already visible in them, so the caption leaves it out;
        // without them the caption is where the mark is named.
        EXPECT_EQ(e->segueLabel(),
                  withLabels ? QStringLiteral("Segue Changes") : QStringLiteral("Segue Changes: ") + longLabel);
    }
    const auto e = editor();
    auto segue = std::make_shared<MacSegueEditorViewController>(f.controller);
    segue->loadViewIfNeeded();
    QCoreApplication::processEvents();
    const auto defaults = f.controller->defaultPlaybackParams();
    ASSERT_TRUE(defaults);
    // Both editors have to follow the controller's mode in two places, the caption and the
    // formatter's option. The order makes the last two steps real changes whatever the mode was
    // before.
    for (const int mode : {0, 2, 1}) {
        SCOPED_TRACE(mode);
        f.controller->setMediaPanMode(mode);
        const QString name = CVLPlaybackParamsTexts::stringForPanMode(mode);
        ASSERT_TRUE(pftest::spinUntil([&] { return e->panLabel() == name && segue->panLabel() == name; }));
        EXPECT_EQ(e->panFormatter()->option(), mode);
        EXPECT_EQ(segue->panFormatter()->option(), mode);
    }
    defaults->cvlPerformBlockAndWait([&] { defaults->setFileGainDbAsFloat(-6); });
    // The defaults' gain is the value the knobs treat as their default. Comparing with an optional
    // makes a knob that has no default fail as well.
    ASSERT_TRUE(pftest::spinUntil([&] {
        return e->musicGainKnobSlider()->valueDefault() == std::optional<double>(-6) &&
               segue->musicGainKnobSlider()->valueDefault() == std::optional<double>(-6);
    }));
}

// Stands in for the host window and counts how often the switcher asks it to close.
struct Closer : MacMarksSwitcherProtocol {
    int closes = 0;
    void close() override { ++closes; }
};

struct Switching : World {
    // The switcher can use f here because the World base is complete before the members of this
    // fixture. The window is declared last and so is destroyed first, ahead of the switcher.
    std::shared_ptr<MacMarksSwitcherViewController> s = std::make_shared<MacMarksSwitcherViewController>(f.controller);
    std::shared_ptr<Closer> closer = std::make_shared<Closer>();
    QWidget window;

    void load(bool buttons = true)
    {
        s->setShowButtons(buttons);
        s->setDelegate(closer);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(s->view());
        // The container needs a real width, since an editor that has slid out is parked at an x
        // equal to that width.
        window.resize(480, 460);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    // Waits until no slide runs any more.
    void finishSlides()
    {
        // Polls the position animation of all three editors' views, as a step can move any two of
        // them.
        ASSERT_TRUE(pftest::spinUntil([&] {
            for (const auto *r : {&s->evenRecord(), &s->oddRecord(), &s->segueRecord()})
                if (pf::ui::AnimationContext::isAnimating(r->view, "pos"))
                    return false;
            return true;
        }));
    }
    MacMarksEditorViewController *markEditor(const MacMarksSwitcherViewController::Record &record)
    {
        // The cast is right only for the even and odd records; the Segue row's editor is reached
        // through segueEditor().
        return static_cast<MacMarksEditorViewController *>(record.editor.get());
    }
};

TEST_F(Switching, StepsThroughTheRowsWithoutWrappingAndAlternatesEditors)
{
    EXPECT_EQ(s->selectionIndex(), MacMarksSwitcherViewController::kNoSelection);
    EXPECT_EQ(s->title(), QStringLiteral("Audio Mark Editor"));
    load();
    const auto list = rows();
    s->setSelectedAudioMarkProxy(list[0]);
    settle();
    EXPECT_EQ(s->selectionIndex(), 0);
    EXPECT_EQ(s->onScreenRecord(), &s->oddRecord()) << "the odd editor first";
    EXPECT_FALSE(s->previousButtonEnabled());
    EXPECT_TRUE(s->nextButtonEnabled());
    EXPECT_EQ(s->title(), list[0]->audioMarkLongLabel().toString());
    // Pressing the button on the first row must change nothing, even though the call bypasses the
    // disabled button.
    s->previousButtonPressed();
    EXPECT_EQ(s->selectedAudioMarkProxy(), list[0]);

    // The editors take turns, so the one coming in can slide against the one leaving: row 0 is in
    // the odd editor, row 1 goes to the even one and row 2 back to the odd one.
    const MacMarksSwitcherViewController::Record *expected[] = {&s->evenRecord(), &s->oddRecord()};
    for (int step = 1; step <= 2; ++step) {
        s->nextButtonPressed();
        finishSlides();
        EXPECT_EQ(s->selectionIndex(), step);
        EXPECT_EQ(s->onScreenRecord(), expected[step - 1]);
    }
    EXPECT_FALSE(s->nextButtonEnabled());
    EXPECT_TRUE(s->previousButtonEnabled());
    s->nextButtonPressed();
    EXPECT_EQ(s->selectedAudioMarkProxy(), list[2]) << "no wrap at the end";

    // A row not in the list selects the last row.
    s->setSelectedAudioMarkProxy(CVLAudioMarkProxy::proxyForSegueParams(f.newSet()));
    EXPECT_EQ(s->selectionIndex(), 2);
}

TEST_F(Switching, TwoQuickStepsLeaveTheFinishingToTheLaterSlide)
{
    load();
    const auto list = rows();
    s->setSelectedAudioMarkProxy(list[0]);
    settle();
    // Slides are counted, and the test compares with the count before the steps because selecting
    // the first row may already have raised it.
    const quint64 before = s->selectionAnimationIndex();
    // No events are processed between the two presses, so the second slide starts while the first
    // is unfinished. The odd editor, on its way out with row 0, is called back to show row 2, and
    // the even one leaves again.
    s->nextButtonPressed();
    s->nextButtonPressed();
    EXPECT_EQ(s->selectionAnimationIndex(), before + 2);
    // A record carries the number of its latest slide. Both now hold the second one's, so a
    // completion of the first can be told apart and must not tidy up either editor.
    EXPECT_EQ(s->oddRecord().animation, before + 2) << "retagged by the second slide";
    EXPECT_EQ(s->evenRecord().animation, before + 2);
    finishSlides();
    QCoreApplication::processEvents();

    // The end state of the later slide: the odd editor lies at 0 with the last row, while the even
    // one is parked at the right edge, disabled and without a mark.
    const auto &shown = s->oddRecord();
    const auto &gone = s->evenRecord();
    EXPECT_EQ(s->onScreenRecord(), &shown);
    EXPECT_FALSE(shown.leftEdgeInstalled);
    EXPECT_EQ(shown.view->x(), 0);
    EXPECT_TRUE(markEditor(shown)->isEnabled());
    EXPECT_EQ(markEditor(shown)->selectedAudioMarkProxy(), list[2]);
    EXPECT_TRUE(gone.leftEdgeInstalled);
    EXPECT_EQ(gone.view->x(), s->editorContainerView()->width());
    EXPECT_FALSE(markEditor(gone)->isEnabled());
    EXPECT_EQ(markEditor(gone)->selectedAudioMarkProxy(), nullptr);

    // The label of the editor on screen takes the focus 0.3 s later.
    window.activateWindow();
    // A widget only gets the keyboard focus in an active window, so the focus check needs this
    // before the delayed block is run.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_FALSE(delayed.isEmpty());
    EXPECT_DOUBLE_EQ(delayed.last().first, 0.3);
    advance();
    EXPECT_TRUE(markEditor(shown)->labelComboBox()->hasFocus());
}

TEST_F(Switching, TheSegueRowHasItsOwnEditor)
{
    enableSegue();
    load();
    const auto list = rows();
    ASSERT_TRUE(list[0]->isSegueRow());
    s->setSelectedAudioMarkProxy(list[0]);
    settle();
    EXPECT_EQ(s->onScreenRecord(), &s->segueRecord());
    EXPECT_TRUE(s->segueEditor()->isEnabled());
    // Compared letter by letter: the Segue row's title has "AudioMark" in one word, while the
    // title without a selection, checked in the stepping test, has two.
    EXPECT_EQ(s->title(), QStringLiteral("AudioMark Editor"));
    s->nextButtonPressed();
    finishSlides();
    // The Segue editor stands outside the alternation: the first mark shown after it still goes to
    // the odd editor.
    EXPECT_EQ(s->onScreenRecord(), &s->oddRecord());
    EXPECT_FALSE(s->segueEditor()->isEnabled());
    s->previousButtonPressed();
    finishSlides();
    EXPECT_EQ(s->onScreenRecord(), &s->segueRecord());
    EXPECT_TRUE(s->segueEditor()->isEnabled());
    // The mark editor that was left must also let go of its mark, or it could go on editing a row
    // no longer shown.
    EXPECT_FALSE(markEditor(s->oddRecord())->isEnabled());
    EXPECT_EQ(markEditor(s->oddRecord())->selectedAudioMarkProxy(), nullptr);
}

TEST_F(Switching, AnEmptyListClosesTheHostOrDisablesBothButtons)
{
    load();
    s->setSelectedAudioMarkProxy(rows()[0]);
    deleteMarks(marks);
    // The request to close comes some time after the list changes. At least one call is required;
    // the exact number is left open.
    ASSERT_TRUE(pftest::spinUntil([&] { return closer->closes > 0; }));

    // A second switcher without a host to close, made when the list is already empty. The highest
    // index is -1, one less than the number of rows, so there is nowhere to step.
    auto bare = std::make_shared<MacMarksSwitcherViewController>(f.controller);
    bare->loadViewIfNeeded();
    settle();
    EXPECT_TRUE(bare->okButtonHidden());
    EXPECT_EQ(bare->maxSelectionIndex(), -1);
    EXPECT_FALSE(bare->nextButtonEnabled());
    EXPECT_FALSE(bare->previousButtonEnabled());
}

TEST_F(World, TheWindowShowsTheMarkItWasOpenedOnAndAnswersTheOneShown)
{
    const auto list = rows();
    auto window = std::make_shared<MacMarksEditorWindowController>(f.controller);
    // The choice is made before the window exists, so the controller has to keep it until
    // showWindow() builds the switcher.
    window->setSelectedAudioMarkProxy(list[1]);
    EXPECT_FALSE(window->isWindowLoaded());
    window->showWindow();
    settle();
    const auto switcher = window->marksSwitcherViewController();
    ASSERT_TRUE(switcher);
    EXPECT_FALSE(switcher->okButtonHidden());
    ASSERT_TRUE(pftest::spinUntil([&] { return switcher->selectionIndex() == 1; }));
    // The cast holds because the row is a Loop mark; the Segue row would have another kind of
    // editor.
    auto *shown = static_cast<MacMarksEditorViewController *>(switcher->onScreenRecord()->editor.get());
    EXPECT_EQ(shown->selectedAudioMarkProxy(), list[1]);
    EXPECT_TRUE(shown->labelRows()->isVisibleTo(shown->view()));
    EXPECT_EQ(window->window()->windowTitle(), list[1]->audioMarkLongLabel().toString());

    switcher->nextButtonPressed();
    // The selection changes at once, without waiting for the slide, and the window answers with
    // the switcher's row and not the one it was opened on.
    EXPECT_EQ(window->selectedAudioMarkProxy(), list[2]);
    switcher->okButtonPressed();
    EXPECT_FALSE(window->window()->isVisible());
}

TEST_F(World, TheWindowSurvivesItsMarkGoingAndDamagedMarks)
{
    // Values only damaged or hostile settings files hold.
    const QString megabyte(1 << 20, QLatin1Char('n'));
    const QString longLabel(10000, QLatin1Char('l'));
    // The note has 1 << 20 = 1,048,576 characters, and the label mixes both kinds of line break in
    // a field meant for one line.
    marks[0]->cvlPerformBlockAndWait([&] {
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("textNote"), megabyte).ok());
        ASSERT_TRUE(marks[0]->setValueForKey(QStringLiteral("label"), QStringLiteral("one\ntwo\r\nthree")).ok());
    });
    marks[2]->cvlPerformBlockAndWait([&] {
        ASSERT_TRUE(marks[2]->setValueForKey(QStringLiteral("label"), longLabel).ok());
        // The store accepts type 5 although the pop-up has no entry for it, so the editor has to
        // cope with it.
        ASSERT_TRUE(marks[2]->setValueForKey(QStringLiteral("audioMarkType"), qint64(5)).ok());
    });
    const auto list = rows();
    auto window = std::make_shared<MacMarksEditorWindowController>(f.controller);
    window->setSelectedAudioMarkProxy(list[0]);
    window->showWindow();
    settle();
    const auto switcher = window->marksSwitcherViewController();
    // Two steps take the window from the first mark over the second to the third, so both damaged
    // marks are shown and the first is also left again.
    for (int step = 0; step < 2; ++step) {
        switcher->nextButtonPressed();
        settle();
    }
    // Showing a mark must not write it back: a field that shortens or alters a long text may not
    // store its own version.
    EXPECT_EQ(stored(marks[0], QStringLiteral("textNote")).toString().size(), megabyte.size());
    EXPECT_EQ(stored(marks[2], QStringLiteral("label")).toString(), longLabel);

    // The mark shown goes: its edits are dropped and the window follows the list.
    switcher->setSelectedAudioMarkProxy(list[1]);
    settle();
    // The proxy is held here beyond the deletion, so the label below is written to a row whose
    // mark is gone. That must neither crash nor bring the mark back.
    const Proxy doomed = list[1];
    deleteMarks({marks[1]});
    doomed->setLabel(QStringLiteral("lost"));
    settle();
    ASSERT_TRUE(pftest::spinUntil([&] { return switcher->sortedAudioMarkProxyArray().size() == 2; }));
    // Which of the two remaining rows is chosen is left open. It has to be one in the list, and
    // the window and the switcher must give the same answer.
    EXPECT_NE(switcher->selectedAudioMarkProxy(), doomed);
    EXPECT_TRUE(switcher->sortedAudioMarkProxyArray().contains(switcher->selectedAudioMarkProxy()));
    EXPECT_EQ(window->selectedAudioMarkProxy(), switcher->selectedAudioMarkProxy());
    window->close();
}

} // namespace markseditorandswitchertest
} // namespace

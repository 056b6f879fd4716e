// The main area's mode view: which transition each change of the wanted
// state starts, what it leaves on screen, the first update, the forced list,
// updates asked inside an update, the zoomed waveform's following and the
// restoration of its children.
#include "MacLyricsViewController.h"
#include "MacModePanes.h"
#include "MacPractyxModeViewController.h"
#include "MacStereoSeparationModeChild.h"
#include "MacZoomedWaveformViewController.h"

#include "DispatchQueue.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QWidget>

#include <gtest/gtest.h>

namespace modeviewtest {

using TT = NSView_CVLEnhancements::TransitionType;
using TD = NSView_CVLEnhancements::TransitionDirection;
using Transition = MacPractyxModeViewController::Transition;

// The window controller's three keys.
class Source : public pf::Object {
    PF_KEY_TABLE
public:
    int appMode() const { return m_appMode; }
    // Each setter goes through changeValue with its own key's name, because the mode view learns
    // of a change by observing the source. The tests call only the setter and expect the
    // transition to have started by the time it returns.
    void setAppMode(int mode) { changeValue(u"appMode", m_appMode, mode); }
    bool showTunesList() const { return m_show; }
    void setShowTunesList(bool show) { changeValue(u"showTunesList", m_show, show); }
    bool forceShowTunesList() const { return m_force; }
    void setForceShowTunesList(bool force) { changeValue(u"forceShowTunesList", m_force, force); }

private:
    // A fresh source asks for mode 0 with the list neither shown nor forced. The test without
    // factories sets the mode alone and relies on the other two defaults.
    int m_appMode = 0;
    bool m_show = false, m_force = false;
};

const pf::KeyTable &Source::classKeyTable()
{
    // Built once, on the first call. The names must match those the setters pass to changeValue,
    // or a change would be announced under a key the table does not hold.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add("appMode", &Source::appMode, &Source::setAppMode)
            .add("showTunesList", &Source::showTunesList, &Source::setShowTunesList)
            .add("forceShowTunesList", &Source::forceShowTunesList, &Source::setForceShowTunesList);
    return table;
}

// A child that records what the mode view asks of it.
class Child : public MacModeChild {
public:
    explicit Child(const char *name)
    {
        // The widget starts without a parent. The tests read a null parentWidget() as "not on the
        // stage", so nothing here may give it one.
        widget = new QWidget;
        widget->setObjectName(QString::fromLatin1(name));
    }
    // If a parent widget was destroyed first it took the widget along. The QPointer is null then,
    // and deleting null does nothing.
    ~Child() override { delete widget.data(); }
    QWidget *modeView() override { return widget; }
    void refresh() override
    {
        ++refreshes;
        // The hook runs while the mode view is still inside its update, which is how a test asks
        // for another update from within one.
        if (onRefresh)
            onRefresh();
    }
    void encodeRestorableState(QVariantMap &state) override { state.insert(QStringLiteral("mark"), mark); }
    // The whole map is replaced, not merged, so even an empty map forwarded by the mode view would
    // show as a loss of what was there.
    void restoreState(const QVariantMap &state) override { restored = state; }

    QPointer<QWidget> widget;
    int refreshes = 0;
    std::function<void()> onRefresh;
    QString mark;
    QVariantMap restored;
};

// A mode view wired to a source and two recording children. The factories and the transition hook
// capture this, so an Area must stay where it was built and must not be copied or moved.
struct Area {
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<MacPractyxModeViewController> mode = std::make_shared<MacPractyxModeViewController>(nullptr);
    std::shared_ptr<Child> list = std::make_shared<Child>("list");
    std::shared_ptr<Child> equalizer = std::make_shared<Child>("equalizer");
    bool equalizerMade = false;
    QList<Transition> transitions;

    Area(bool show, int appMode, bool force = false)
    {
        // The source gets its state before it is attached, so the first update already sees the
        // wanted mode and list instead of stepping through the defaults.
        source->setShowTunesList(show);
        source->setAppMode(appMode);
        source->setForceShowTunesList(force);
        mode->setModeSource(source);
        mode->setSongListFactory([this] { return list; });
        mode->setEqualizerChoiceFactory([this] {
            // The child exists from the start, so only this flag tells whether the mode view asked
            // for it.
            equalizerMade = true;
            return equalizer;
        });
        // Set before view() is first called below. The first update starts its transition there,
        // and the tests expect to find it recorded when the constructor returns.
        mode->transitionStarted = [this](const Transition &t) { transitions << t; };
        mode->view()->resize(400, 300);
    }
    // The view on screen: the list, or a mode's.
    QWidget *expected(bool show, int appMode)
    {
        return show ? list->widget.data() : mode->modalViewForAppMode(appMode);
    }
    // Waits for a running transition to take its outgoing view off the stage.
    void settle()
    {
        // Counts which of the five possible views have a parent. While the list is being revealed
        // away from mode 2, both have one and the count is 2; it falls to 1 when the outgoing list
        // is taken off. A view that is null counts as off the stage.
        EXPECT_TRUE(pftest::spinUntil([&] {
            int onStage = 0;
            for (QWidget *w : {list->widget.data(), mode->modalViewForAppMode(0), mode->modalViewForAppMode(1),
                               mode->modalViewForAppMode(2), mode->modalViewForAppMode(3)})
                onStage += w && w->parentWidget() ? 1 : 0;
            return onStage == 1;
        }));
    }
};

TEST(ModeView, FirstUpdateShowsTheModeAtOnceAndSkipsItsNominalOutgoingView)
{
    for (int appMode : {0, 1, 3}) {
        SCOPED_TRACE(appMode);
        Area a(false, appMode);
        // One transition is recorded although nothing was on screen before: the first update
        // counts as a change, only without animation.
        ASSERT_EQ(a.transitions.size(), 1);
        EXPECT_FALSE(a.transitions[0].animated);
        EXPECT_EQ(a.mode->currentModalView(), a.expected(false, appMode));
        EXPECT_TRUE(a.mode->currentModalView()->isVisibleTo(a.mode->view()));
        EXPECT_EQ(a.mode->prevAppMode(), appMode);
        // The first update switches at once through its animated flag; the duration kept for later
        // transitions is still the normal one.
        EXPECT_DOUBLE_EQ(a.mode->animationDuration(), MacPractyxModeViewController::kAnimationDuration);
        // Mode 0 took mode 1 as its outgoing view: made, never placed.
        EXPECT_EQ(a.equalizerMade, appMode == 0 || appMode == 1);
        if (appMode == 0) {
            // Checked for mode 0 alone, since in mode 1 the equalizer is the view on the stage and
            // does have a parent.
            EXPECT_EQ(a.equalizer->widget->parentWidget(), nullptr);
        }
    }
}

TEST(ModeView, EachChangeStartsItsTransition)
{
    enum class Change { Mode, List };
    // One starting state, one change and what must follow. For a List change, value is read as a
    // flag: 0 hides the list, anything else shows it. The last two fields are what
    // prevShowTunesList() and prevAppMode() must report afterwards.
    struct Row {
        bool show;
        int appMode;
        Change change;
        int value;
        std::optional<Transition> transition;
        bool showAfter;
        int shownMode;
    };
    // Going to a higher mode pushes from the right (1 to 3), to a lower one from the left (3 to
    // 1). The same mode again, or one outside the range such as 7 or -1, starts nothing. Showing
    // the list moves it in from the top and hiding it reveals the mode from the bottom. A mode
    // change under a shown list starts nothing but is remembered, so prevAppMode() goes from 0 to
    // 3.
    const Row rows[] = {
        {false, 1, Change::Mode, 3, Transition{TT::Push, TD::FromRight, true}, false, 3},
        {false, 3, Change::Mode, 1, Transition{TT::Push, TD::FromLeft, true}, false, 1},
        {false, 0, Change::Mode, 2, Transition{TT::Push, TD::FromRight, true}, false, 2},
        {false, 2, Change::Mode, 2, std::nullopt, false, 2},
        {false, 1, Change::Mode, 7, std::nullopt, false, 1},
        {false, 2, Change::Mode, -1, std::nullopt, false, 2},
        {false, 2, Change::List, 1, Transition{TT::MoveIn, TD::FromTop, true}, true, 2},
        {true, 2, Change::List, 0, Transition{TT::Reveal, TD::FromBottom, true}, false, 2},
        {true, 0, Change::Mode, 3, std::nullopt, true, 3},
        {true, 1, Change::List, 1, std::nullopt, true, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.show << " " << row.appMode << " " << int(row.change) << " "
                                        << row.value);
        Area a(row.show, row.appMode);
        // Drops the first update's own transition, so that the counts below concern only the row's
        // change.
        a.transitions.clear();
        QWidget *before = a.mode->currentModalView();
        if (row.change == Change::Mode)
            a.source->setAppMode(row.value);
        else
            a.source->setShowTunesList(row.value != 0);
        if (row.transition) {
            ASSERT_EQ(a.transitions.size(), 1);
            EXPECT_EQ(a.transitions[0], *row.transition);
            // The new view is current as soon as the setter returns; only the removal of the old
            // one has to wait for the animation.
            EXPECT_EQ(a.mode->currentModalView(), a.expected(row.showAfter, row.shownMode));
            a.settle();
            EXPECT_EQ(before->parentWidget(), nullptr) << "the outgoing view leaves the stage";
        } else {
            EXPECT_TRUE(a.transitions.isEmpty());
            EXPECT_EQ(a.mode->currentModalView(), before) << "the screen stays as it is";
        }
        EXPECT_EQ(a.mode->prevShowTunesList(), row.showAfter);
        EXPECT_EQ(a.mode->prevAppMode(), row.shownMode);
        // The wanted mode is kept even when it cannot be shown: after 7, appMode() says 7 while
        // prevAppMode() still says 1.
        EXPECT_EQ(a.mode->appMode(), row.change == Change::Mode ? row.value : row.appMode);
    }
}

TEST(ModeView, ModesChangedUnderTheListAreRevealedNewestFirst)
{
    Area a(true, 0);
    a.transitions.clear();
    // Neither change may start a transition while the list covers the modes. Only the last one
    // counts when the list goes, so mode 3 is revealed and mode 2 is passed over.
    a.source->setAppMode(2);
    a.source->setAppMode(3);
    EXPECT_TRUE(a.transitions.isEmpty());
    a.source->setShowTunesList(false);
    ASSERT_EQ(a.transitions.size(), 1);
    EXPECT_EQ(a.transitions[0], (Transition{TT::Reveal, TD::FromBottom, true}));
    EXPECT_EQ(a.mode->currentModalView(), a.mode->lyricsViewController()->view());
    a.settle();
}

TEST(ModeView, AForcedListChangesWithoutAnimation)
{
    Area a(true, 1, true);
    a.transitions.clear();
    // The list is wanted if either key is set. Here showTunesList goes off while the force stays
    // on, so the result does not change until the force is dropped too.
    a.source->setShowTunesList(false);
    EXPECT_TRUE(a.transitions.isEmpty()) << "the forced list stays";
    a.source->setForceShowTunesList(false);
    ASSERT_EQ(a.transitions.size(), 1);
    EXPECT_EQ(a.transitions[0], (Transition{TT::Reveal, TD::FromBottom, true}));
    a.settle();
    a.source->setForceShowTunesList(true);
    ASSERT_EQ(a.transitions.size(), 2);
    // Same type and direction as an ordinary showing of the list, but not animated. That is why
    // the checks after it need no settle().
    EXPECT_EQ(a.transitions[1], (Transition{TT::MoveIn, TD::FromTop, false}));
    EXPECT_EQ(a.list->widget->parentWidget() != nullptr, true);
    EXPECT_EQ(a.mode->modalViewForAppMode(1)->parentWidget(), nullptr) << "an unanimated switch takes it off at once";
}

TEST(ModeView, AnUpdateAskedInsideAnUpdateRunsOnceAfterIt)
{
    Area a(false, 2);
    a.transitions.clear();
    // Showing the list refreshes it; an observation that hides the list
    // again fires inside that update, twice.
    a.list->onRefresh = [&] {
        // Both calls arrive while the showing of the list is still running. They must neither
        // start a transition inside it nor lead to two updates later.
        a.mode->setShowTunesList(false);
        a.mode->setShowTunesList(false);
    };
    a.mode->setShowTunesList(true);
    ASSERT_EQ(a.transitions.size(), 1);
    EXPECT_EQ(a.transitions[0].type, TT::MoveIn);
    EXPECT_TRUE(a.mode->prevShowTunesList()) << "the running update ends as it began";
    // Cleared before the event loop runs, so that a later refresh of the list cannot ask for yet
    // another update and upset the count.
    a.list->onRefresh = nullptr;
    EXPECT_TRUE(pftest::spinUntil([&] { return a.transitions.size() == 2; }));
    EXPECT_EQ(a.transitions[1].type, TT::Reveal);
    EXPECT_FALSE(a.mode->prevShowTunesList());
    // Whatever was queued before this marker has run once it has.
    bool drained = false;
    pf::DispatchQueue::main()->async([&] { drained = true; });
    EXPECT_TRUE(pftest::spinUntil([&] { return drained; }));
    EXPECT_EQ(a.transitions.size(), 2) << "the remembered update runs once";
    a.settle();
}

TEST(ModeView, TheZoomedWaveformFollowsOnlyWhileShown)
{
    Area a(false, 0);
    const auto zoomed = a.mode->zoomedWaveformViewController();
    EXPECT_TRUE(zoomed->canUpdateDisplay());
    // The answer is checked right after each change and before settle(): following stops or starts
    // with the transition, not at its end. Covering mode 0 with the list stops it just as leaving
    // the mode does.
    a.source->setAppMode(3);
    EXPECT_FALSE(zoomed->canUpdateDisplay());
    a.settle();
    a.source->setAppMode(0);
    EXPECT_TRUE(zoomed->canUpdateDisplay());
    a.settle();
    a.source->setShowTunesList(true);
    EXPECT_FALSE(zoomed->canUpdateDisplay());
    a.settle();
}

TEST(ModeView, RestorationIsForwardedToTheSongListAndTheEqualizers)
{
    // Starting in mode 0 has already made the equalizer, as the first update's outgoing view, so
    // both children exist when the state is encoded.
    Area a(false, 0);
    (void)a.mode->songListController(); // made, as when the list was shown
    a.list->mark = QStringLiteral("list");
    a.equalizer->mark = QStringLiteral("eq");
    QVariantMap state;
    a.mode->encodeRestorableState(state);
    EXPECT_EQ(state.value(QStringLiteral("libraryBrowser")).toMap().value(QStringLiteral("mark")),
              QStringLiteral("list"));
    EXPECT_EQ(state.value(QStringLiteral("equalizerChoice")).toMap().value(QStringLiteral("mark")),
              QStringLiteral("eq"));

    // In mode 3 neither child has been made yet. The state can reach them only if restoreState
    // asks the factories for them.
    Area b(false, 3);
    b.mode->restoreState(state);
    EXPECT_EQ(b.list->restored.value(QStringLiteral("mark")), QStringLiteral("list"));
    EXPECT_EQ(b.equalizer->restored.value(QStringLiteral("mark")), QStringLiteral("eq"));
    // A damaged entry, or none, reaches nobody: the children keep their state.
    b.list->restored.clear();
    b.mode->restoreState({{QStringLiteral("libraryBrowser"), 5}});
    EXPECT_TRUE(b.list->restored.isEmpty());
    // The entry would vanish if an absent equalizer state were passed on as an empty map.
    b.equalizer->restored = {{QStringLiteral("kept"), true}};
    b.mode->restoreState({});
    EXPECT_EQ(b.equalizer->restored.value(QStringLiteral("kept")), true);
    // A window state saved before anything was made holds nothing for them.
    Area c(false, 3);
    QVariantMap untouched;
    c.mode->encodeRestorableState(untouched);
    EXPECT_FALSE(untouched.contains(QStringLiteral("libraryBrowser")));
    const auto restored = b.mode->viewControllersToRestore();
    ASSERT_EQ(restored.size(), 2);
    EXPECT_EQ(restored[0], b.list);
    EXPECT_EQ(restored[1], b.equalizer);
}

TEST(ModeView, WithoutFactoriesTheLeastPanesAndThePlaceholderShow)
{
    auto source = std::make_shared<Source>();
    source->setAppMode(1);
    auto mode = std::make_shared<MacPractyxModeViewController>(nullptr);
    mode->setModeSource(source);
    // Loading the view runs the first update, after which the current view can be asked for.
    mode->loadViewIfNeeded();
    EXPECT_TRUE(std::dynamic_pointer_cast<MacEqualizerBypassPane>(mode->equalizerChoiceViewController()));
    EXPECT_TRUE(std::dynamic_pointer_cast<MacStereoSeparationModeChild>(mode->stereoSeparationViewController()));
    EXPECT_TRUE(std::dynamic_pointer_cast<MacSongListPlaceholder>(mode->songListController()));
    EXPECT_EQ(mode->currentModalView()->objectName(), QStringLiteral("equalizerModeView"));
    // Without a playback controller the switches cannot be used.
    auto pane = std::static_pointer_cast<MacEqualizerBypassPane>(mode->equalizerChoiceViewController());
    EXPECT_FALSE(pane->bypassSwitch(0)->isEnabled());
    EXPECT_FALSE(pane->bypassSwitch(1)->isEnabled());
}

} // namespace modeviewtest

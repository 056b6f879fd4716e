// The stereo-separation panel over a provider of a real stored song set and a
// recording effect: edits go to the store and come back to the effect and the
// scope; drags, taps, presets, pan texts, the player's status and song
// changes; the cells; and what it does with no song or with bad stored values.
#include "CVLNSButton.h"
#include "MacStereoSeparationViewController.h"
#include "StereoPanelFixture.h"
#include "TestSupport.h"

#include <QLabel>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace stereopaneltest {

using Change = MacStereoSeparationProvider::Change;

// Fixture for the tests below: a shown panel over a fake provider. Members are destroyed in
// reverse order, so the panel goes before the provider it shares and the store its song set was
// made from; keep the declarations in this order.
struct Panel {
    recordtest::Store store;
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    std::unique_ptr<MacStereoSeparationViewController> panel;

    explicit Panel(bool song = true)
    {
        // Without a song the provider's params are left as the fake made them. p() dereferences
        // them, so a test built with Panel(false) must not call p() or stored() until it has
        // supplied a song.
        if (song)
            provider->params = songParams(store);
        panel = std::make_unique<MacStereoSeparationViewController>(provider);
        QWidget *view = panel->view();
        view->resize(640, 420);
        view->show();
        // EXPECT rather than ASSERT, because googletest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view));
        (void)panel->scopeView()->grab(); // the geometry the presses hit-test against
        // Building and showing the view may already have called the effect. The list is emptied so
        // that a test sees just the calls its own actions cause.
        provider->effect->calls.clear();
    }
    CVLPlaybackParams &p() { return *provider->params; }
    MacStereoScope &scope() { return *panel->scopeView(); }
    // A press and release at a point of the scope given y up.
    void click(QPointF up) { QTest::mouseClick(&scope(), Qt::LeftButton, {}, scope().toWidget(up).toPoint()); }
    // Writes a whole starting state straight into the song set, past the controller, then has
    // updateAll carry it to the effect and the scope. Tests call it again to get back to a known
    // window.
    void stored(float centre, float width, float low, float high, bool mute = true, bool bypass = false)
    {
        p().setStereoSeparationPanCenterAsFloat(centre);
        p().setStereoSeparationPanWidthAsFloat(width);
        // The set holds the low edge under the high one, so the high edge is first raised out of
        // the way. Going from 20–60 Hz to 100–1000 Hz without this line, the 100 would be held at
        // 60.
        p().setStereoSeparationHighFreqAsFloat(20000);
        p().setStereoSeparationLowFreqAsFloat(low);
        p().setStereoSeparationHighFreqAsFloat(high);
        p().setStereoSeparationMuteAsBool(mute);
        p().setStereoSeparationBypassAsBool(bypass);
        panel->updateAll();
        (void)scope().grab(); // the geometry the presses hit-test against
        // The calls made by updateAll are setup, not something a test should count.
        provider->effect->calls.clear();
    }
};

// Follows one value along the whole path: the controller's setter writes the store, the stored
// value is read back, and that value, not the argument, goes to the effect and the scope.
TEST(StereoSeparationPanel, EachSetterStoresReadsBackAndHandsOn)
{
    Panel t;
    t.stored(0.5f, 0.4f, 100, 1000);
    auto &calls = t.provider->effect->calls;
    struct Row {
        const char *what;
        std::function<void(MacStereoSeparationViewController &)> set;
        std::function<float(CVLPlaybackParams &)> storedValue;
        float expected;
        QString effectCall;
        // Left empty for the attenuation, which has no counterpart compared on the scope; the loop
        // skips an empty function.
        std::function<float(MacStereoScope &)> scopeValue;
    };
    // The rows run on one panel without a reset, so their order counts: the high edge is set to
    // 5000 first, and that is why a low edge of 9000 comes back as 5000 in the next row.
    const Row rows[] = {
        {"attenuation", [](auto &c) { c.setAttenuation(0.25f); },
         [](auto &p) { return p.stereoSeparationAttenuationAsFloat(); }, 0.25f, "attenuation=0.25", nullptr},
        {"pan centre", [](auto &c) { c.setPanCenter(0.3f); },
         [](auto &p) { return p.stereoSeparationPanCenterAsFloat(); }, 0.3f, "panCenter=0.3",
         [](auto &s) { return s.panCenter(); }},
        {"pan width", [](auto &c) { c.setPanWidth(0.6f); }, [](auto &p) { return p.stereoSeparationPanWidthAsFloat(); },
         0.6f, "panWidth=0.6", [](auto &s) { return s.panWidth(); }},
        {"high frequency", [](auto &c) { c.setHighFreq(5000); },
         [](auto &p) { return p.stereoSeparationHighFreqAsFloat(); }, 5000, "highFreq=5000",
         [](auto &s) { return s.highFreq(); }},
        // The stored set keeps the low edge under the high one: what comes back is what counts.
        {"low frequency above the high one", [](auto &c) { c.setLowFreq(9000); },
         [](auto &p) { return p.stereoSeparationLowFreqAsFloat(); }, 5000, "lowFreq=5000",
         [](auto &s) { return s.lowFreq(); }},
        {"mute off", [](auto &c) { c.setMute(false); },
         [](auto &p) { return p.stereoSeparationMuteAsBool() ? 1.0f : 0.0f; }, 0, "mute=0",
         [](auto &s) { return s.mute() ? 1.0f : 0.0f; }},
        {"bypass on", [](auto &c) { c.setBypass(true); },
         [](auto &p) { return p.stereoSeparationBypassAsBool() ? 1.0f : 0.0f; }, 1, "bypass=1",
         [](auto &s) { return s.bypass() ? 1.0f : 0.0f; }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        calls.clear();
        r.set(*t.panel);
        EXPECT_FLOAT_EQ(r.storedValue(t.p()), r.expected);
        // Fatal on purpose, since last() must not be called on an empty list.
        ASSERT_FALSE(calls.isEmpty());
        EXPECT_EQ(calls.last(), r.effectCall);
        if (r.scopeValue) {
            EXPECT_FLOAT_EQ(r.scopeValue(t.scope()), r.expected);
        }
    }
    // The slider counts in thousandths: the 0.25 stored by the first row stands at 250, and no
    // later row changes it.
    EXPECT_EQ(t.panel->attenuationSlider()->value(), 250) << "the slider shows the attenuation";

    calls.clear();
    t.panel->updateAll();
    const QStringList order{"attenuation", "panCenter", "panWidth", "lowFreq", "highFreq", "mute", "bypass"};
    // Compares the whole list, so a missing, repeated or reordered call fails as well as a wrong
    // one.
    EXPECT_EQ(t.provider->effect->names(), order);
}

// Drags: the press picks the handle on the first drag event, which moves
// nothing; the next ones move it.
TEST(StereoSeparationPanel, DraggingTheWindowAndItsEdges)
{
    Panel t;
    const double w = t.scope().width(), h = t.scope().height();
    struct Row {
        const char *what;
        int handle;
        QPointF deltas;
        float centre, width, low, high;
    };
    // Deltas count y downwards, unlike the scope's points, so {0, h} is a full height down. The
    // results follow from a start at pan 0.3 to 0.7 and 100 to 1000 Hz. The left edge pushed right
    // stops at 0.7 - 0.15 = 0.55, giving a centre of 0.625. The centre pulled down stops when 100
    // reaches 20, a factor of 5, so 1000 becomes 200. The height spans three decades, 20 Hz to 20
    // kHz, so a third of it multiplies both edges by 10.
    const Row rows[] = {
        {"centre to the left stops at pan 0 keeping the width", 0, {-w, 0}, 0.2f, 0.4f, 100, 1000},
        {"centre to the right stops at pan 1", 0, {w, 0}, 0.8f, 0.4f, 100, 1000},
        {"centre down keeps the ratio with low at exactly 20 Hz", 0, {0, h}, 0.5f, 0.4f, 20, 200},
        {"centre up keeps the ratio with high at 20 kHz", 0, {0, -h}, 0.5f, 0.4f, 2000, 20000},
        {"centre up one decade", 0, {0, -h / 3}, 0.5f, 0.4f, 1000, 10000},
        {"left edge past the right one keeps 0.15", 1, {w, 0}, 0.625f, 0.15f, 100, 1000},
        {"left edge out to 0", 1, {-w, 0}, 0.35f, 0.7f, 100, 1000},
        {"right edge past the left one keeps 0.15", 2, {-w, 0}, 0.375f, 0.15f, 100, 1000},
        {"low up to the high stops at a third of it", 3, {0, -h}, 0.5f, 0.4f, 1000.0f / 3, 1000},
        {"low down stops at 20 Hz", 3, {0, h}, 0.5f, 0.4f, 20, 1000},
        {"high down to the low stops at three times it", 4, {0, h}, 0.5f, 0.4f, 100, 300},
        {"high up stops at 20 kHz", 4, {0, -h}, 0.5f, 0.4f, 100, 20000},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from the same window; otherwise a drag would begin where the last one
        // stopped.
        t.stored(0.5f, 0.4f, 100, 1000);
        const QPointF at = t.scope().geometry().handle(r.handle);
        QTest::mousePress(&t.scope(), Qt::LeftButton, {}, t.scope().toWidget(at).toPoint());
        // The handler is called directly so that the delta is exact. The same delta is passed
        // twice: this first call picks the handle nearest the press, and just the second one moves
        // it.
        t.panel->handleMouseDragged(r.deltas);
        EXPECT_EQ(t.panel->draggedHandle(), r.handle);
        EXPECT_FLOAT_EQ(t.p().stereoSeparationPanCenterAsFloat(), 0.5f) << "the first drag event moves nothing";
        EXPECT_FLOAT_EQ(t.p().stereoSeparationLowFreqAsFloat(), 100.0f);
        t.panel->handleMouseDragged(r.deltas);
        QTest::mouseRelease(&t.scope(), Qt::LeftButton, {}, t.scope().toWidget(at).toPoint());
        EXPECT_NEAR(t.p().stereoSeparationPanCenterAsFloat(), r.centre, 1e-5);
        EXPECT_NEAR(t.p().stereoSeparationPanWidthAsFloat(), r.width, 1e-5);
        // The tolerance is relative, as the values span three decades: 0.0002 Hz at 20 Hz and 0.2
        // Hz at 20 kHz.
        EXPECT_NEAR(t.p().stereoSeparationLowFreqAsFloat(), r.low, r.low * 1e-5);
        EXPECT_NEAR(t.p().stereoSeparationHighFreqAsFloat(), r.high, r.high * 1e-5);
        EXPECT_FALSE(t.p().stereoSeparationBypassAsBool()) << "a drag is no tap";
        // Compared exactly, because the effect is to receive the stored number itself and not one
        // computed separately.
        EXPECT_EQ(t.provider->effect->highFreq(), t.p().stereoSeparationHighFreqAsFloat()) << "the effect follows";
    }
}

TEST(StereoSeparationPanel, TapsOnTheWindowSwitchModes)
{
    Panel t;
    t.stored(0.5f, 0.4f, 100, 1000, true, false);
    const auto &g = t.scope().geometry();
    // Both points are copied out once and stay usable, since taps change the modes but not the
    // window. The first lies 20 points in from the low left corner, the second left of the window
    // and below it.
    const QPointF inside(g.xLeft + 20, g.yLow + 20), outside(10, 10);
    struct Step {
        QPointF at;
        bool mute, bypass;
        // While the panel is bypassed the mute and solo buttons both show 0, although the stored
        // mute keeps its value; that value decides which one lights when the panel comes back on.
        int power, muteButton, soloButton;
        const char *what;
    };
    // Each step starts from the state the one before it left. A tap on the shaded part swaps mute
    // and solo, a tap on the kept part bypasses, and a tap while bypassed just switches on. The
    // last step shows the difference: inside is the shaded part under mute, yet mute stays,
    // because the panel was off.
    const Step steps[] = {
        {inside, false, false, 1, 0, 1, "the muted window clicked: solo"},
        {inside, false, true, 0, 0, 0, "again, now kept: off"},
        {inside, false, false, 1, 0, 1, "again: on with solo kept"},
        {outside, true, false, 1, 1, 0, "the shaded outside clicked: mute"},
        {outside, true, true, 0, 0, 0, "the kept outside: off"},
        {inside, true, false, 1, 1, 0, "anywhere when off: on, mute kept"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        t.click(s.at);
        EXPECT_EQ(t.p().stereoSeparationMuteAsBool(), s.mute);
        EXPECT_EQ(t.p().stereoSeparationBypassAsBool(), s.bypass);
        EXPECT_EQ(t.provider->effect->bypass(), s.bypass);
        EXPECT_EQ(t.scope().mute(), s.mute);
        EXPECT_EQ(t.panel->powerButton()->state(), s.power);
        EXPECT_EQ(t.panel->muteButton()->state(), s.muteButton);
        EXPECT_EQ(t.panel->soloButton()->state(), s.soloButton);
    }
    // The buttons do the same by name.
    t.panel->powerButton()->click();
    EXPECT_TRUE(t.p().stereoSeparationBypassAsBool());
    // Pressed while bypassed, the solo button has to do two things at once: choose solo and switch
    // the panel back on.
    t.panel->soloButton()->click();
    EXPECT_FALSE(t.p().stereoSeparationMuteAsBool());
    EXPECT_FALSE(t.p().stereoSeparationBypassAsBool());
    t.panel->muteButton()->click();
    EXPECT_TRUE(t.p().stereoSeparationMuteAsBool());
}

TEST(StereoSeparationPanel, PresetsStoreTheirValuesAndStayLitUntilAnotherEdit)
{
    Panel t;
    // From a window whose high edge lies under every preset's low edge.
    t.stored(0.1f, 0.2f, 20, 60, false, true);
    struct Row {
        float attenuation, centre, width, low, high;
        bool mute;
    };
    const Row rows[] = {
        {1, 0.5f, 0.3f, 150, 8000, true}, {1, 0.5f, 0.2f, 200, 2500, false}, {1, 0.5f, 0.4f, 20, 300, false}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Starts bypassed and at 20–60 Hz, so a preset must both switch on and move the edges in a
        // workable order. If preset 1 wrote its low edge before raising the high one, 200 Hz would
        // be held at 60.
        t.stored(0.1f, 0.2f, 20, 60, false, true);
        // Differs from the 1 that the three presets store, so the attenuation check cannot pass on
        // a value left from before.
        t.p().setStereoSeparationAttenuationAsFloat(0.5f);
        t.panel->presetButton(i)->click();
        const Row &r = rows[i];
        EXPECT_FLOAT_EQ(t.p().stereoSeparationAttenuationAsFloat(), r.attenuation);
        EXPECT_FLOAT_EQ(t.p().stereoSeparationPanCenterAsFloat(), r.centre);
        EXPECT_FLOAT_EQ(t.p().stereoSeparationPanWidthAsFloat(), r.width);
        EXPECT_FLOAT_EQ(t.p().stereoSeparationLowFreqAsFloat(), r.low);
        EXPECT_FLOAT_EQ(t.p().stereoSeparationHighFreqAsFloat(), r.high);
        EXPECT_EQ(t.p().stereoSeparationMuteAsBool(), r.mute);
        EXPECT_FALSE(t.p().stereoSeparationBypassAsBool());
        EXPECT_FALSE(t.provider->effect->bypass());
        EXPECT_FLOAT_EQ(t.provider->effect->lowFreq(), r.low);
        for (int other = 0; other < 3; ++other)
            EXPECT_DOUBLE_EQ(t.panel->presetButtonAlpha(other), other == i ? 1.0 : 0.4) << "button " << other;
    }
    // QSlider signals a change only when its value differs. The last preset stored an attenuation
    // of 1, which is 1000 on the slider, so moving to 500 counts as an edit.
    t.panel->attenuationSlider()->setValue(500);
    EXPECT_FLOAT_EQ(t.p().stereoSeparationAttenuationAsFloat(), 0.5f);
    for (int other = 0; other < 3; ++other)
        EXPECT_DOUBLE_EQ(t.panel->presetButtonAlpha(other), 0.4) << "the slider dims all three";
    t.panel->loadPreset(7);
    EXPECT_FLOAT_EQ(t.p().stereoSeparationAttenuationAsFloat(), 0.5f) << "another index only switches on";
    EXPECT_FALSE(t.p().stereoSeparationBypassAsBool());
}

TEST(StereoSeparationPanel, PanTextsAndWhereTheyStand)
{
    Panel t;
    // Builds the expected text with the same formatter, so the test fixes which pan is shown and
    // not the wording.
    auto pan = [](float v) { return CVLPlaybackParams::stringFromPan(v, false, QString(), 2); };
    t.stored(0.5f, 0.4f, 100, 1000);
    QLabel *left = t.panel->panLeftLabel(), *right = t.panel->panRightLabel();
    // Edges are stored from 0 to 1 but shown from -1 to 1: the left edge is 0.5 - 0.4 / 2 = 0.3,
    // and 2 × 0.3 - 1 = -0.4.
    EXPECT_EQ(left->text(), pan(-0.4f));
    EXPECT_EQ(right->text(), pan(0.4f));
    // Guards the two checks above: if the formatter gave one text for both signs, swapped labels
    // would pass.
    EXPECT_NE(left->text(), right->text());
    const double w = t.panel->infoView()->width();
    // Each label is centred under its window edge and then held inside the view. The tolerance of
    // one allows for widget positions being whole numbers.
    EXPECT_NEAR(left->x(), std::max(w * 0.3 - left->width() * 0.5, 0.0), 1.0);
    EXPECT_NEAR(right->x(), std::min(w * 0.7 - right->width() * 0.5, w - right->width() * 0.75 - 10), 1.0);
    // At the view's edges the texts stay inside it.
    t.stored(0.05f, 0.1f, 100, 1000);
    // The window's left edge is at pan 0 here, so centring would put half the label off the view;
    // it is held at 0.
    EXPECT_EQ(left->x(), 0);
    t.stored(0.95f, 0.1f, 100, 1000);
    // With the right edge at pan 1, centring would give w minus half the label's width. The limit
    // of w minus three quarters of it and 10 more is smaller, so the limit applies.
    EXPECT_NEAR(right->x(), w - right->width() * 0.75 - 10, 1.0);
    t.stored(0.5f, 0.4f, 100, 1000, true, true);
    EXPECT_TRUE(left->text().isEmpty());
    EXPECT_TRUE(right->text().isEmpty());
}

TEST(StereoSeparationPanel, PlayerStatusAndSongChanges)
{
    Panel t;
    struct Step {
        int status;
        float brightness;
    };
    // Status 4 comes back between 2 and 0 so that each of the two is seen to darken a bright
    // panel. The brightness is read straight after the announcement, so it has to change at once.
    for (const Step &s : {Step{4, 1.0f}, Step{2, 0.0f}, Step{4, 1.0f}, Step{0, 0.0f}}) {
        t.provider->status = s.status;
        t.provider->announce(Change::Player);
        EXPECT_EQ(t.panel->brightness(), s.brightness) << "status " << s.status;
    }

    // Another song: its stored values come into the effect, the scope and the texts.
    auto other = songParams(t.store, 0.25f, 0.3f, 300, 3000, false, false);
    other->setStereoSeparationAttenuationAsFloat(0.75f);
    // Swapping the pointer tells the panel nothing; the announcement after it does. It must come
    // second, because it names only the kind of change and the values are read from the provider.
    t.provider->params = other;
    t.provider->announce(Change::Song);
    EXPECT_FLOAT_EQ(t.scope().panCenter(), 0.25f);
    EXPECT_FLOAT_EQ(t.scope().lowFreq(), 300);
    EXPECT_FALSE(t.scope().mute());
    EXPECT_FLOAT_EQ(t.provider->effect->attenuation(), 0.75f);
    EXPECT_FLOAT_EQ(t.provider->effect->highFreq(), 3000);
    EXPECT_EQ(t.panel->attenuationSlider()->value(), 750);
    EXPECT_EQ(t.panel->soloButton()->state(), 1);
}

TEST(StereoSeparationPanel, EditsReachTheEffectBeforeTheViewIsMade)
{
    // Set up by hand, because the Panel fixture makes the view in its constructor. The order of
    // the locals matters here too: the panel is destroyed first and the store last.
    recordtest::Store store;
    auto provider = std::make_shared<FakeProvider>();
    provider->params = songParams(store, 0.5f, 0.4f, 20, 60, true, true);
    MacStereoSeparationViewController panel(provider);
    panel.loadPreset(1);
    // Loading a preset must not create the view as a side effect, which touching a button or the
    // scope through view() would do.
    EXPECT_FALSE(panel.isViewLoaded());
    // The song started with its high edge at 60 Hz, so 200 arriving here also shows that the
    // preset raised the high edge first.
    EXPECT_FLOAT_EQ(provider->effect->lowFreq(), 200);
    EXPECT_FLOAT_EQ(provider->effect->highFreq(), 2500);
    EXPECT_FLOAT_EQ(provider->effect->panWidth(), 0.2f);
    EXPECT_FALSE(provider->effect->mute());
    EXPECT_FALSE(provider->effect->bypass());
}

TEST(StereoSeparationPanel, WithoutASongTheEffectIsLeftAlone)
{
    Panel t(false);
    auto &effect = *t.provider->effect;
    t.panel->updateAll();
    t.panel->setPanCenter(0.2f);
    t.panel->loadPreset(0);
    // Called directly, since the button itself is disabled without a song.
    t.panel->powerButtonTapped();
    t.click({155, 100});
    QTest::mousePress(&t.scope(), Qt::LeftButton, {}, QPoint(150, 150));
    // Two drag events, as the first would just pick a handle; the second is the one that would
    // write a value if there were a song.
    t.panel->handleMouseDragged({10, 10});
    t.panel->handleMouseDragged({10, 10});
    t.panel->handleMouseUp({160, 140});
    EXPECT_TRUE(effect.calls.isEmpty()) << effect.calls.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(effect.bypass()) << "a new effect stays bypassed";
    EXPECT_TRUE(t.scope().bypass()) << "nothing to edit is drawn";
    for (QWidget *control :
         {static_cast<QWidget *>(t.panel->powerButton()), static_cast<QWidget *>(t.panel->muteButton()),
          static_cast<QWidget *>(t.panel->attenuationSlider()), static_cast<QWidget *>(t.panel->presetButton(1))})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(t.panel->panLeftLabel()->text().isEmpty());

    // A song arrives: the controls come alive.
    t.provider->params = songParams(t.store);
    t.provider->announce(Change::Song);
    EXPECT_TRUE(t.panel->powerButton()->isEnabled());
    // The list was still empty at the check above, so whatever stands in it now came from the
    // song's arrival.
    EXPECT_FALSE(effect.calls.isEmpty());
}

TEST(StereoSeparationPanel, StoredValuesOutsideTheirRangesAreDrawnAndDraggedHeld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float centre, width, low, high;
    };
    // Between them the rows put each value below its range and above it, apart from the low
    // frequency, which is only ever too low; the last row is not-a-number throughout. 1e-30 is
    // positive, so its logarithm is finite but far below the bottom edge.
    const Row rows[] = {{0.5f, 3.0f, -50, 0}, {-4.0f, 0.4f, 0, 1e9f}, {9.0f, -1.0f, 1e-30f, 5}, {nan, nan, nan, nan}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.centre << " " << r.width << " " << r.low << " " << r.high);
        // A new panel for each row, so that values held or rewritten by one row's drags do not
        // reach the next.
        Panel t;
        // As a settings file would leave them: written past the set's own rules.
        t.p().setStereoSeparationPanCenter(r.centre);
        t.p().setStereoSeparationPanWidth(r.width);
        t.p().setStereoSeparationLowFreq(r.low);
        t.p().setStereoSeparationHighFreq(r.high);
        t.panel->updateAll();
        const QImage image = render(t.scope(), 2);
        EXPECT_FALSE(image.isNull());
        const auto &g = t.scope().geometry();
        for (float v : {g.xLeft, g.xRight, g.yLow, g.yHigh, g.xCentre, g.yCentre})
            EXPECT_TRUE(std::isfinite(v));
        auto &calls = t.provider->effect->calls;
        // Drops what updateAll sent, so that the range check below judges just the values written
        // by the drags.
        calls.clear();
        // Handles 0 to 4 are the centre, left, right, low and high ones. Each drag goes on from
        // the window the one before it left, and so the point is looked up again every time.
        for (int handle = 0; handle < 5; ++handle) {
            (void)t.scope().grab(); // the geometry the presses hit-test against
            const QPointF at = t.scope().geometry().handle(handle);
            QTest::mousePress(&t.scope(), Qt::LeftButton, {}, t.scope().toWidget(at).toPoint());
            t.panel->handleMouseDragged({3, -3});
            t.panel->handleMouseDragged({3, -3});
            QTest::mouseRelease(&t.scope(), Qt::LeftButton, {}, t.scope().toWidget(at).toPoint());
        }
        // Whatever the drags wrote lies in range.
        ASSERT_FALSE(calls.isEmpty());
        for (const QString &call : calls) {
            // The effect records each call as name=value, for instance "lowFreq=5000", and the two
            // parts are split at the equals sign.
            const QString name = call.section(QLatin1Char('='), 0, 0);
            const double value = call.section(QLatin1Char('='), 1).toDouble();
            const bool pan = name == QLatin1String("panCenter") || name == QLatin1String("panWidth");
            const bool hz = name == QLatin1String("lowFreq") || name == QLatin1String("highFreq");
            // Reads as "if it is a pan, it lies in 0 to 1"; calls of other kinds pass. A
            // not-a-number fails, because each comparison with it is false.
            EXPECT_TRUE(!pan || (value >= 0 && value <= 1)) << call.toStdString();
            EXPECT_TRUE(!hz || (value >= 20 && value <= 20000)) << call.toStdString();
        }
    }
}

// ---- cells ----

std::vector<float> frame(float fill = 0)
{
    // One value per cell, stored band by band: band b, column c is at b * 31 + c, the same order
    // as the scope's cell colours.
    return std::vector<float>(31 * 31, fill);
}

TEST(StereoSeparationCells, HuesRunFromBlueAtTheBottom)
{
    EXPECT_FLOAT_EQ(MacStereoSeparationViewController::hueForFreqBin(0), 0.6f);
    EXPECT_NEAR(MacStereoSeparationViewController::hueForFreqBin(30), 0.923, 1e-3);
    // The expected values fall by about 0.0226 a band from 0.6. Band 26 is the last above zero, at
    // about 0.013; band 27 would be -0.0097 and becomes 0.9903.
    EXPECT_NEAR(MacStereoSeparationViewController::hueForFreqBin(27), 0.9903, 1e-3) << "below 0 wraps round";
    for (int band = 0; band < 31; ++band) {
        const float hue = MacStereoSeparationViewController::hueForFreqBin(band);
        EXPECT_TRUE(hue >= 0 && hue <= 1) << band;
    }
}

// The frames run through one panel and build on each other: the maximum and the cell colours carry
// over from one updateLEDs to the next.
TEST(StereoSeparationCells, AlphaIsTheValuesShareOfTheLoudestInDecades)
{
    Panel t;
    // The panel must count as playing, or the cells would be faded to transparent as at the end of
    // this test.
    t.provider->status = 4;
    t.provider->announce(Change::Player);
    auto &effect = *t.provider->effect;
    // A reference to the scope's own colours, so that the checks after each updateLEDs see the new
    // ones.
    const auto &cells = t.scope().cellColors();
    auto alpha = [&](int band, int column) { return cells[size_t(band * 31 + column)].alphaF(); };

    // A maximum of 1 or less shows nothing (no division by log10(1) = 0).
    auto quiet = frame(0.5f);
    // Puts the maximum at exactly 1, the edge case where the divisor log10(1) would be 0.
    quiet[0] = 1.0f;
    effect.feed(quiet);
    t.panel->updateLEDs();
    EXPECT_EQ(t.panel->maxValue(), 1.0f);
    for (const QColor &c : cells)
        ASSERT_EQ(c.alpha(), 0);

    // Maximum 1000: 1000 → 1, 100 → 2/3, 10 → 1/3, 1 and below → 0.
    auto loud = frame(0);
    // The alpha is log10(value) / log10(maximum): with 1000 as the maximum, 100 gives 2 / 3. A
    // value of 1 gives 0, and a plain 0 has no finite logarithm and must be caught before it.
    loud[0] = 1000;
    loud[31 + 1] = 100;
    loud[2 * 31 + 2] = 10;
    loud[3 * 31 + 3] = 1;
    effect.feed(loud);
    t.panel->updateLEDs();
    EXPECT_NEAR(alpha(0, 0), 1.0, 0.01);
    EXPECT_NEAR(alpha(1, 1), 2.0 / 3, 0.01);
    EXPECT_NEAR(alpha(2, 2), 1.0 / 3, 0.01);
    EXPECT_EQ(alpha(3, 3), 0.0);
    EXPECT_NEAR(cells[0].hsvHueF(), 0.6, 0.01);

    // Quieter frames: the maximum stays, not-numbers and negatives leave their cells.
    auto odd = frame(10);
    odd[0] = std::numeric_limits<float>::quiet_NaN();
    odd[31 + 1] = -5;
    // This cell was at 1/3 before and is to stay there. Were the infinity taken as the maximum,
    // the other cells' shares would collapse to 0.
    odd[2 * 31 + 2] = std::numeric_limits<float>::infinity();
    effect.feed(odd);
    t.panel->updateLEDs();
    EXPECT_EQ(t.panel->maxValue(), 1000.0f) << "the maximum never falls, nor takes an infinity";
    EXPECT_NEAR(alpha(0, 0), 1.0, 0.01) << "a not-a-number cell keeps its colour";
    EXPECT_NEAR(alpha(1, 1), 2.0 / 3, 0.01) << "a negative cell keeps its colour";
    EXPECT_NEAR(alpha(2, 2), 1.0 / 3, 0.01);
    // This cell was 0 in the loud frame, so its 10 lighting up now shows that the frame was really
    // processed and the odd cells were left alone one by one.
    EXPECT_NEAR(alpha(5, 5), 1.0 / 3, 0.01);

    // Stopped: every cell fades to transparent while the colours go on.
    t.provider->status = 2;
    t.provider->announce(Change::Player);
    // Fed again at full strength, so the transparent cells come from the stopped player and not
    // from a silent frame.
    effect.feed(loud);
    t.panel->updateLEDs();
    for (const QColor &c : cells)
        ASSERT_EQ(c.alpha(), 0);
}

TEST(StereoSeparationCells, AFixedHistogramThroughTheRingLightsItsCells)
{
    Panel t;
    t.provider->status = 4;
    t.provider->announce(Change::Player);
    // 150 Hz left (band 9, column 0), 440 Hz centre (band 14, column 15),
    // 3 kHz right (band 22, column 30).
    auto histogram = frame(0);
    // With 1000 as the maximum, 500 still gives an alpha of about 0.90 and 800 about 0.97, since
    // the scale is logarithmic; both cells come out bright.
    histogram[9 * 31 + 0] = 500;
    histogram[14 * 31 + 15] = 1000;
    histogram[22 * 31 + 30] = 800;
    t.provider->effect->feed(histogram);
    t.panel->updateLEDs();
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        const QImage image = render(t.scope(), ratio);
        const double h = t.scope().height();
        // Samples the middle of a cell, clear of the gaps between cells. The frame counts y
        // upwards, so pixelAt is given the height to turn it over.
        auto at = [&](int band, int column) {
            const QRectF cell = t.scope().cellFrame(band, column);
            return pixelAt(image, cell.center().x(), cell.center().y(), h);
        };
        // The dark sample is in the same band as the brightest cell but another column, so light
        // spread along the whole band would be noticed.
        const QColor centre = at(14, 15), left = at(9, 0), right = at(22, 30), dark = at(14, 0);
        const float hue14 = MacStereoSeparationViewController::hueForFreqBin(14);
        EXPECT_NEAR(centre.hsvHueF(), hue14, 0.02);
        // The loudest cell has an alpha of 1, so the background does not darken it, and the limit
        // can be stricter than for the other two.
        EXPECT_GT(centre.valueF(), 0.9);
        EXPECT_GT(left.valueF(), 0.5);
        EXPECT_GT(right.valueF(), 0.5);
        EXPECT_LT(dark.valueF(), 0.5) << "an unlit cell shows the dark background";
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                ASSERT_TRUE(image.pixelColor(x, y).isValid());
    }
}

} // namespace stereopaneltest

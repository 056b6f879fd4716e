// One band control's layout, drags, clicks, locks and highlight, on a real
// band and the graph's own mappings.
#include "CVLEqualizerControlHelper.h"
#include "CVLEqualizerFilter.h"
#include "CVLEqualizerGraphHelper.h"
#include "EqualizerControllerFixture.h"
#include "NSImage_CVLEnhancements.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace controlhelpertest {

using eqtest::Band;
using eqtest::Fixture;
using H = CVLEqualizerControlHelper;

// The graph's mappings, as the control manager forwards them.
class Mappings : public CVLEqualizerControlDataSource {
public:
    // Keeps a reference, so the graph must outlive this object. Later changes to the graph's size
    // or data source show through at once.
    explicit Mappings(const CVLEqualizerGraphHelper &graph) : m_graph(graph) {}
    double equalizerPointForFrequency(double hz) const override { return m_graph.pointForFrequency(hz); }
    double equalizerFrequencyForPoint(double x) const override { return m_graph.frequencyForPoint(x); }
    double equalizerPointForGain(double g) const override { return m_graph.pointForGain(g); }
    double equalizerGainForPoint(double y) const override { return m_graph.gainForPoint(y); }
    double equalizerLengthForResonance(double r) const override { return m_graph.lengthForResonance(r); }
    double equalizerResonanceForLength(double l) const override { return m_graph.resonanceForLength(l); }
    int equalizerControlsMode() const override { return 0; }

private:
    const CVLEqualizerGraphHelper &m_graph;
};

// Writes down what the helper asks for, in order, and carries none of it out. A request to be
// selected is only counted, apart from the list, so the helper stays unselected until a test calls
// setSelected itself.
class View : public CVLEqualizerControlHelperDelegate {
public:
    // The same size as the graph, so the frame height of 400 and the graph's points share one
    // coordinate system.
    QRectF bounds{0, 0, 800, 400};
    QStringList calls;
    int selectRequests = 0;
    void eqControlHelperNotifyValueChange(uint32_t) override { calls << "value"; }
    void eqControlHelperSetNeedsLayout() override { calls << "needsLayout"; }
    QRectF eqControlHelperSuperviewBounds() const override { return bounds; }
    void eqControlHelperPositionSubviewsAnimated(bool animated) override
    {
        calls << (animated ? "layout animated" : "layout");
    }
    void eqControlHelperUpdateImages() override { calls << "images"; }
    void eqControlHelperUpdateHandleHiglighting() override { calls << "highlight"; }
    void eqControlHelperUpdateCenterHandleImage() override { calls << "centre image"; }
    void eqControlHelperSetSelected(bool) override { ++selectRequests; }
    void eqControlHelperDelete() override { calls << "delete"; }
};

QImage image(const char *name)
{
    return NSImage_CVLEnhancements::imageNamed(QString::fromLatin1(name));
}

// A graph 800 × 400 from 20 Hz to 22040 Hz and −96 to +24 dB, one band on it
// and a control helper dressed with the pane's images, or bare.
struct Control {
    Fixture fixture;
    std::shared_ptr<EqualizerController> controller = fixture.controller();
    // Declared before the mappings that refer to it. Members go in reverse order, so the helper is
    // let go before the view and the mappings it was given by address.
    CVLEqualizerGraphHelper graph;
    Mappings mappings{graph};
    View view;
    std::shared_ptr<H> helper = H::create();
    std::shared_ptr<CVLEqualizerFilter> band;

    // The ranges and the equalizer go to the controller first, because the graph takes it as its
    // data source and the band comes out of its filter list. Events are processed in between so
    // that queued work is done before the band is fetched.
    explicit Control(Band b, bool dressed = true)
    {
        controller->setFrequencyRange({20, 22040});
        controller->setGainRange({-96, 24});
        controller->setEqualizerData(fixture.equalizer({b}));
        eqtest::settle();
        graph.setGraphSize({800, 400});
        graph.setDataSource(controller.get());
        band = controller->equalizerFilters().value(0);
        helper->setDelegate(&view);
        helper->setDataSource(&mappings);
        helper->setFilter(band);
        if (dressed) {
            helper->setCenterHandleNormalImage(image("handle_eq_enabled"));
            helper->setCenterHandleHighlightedImage(image("handle_eq_pressed"));
            helper->setCenterHandleSelectedImage(image("handle_eq_selected"));
            helper->setCenterHandleBypassedImage(image("handle_eq_disabled"));
            helper->setSideHandleImage(image("handle_eq_bw_right"));
            helper->setSideHandleHighlightedImage(image("handle_eq_bw_right_pressed"));
            helper->setHorizontalLineImage(image("line_eq_bw_horizontal"));
            helper->setVerticalLineImage(image("line_eq_bw_vertical"));
            // This gap comes back in the layout test, where the margin beside the bandwidth is the
            // handle width plus 6.
            helper->setSideHandleGap(6);
            helper->setBandwidthHandlePosition(2);
        }
        // The first layout and everything the setup queued are finished and their calls dropped,
        // so a test sees only the calls it causes itself.
        helper->calculateFrames();
        eqtest::settle();
        view.calls.clear();
    }
    // A band change reaches the helper through the main queue, so events are processed before the
    // frames are computed. In the other order the frames could still show the old band.
    void layout()
    {
        eqtest::settle();
        helper->calculateFrames();
    }
};

TEST(EqualizerControlHelper, HandleSizeGrowsToCoverTheImages)
{
    // Filled because a QImage made from a size alone starts with undefined pixels.
    auto sized = [](int w, int h) {
        QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
        i.fill(Qt::white);
        return i;
    };
    // The size never falls below 22 × 22. A side image counts with its longer side in both
    // directions, so 30 × 10 asks for 30 × 30, while a centre image counts width and height
    // separately. With both, the larger wins per direction: 28 from the side image against 26 × 24
    // gives 28 × 28.
    const struct {
        const char *what;
        QImage side, centre;
        QSizeF expected;
    } cases[] = {
        {"no images", {}, {}, {22, 22}},
        {"a narrow side image", sized(12, 22), {}, {22, 22}},
        {"a wide side image counts either way round", sized(30, 10), {}, {30, 30}},
        {"a centre image grows each side by itself", {}, sized(26, 24), {26, 24}},
        {"both", sized(10, 28), sized(26, 24), {28, 28}},
    };
    for (const auto &c : cases) {
        const auto helper = H::create();
        helper->setSideHandleImage(c.side);
        helper->setCenterHandleBypassedSelectedImage(c.centre);
        EXPECT_EQ(helper->handleSize(), c.expected) << c.what;
    }
}

TEST(EqualizerControlHelper, ParametricLayoutBySelectionBypassAndGain)
{
    // Unselected, only the edges show, at 0.6. Selected, all parts are at full strength except the
    // gain area at half. Bypass hides every part listed here, selected or not, but the strip still
    // takes its side from the gain.
    const struct {
        bool selected, bypassed;
        double gain;
        double gainAlpha, sideAlpha, edgeAlpha, symmetricAlpha, lineAlpha;
        bool stripAboveZero;
    } cases[] = {
        {false, false, 6, 0, 0, 0.6, 0, 0, false}, {true, false, 6, 0.5, 1, 1, 1, 1, false},
        {true, false, -6, 0.5, 1, 1, 1, 1, true},  {true, false, 0, 0.5, 1, 1, 1, 1, false},
        {true, true, 6, 0, 0, 0, 0, 0, false},     {false, true, -6, 0, 0, 0, 0, 0, true},
    };
    for (const auto &c : cases) {
        Control k({0, 1000, c.gain});
        // Needed for the symmetric lines, whose alpha of 1 is expected in the selected rows.
        k.band->setBandwidthSymmetric(true);
        k.band->setBypass(c.bypassed);
        k.helper->setSelected(c.selected);
        k.layout();
        const H &h = *k.helper;
        const CVLRange span = h.bandwidthPointsRange();
        // Room for a side handle and its gap beyond each end of the bandwidth. With a 22-point
        // handle m is 28, so a span from 300 to 500 would give a frame starting at 272 and 256
        // wide.
        const double m = k.helper->handleSize().width() + 6;
        const std::string what = "selected " + std::to_string(c.selected) + " bypassed " + std::to_string(c.bypassed) +
                                 " gain " + std::to_string(c.gain);
        EXPECT_EQ(h.frame(), QRectF(span.min - m, 0, span.max - span.min + 2 * m, 400)) << what;
        // The centre is relative to the helper's own frame, so x is shifted by the frame's left
        // edge. The frame starts at the top of the graph, so y needs no shift.
        EXPECT_EQ(h.centerHandleCenter(),
                  QPointF(k.graph.pointForFrequency(1000) - h.frame().x(), k.graph.pointForGain(c.gain)))
            << what;
        EXPECT_EQ(h.gainAreaAlpha(), c.gainAlpha) << what;
        EXPECT_EQ(h.leftRightHandleAlpha(), c.sideAlpha) << what;
        EXPECT_EQ(h.leftBandwidthEdgeAlpha(), c.edgeAlpha) << what;
        EXPECT_EQ(h.rightBandwidthEdgeAlpha(), c.edgeAlpha) << what;
        EXPECT_EQ(h.bandwidthSymmetricLinesAlpha(), c.symmetricAlpha) << what;
        EXPECT_EQ(h.bandwidthLineAlpha(), c.lineAlpha) << what;
        // Points grow downwards, so a smaller y is above the zero line. The strip lies on the side
        // away from the gain: above for −6, not above for 6, and 0 goes with the boosts.
        const double y0 = k.graph.pointForGain(0);
        EXPECT_EQ(h.bodyHandleFrame().center().y() < y0, c.stripAboveZero) << what;
        EXPECT_EQ(h.bodyHandleFrame().width(), h.frame().width()) << what;
        // The gain area is never negative and lies between the zero line and the gain.
        EXPECT_GE(h.gainAreaFrame().height(), 0) << what;
        if (c.bypassed) {
            // A bypassed band's gain area collapses to no height, whatever its gain.
            EXPECT_EQ(h.gainAreaFrame().size(), QSizeF(2, 0)) << what;
            // Copies of a QImage share their cache key until one is changed, so equal keys mean
            // the very image that was set. The selected row also gets the plain bypassed image, as
            // no bypassed and selected one was set here.
            EXPECT_EQ(h.centerHandleImage().cacheKey(), h.centerHandleBypassedImage().cacheKey()) << what;
        }
        if (c.selected && !c.bypassed) {
            EXPECT_EQ(h.leftBandwidthEdgeFrame().height(), 400) << what;
            EXPECT_EQ(h.centerHandleImage().cacheKey(), h.centerHandleSelectedImage().cacheKey()) << what;
        }
    }
}

TEST(EqualizerControlHelper, BandsWithoutBandwidthHaveAStemAndNoSideHandles)
{
    // With no bandwidth to show, the two edges serve as the halves of a stem through the handle:
    // the left one above it, the right one below. A boost of 12 shows only the lower half, a cut
    // of 12 only the upper, and a selected band shows both.
    const struct {
        int type;
        bool selected;
        double gain;
        double leftAlpha, rightAlpha;
        bool resonanceShown;
    } cases[] = {
        {1, false, 0, 0, 0, false},    // low pass: no gain, stem collapsed
        {1, true, 0, 1, 1, false},     // selected: the stem runs the whole height
        {8, false, 12, 0, 0.6, false}, // high shelf boost: stem below the handle to the zero line
        {8, false, -12, 0.6, 0, false}, {3, true, 0, 1, 1, true}, // resonant low pass shows its resonance parts
        {10, true, 6, 1, 1, true},
    };
    for (const auto &c : cases) {
        Control k({c.type, 2000, c.gain});
        k.helper->setSelected(c.selected);
        k.layout();
        const H &h = *k.helper;
        const std::string what = "type " + std::to_string(c.type) + " gain " + std::to_string(c.gain);
        EXPECT_EQ(h.leftRightHandleAlpha(), 0) << what;
        // There is no strip to drag, so the body handle shrinks to the centre handle.
        EXPECT_EQ(h.bodyHandleFrame(), h.centerHandleFrame()) << what;
        EXPECT_EQ(h.leftBandwidthEdgeAlpha(), c.leftAlpha) << what;
        EXPECT_EQ(h.rightBandwidthEdgeAlpha(), c.rightAlpha) << what;
        EXPECT_EQ(h.resonanceEdgeAlpha(), c.resonanceShown ? 1 : 0) << what;
        if (c.resonanceShown) {
            const double y0 = k.graph.pointForGain(0);
            // The length depends on the band's resonance alone, and the gain only picks the side.
            // A gain of 0 goes with the cuts here, so the edge of such a band is above the line
            // and turned by 3π/2.
            const double len = k.graph.lengthForResonance(k.band->resonance());
            // The edge sits L(r) from the zero line on the far side from the gain.
            EXPECT_NEAR(h.resonanceEdgeCenter().y(), c.gain > 0 ? y0 + len : y0 - len, 1e-9) << what;
            EXPECT_NEAR(h.resonanceHandleRotation(), c.gain > 0 ? M_PI / 2 : 3 * M_PI / 2, 1e-12) << what;
        }
        EXPECT_GE(h.leftBandwidthEdgeFrame().height(), 0) << what;
        EXPECT_GE(h.rightBandwidthEdgeFrame().height(), 0) << what;
    }
}

TEST(EqualizerControlHelper, SideChangesAnimateOnlyWhenTheGainCrossesZero)
{
    // The two parts put a gain of 0 on different sides. The body strip counts it as a boost, so 0
    // to −1 changes sides and animates. The resonance handle counts it as a cut, so the same step
    // stays put.
    const struct {
        int type;
        double from, to;
        bool body, resonance;
    } cases[] = {
        {0, -1, 1, true, false}, {0, 0, -1, true, false},  {0, 1, 2, false, false},
        {9, -1, 1, false, true}, {9, 0, -1, false, false}, {9, 1, -1, false, true},
    };
    for (const auto &c : cases) {
        Control k({c.type, 1000, c.from});
        k.helper->setSelected(true);
        // The layout before the change fixes the side the part is on. The layout after it finds
        // whether that side is another one, which is what the two flags report.
        k.layout();
        k.band->setGain(c.to);
        k.layout();
        EXPECT_EQ(k.helper->animateBodyHandleChange(), c.body) << c.type << ": " << c.from << " → " << c.to;
        EXPECT_EQ(k.helper->animateResonanceChange(), c.resonance) << c.type << ": " << c.from << " → " << c.to;
    }
}

TEST(EqualizerControlHelper, EqualSettingsAskForNoLayout)
{
    Control k({0, 1000, 3});
    // Each setter gets the value already in place. Events are processed before the check, so a
    // layout that was merely queued would be caught too.
    k.helper->setFilter(k.band);
    k.helper->setSelected(false);
    k.helper->setMode(0);
    k.helper->setDataSource(&k.mappings);
    k.helper->setSideHandleImage(k.helper->sideHandleImage());
    eqtest::settle();
    EXPECT_TRUE(k.view.calls.isEmpty()) << k.view.calls.join(", ").toStdString();
    // The second argument asks for animation. These two calls reach the view directly, with no
    // events processed in between, unlike the band change below.
    k.helper->setSelected(true, true);
    k.helper->setMode(1);
    EXPECT_EQ(k.view.calls, QStringList({"centre image", "layout animated", "layout"}));
    // A band change lays out with animation, once the main queue runs.
    k.view.calls.clear();
    k.band->setFrequency(1200);
    EXPECT_TRUE(k.view.calls.isEmpty());
    eqtest::settle();
    EXPECT_TRUE(k.view.calls.contains("layout animated"));
}

TEST(EqualizerControlHelper, CentreDragDecidesItsAxisOnceWithinTheLocks)
{
    // Each row makes two moves in one gesture. A move of 1 point is too small to decide, and 3 by
    // 3 goes to the gain if it can change. A blocked direction leaves the axis open: with the
    // frequency locked, 5 points sideways do nothing and the later vertical move still reaches the
    // gain.
    const struct {
        const char *what;
        int type;
        bool frequencyLocked, gainLocked;
        QPointF first, second;
        bool gainChanges, frequencyChanges;
    } cases[] = {
        {"a 1-point press changes nothing", 0, false, false, {1, 1}, {0, 0}, false, false},
        {"(3, 3) decides the gain; sideways later is ignored", 0, false, false, {3, 3}, {20, 0}, true, false},
        {"sideways decides the frequency", 0, false, false, {3, 0}, {0, 20}, false, true},
        {"no gain: sideways decides at once", 1, false, false, {3, 3}, {0, 5}, false, true},
        {"gain locked: the frequency", 0, false, true, {3, 3}, {0, 10}, false, true},
        {"frequency locked: never sideways, the gain later", 0, true, false, {5, 0}, {0, 10}, true, false},
        {"both locked: nothing", 0, true, true, {5, 5}, {5, 5}, false, false},
    };
    for (const auto &c : cases) {
        // A new control for each row, since an axis once decided holds for the rest of the
        // gesture.
        Control k({c.type, 1000, 3});
        (void)k.band->changeFrequencyLocked(c.frequencyLocked); // a row may leave it as it was
        (void)k.band->changeGainLocked(c.gainLocked);           // a row may leave it as it was
        // Read after the locks are set, so the comparisons below see only what the drag did.
        const double f = k.band->frequency(), g = k.band->gain();
        EXPECT_TRUE(k.helper->centerGesture(H::kGestureBegan, {0, 0})) << c.what;
        EXPECT_TRUE(k.helper->centerHandleHighlighted()) << c.what;
        // The centre takes its moves even when both locks stop them from changing anything. The
        // body and resonance drags differ: they refuse when locked.
        EXPECT_TRUE(k.helper->centerGesture(H::kGestureChanged, c.first)) << c.what;
        EXPECT_TRUE(k.helper->centerGesture(H::kGestureChanged, c.second)) << c.what;
        EXPECT_EQ(k.band->gain() != g, c.gainChanges) << c.what;
        EXPECT_EQ(k.band->frequency() != f, c.frequencyChanges) << c.what;
        // Touching the handle asks for selection even if the drag itself changes nothing.
        EXPECT_GT(k.view.selectRequests, 0) << c.what;
        EXPECT_TRUE(k.helper->centerGesture(H::kGestureEnded, {0, 0})) << c.what;
        EXPECT_FALSE(k.helper->centerGesture(H::kGestureEnded, {0, 0})) << "a second end is not taken";
        EXPECT_EQ(k.helper->handleTouched(), 0);
        EXPECT_FALSE(k.helper->centerHandleHighlighted()) << c.what;
        EXPECT_FALSE(k.helper->centerGesture(4, {9, 9})) << "cancelled is never taken";
    }

    // The vertical drag follows the pointer: the gain lands where the handle is.
    Control k({0, 1000, 3});
    EXPECT_TRUE(k.helper->centerGesture(H::kGestureBegan, {0, 0}));
    const double y = k.graph.pointForGain(3);
    // One move both decides the axis and counts in full: the handle ends 10 points higher, not 10
    // less some threshold. The expected gain comes from the graph's mapping of that point.
    EXPECT_TRUE(k.helper->centerGesture(H::kGestureChanged, {0, -10}));
    EXPECT_NEAR(k.band->gain(), k.graph.gainForPoint(y - 10), 1e-9);
}

TEST(EqualizerControlHelper, BodyDragMovesTheRangeEndsInHz)
{
    for (bool symmetric : {true, false}) {
        Control k({0, 1000, 3});
        // In hertz the symmetric case can be checked by plain arithmetic, as both ends lie equally
        // far from the frequency.
        k.band->setBandwidthUnits(CVLEqualizerBandwidthUnitsHz);
        k.band->setBandwidthSymmetric(symmetric);
        k.helper->setSelected(true);
        k.layout();
        const H &h = *k.helper;
        const CVLRange span = h.bandwidthPointsRange();
        // Side handle frames are relative to the body strip, and so are the places given to
        // bodyGesture. The click test below adds the strip's corner because clicks are given in
        // the helper's own coordinates.
        const QPointF onLeft = h.leftHandleFrame().center();
        const double f = k.band->frequency();
        ASSERT_TRUE(k.helper->bodyGesture(H::kGestureBegan, onLeft, {0, 0}, 1));
        ASSERT_TRUE(k.helper->bodyGesture(H::kGestureChanged, onLeft + QPointF(-10, 0), {-10, 0}, 1));
        EXPECT_EQ(k.helper->handleTouched(), CVLEqualizerParameterBandwidth);
        EXPECT_TRUE(k.helper->leftHandleHighlighted());
        // Worked out from the span before the drag, which was read before the band could change.
        const double newLeft = k.graph.frequencyForPoint(span.min - 10);
        if (symmetric) {
            EXPECT_EQ(k.helper->bodyGestureRecognized(), H::kHandleLeft);
            // The frequency stays and the right end mirrors the left. If the left end went to 700
            // Hz with the band at 1000 Hz, the width would be 600 Hz, up to 1300.
            EXPECT_NEAR(k.band->bandwidthHz(), 2 * (f - newLeft), 1e-6);
            EXPECT_TRUE(k.helper->rightHandleHighlighted()) << "both ends move together";
        } else {
            // With one end fixed the band's frequency has to move too, so the centre is part of
            // the recognized gesture.
            EXPECT_EQ(k.helper->bodyGestureRecognized(), H::kHandleLeft | H::kHandleCenter);
            EXPECT_NEAR(k.band->frequenciesUsed().min, newLeft, 1e-6);
            EXPECT_NEAR(k.band->frequenciesUsed().max, k.graph.frequencyForPoint(span.max), 1e-6);
            EXPECT_TRUE(k.helper->centerHandleHighlighted()) << "the centre follows one end";
            // Up to the other end: the width stays at its minimum.
            k.layout();
            const CVLRange now = k.helper->bandwidthPointsRange();
            // At its minimum it may refuse: the width is the check.
            (void)k.helper->bodyGesture(H::kGestureChanged, onLeft, {now.max - now.min - 0.5, 0}, 1);
            EXPECT_NEAR(k.band->bandwidthHz(), k.band->bandwidthHzRange().min, 1e-6);
        }
        // The end needs no place or translation: it only closes the gesture and clears the touched
        // parameter.
        EXPECT_TRUE(k.helper->bodyGesture(H::kGestureEnded, {}, {}, 1));
        EXPECT_EQ(k.helper->handleTouched(), 0);
    }

    // A locked bandwidth refuses every event and changes nothing.
    Control k({0, 1000, 3});
    EXPECT_TRUE(k.band->changeBandwidthLocked(true));
    // Selected and laid out so that the side handle is really there, which leaves the lock as the
    // cause of the refusal.
    k.helper->setSelected(true);
    k.layout();
    const double bw = k.band->bandwidth();
    const QPointF onLeft = k.helper->leftHandleFrame().center();
    EXPECT_FALSE(k.helper->bodyGesture(H::kGestureBegan, onLeft, {0, 0}, 1));
    EXPECT_FALSE(k.helper->bodyGesture(H::kGestureChanged, onLeft, {-10, 0}, 1));
    EXPECT_FALSE(k.helper->bodyGesture(H::kGestureEnded, onLeft, {0, 0}, 1));
    EXPECT_EQ(k.band->bandwidth(), bw);
}

TEST(EqualizerControlHelper, ResonanceDragMovesAwayFromTheZeroLine)
{
    // For a boost the length changes by ty, for a cut or 0 by −ty: at gain 6 a move of −5 shortens
    // it by 5, at −6 it lengthens it by 5. A move of exactly 2 is not enough to begin.
    const struct {
        double gain, ty;
        double lengthChange; // 0: not decided
    } cases[] = {
        {-6, -5, 5},             // a cut: the handle is above the line; up raises
        {0, -5, 5},              // 0 counts as a cut
        {6, 5, 5},               // a boost: down raises
        {6, -5, -5}, {-6, 2, 0}, // not strictly above the threshold
    };
    for (const auto &c : cases) {
        Control k({10, 1000, c.gain});
        k.band->setResonance(2);
        k.helper->setSelected(true);
        k.layout();
        // Compared as lengths in points, because the drag works in points and the resonance
        // follows through the graph's mapping.
        const double before = k.graph.lengthForResonance(k.band->resonance());
        // The start moves nothing and may answer so: the drag below is the check.
        (void)k.helper->resonanceGesture(H::kGestureBegan, {0, 0});
        const bool taken = k.helper->resonanceGesture(H::kGestureChanged, {0, c.ty});
        EXPECT_EQ(taken, c.lengthChange != 0) << c.gain << " " << c.ty;
        EXPECT_NEAR(k.graph.lengthForResonance(k.band->resonance()) - before, c.lengthChange, 1e-6)
            << c.gain << " " << c.ty;
        // The end is taken even when no move was large enough to decide anything.
        EXPECT_TRUE(k.helper->resonanceGesture(H::kGestureEnded, {0, 0}));
    }
    Control k({3, 1000, 0});
    EXPECT_TRUE(k.band->changeResonanceLocked(true));
    const double r = k.band->resonance();
    EXPECT_FALSE(k.helper->resonanceGesture(H::kGestureBegan, {0, 0}));
    EXPECT_FALSE(k.helper->resonanceGesture(H::kGestureChanged, {0, -20}));
    EXPECT_EQ(k.band->resonance(), r);
}

TEST(EqualizerControlHelper, ClicksToggleBypassAndSymmetryAndHighlightStaysOffWhileBypassed)
{
    Control k({0, 1000, 3});
    k.layout();
    const QPointF centre = k.helper->centerHandleFrame().center();
    // The first click of a double click selects; the pair toggles once.
    EXPECT_TRUE(k.helper->controlWasTappedLocationInSelf(centre, 1));
    EXPECT_FALSE(k.band->bypass());
    EXPECT_TRUE(k.helper->controlWasTappedLocationInSelf(centre, 2));
    EXPECT_TRUE(k.band->bypass());
    EXPECT_EQ(k.view.selectRequests, 2);

    // Highlighting stays off while bypassed, whatever is pressed.
    k.helper->setHandleHighlighted(H::kHandleCenter | H::kHandleLeft | H::kHandleResonance);
    k.helper->setCenterGestureRecognized(H::kHandleCenter);
    EXPECT_FALSE(k.helper->centerHandleHighlighted() || k.helper->leftHandleHighlighted() ||
                 k.helper->rightHandleHighlighted() || k.helper->resonanceHandleHighlighted());
    k.helper->setCenterGestureRecognized(0);
    k.helper->setHandleHighlighted(0);
    k.band->setBypass(false);

    // The body of an unselected band takes no click; a side handle of a selected one toggles symmetry.
    k.helper->setSelected(false);
    k.layout();
    [[maybe_unused]] const QPointF side = k.helper->bodyHandleFrame().topLeft() + k.helper->leftHandleFrame().center();
    // One point from the left edge and at the strip's mid height: inside the strip but away from
    // the centre handle.
    EXPECT_FALSE(k.helper->controlWasTappedLocationInSelf(QPointF(1, k.helper->bodyHandleFrame().center().y()), 1));
    k.helper->setSelected(true);
    k.layout();
    const bool symmetric = k.band->bandwidthSymmetric();
    // Taken after the selected layout, since selecting changes what the frames hold.
    const QPointF open = k.helper->bodyHandleFrame().topLeft() + k.helper->leftHandleFrame().center();
    EXPECT_TRUE(k.helper->controlWasTappedLocationInSelf(open, 1));
    EXPECT_NE(k.band->bandwidthSymmetric(), symmetric);
}

TEST(EqualizerControlHelper, HandleTouchedIsAnnouncedByHandAndRemembered)
{
    // No filter, delegate or data source is set, so these calls have to work on a bare helper.
    const auto helper = H::create();
    EXPECT_FALSE(helper->automaticallyNotifiesObserversForKey(QStringLiteral("handleTouched")));
    helper->setHandleTouched(6);
    // Letting go sets 0, and the value before it is kept as the previous one.
    helper->setHandleTouched(0);
    EXPECT_EQ(helper->prevHandleTouched(), 6);
    helper->centerTappedNumberOfTaps(1);
    EXPECT_EQ(helper->prevHandleTouched(), 6) << "a click keeps the last centre parameter";
    EXPECT_EQ(H::parameterToString(CVLEqualizerParameterResonance), QStringLiteral("Resonance"));
    EXPECT_EQ(H::parameterToString(1), QStringLiteral("Unknown"));
}

} // namespace controlhelpertest
} // namespace

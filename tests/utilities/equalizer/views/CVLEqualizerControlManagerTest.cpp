// The control manager on a real controller: list notifications from another
// thread, selection passing, placement of bands added without a frequency,
// and the graph routing the mouse to the controls.
#include "EqualizerControllerFixture.h"
#include "EqualizerPaneStandIn.h"
#include "IndexSet.h"
#include "NotificationCenter.h"

#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {
namespace managertest {

using eqtest::Band;
using eqtest::Fixture;
using eqviews::PaneStandIn;

// Everything one test needs, built afresh per test. The members depend on their order: the
// controller is made by the fixture, and the pane, declared last, is destroyed first, while the
// controller it was given still exists.
struct Board {
    Fixture fixture;
    std::shared_ptr<EqualizerController> controller = fixture.controller();
    std::unique_ptr<PaneStandIn> pane;

    explicit Board(std::initializer_list<Band> bands)
    {
        // The ranges go in before the bands, and the pane comes last, so that its controls are
        // built from a complete controller. They also fix the frequency scale that the placement
        // test calculates with.
        controller->setFrequencyRange({20, 22040});
        controller->setGainRange({-96, 24});
        controller->setEqualizerData(fixture.equalizer(bands));
        eqtest::settle();
        pane = std::make_unique<PaneStandIn>(controller);
        eqtest::settle();
        // Drops the calls recorded while the pane was being built, so that a test can compare
        // against just the calls it causes.
        pane->calls.clear();
    }
    QList<double> controlFrequencies() const
    {
        QList<double> out;
        for (auto *c : pane->manager->equalizerControls())
            out << c->equalizerControlHelper().filter()->frequency();
        return out;
    }
    qsizetype selectedIndex() const
    {
        // With nothing selected the lookup is for a null pointer, which is not in the list, so the
        // result is -1.
        return pane->manager->equalizerControls().indexOf(pane->manager->selectedControl());
    }
};

TEST(CVLEqualizerControlManager, ControlsFollowTheListInBandOrder)
{
    Board s({{0, 200, 3}, {0, 2000, -3}});
    EXPECT_EQ(s.controlFrequencies(), QList<double>({200, 2000}));
    // Bands present from the start are not selected, unlike the band added below.
    EXPECT_EQ(s.pane->manager->selectedControl(), nullptr);
    for (auto *c : s.pane->manager->equalizerControls()) {
        EXPECT_EQ(c->equalizerControlHelper().dataSource(), s.pane->manager.get());
        EXPECT_EQ(c->equalizerControlDelegate(), s.pane->manager.get());
    }

    // A band the user adds is selected; removing the selected one passes the
    // selection to the next higher band, none for the highest.
    s.controller->equalizerFilterAdd(0, 600, 2);
    eqtest::settle();
    EXPECT_EQ(s.controlFrequencies(), QList<double>({200, 600, 2000}));
    // 600 Hz sorts between 200 and 2000, so the new control lands at index 1 and takes the
    // selection.
    EXPECT_EQ(s.selectedIndex(), 1);
    s.controller->equalizerFilterRemove(s.pane->band(1));
    eqtest::settle();
    EXPECT_EQ(s.controlFrequencies(), QList<double>({200, 2000}));
    // The index is the same as before but the control is another: 2000 Hz moved from index 2 to 1
    // when 600 Hz went.
    EXPECT_EQ(s.selectedIndex(), 1) << "the next higher band";
    s.controller->equalizerFilterRemove(s.pane->band(1));
    eqtest::settle();
    EXPECT_EQ(s.pane->manager->selectedControl(), nullptr) << "the highest passes nothing on";
    // Nothing is selected at this point, so the last band has to be selected by hand to test the
    // removal of a selected one.
    s.pane->manager->setSelectedControl(s.pane->manager->equalizerControls().value(0));
    s.controller->equalizerFilterRemove(s.pane->band(0));
    eqtest::settle();
    EXPECT_TRUE(s.pane->manager->equalizerControls().isEmpty());
    EXPECT_EQ(s.pane->manager->selectedControl(), nullptr) << "the only band passes nothing on";
}

// Posts a list notification as the controller does, from the calling thread.
void postList(const std::shared_ptr<EqualizerController> &controller, const QString &name, int kind = 0,
              const std::shared_ptr<CVLEqualizerFilter> &band = nullptr, qsizetype index = 0)
{
    pf::Notification n;
    n.name = name;
    n.sender = controller.get();
    n.object = controller;
    // Kind 0 leaves userInfo empty, which announces a change of the whole list. Other kinds carry
    // the change kind, the index and the band.
    if (kind)
        n.userInfo = {{pf::kKeyValueChangeKindKey, kind},
                      {pf::kKeyValueChangeIndexesKey, QVariant::fromValue(pf::IndexSet(index))},
                      {pf::kKeyValueChangeNewKey, QVariant::fromValue(pf::ObjectRef(band))}};
    pf::NotificationCenter::defaultCenter().post(n);
}

TEST(CVLEqualizerControlManager, NotificationsFromAnotherThreadAreHandledInOrderOnTheMainThread)
{
    Board s({{0, 200, 3}, {0, 2000, -3}, {0, 8000, 1}});
    auto &m = *s.pane->manager;
    m.setSelectedControl(m.equalizerControls().value(0));
    // Keeps hold of the 200 Hz band, which is announced below first as removed and then as
    // inserted at another index.
    [[maybe_unused]] const auto low = s.pane->band(0), high = s.pane->band(2);
    const auto will = kCVLEqualizerFilterListWillChangeNotification;
    const auto did = kCVLEqualizerFilterListDidChangeNotification;
    // Inside a whole-list change the selected band's removal selects nothing
    // and an insertion is not selected.
    std::thread([&] {
        // The two posts without a kind bracket the removal and the insertion between them. The
        // controller's own list is not changed by any of this; the controls move purely by what
        // the notifications say.
        postList(s.controller, will);
        postList(s.controller, will, 3, low, 0);
        postList(s.controller, did, 3, low, 0);
        postList(s.controller, did, 2, low, 2);
        postList(s.controller, did);
    }).join();
    EXPECT_TRUE(m.equalizerControls().size() == 3) << "nothing runs before the main queue does";
    eqtest::settle();
    // Taking 200 out at index 0 leaves 2000 and 8000, and putting it in at index 2 makes it the
    // last. The controller still lists 200 first, so this order shows the notifications were
    // followed one after the other.
    EXPECT_EQ(s.controlFrequencies(), QList<double>({2000, 8000, 200}));
    EXPECT_EQ(m.selectedControl(), nullptr);
    // The flag must be on again after the closing post, since the single changes below are
    // expected to move the selection.
    EXPECT_TRUE(m.selectControlDuringAddRemove());
    EXPECT_EQ(s.pane->calls.last(), QStringLiteral("list"));

    // Alone, a removal of the selected band passes the selection on and an
    // insertion is selected; a move reorders.
    m.setSelectedControl(m.equalizerControls().value(0));
    // Starts from 2000, 8000, 200 with 2000 selected. The pane's band(1) is still 2000 Hz, as the
    // controller's list was left alone.
    std::thread([&] {
        postList(s.controller, will, 3, s.pane->band(1), 0);
        postList(s.controller, did, 4, low, 0);
    }).join();
    eqtest::settle();
    EXPECT_EQ(s.controlFrequencies(), QList<double>({200, 8000}));
    // Index 1 is now 8000 Hz, the next higher band after the 2000 Hz one that was selected and has
    // gone.
    EXPECT_EQ(s.selectedIndex(), 1);
    // Puts 2000 Hz back at index 1, between 200 and 8000. The insertion takes the selection away
    // from 8000, which moves to index 2.
    std::thread([&] { postList(s.controller, did, 2, s.pane->band(1), 1); }).join();
    eqtest::settle();
    EXPECT_EQ(s.controlFrequencies(), QList<double>({200, 2000, 8000}));
    EXPECT_EQ(s.selectedIndex(), 1);

    // A band change posted from another thread redraws on the main thread;
    // on the main thread at once.
    const int before = s.pane->redraws;
    std::thread([&] {
        pf::NotificationCenter::defaultCenter().post(kCVLEqualizerFilterChangeNotification, s.controller.get());
    }).join();
    // The thread has finished, yet the count is the same: the redraw waits until the main thread
    // handles its events.
    EXPECT_EQ(s.pane->redraws, before);
    eqtest::settle();
    EXPECT_EQ(s.pane->redraws, before + 1);
    pf::NotificationCenter::defaultCenter().post(kCVLEqualizerFilterChangeNotification, s.controller.get());
    // No settling before this check, because a post from the main thread has to redraw before it
    // returns.
    EXPECT_EQ(s.pane->redraws, before + 2);
}

TEST(CVLEqualizerControlManager, AnEndingManagerLetsItsControlsGoAtOnce)
{
    Board s({{0, 200, 3}, {0, 2000, -3}});
    // A copy of the list, because the controls are looked at after the manager that listed them is
    // gone.
    const auto controls = s.pane->manager->equalizerControls();
    s.pane->manager->setSelectedControl(controls.value(1));
    s.pane->calls.clear();
    // The graph is detached first, so that it is not left with a pointer to a destroyed manager.
    s.pane->graph.setControlManager(nullptr);
    s.pane->manager.reset();
    // The order counts: the selection is cleared before the controls are removed, one call for
    // each of the two, without animation.
    EXPECT_EQ(s.pane->calls, QStringList({"selected none", "remove at once", "remove at once"}));
    for (auto *c : controls) {
        EXPECT_EQ(c->equalizerControlDelegate(), nullptr);
        EXPECT_EQ(c->equalizerControlHelper().filter(), nullptr);
        EXPECT_EQ(c->equalizerControlHelper().dataSource(), nullptr);
    }
    // Notifications of the controller reach nobody.
    s.controller->equalizerFilterAdd(0, 600, 1);
    eqtest::settle();
    // Still the three calls of the teardown. The added band would have brought a fourth if the
    // manager's observation had outlived it.
    EXPECT_EQ(s.pane->calls.size(), 3);
}

TEST(CVLEqualizerControlManager, SelectingNextRunsThroughNone)
{
    Board s({{0, 200, 3}, {0, 2000, -3}});
    auto &m = *s.pane->manager;
    QList<qsizetype> seen;
    for (int i = 0; i < 4; ++i) {
        m.selectControlNext(true);
        seen << s.selectedIndex();
    }
    // No selection is one of the stops: from none to 0, to 1, back to none, and round to 0 again.
    EXPECT_EQ(seen, QList<qsizetype>({0, 1, -1, 0}));
    m.setSelectedControl(nullptr);
    m.selectControlNext(false);
    // Backwards from no selection the last control is picked, where forwards picks the first.
    EXPECT_EQ(s.selectedIndex(), 1);
    EXPECT_TRUE(m.equalizerControls().value(1)->equalizerControlSelected());
    EXPECT_FALSE(m.equalizerControls().value(0)->equalizerControlSelected());
}

TEST(CVLEqualizerControlManager, PlacementOfBandsAddedWithoutAFrequency)
{
    // The last field has two meanings told apart by sign: 422 is an x position in the graph, -7040
    // a frequency of 7040 Hz. This works because positions inside the graph start at 22 and are
    // thus positive.
    const struct {
        const char *what;
        std::vector<Band> bands;
        int type;
        double expectedX; // < 0: a fixed frequency in -expectedX Hz
    } cases[] = {
        {"parametric on an empty graph: the middle", {}, 0, 422},
        {"low pass on an empty graph", {}, 1, -7040},
        {"high pass on an empty graph", {}, 2, -110},
    };
    for (const auto &c : cases) {
        Board s({});
        // The inner graph runs from x = 22 to x = 822.
        EXPECT_EQ(s.pane->graph.helper().graphSizeMinusInsets().width(), 800);
        // A frequency of 0 asks the manager to find a place. The gain of -50 is there to show that
        // it is replaced by 1 dB.
        s.pane->manager->equalizerControlAddWithType(c.type, 0, -50);
        ASSERT_EQ(s.pane->added.size(), 1) << c.what;
        // A recorded request holds the type, the frequency and the gain, in that order.
        const QList<double> add = s.pane->added[0];
        EXPECT_EQ(add[2], 1) << "the gain is always 1 dB";
        if (c.expectedX >= 0)
            EXPECT_NEAR(s.pane->graph.helper().pointForFrequency(add[1]), c.expectedX, 1e-9) << c.what;
        else
            EXPECT_EQ(add[1], -c.expectedX) << c.what;
    }
    Board empty({});
    empty.pane->manager->equalizerControlAddWithType(0, 0, 0);
    // The middle of a logarithmic scale is the geometric mean of its ends: the square root of 20 *
    // 22040 is about 663.9.
    EXPECT_NEAR(empty.pane->added[0][1], 664, 1) << "about 664 Hz";

    // Returns the x position chosen for a new band. Each call builds its own board, so one request
    // cannot affect the next, and value() yields 0 instead of reading past the end if no request
    // was recorded.
    auto placed = [](std::initializer_list<Band> bands, int type) {
        Board s(bands);
        s.pane->manager->equalizerControlAddWithType(type, 0, 0);
        return s.pane->graph.helper().pointForFrequency(s.pane->added.value(0).value(1));
    };
    // An empty board of the same size and ranges, used to turn frequencies into positions on the
    // same scale.
    Board ref({});
    const auto &g = ref.pane->graph.helper();
    const double mid = g.frequencyForPoint(422);
    // The band at 422 leaves two gaps of 400, from 22 to 422 and from 422 to 822. The lower one
    // wins, so the new band lands at 222.
    EXPECT_NEAR(placed({{0, mid, 0}}, 0), (22 + 422) / 2.0, 1e-6) << "the lower of two equal gaps";
    EXPECT_NEAR(placed({{1, 1000, 0}}, 0), (22 + g.pointForFrequency(1000)) / 2, 1e-6) << "beside a lone low pass";
    // 1000 Hz lies at about x = 469, so the gap above it is the narrower one. It is chosen all the
    // same: the filter's type decides the side here, not the width.
    EXPECT_NEAR(placed({{2, 1000, 0}}, 0), (g.pointForFrequency(1000) + 822) / 2, 1e-6) << "beside a lone high pass";
    // 100 Hz is at about x = 206, which puts the high pass near 114, although the gap between the
    // two bands is far wider.
    EXPECT_NEAR(placed({{0, 100, 0}, {0, 10000, 0}}, 2), (22 + g.pointForFrequency(100)) / 2, 1e-6)
        << "high pass below the lowest";
    EXPECT_NEAR(placed({{0, 100, 0}, {0, 10000, 0}}, 1), (g.pointForFrequency(10000) + 822) / 2, 1e-6)
        << "low pass above the highest";
    // A request with a frequency goes through unchanged.
    Board given({});
    given.pane->manager->equalizerControlAddWithType(5, 333, -7);
    // Besides the frequency the gain of -7 is kept too; the fixed 1 dB belongs to placed bands.
    EXPECT_EQ(given.pane->added.value(0), QList<double>({5, 333, -7}));
}

// A press and a release at a point at a time of our choosing.
void click(QWidget *widget, QPointF at, quint64 timestamp)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        // A timestamp set by hand makes the click count independent of how fast the test runs.
        e.setTimestamp(timestamp);
        QApplication::sendEvent(widget, &e);
    }
}

TEST(CVLEqualizerControlManager, TheGraphRoutesTheMouseToTheControls)
{
    Board s({{0, 200, 3}, {0, 2000, -3}});
    auto *graph = &s.pane->graph;
    graph->show();
    // The handle's frame is relative to the control, so the control's own origin is added to get a
    // point in the graph.
    auto *second = s.pane->control(1);
    const QPointF centre = second->equalizerControlHelper().centerHandleFrame().center() +
                           second->equalizerControlHelper().frame().topLeft();
    // A press on a handle selects its band; a drag then moves it.
    QTest::mousePress(graph, Qt::LeftButton, {}, centre.toPoint());
    EXPECT_EQ(s.selectedIndex(), 1);
    const double gain = s.pane->band(1)->gain();
    QTest::mouseMove(graph, (centre + QPointF(0, -30)).toPoint());
    // A move event built by hand with the left button held, so that the graph sees a drag whatever
    // the simulated move before it carries.
    QMouseEvent drag(QEvent::MouseMove, centre + QPointF(0, -30), graph->mapToGlobal(centre + QPointF(0, -30)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(graph, &drag);
    // y grows downwards, so 30 points up must raise the gain.
    EXPECT_GT(s.pane->band(1)->gain(), gain);
    QTest::mouseRelease(graph, Qt::LeftButton, {}, (centre + QPointF(0, -30)).toPoint());
    eqtest::settle();
    // A click on an empty spot deselects; a double click there asks for a band.
    click(graph, QPointF(800, 20), 100000);
    EXPECT_EQ(s.pane->manager->selectedControl(), nullptr);
    EXPECT_EQ(graph->clickCount(), 1);
    // Ten milliseconds after the first click on the same spot, close enough to count as its
    // second.
    click(graph, QPointF(800, 20), 100010);
    EXPECT_EQ(graph->clickCount(), 2);
    EXPECT_TRUE(s.pane->calls.contains(QStringLiteral("double tap 800"))) << s.pane->calls.join(", ").toStdString();
}

TEST(CVLEqualizerControlManager, ADraggedBandRemovedMidDragEndsTheDrag)
{
    Board s({{0, 200, 3}, {0, 2000, -3}});
    auto *graph = &s.pane->graph;
    graph->show();
    auto *first = s.pane->control(0);
    const QPointF centre = first->equalizerControlHelper().centerHandleFrame().center() +
                           first->equalizerControlHelper().frame().topLeft();
    QTest::mousePress(graph, Qt::LeftButton, {}, centre.toPoint());
    // Without a press that took hold of the band, the rest of the test would prove nothing, so it
    // stops here.
    ASSERT_EQ(s.selectedIndex(), 0);
    // A song change replaces the whole list mid-drag.
    s.controller->setEqualizerData(s.fixture.equalizer({{0, 5000, 0}}));
    eqtest::settle();
    EXPECT_EQ(s.pane->manager->selectedControl(), nullptr);
    // The button is still down when the list is replaced, so the rest of the old drag arrives with
    // its control's band gone.
    QMouseEvent drag(QEvent::MouseMove, centre + QPointF(0, -30), graph->mapToGlobal(centre + QPointF(0, -30)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(graph, &drag);
    QTest::mouseRelease(graph, Qt::LeftButton, {}, centre.toPoint());
    // The new band started with a gain of 0. A drag carried over to it would have changed that by
    // the 30 points moved.
    EXPECT_EQ(s.pane->band(0)->gain(), 0) << "nothing written";
}

} // namespace managertest
} // namespace

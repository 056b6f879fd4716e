/*
 * Paints the equalizer graph through a helper and routes the mouse to the band controls. A press
 * or release is offered to the selected control first and then to the others until one takes it,
 * while a drag goes to the selected control alone. Each mouse step ends by writing a frequency and
 * gain into the control manager, from the control that took the event or else from the pointer.
 * The manager is a plain pointer that may be null; painting and click counting work without it.
 */
#include "CVLMacEqualizerGraph.h"

#include "CVLEqualizerControlManager.h"
#include "CVLEqualizerFilter.h"
#include "CVLMacEqualizerControl.h"
#include "EqualizerController.h"

#include <QApplication>
#include <QMouseEvent>

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

CVLMacEqualizerGraph::CVLMacEqualizerGraph(QWidget *parent)
    : CVLMacUIView(parent), m_helper(std::make_unique<CVLEqualizerGraphHelper>())
{
    // Without tracking, Qt sends moves only while a button is down, and the cursor values would
    // not follow a hovering pointer.
    setMouseTracking(true);
    m_helper->setGraphSize(QSizeF(size()), false);
}

CVLMacEqualizerGraph::~CVLMacEqualizerGraph() = default;

void CVLMacEqualizerGraph::resizeEvent(QResizeEvent *event)
{
    CVLMacUIView::resizeEvent(event);
    m_helper->setGraphSize(QSizeF(size()), false);
    // The band controls are as large as the graph.
    for (auto *control : findChildren<CVLMacEqualizerControl *>(Qt::FindDirectChildrenOnly))
        control->setGeometry(rect());
}

void CVLMacEqualizerGraph::paintEvent(QPaintEvent *event)
{
    CVLMacUIView::paintEvent(event);
    m_helper->setGraphSize(QSizeF(size()), false);
    QPainter painter(this);
    m_helper->drawRect(painter, QRectF(event->rect()));
}

// ---- mouse: the selected control first, then the others in band order ----

namespace {
// Returns the control that took the event, or null. The selected control is asked once, as the
// loop skips it.
template <class Handle> CVLEqualizerControlProtocol *offerTo(CVLEqualizerControlManager *manager, Handle handle)
{
    if (!manager)
        return nullptr;
    CVLEqualizerControlProtocol *selected = manager->selectedControl();
    if (selected && handle(selected))
        return selected;
    // A copy: a control may remove its band (and itself) while handling.
    const auto controls = manager->equalizerControls();
    // Membership is checked in the live list before the call, so a control that an earlier handler
    // removed is not touched.
    for (auto *control : controls)
        if (control != selected && manager->equalizerControls().contains(control) && handle(control))
            return control;
    return nullptr;
}
} // namespace

void CVLMacEqualizerGraph::mousePressEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    const quint64 now = event->timestamp();
    const QPointF d = at - m_lastPressAt;
    // Each press is compared with the one before it, not with the first of the run. With an
    // interval of 400 ms, presses at 1000, 1300 and 1600 count 1, 2, 3, and one at 2100 starts
    // again at 1. The times are unsigned, so an earlier timestamp wraps to a huge gap and also
    // restarts the count.
    const bool again = m_clickCount > 0 && now - m_lastPressTime <= quint64(QApplication::doubleClickInterval()) &&
                       std::abs(d.x()) <= QApplication::startDragDistance() &&
                       std::abs(d.y()) <= QApplication::startDragDistance();
    m_clickCount = again ? m_clickCount + 1 : 1;
    m_lastPressTime = now;
    m_lastPressAt = at;
    m_pressed = true;
    auto *taken = offerTo(m_controlManager, [at](CVLEqualizerControlProtocol *c) { return c->handleMouseDown(at); });
    setCursorFrequencyGainFromControl(taken, at);
    event->accept();
}

void CVLMacEqualizerGraph::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Some platforms report the second press of a pair only as a double
    // click; where the press came as well, it has been counted already.
    if (m_pressed && event->timestamp() == m_lastPressTime) {
        event->accept();
        return;
    }
    // Qt sends this event in place of the second press, so it takes the press path to be counted
    // and offered to the controls.
    mousePressEvent(event);
}

void CVLMacEqualizerGraph::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)) {
        setCursorFrequencyGainFromControl(nullptr, at);
        CVLMacUIView::mouseMoveEvent(event);
        return;
    }
    // The other controls are not asked, so a drag cannot pass to a band that the pointer happens
    // to cross.
    CVLEqualizerControlProtocol *selected = m_controlManager ? m_controlManager->selectedControl() : nullptr;
    const bool taken = selected && selected->handleMouseDragged(at);
    setCursorFrequencyGainFromControl(taken ? selected : nullptr, at);
    event->accept();
}

void CVLMacEqualizerGraph::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF at = event->position();
    m_pressed = false;
    const int clicks = m_clickCount;
    auto *taken = offerTo(m_controlManager,
                          [at, clicks](CVLEqualizerControlProtocol *c) { return c->handleMouseUp(at, clicks); });
    // On empty space, the first release of a double click clears the selection and the second
    // reaches the delegate with a count of 2. A count of 0, a release with no press before it,
    // does neither.
    if (!taken && m_controlManager) {
        if (clicks == 1)
            m_controlManager->setSelectedControl(nullptr);
        else if (clicks > 1 && m_helper->delegate())
            m_helper->delegate()->equalizerGraphDoubleTapAtPoint(at);
    }
    setCursorFrequencyGainFromControl(taken, at);
    event->accept();
}

void CVLMacEqualizerGraph::setCursorFrequencyGainFromControl(CVLEqualizerControlProtocol *control, QPointF location)
{
    if (!m_controlManager)
        return;
    const EqualizerController *controller = m_helper->dataSource();
    const CVLRange hzRange = controller ? controller->equalizerFrequencyRange() : CVLRange{};
    const CVLRange dbRange = controller ? controller->equalizerGainRange() : CVLRange{};
    const auto band = control ? control->equalizerControlHelper().filter() : nullptr;
    double hz = band ? band->frequency() : m_helper->frequencyForPoint(location.x());
    // A band without gain still gives its own frequency, but the gain then comes from the
    // pointer's height.
    double gain = band && band->gainSupported() ? band->gain() : m_helper->gainForPoint(location.y());
    // With a range of 20 to 20000, a pointer at 25000 gives 20000.
    hz = std::max(hzRange.min, std::min(hz, hzRange.max));
    gain = std::max(dbRange.min, std::min(gain, dbRange.max));
    m_controlManager->setCursorPosition(hz, gain);
}

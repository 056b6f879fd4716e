#pragma once
// The equalizer pane's graph: draws the grid, its labels, the 0 dB line and
// the response curve through its own graph helper, and hands the mouse to the
// band controls the control manager keeps (the controls are transparent for
// the mouse; the graph decides which one hears an event).
#include "CVLEqualizerGraphHelper.h"
#include "CVLMacUIView.h"

#include <QPointer>

#include <memory>

class CVLEqualizerControlManager;
class CVLEqualizerControlProtocol;

class CVLMacEqualizerGraph : public CVLMacUIView {
    Q_OBJECT
public:
    explicit CVLMacEqualizerGraph(QWidget *parent = nullptr);
    ~CVLMacEqualizerGraph() override;

    CVLEqualizerGraphHelper &helper() const { return *m_helper; }
    CVLEqualizerControlManager *controlManager() const { return m_controlManager; }
    void setControlManager(CVLEqualizerControlManager *manager) { m_controlManager = manager; }

    // Writes the frequency and gain of the control's band, or under the
    // pointer without one, into the control manager, each clamped into the
    // equalizer's ranges.
    void setCursorFrequencyGainFromControl(CVLEqualizerControlProtocol *control, QPointF location);
    // How many presses in a row the last one was part of (Qt gives no count).
    int clickCount() const { return m_clickCount; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<CVLEqualizerGraphHelper> m_helper;
    CVLEqualizerControlManager *m_controlManager = nullptr;
    int m_clickCount = 0;
    quint64 m_lastPressTime = 0;
    QPointF m_lastPressAt;
    bool m_pressed = false;
};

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

class CVLMacEqualizerGraph : public CVLMacUIView {
    Q_OBJECT
public:
    explicit CVLMacEqualizerGraph(QWidget *parent = nullptr);
    ~CVLMacEqualizerGraph() override;

    CVLEqualizerGraphHelper &helper() const { return *m_helper; }
    CVLEqualizerControlManager *controlManager() const { return m_controlManager; }
    void setControlManager(CVLEqualizerControlManager *manager) { m_controlManager = manager; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<CVLEqualizerGraphHelper> m_helper;
    CVLEqualizerControlManager *m_controlManager = nullptr;
};

#pragma once
// A stand-in for the equalizer pane: a graph, a controller, a control manager
// and band controls dressed as the pane dresses them, with a record of what
// the manager asked of the pane. Shared by the views' tests and the gallery.
#include "CVLEqualizerControlManager.h"
#include "CVLEqualizerFilter.h"
#include "CVLMacEqualizerControl.h"
#include "CVLMacEqualizerGraph.h"
#include "EqualizerController.h"
#include "NSImage_CVLEnhancements.h"

#include <QStringList>

#include <memory>

namespace eqviews {

// The pane's dressing of a band control's helper, images at that pixel ratio.
inline void dressControlHelper(CVLEqualizerControlHelper &helper, qreal ratio)
{
    auto named = [ratio](const char *name) {
        return NSImage_CVLEnhancements::imageNamed(QString::fromLatin1(name), {}, ratio);
    };
    helper.setHorizontalLineImage(named("line_eq_bw_horizontal"));
    helper.setVerticalLineImage(named("line_eq_bw_vertical"));
    helper.setGainAreaColor(QColor::fromRgbF(0.76f, 0.51f, 0.12f, 1.0f));
    helper.setSideHandleGap(6);
    helper.setBandwidthHandlePosition(2);
    helper.setCenterHandleHighlightedImage(named("handle_eq_pressed"));
    helper.setCenterHandleNormalImage(named("handle_eq_enabled"));
    helper.setCenterHandleBypassedImage(named("handle_eq_disabled"));
    helper.setCenterHandleSelectedImage(named("handle_eq_selected"));
    helper.setCenterHandleBypassedSelectedImage(named("handle_eq_bypassed"));
    helper.setSideHandleHighlightedImage(named("handle_eq_bw_right_pressed"));
    helper.setSideHandleImage(named("handle_eq_bw_right"));
}

class PaneStandIn : public CVLEqualizerControlManagerDelegate {
public:
    explicit PaneStandIn(const std::shared_ptr<EqualizerController> &controller, QSize size = {836, 300},
                         qreal ratio = 1)
        : controller(controller), m_ratio(ratio)
    {
        graph.resize(size);
        // A hidden widget hears of its size only when shown.
        graph.helper().setGraphSize(QSizeF(size), false);
        graph.helper().setGraphEdgeInsets(QMarginsF(22, 14, 14, 14));
        graph.helper().setDataSource(controller.get());
        graph.helper().setDelegate(this);
        graph.setControlManager(manager.get());
        manager->setDelegate(this);
        manager->setDataSource(controller);
        manager->controlsWillAppear();
    }
    ~PaneStandIn() override
    {
        if (!manager)
            return;
        manager->setDelegate(nullptr);
        manager->setDataSource(nullptr);
    }

    CVLMacEqualizerControl *control(qsizetype i) const
    {
        return static_cast<CVLMacEqualizerControl *>(manager->equalizerControls().value(i));
    }
    std::shared_ptr<CVLEqualizerFilter> band(qsizetype i) const { return controller->equalizerFilters().value(i); }

    // ---- the manager's delegate ----
    void equalizerGraphSetNeedsDisplay() override
    {
        ++redraws;
        graph.update();
    }
    void equalizerGraphDoubleTapAtPoint(QPointF point) override { calls << QStringLiteral("double tap %1").arg(point.x()); }
    void equalizerListDidChange() override { calls << QStringLiteral("list"); }
    CVLEqualizerControlProtocol *equalizerControlWithFilter(const std::shared_ptr<CVLEqualizerFilter> &band) override
    {
        auto *control = CVLMacEqualizerControl::equalizerControlWithFilter(band, &graph);
        control->setGeometry(graph.rect());
        return control;
    }
    void equalizerControlSetup(CVLEqualizerControlProtocol *control) override
    {
        dressControlHelper(control->equalizerControlHelper(), m_ratio);
    }
    void equalizerControlAddToView(CVLEqualizerControlProtocol *control, bool) override
    {
        control->equalizerControlView()->show();
        static_cast<CVLMacEqualizerControl *>(control)->equalizerControlLayoutAnimated(false);
    }
    void equalizerControlRemoveFromSuperview(CVLEqualizerControlProtocol *control, bool animated,
                                             std::function<void()> completion) override
    {
        calls << (animated ? QStringLiteral("remove") : QStringLiteral("remove at once"));
        completion();
        control->equalizerControlView()->deleteLater();
    }
    void equalizerControlWasSelected(CVLEqualizerControlProtocol *control) override
    {
        // The manager may be ending (its owner's pointer already empty).
        const qsizetype i = manager ? manager->equalizerControls().indexOf(control) : -1;
        calls << QStringLiteral("selected %1").arg(control ? QString::number(i) : QStringLiteral("none"));
    }
    void equalizerControlDelete(CVLEqualizerControlProtocol *control) override
    {
        calls << QStringLiteral("delete");
        controller->equalizerFilterRemove(control->equalizerControlHelper().filter());
    }
    void equalizerControlAddWithType(int type, double hz, double gain) override
    {
        added << QList<double>{double(type), hz, gain};
        controller->equalizerFilterAdd(type, hz, gain);
    }
    CVLEqualizerGraphHelper *equalizerGraphHelper() override { return &graph.helper(); }

    std::shared_ptr<EqualizerController> controller;
    CVLMacEqualizerGraph graph;
    std::shared_ptr<CVLEqualizerControlManager> manager = CVLEqualizerControlManager::create();
    QStringList calls;
    QList<QList<double>> added;
    int redraws = 0;

private:
    qreal m_ratio;
};

} // namespace eqviews

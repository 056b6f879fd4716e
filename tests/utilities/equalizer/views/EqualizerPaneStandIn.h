#pragma once
// A stand-in for the equalizer pane: a graph, a controller, a control manager
// and band controls dressed as the pane dresses them, with a record of what
// the manager asked of the pane. Shared by the views' tests and the gallery.
#include "CVLEqualizerControlManager.h"
#include "CVLEqualizerFilter.h"
#include "CVLMacEqualizerControl.h"
#include "CVLMacEqualizerGraph.h"
#include "EqualizerController.h"

#include <QStringList>

#include <memory>

namespace eqviews {

// The pane's images for a band control, by name.
inline CVLMacEqualizerControl::ImageNames paneImageNames()
{
    CVLMacEqualizerControl::ImageNames n;
    n.horizontalLine = QStringLiteral("line_eq_bw_horizontal");
    n.verticalLine = QStringLiteral("line_eq_bw_vertical");
    n.centerHandleHighlighted = QStringLiteral("handle_eq_pressed");
    n.centerHandleNormal = QStringLiteral("handle_eq_enabled");
    n.centerHandleBypassed = QStringLiteral("handle_eq_disabled");
    n.centerHandleSelected = QStringLiteral("handle_eq_selected");
    n.centerHandleBypassedSelected = QStringLiteral("handle_eq_bypassed");
    n.sideHandleHighlighted = QStringLiteral("handle_eq_bw_right_pressed");
    n.sideHandle = QStringLiteral("handle_eq_bw_right");
    return n;
}

// The pane's dressing of a band control: its helper's colour and spacing,
// and the images by name (the control renders them for its pixel ratio).
inline void dressControl(CVLMacEqualizerControl &control)
{
    CVLEqualizerControlHelper &helper = control.equalizerControlHelper();
    helper.setGainAreaColor(QColor::fromRgbF(0.76f, 0.51f, 0.12f, 1.0f));
    helper.setSideHandleGap(6);
    helper.setBandwidthHandlePosition(2);
    control.setImageNames(paneImageNames());
}

class PaneStandIn : public CVLEqualizerControlManagerDelegate {
public:
    explicit PaneStandIn(const std::shared_ptr<EqualizerController> &controller, QSize size = {836, 300})
        : controller(controller)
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
    void equalizerGraphDoubleTapAtPoint(QPointF point) override
    {
        calls << QStringLiteral("double tap %1").arg(point.x());
    }
    void equalizerListDidChange() override { calls << QStringLiteral("list"); }
    CVLEqualizerControlProtocol *equalizerControlWithFilter(const std::shared_ptr<CVLEqualizerFilter> &band) override
    {
        auto *control = CVLMacEqualizerControl::equalizerControlWithFilter(band, &graph);
        control->setGeometry(graph.rect());
        return control;
    }
    void equalizerControlSetup(CVLEqualizerControlProtocol *control) override
    {
        dressControl(*static_cast<CVLMacEqualizerControl *>(control));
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
};

} // namespace eqviews

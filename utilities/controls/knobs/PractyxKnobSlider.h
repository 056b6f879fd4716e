#pragma once

// The rotary knob: a 50 × 50 point dial whose indicator sweeps an arc that
// leaves a gap at the bottom. Grab the middle and drag along either axis (75
// points sweep the whole range), point anywhere around it to set the value by
// angle, double-click the middle to toggle between the default and the value
// before it, or step with the arrow keys. While the value changes the shared
// tool tip shows the formatted value. The wheel is not the knob's: wheel
// events pass on, so scrolling a pane never turns a knob.
//
// Every user change goes back through the "value" binding: drags and pointing
// at once through cvlSetValue, keyboard steps, double clicks and menu presets
// through the bound object's cvlPerformBlock. The knob moves only when the
// binding reports the model's value. Without a "value" binding it sets its own
// value. Main thread only.

#include "CVLBindableWidget.h"
#include "CVLClickCounter.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>

class CVLFormatter;

class PractyxKnobSlider : public CVLBindableWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultGapArcSize = 2.1707963267948966;
    static constexpr double kCentreZoneRadius = 14;
    static constexpr double kDragStartDistance = 2;
    static constexpr double kDragSweep = 75;
    static constexpr double kValueTipCloseDelay = 1.0;
    enum MouseState { Idle = 0, PressedInCentre = 1, DraggingHorizontally = 2, DraggingVertically = 3, Pointing = 4 };
    enum KnobType { NoOverlay = 0, PanOverlay = 1, GainOverlay = 2 };

    explicit PractyxKnobSlider(QWidget *parent = nullptr);
    ~PractyxKnobSlider() override;

    // ---- value and range ----
    [[nodiscard]] double doubleValue() const { return m_value; }
    void setDoubleValue(double value);
    [[nodiscard]] double minValue() const { return m_minValue; }
    virtual void setMinValue(double value);
    [[nodiscard]] double maxValue() const { return m_maxValue; }
    virtual void setMaxValue(double value);
    // None or at least two.
    [[nodiscard]] int numberOfTickMarks() const { return m_tickMarks; }
    void setNumberOfTickMarks(int count);
    [[nodiscard]] double altIncrementValue() const { return m_altIncrement; }
    void setAltIncrementValue(double step) { m_altIncrement = step; }
    // Whether the user may change the value (besides being enabled).
    [[nodiscard]] bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }

    // ---- default, snapping, geometry, type ----
    [[nodiscard]] std::optional<double> valueDefault() const { return m_valueDefault; }
    void setValueDefault(std::optional<double> value);
    [[nodiscard]] double valueBeforeResetToDefault() const { return m_valueBeforeReset; }
    void setValueBeforeResetToDefault(double value) { m_valueBeforeReset = value; }
    [[nodiscard]] std::optional<double> valueToSnapTo() const { return m_snapTo; }
    void setValueToSnapTo(std::optional<double> value) { m_snapTo = value; }
    // Only the width counts: the half-width of the snap window.
    [[nodiscard]] QSizeF valueToSnapThreshold() const { return m_snapThreshold; }
    void setValueToSnapThreshold(QSizeF threshold) { m_snapThreshold = threshold; }
    [[nodiscard]] std::optional<double> gapArcSize() const { return m_gap; }
    void setGapArcSize(std::optional<double> radians);
    [[nodiscard]] std::optional<double> rotation() const { return m_rotation; }
    void setRotation(std::optional<double> radians);
    // The gap and rotation in effect.
    [[nodiscard]] double effectiveGap() const { return m_gap.value_or(kDefaultGapArcSize); }
    [[nodiscard]] double effectiveRotation() const { return m_rotation.value_or(0.0); }
    [[nodiscard]] QString knobSliderType() const { return m_type; }
    void setKnobSliderType(const QString &type);
    [[nodiscard]] KnobType knobSliderTypeEnum() const;

    // ---- colours; none takes the default ----
    void setBezelEnabledColor(std::optional<QColor> c) { setColour(m_bezelEnabled, c); }
    void setBezelDisabledColor(std::optional<QColor> c) { setColour(m_bezelDisabled, c); }
    void setHandleEnabledColor(std::optional<QColor> c) { setColour(m_handleEnabled, c); }
    void setHandleAdjustedColor(std::optional<QColor> c) { setColour(m_handleAdjusted, c); }
    void setHandleDisabledColor(std::optional<QColor> c) { setColour(m_handleDisabled, c); }
    [[nodiscard]] QColor bezelDisabledColor() const;
    [[nodiscard]] QColor handleDisabledColor() const;
    // What the indicator is drawn with now.
    [[nodiscard]] QColor drawnBezelColor() const;
    [[nodiscard]] QColor drawnHandleColor() const;
    [[nodiscard]] bool isAtDefault() const;

    // The value tip's text.
    void setFormatter(std::shared_ptr<CVLFormatter> formatter);
    [[nodiscard]] QString formattedString() const;

    // ---- bindings: "value", "editable", the five colours, "valueDefault",
    // then the standard ones ----

    // Writes a value back through the "value" binding's cvlPerformBlock, else
    // sets it here. No snapping.
    void doSetValue(double value);
    // Snaps `value` into the snap window and writes it at once; answers
    // whether it snapped.
    bool didSnapForValueUpdate(double value);

    // The fraction 0 … 1 that pointing at a point in the knob's own
    // coordinates gives, along the arc as drawn (own gap and rotation).
    [[nodiscard]] double mousePointToPercent(QPointF point) const;
    // The angle of the line from `from` to `to`, 0 … 2π.
    static double angleOfLineFrom(QPointF from, QPointF to);
    // The drawn angle of the indicator for the current value, clockwise from
    // up, before the rotation.
    [[nodiscard]] double valueToRadians() const;

    // Keyboard steps: to the next multiple of the step in its direction at
    // least a quarter step away, clamped.
    void changeValueWithIncrement(double step, bool increase);
    void changeValueByAltIncrement(bool increase);
    void changeValueToNextTick(bool increase);
    // Where a step from `value` lands before clamping.
    [[nodiscard]] static double steppedValue(double value, double step, bool increase);

    void doubleClickAction();
    void showValueTip(const QMouseEvent *event, bool showIfNotShowing);
    void hideValueTipNow(bool now);

    [[nodiscard]] MouseState mouseState() const { return m_mouseState; }
    [[nodiscard]] QPointF mouseDragStartPoint() const { return m_dragStart; }

    // The context menu, offered only while enabled; showing it hides the tip.
    void setMenu(QMenu *menu) { m_menu = menu; }
    [[nodiscard]] QMenu *menu() const { return m_menu; }
    // The menu a context click would show now, or none.
    QMenu *menuForEvent();

    [[nodiscard]] QSize sizeHint() const override { return {50, 50}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

    // Paints the knob into a 50 × 50 box at `frame`.
    void drawBar(QPainter &painter, const QRectF &frame) const;
    // The knob and, when `focused`, the focus ring inside `frame`.
    void drawWithFrame(QPainter &painter, const QRectF &frame, bool focused) const;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    [[nodiscard]] bool userMayChange() const { return isEnabled() && m_editable; }

    // A binding's written value: through cvlPerformBlock when bound, else
    // `fallback`.
    void writeBack(const QString &binding, const QVariant &value, const std::function<void()> &fallback);

private:
    void setupPractyxKnobSlider();
    void setColour(std::optional<QColor> &slot, const std::optional<QColor> &colour);
    void setFromBinding(const QString &binding, const QVariant &value);
    void updateValueFromMouseEvent(const QMouseEvent *event);
    void updateValueFromStraightLineMovement(const QMouseEvent *event);
    void updateValueBasedOnPercent(double fraction);

    double m_value = 0;
    double m_minValue = 0;
    double m_maxValue = 1;
    int m_tickMarks = 0;
    double m_altIncrement = 0;
    bool m_editable = true;
    std::optional<double> m_valueDefault;
    double m_valueBeforeReset = 0;
    std::optional<double> m_snapTo;
    QSizeF m_snapThreshold;
    std::optional<double> m_gap;
    std::optional<double> m_rotation;
    QString m_type;
    std::optional<QColor> m_bezelEnabled, m_bezelDisabled, m_handleEnabled, m_handleAdjusted, m_handleDisabled;
    std::shared_ptr<CVLFormatter> m_formatter;
    MouseState m_mouseState = Idle;
    QPointF m_dragStart;
    CVLClickCounter m_clicks;
    QMenu *m_menu = nullptr;
};

#pragma once

// The tempo and pitch control: an endless patterned tape the user moves
// sideways with a swipe or the wheel, or drags with the mouse; every movement
// turns into a value shown as text over the tape. Two buttons beside the tape
// step the value, a double click toggles between the default and the value
// before it, and a control-click or right click opens the owner's menu.
//
// The tape scrolls by exactly rangeLength / indentPrecision × 3 points: one
// indentPrecision of value is 3 points, offset 0 is the maximum and the full
// offset the minimum. Bound to a model, the slider writes each change through
// the bound object's cvlPerformBlock and shows only what the binding brings
// back. Offset reports and wheel events are handled a turn of the main queue
// later, as they arrive from the tape. Main thread only.

#include "CVLBindingManager.h"
#include "CVLClickCounter.h"
#include "CVLMacScroller.h"
#include "CVLMacUIView.h"
#include "Object.h"

#include <QColor>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CVLMacScrollSliderViewController;
class QAbstractButton;
class QLabel;
class QMenu;
class QWheelEvent;

// The value's position within the range: nothing, a bar from the left edge,
// or a marker `fillSize` wide.
class CVLMacScrollSliderFillView : public CVLMacUIView {
    Q_OBJECT
public:
    enum Mode { None = 0, Bar = 1, Marker = 2 };
    explicit CVLMacScrollSliderFillView(QWidget *parent = nullptr);
    [[nodiscard]] double fillPosition() const { return m_position; }
    void setFillPosition(double position);
    [[nodiscard]] int fillMode() const { return m_mode; }
    void setFillMode(int mode);
    [[nodiscard]] QColor fillColor() const { return m_colour; }
    void setFillColor(const QColor &colour);
    [[nodiscard]] double fillSize() const { return m_size; }
    void setFillSize(double size);
    // The filled rectangle for bounds of `width` and `height`; empty for none.
    [[nodiscard]] QRectF fillRect(double width, double height) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_position = 0;
    int m_mode = None;
    QColor m_colour;
    double m_size = 0;
};

// The horizontal scroller under the tape: the knob only, over a clear track
// for overlay scrollers or the system dark grey otherwise.
class CVLMacScrollSliderScroller : public CVLMacScroller {
    Q_OBJECT
public:
    explicit CVLMacScrollSliderScroller(QWidget *parent = nullptr);
    static bool isCompatibleWithOverlayScrollers() { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The tape: one widget with a virtual horizontal offset. It draws the
// pattern shifted by the offset and hands wheel events and mouse events to
// its controller instead of acting on them.
class CVLMacScrollSliderContentView : public CVLMacUIView {
    Q_OBJECT
public:
    explicit CVLMacScrollSliderContentView(QWidget *parent = nullptr);
    ~CVLMacScrollSliderContentView() override;
    [[nodiscard]] CVLMacScrollSliderViewController *scrollSliderViewController() const { return m_controller; }
    void setScrollSliderViewController(CVLMacScrollSliderViewController *controller) { m_controller = controller; }
    [[nodiscard]] double offset() const { return m_offset; }
    // Moves the pattern; reports the new offset to the controller when it changed.
    void setOffset(double offset);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    CVLMacScrollSliderViewController *m_controller = nullptr;
    double m_offset = 0;
};

class CVLMacScrollSliderViewController : public pf::Object {
    friend class CVLMacScrollSliderContentView;

public:
    struct Range {
        double min = 0;
        double max = 1;
        bool operator==(const Range &) const = default;
    };
    using NumberFormatted = std::function<QString(double)>;
    static constexpr double kPointsPerIndent = 3;

    CVLMacScrollSliderViewController();
    ~CVLMacScrollSliderViewController() override;

    // The widgets: made at once, owned by the view, which the owner places.
    [[nodiscard]] QWidget *view() const { return m_view; }
    [[nodiscard]] CVLMacUIView *contentView() const { return m_view; }
    [[nodiscard]] CVLMacScrollSliderContentView *scrollingContentView() const { return m_tape; }
    [[nodiscard]] CVLMacScrollSliderScroller *horizontalScroller() const { return m_scroller; }
    [[nodiscard]] QLabel *valueTextField() const { return m_label; }
    [[nodiscard]] CVLMacScrollSliderFillView *fillView() const { return m_fill; }
    [[nodiscard]] QAbstractButton *leftButton() const { return m_decrementButton; }
    [[nodiscard]] QAbstractButton *rightButton() const { return m_incrementButton; }
    [[nodiscard]] QAbstractButton *decrementButton() const { return m_decrementButton; }
    [[nodiscard]] QAbstractButton *incrementButton() const { return m_incrementButton; }

    // ---- value and range ----
    [[nodiscard]] double value() const { return m_value; }
    // Stores and shows a value (what the binding calls); not clamped.
    void setValue(double value);
    // Commits a value the user chose: clamped, then written through the
    // binding (the slider follows its report) or stored here.
    void doSetValue(double value);
    [[nodiscard]] Range valueRange() const { return m_range; }
    void setValueRange(Range range);
    [[nodiscard]] double rangeLength() const { return m_rangeLength; }
    [[nodiscard]] double valueRounding() const { return m_valueRounding; }
    void setValueRounding(double rounding) { m_valueRounding = rounding; }
    [[nodiscard]] double indentPrecision() const { return m_indentPrecision; }
    void setIndentPrecision(double precision) { m_indentPrecision = precision; }
    [[nodiscard]] double valuePerPoint() const { return m_valuePerPoint; }
    [[nodiscard]] double valueDefault() const { return m_valueDefault; }
    [[nodiscard]] bool valueDefaultIsSet() const { return m_valueDefaultIsSet; }
    void setValueDefault(double value);
    [[nodiscard]] double valueBeforeResetToDefault() const { return m_valueBeforeReset; }
    [[nodiscard]] double incrementValue() const { return m_incrementValue; }
    void setIncrementValue(double step) { m_incrementValue = step; }
    [[nodiscard]] bool incrementValueButtonSnap() const { return m_buttonSnap; }
    void setIncrementValueButtonSnap(bool snap) { m_buttonSnap = snap; }
    void setNumberFormatted(NumberFormatted formatted);

    // ---- colours, enabling, menu ----
    // The number's colour off and at the default follow the appearance in
    // effect (the accent, the slider text colour) until one is set; an
    // invalid colour goes back to following it.
    [[nodiscard]] QColor numberColor() const;
    void setNumberColor(const QColor &c);
    [[nodiscard]] QColor numberDefaultColor() const;
    void setNumberDefaultColor(const QColor &c);
    [[nodiscard]] QColor numberDisabledColor() const { return m_numberDisabledColor; }
    void setNumberDisabledColor(const QColor &c)
    {
        m_numberDisabledColor = c;
        updateLabelColour();
    }
    [[nodiscard]] bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    [[nodiscard]] bool enabled2() const { return m_enabled2; }
    void setEnabled2(bool enabled);
    [[nodiscard]] bool enabledAll() const { return m_enabled && m_enabled2; }
    [[nodiscard]] QMenu *rightClickMenu() const { return m_menu; }
    void setRightClickMenu(QMenu *menu);
    // The menu a context click finds now: the owner's while enabled, else none.
    [[nodiscard]] QMenu *menuForContextClick() const { return enabledAll() ? m_menu.data() : nullptr; }
    [[nodiscard]] QString toolTipForScrollView() const;
    void setToolTipForScrollView(const QString &toolTip);
    [[nodiscard]] int fillMode() const;
    void setFillMode(int mode);
    [[nodiscard]] QColor fillColor() const;
    void setFillColor(const QColor &colour);
    [[nodiscard]] double fillSize() const;
    void setFillSize(double size);
    [[nodiscard]] bool userIsMovingScrollBar() const { return m_userIsMovingScrollBar; }
    void setUserIsMovingScrollBar(bool moving) { m_userIsMovingScrollBar = moving; }
    [[nodiscard]] bool userIsSwipingDraggingWithMouse() const { return m_swiping; }

    // ---- bindings: "value", "valueRange" (a QPointF of min, max), "valueDefault",
    // "incrementValue", "enabled", "enabled2" and the three colours ----
    [[nodiscard]] const std::shared_ptr<CVLBindingManager> &bindingManager() const { return m_bindingManager; }
    bool bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
              const QVariantMap &options = {});
    bool unbind(const QString &binding);
    [[nodiscard]] std::optional<QVariantMap> infoForBinding(const QString &binding) const;
    [[nodiscard]] QStringList exposedBindings() const { return m_bindingManager->bindingKeys(); }
    pf::Status setNilValueForKey(const QString &key) override;

    // ---- mapping ----
    // The value at a tape offset; rounded to valueRounding in the direction of
    // `delta` (none for 0).
    [[nodiscard]] double xPositionToValue(double x, double delta) const;
    [[nodiscard]] double valueToXPosition(double value) const;
    // Recomputes the tape's scrollable width from the range, the precision
    // and the tape's width.
    void updateDocumentWidth();
    [[nodiscard]] double scrollableWidth() const;
    // The tape was resized: new width, and the tape put back at the value.
    void scrollViewFrameDidChange();

    // ---- user actions ----
    void incrementButtonPressed();
    void decrementButtonPressed();
    [[nodiscard]] static double buttonStep(double value, double increment, bool up, bool snap);
    void mouseDown(QMouseEvent *event);
    void mouseDragged(QMouseEvent *event);
    void mouseUp(QMouseEvent *event);
    // A wheel or trackpad event from the tape; handled a turn later.
    void scrollWheel(const QWheelEvent *event);
    // The tape's offset moved; handled a turn later.
    void visibleOffsetChanged(double offset);

private:
    struct WheelReport {
        Qt::ScrollPhase phase;
        double dx;
    };
    void setupCVLMacScrollSliderViewController();
    void buildView();
    void updateDisplayForValueChange();
    void updateLabelColour();
    // The number's colour for the slider's state, in the appearance in effect.
    [[nodiscard]] QColor labelColour() const;
    void applyRightClickMenu();
    void enablingChanged();
    void handleWheel(const WheelReport &report);
    void handleVisibleOffset(double offset);
    void scrollTo(double x);

    double m_value = 0.5;
    Range m_range;
    double m_rangeLength = 1;
    double m_valueRounding = 0;
    double m_indentPrecision = 0.1;
    double m_valuePerPoint = 0;
    double m_valueDefault = 0;
    bool m_valueDefaultIsSet = false;
    double m_valueBeforeReset = 0;
    double m_incrementValue = 0;
    bool m_buttonSnap = false;
    NumberFormatted m_numberFormatted;
    std::optional<QColor> m_numberColor, m_numberDefaultColor;
    QColor m_numberDisabledColor;
    bool m_enabled = true;
    bool m_enabled2 = true;
    QPointer<QMenu> m_menu;
    bool m_userIsMovingScrollBar = false;
    bool m_swiping = false;
    bool m_hasInitialized = false;
    int m_ownScrollsPending = 0;
    double m_lastDragX = 0;
    double m_extra = 0;
    CVLClickCounter m_clicks;
    std::shared_ptr<CVLBindingManager> m_bindingManager;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QPointer<CVLMacUIView> m_view;
    CVLMacScrollSliderContentView *m_tape = nullptr;
    CVLMacScrollSliderScroller *m_scroller = nullptr;
    QLabel *m_label = nullptr;
    CVLMacScrollSliderFillView *m_fill = nullptr;
    QAbstractButton *m_decrementButton = nullptr;
    QAbstractButton *m_incrementButton = nullptr;
    bool m_settingScroller = false;
};

#pragma once
// One draggable time handle of the waveform overlay: a small shape with a
// vertical line through the waveform, at a value between a minimum and a
// maximum. Value, minimum and maximum are bound to model properties; a drag
// writes the model (on the model's own queue) and the handle moves only when
// the model reports the value back, after its own clamping and rounding.
// The cell does not place itself: its owner computes its rectangles and asks
// it to draw. The handle type picks the shape, the line and the anchor.
// Main thread only.
#include "Object.h"
#include "PractyxLineSliderDrawing.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CVLBindingManager;
class MacLineSliderCell;
class QPainter;

class MacLineSliderCellProtocol {
public:
    virtual ~MacLineSliderCellProtocol() = default;
    // The cell's look changed without its rectangles moving.
    virtual void macLineSliderCellNeedsRedraw(MacLineSliderCell *cell) = 0;
};

class MacLineSliderCell : public pf::Object {
    PF_KEY_TABLE
public:
    struct Keys {
        static inline const QString currentValue = QStringLiteral("currentValue");
        static inline const QString minValue = QStringLiteral("minValue");
        static inline const QString maxValue = QStringLiteral("maxValue");
    };
    using Action = std::function<void(MacLineSliderCell &)>;

    MacLineSliderCell();
    ~MacLineSliderCell() override;

    double currentValue() const { return m_currentValue; }
    // The bindings' entry point: a different value is announced, stored and
    // sent as the action; an equal one does nothing.
    void setCurrentValue(double value);
    double minValue() const { return m_minValue; }
    void setMinValue(double value) { changeValue(Keys::minValue, m_minValue, value); }
    double maxValue() const { return m_maxValue; }
    void setMaxValue(double value) { changeValue(Keys::maxValue, m_maxValue, value); }

    // A drag: clamped below to the minimum, else above to the maximum, then written.
    void moveToValue(double value);
    // Bound: the model is written on its own queue as a single-precision number
    // and the value follows when the model reports back. Unbound: at once.
    void doSetCurrentValue(double value);

    // ---- bindings (currentValue, minValue, maxValue) ----
    bool bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
              const QVariantMap &options = {});
    bool unbind(const QString &binding);
    [[nodiscard]] std::optional<QVariantMap> infoForBinding(const QString &binding) const;
    [[nodiscard]] QStringList exposedBindings() const;
    void unbindAll();
    pf::Status setNilValueForKey(const QString &key) override;
    // Accepts every value, for good: the current value's binding sets it
    // without asking (see the constructor).
    pf::Status validateValueForKey(QVariant &value, const QString &key) final;

    // ---- the look ----
    int handleType() const { return m_handleType; }
    void setHandleType(int type);
    QSizeF handleSize() const { return m_handleSize; }
    void setHandleSize(QSizeF size) { m_handleSize = size; }
    // The anchor in unit coordinates: x the fraction of the handle left of the
    // value's x, y the fraction of the free height above the handle.
    QPointF handlePosition() const { return m_handlePosition; }
    void setHandlePosition(QPointF position) { m_handlePosition = position; }

    double strokeWidthHandleNormal() const { return m_strokeWidthHandleNormal; }
    void setStrokeWidthHandleNormal(double width) { m_strokeWidthHandleNormal = width; }
    double strokeWidthHandleHighlighted() const { return m_strokeWidthHandleHighlighted; }
    void setStrokeWidthHandleHighlighted(double width) { m_strokeWidthHandleHighlighted = width; }
    double strokeWidthLineNormal() const { return m_strokeWidthLineNormal; }
    void setStrokeWidthLineNormal(double width) { m_strokeWidthLineNormal = width; }
    double strokeWidthLineHighlighted() const { return m_strokeWidthLineHighlighted; }
    void setStrokeWidthLineHighlighted(double width) { m_strokeWidthLineHighlighted = width; }

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }

    // ---- placing (by the owner) ----
    QRectF handleRect() const { return m_handleRect; }
    void setHandleRect(const QRectF &rect);
    QRectF lineRect() const { return m_lineRect; }
    void setLineRect(const QRectF &rect);
    // Union of the two: what to redraw.
    QRectF dirtyAreaRect() const { return m_dirtyAreaRect; }
    // The new dirty area, or the null rectangle when neither rectangle changed.
    [[nodiscard]] QRectF setHandleRectAndLineRect(const QRectF &handle, const QRectF &line);

    // Nothing when a rectangle is not finite or the type has no drawing.
    void drawSlider(QPainter &painter);

    // ---- owner ----
    MacLineSliderCellProtocol *delegate() const { return m_delegate; }
    void setDelegate(MacLineSliderCellProtocol *delegate) { m_delegate = delegate; }
    const Action &action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }
    const pf::ObjectRef &representedObject() const { return m_representedObject; }
    void setRepresentedObject(const pf::ObjectRef &object) { m_representedObject = object; }

    // Not for the current value, which its setter announces (its binding relies on it).
    bool automaticallyNotifiesObserversForKey(const QString &key) const final;

protected:
    // The line first, then the handle over it; subclasses pass a label record.
    virtual void drawSliderWithContext(QPainter &painter, const QRectF &handleRect, const QRectF &lineRect,
                                       double handleWidth, double lineWidth);
    const PractyxLineSliderDrawing::DrawingBlock &drawHandleBlock() const { return m_drawHandleBlock; }
    const PractyxLineSliderDrawing::DrawingBlock &drawLineBlock() const { return m_drawLineBlock; }

private:
    static QRectF unionOf(const QRectF &a, const QRectF &b);

    double m_currentValue = 0;
    double m_minValue = 0;
    double m_maxValue = 0;
    int m_handleType = -1;
    QSizeF m_handleSize;
    QPointF m_handlePosition;
    QRectF m_handleRect;
    QRectF m_lineRect;
    QRectF m_dirtyAreaRect;
    double m_strokeWidthHandleNormal = 1.5;
    double m_strokeWidthHandleHighlighted = 2.5;
    double m_strokeWidthLineNormal = 1.0;
    double m_strokeWidthLineHighlighted = 1.5;
    bool m_highlighted = false;
    PractyxLineSliderDrawing::DrawingBlock m_drawHandleBlock;
    PractyxLineSliderDrawing::DrawingBlock m_drawLineBlock;
    std::shared_ptr<CVLBindingManager> m_bindingManager;
    MacLineSliderCellProtocol *m_delegate = nullptr;
    Action m_action;
    pf::ObjectRef m_representedObject;
};

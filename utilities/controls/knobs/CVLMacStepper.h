#pragma once

// A small up/down control: two drawn half buttons stacked in a 12 × 21 point
// column. Each press moves the value by its own step (snapping to multiples
// of it unless told not to), clamps it into the range (the smaller of the two
// limits is the floor, whichever is given first), writes it back through the
// "value" binding and then sends the action, so the action's target always
// reads the new value. Without a "value" binding the stepper moves its own
// value. Bindings: "value", "minValue", "maxValue", "increment", "decrement";
// a nil bound value sets the key's default (setNilValueForKey).
//
// Assistive technology sees a spin box whose increase and decrease actions
// press the halves. Main thread only.

#include "CVLBindableWidget.h"
#include "Responder.h"

#include <QPointer>
#include <QWidget>

#include <limits>
#include <memory>
#include <optional>

class CVLMacUIView;
class PractyxMacButton;

class CVLMacStepper : public CVLBindableWidget {
    Q_OBJECT
public:
    explicit CVLMacStepper(QWidget *parent = nullptr);
    ~CVLMacStepper() override;

    [[nodiscard]] double value() const { return m_value; }
    void setValue(double value);
    [[nodiscard]] double minValue() const { return m_minValue; }
    void setMinValue(double value) { m_minValue = value; }
    [[nodiscard]] double maxValue() const { return m_maxValue; }
    void setMaxValue(double value) { m_maxValue = value; }
    // The upper half's step and the lower half's.
    [[nodiscard]] double increment() const { return m_increment; }
    void setIncrement(double step) { m_increment = step; }
    [[nodiscard]] double decrement() const { return m_decrement; }
    void setDecrement(double step) { m_decrement = step; }
    [[nodiscard]] bool snap() const { return m_snap; }
    void setSnap(bool snap) { m_snap = snap; }

    [[nodiscard]] PractyxMacButton *incrementButton() const { return m_incrementButton; }
    [[nodiscard]] PractyxMacButton *decrementButton() const { return m_decrementButton; }
    [[nodiscard]] CVLMacUIView *buttonContainer() const { return m_buttonContainer; }

    // ---- bindings: the stepper's own, and every widget's standard ones ----
    // "value" 0, "maxValue" and "minValue" the largest finite doubles,
    // "increment" and "decrement" 1; other keys are ignored.
    void setNilValueForKey(const QString &key);

    // The action goes to the target only when both are set and the target
    // handles it.
    void setTarget(pf::ui::Responder *target) { m_target = target; }
    [[nodiscard]] pf::ui::Responder *target() const { return m_target; }
    void setAction(const QString &action) { m_action = action; }
    [[nodiscard]] QString action() const { return m_action; }
    void notifyValueChanged();

    // One step of each half.
    void incrementButtonPressed();
    void decrementButtonPressed();

    // Where one step from `value` lands, before clamping.
    [[nodiscard]] static double steppedValue(double value, double step, bool up, bool snap);

    [[nodiscard]] QSize sizeHint() const override { return {12, 21}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void setupCVLMacStepper();
    void step(bool up);

    double m_value = 0;
    double m_minValue = -std::numeric_limits<double>::max();
    double m_maxValue = std::numeric_limits<double>::max();
    double m_increment = 1.0;
    double m_decrement = 1.0;
    bool m_snap = true;
    PractyxMacButton *m_incrementButton = nullptr;
    PractyxMacButton *m_decrementButton = nullptr;
    CVLMacUIView *m_buttonContainer = nullptr;
    pf::ui::Responder *m_target = nullptr;
    QString m_action;
};

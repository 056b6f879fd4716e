#pragma once

// A slider that sends its action at the press, before any movement, so its
// target hears where a drag starts; then as every slider does while the user
// moves it. The action goes to the target, or along the responder chain
// when there is none, and is also the actionSent() signal.

#include "Responder.h"

#include <QSlider>

class CVLMacSlider : public QSlider {
    Q_OBJECT
public:
    explicit CVLMacSlider(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    // The action's name (none: only the signal) and its target (none: the chain).
    void setAction(const QString &action, pf::ui::Responder *target = nullptr);
    [[nodiscard]] QString action() const { return m_action; }

    void sendAction();

signals:
    void actionSent();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_action;
    pf::ui::Responder *m_target = nullptr;
};

#include "CVLMacSlider.h"

CVLMacSlider::CVLMacSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent)
{
    // Every user move (drag, page click, key) sends the action, as the value changes.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int) {
        // The value moves after this signal; the target should see the new one.
        QMetaObject::invokeMethod(this, &CVLMacSlider::sendAction, Qt::QueuedConnection);
    });
}

void CVLMacSlider::setAction(const QString &action, pf::ui::Responder *target)
{
    m_action = action;
    m_target = target;
}

void CVLMacSlider::sendAction()
{
    emit actionSent();
    if (!m_action.isEmpty())
        // Whether anyone handled it is the target's business, not the slider's.
        (void)pf::ui::sendAction(m_action, m_target, QVariant::fromValue<QObject *>(this), this);
}

void CVLMacSlider::mousePressEvent(QMouseEvent *event)
{
    sendAction();
    QSlider::mousePressEvent(event);
}

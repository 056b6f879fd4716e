/*
 * Forwards binding calls to the CVLControlBindings object attached to the widget, which also
 * receives the control's own manager. Calls that change bindings go through forWidget; queries go
 * through existingForWidget and cope with a null result.
 */
#include "CVLBindableWidget.h"

#include "CVLControlBindings.h"

CVLBindableWidget::CVLBindableWidget(QWidget *parent) : QWidget(parent) {}

CVLBindableWidget::~CVLBindableWidget() = default;

void CVLBindableWidget::setOwnBindingManager(std::shared_ptr<CVLBindingManager> manager)
{
    // The manager is kept here as well, because exposedBindings reads its keys while the widget
    // has no bindings object.
    m_bindingManager = std::move(manager);
    CVLControlBindings::forWidget(this)->addManager(m_bindingManager);
}

bool CVLBindableWidget::bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                             const QVariantMap &options)
{
    return CVLControlBindings::forWidget(this)->bind(binding, object, keyPath, options);
}

bool CVLBindableWidget::unbind(const QString &binding)
{
    return CVLControlBindings::forWidget(this)->unbind(binding);
}

std::optional<QVariantMap> CVLBindableWidget::infoForBinding(const QString &binding) const
{
    const CVLControlBindings *bindings = CVLControlBindings::existingForWidget(this);
    // No bindings object gives the same answer as an unbound name: nullopt.
    return bindings ? bindings->infoForBinding(binding) : std::nullopt;
}

QStringList CVLBindableWidget::exposedBindings() const
{
    const CVLControlBindings *bindings = CVLControlBindings::existingForWidget(this);
    return bindings ? bindings->exposedBindings() : m_bindingManager->bindingKeys();
}

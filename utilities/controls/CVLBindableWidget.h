#pragma once
// A drawn control with bindings of its own besides the standard ones every
// widget has (CVLControlBindings): its manager is asked first. Subclasses
// make the manager in their constructor, hand it to setOwnBindingManager and
// unbind it in their destructor, while their own setters are still valid.
#include "CVLBindingManager.h"

#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>

class CVLBindableWidget : public QWidget {
    Q_OBJECT
public:
    [[nodiscard]] const std::shared_ptr<CVLBindingManager> &bindingManager() const { return m_bindingManager; }
    bool bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
              const QVariantMap &options = {});
    bool unbind(const QString &binding);
    [[nodiscard]] std::optional<QVariantMap> infoForBinding(const QString &binding) const;
    // Before any binding is made: the control's own binding names.
    [[nodiscard]] QStringList exposedBindings() const;

protected:
    explicit CVLBindableWidget(QWidget *parent = nullptr);
    ~CVLBindableWidget() override;
    void setOwnBindingManager(std::shared_ptr<CVLBindingManager> manager);

private:
    std::shared_ptr<CVLBindingManager> m_bindingManager;
};

#pragma once
// The bindings a control or formatter adds of its own. The owner hands its
// manager the binding names it handles and two closures (validate, set),
// forwards bind, unbind, infoForBinding and exposedBindings to it, and sends
// unbindAll before it goes. The manager observes the bound object, turns each
// new value through the bind options (placeholders, transformer), validates
// it and sets it.
//
// Managers serve widgets and formatters, which live on the main thread: a
// change made there is delivered at once (so the initial value arrives inside
// bind), a change made on any other thread is queued to the main thread.
#include "CVLBindingTypes.h"
#include "CVLKeyValueObserver.h"
#include "Object.h"

#include <QHash>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class CVLBindingManager : public pf::Object {
public:
    // (binding name, value that may be replaced, error to fill) -> accepted.
    using ValidateBlock = std::function<bool(const QString &binding, QVariant &value, pf::Error &error)>;
    // (binding name, value).
    using SetBlock = std::function<void(const QString &binding, const QVariant &value)>;

    // The closures capture the parent themselves, weakly: they run for nobody
    // once it is gone.
    static std::shared_ptr<CVLBindingManager> bindingManagerForParent(const QStringList &keys,
                                                                      ValidateBlock validateBlock, SetBlock setBlock);
    // The usual owner: validation through validateValueForKey, setting through
    // setValueForKey of a parent held weakly.
    static std::shared_ptr<CVLBindingManager> bindingManagerForParent(const std::shared_ptr<pf::Object> &parent,
                                                                      const QStringList &keys);
    // The same closures for an owner that cannot hand out a shared_ptr of
    // itself yet (one built in its constructor). They hold the owner by plain
    // reference, so the owner must hold the manager and send unbindAll before
    // it goes; after that nothing delivers to the closures.
    static std::shared_ptr<CVLBindingManager> bindingManagerForOwner(pf::Object &owner, const QStringList &keys);

    CVLBindingManager(const QStringList &keys, ValidateBlock validateBlock, SetBlock setBlock);
    ~CVLBindingManager() override;

    // In the order given; the order exposedBindings lists them.
    [[nodiscard]] const QStringList &bindingKeys() const { return m_bindingKeys; }
    [[nodiscard]] bool handles(const QString &binding) const { return m_bindingKeys.contains(binding); }

    // False when the name is not handled, so that the owner passes the call on.
    bool bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
              const QVariantMap &options = {});
    bool unbind(const QString &binding);
    // One flat map: the bind options at the top level beside
    // NSObservedObjectKey and NSObservedKeyPathKey. Nothing while unbound.
    [[nodiscard]] std::optional<QVariantMap> infoForBinding(const QString &binding) const;
    [[nodiscard]] QStringList exposedBindingsWithSuperBindings(const QStringList &superBindings) const;
    void unbindAll();
    [[nodiscard]] bool isBound(const QString &binding) const { return m_bindingInfo.contains(binding); }

    // An option of a binding fed by an observation of its own; each new value
    // (pf::Null for nil) replaces the option in the binding's information.
    bool bindOption(const QString &option, const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                    const QVariantMap &options = {});
    void unbindOption(const QString &option, const QString &binding);
    void unbindAllOptionsForBinding(const QString &binding);
    void setObjectForOption(const QVariant &value, const QString &option, const QString &binding);

    // A binding's own way to take a number: a plain binding (no placeholders,
    // no transformer) whose new value is a double hands it to `set` in place
    // of validating it and setting it by name, with no variant on the way.
    // The owner promises that `set` does what those two would do with the
    // number (its validation is the default one, which it marks final), and
    // that it outlives the manager's deliveries as the closures do. Every
    // other value takes the usual path.
    void setDoubleSetter(const QString &binding, std::function<void(double)> set);

    // The observation handler (public for owners that deliver by hand).
    void newValueForKey(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                        const QVariantMap &change);

    // The transformer the options name: the object first, then the registry.
    static std::shared_ptr<class CVLValueTransformer> transformerFromOptions(const QVariantMap &options);

private:
    void doUnbind(const QString &binding);
    std::shared_ptr<CVLKeyValueObserver> observe(const pf::ObjectRef &object, const QString &keyPath,
                                                 CVLKeyValueObserver::Block block);

    QStringList m_bindingKeys;
    ValidateBlock m_validateBlock;
    SetBlock m_setBlock;
    QHash<QString, std::shared_ptr<CVLKeyValueObserver>> m_bindingKvos;
    struct Bound {
        QVariantMap info; // without the observed object
        // No placeholder and no transformer among the options: decided when
        // they change, not on every delivery.
        bool plain = true;
        // The binding's own setter of a double, if it has one (in m_doubleSetters).
        const std::function<void(double)> *setDouble = nullptr;
        void setInfo(QVariantMap options);
    };
    // Read on every delivery, hence the cheap hash.
    std::unordered_map<QString, Bound, pf::NameHash> m_bindingInfo;
    std::unordered_map<QString, std::function<void(double)>, pf::NameHash> m_doubleSetters;
    QHash<QString, pf::WeakObjectRef> m_observedObjects;
    QHash<QString, QHash<QString, std::shared_ptr<CVLKeyValueObserver>>> m_bindingOptionsBinds;
};

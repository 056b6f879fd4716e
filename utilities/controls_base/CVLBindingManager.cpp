/*
 * Connects named bindings of an owner to key paths of observed objects. Binding a name records its
 * options, then starts an observation whose values pass through markers, placeholders, transformer
 * and validation before the set block hands them to the owner. A plain double can skip all that
 * and go straight to a registered setter. Options may themselves be bound, and their observers
 * rewrite the recorded options of the binding they belong to. Everything is keyed by binding name,
 * so unbinding a name drops its observer, options and option observers together.
 */
#include "CVLBindingManager.h"

#include "Assert.h"
#include "CVLValueTransformer.h"
#include "DispatchQueue.h"
#include "Format.h"
#include "Log.h"

#include <algorithm>

std::shared_ptr<CVLBindingManager>
CVLBindingManager::bindingManagerForParent(const QStringList &keys, ValidateBlock validateBlock, SetBlock setBlock)
{
    return std::make_shared<CVLBindingManager>(keys, std::move(validateBlock), std::move(setBlock));
}

namespace {

// Validation through validateValueForKey and setting through setValueForKey
// of the owner that `reach` answers (nothing, once it is gone). A refused set
// is logged: the value was valid, so the owner turning it down is news.
template <class Reach> std::shared_ptr<CVLBindingManager> managerOverOwner(const QStringList &keys, Reach reach)
{
    return CVLBindingManager::bindingManagerForParent(
        keys,
        [reach](const QString &binding, QVariant &value, pf::Error &error) {
            const auto owner = reach();
            // Without an owner the value counts as valid, so no error is logged; the set block
            // below then finds no owner either and does nothing.
            if (!owner)
                return true;
            const pf::Status status = owner->validateValueForKey(value, binding);
            if (!status.ok())
                error = status.error();
            return status.ok();
        },
        [reach](const QString &binding, const QVariant &value) {
            if (const auto owner = reach()) {
                const pf::Status status = owner->setValueForKey(binding, value);
                if (!status.ok())
                    PF_LOG(pf::format("%@ refused '%@': %@", owner, binding, status.error()));
            }
        });
}

} // namespace

std::shared_ptr<CVLBindingManager> CVLBindingManager::bindingManagerForParent(const std::shared_ptr<pf::Object> &parent,
                                                                              const QStringList &keys)
{
    // Held weakly, so the manager does not keep its parent alive, and values arriving after the
    // parent is gone are dropped.
    const pf::WeakObjectRef weak = parent;
    return managerOverOwner(keys, [weak] { return weak.lock(); });
}

std::shared_ptr<CVLBindingManager> CVLBindingManager::bindingManagerForOwner(pf::Object &owner, const QStringList &keys)
{
    // A plain pointer that is not checked for lifetime: the owner has to outlive every value the
    // manager delivers.
    return managerOverOwner(keys, [object = &owner] { return object; });
}

CVLBindingManager::CVLBindingManager(const QStringList &keys, ValidateBlock validateBlock, SetBlock setBlock)
    : m_validateBlock(std::move(validateBlock)), m_setBlock(std::move(setBlock))
{
    // Repeated keys are dropped and the first order is kept: "value", "editable", "value" leaves
    // two bindings.
    for (const QString &key : keys)
        if (!m_bindingKeys.contains(key))
            m_bindingKeys.append(key);
    m_bindingKvos.reserve(m_bindingKeys.size());
    m_bindingInfo.reserve(m_bindingKeys.size());
    m_bindingOptionsBinds.reserve(m_bindingKeys.size());
}

CVLBindingManager::~CVLBindingManager()
{
    unbindAll();
}

// Starts one observation and answers it, or null when there is no object, no key path, or the
// observer could not be added. The initial option asks for the current value as well, so `block`
// may already run before this returns.
std::shared_ptr<CVLKeyValueObserver> CVLBindingManager::observe(const pf::ObjectRef &object, const QString &keyPath,
                                                                CVLKeyValueObserver::Block block)
{
    if (!object || keyPath.isEmpty())
        return nullptr;
    // Main thread: at once when the change is made there, queued otherwise.
    auto kvo = CVLKeyValueObserver::kvoWithObject(
        object, this, keyPath, pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
        CVLKVOBlockMethodMainAsync, pf::DispatchQueue::main(), std::move(block));
    if (!kvo)
        return nullptr;
    kvo->addObservation();
    if (!kvo->addedObserver())
        return nullptr;
    return kvo;
}

bool CVLBindingManager::bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                             const QVariantMap &options)
{
    const qsizetype index = m_bindingKeys.indexOf(binding);
    if (index < 0)
        return false;
    const QString name = m_bindingKeys.at(index);
    // An earlier binding of the same name goes first, along with its option observers; options
    // therefore have to be bound after this call, not before.
    doUnbind(name);

    QVariantMap info = options;
    info.insert(NSObservedKeyPathKey, keyPath);
    // Options, number setter and object are recorded before observing starts, because the initial
    // value can arrive inside observe() and newValueForKey looks them up by name.
    Bound &bound = m_bindingInfo[name];
    bound.setInfo(std::move(info));
    if (const auto typed = m_doubleSetters.find(name); typed != m_doubleSetters.end())
        bound.setDouble = &typed->second;
    m_observedObjects.insert(name, object);

    // The observer the registration hands over is this manager, alive for the call.
    auto kvo = observe(object, keyPath,
                       [name](const pf::ObjectRef &observer, const QString &path, const pf::ObjectRef &observed,
                              const QVariantMap &change) {
                           if (auto *self = static_cast<CVLBindingManager *>(observer.get()))
                               self->newValueForKey(name, observed, path, change);
                       });
    // A failed observation takes the record back, so infoForBinding does not report a binding that
    // receives nothing.
    if (kvo)
        m_bindingKvos.insert(name, kvo);
    else
        doUnbind(name);
    // Tells that the name is one of the manager's keys, not that the observation started.
    return true;
}

bool CVLBindingManager::unbind(const QString &binding)
{
    if (!handles(binding))
        return false;
    doUnbind(binding);
    return true;
}

void CVLBindingManager::doUnbind(const QString &binding)
{
    // Stopped at once: bindings live on the main thread, and a stop queued on
    // a stored object's context would keep the bound object alive after the
    // binding is gone (a pane's formatters would hold the playback controller).
    if (const auto kvo = m_bindingKvos.take(binding))
        kvo->removeObservationNow();
    m_bindingInfo.erase(binding);
    m_observedObjects.remove(binding);
    unbindAllOptionsForBinding(binding);
}

std::optional<QVariantMap> CVLBindingManager::infoForBinding(const QString &binding) const
{
    const auto found = m_bindingInfo.find(binding);
    if (found == m_bindingInfo.end())
        return std::nullopt;
    QVariantMap info = found->second.info;
    // The object is added only when asked for, from a weak reference, so the stored options never
    // keep it alive.
    info.insert(NSObservedObjectKey, pf::toVariant(m_observedObjects.value(binding).lock()));
    return info;
}

QStringList CVLBindingManager::exposedBindingsWithSuperBindings(const QStringList &superBindings) const
{
    return superBindings + m_bindingKeys;
}

void CVLBindingManager::unbindAll()
{
    for (const auto &kvo : std::as_const(m_bindingKvos))
        kvo->removeObservation();
    m_bindingKvos.clear();
    m_bindingInfo.clear();
    m_observedObjects.clear();
    for (const auto &options : std::as_const(m_bindingOptionsBinds))
        for (const auto &kvo : options)
            kvo->removeObservation();
    m_bindingOptionsBinds.clear();
}

std::shared_ptr<CVLValueTransformer> CVLBindingManager::transformerFromOptions(const QVariantMap &options)
{
    // A transformer object wins over a name; the name is looked up only when no object is given.
    if (const auto transformer =
            pf::objectFromVariant<CVLValueTransformer>(options.value(NSValueTransformerBindingOption)))
        return transformer;
    const QVariant name = options.value(NSValueTransformerNameBindingOption);
    if (name.isValid() && !pf::isNull(name))
        return CVLValueTransformer::valueTransformerForName(name.toString());
    return nullptr;
}

// Works before or after bind: bind picks up a setter registered earlier, and a binding already in
// place is pointed at it here. The current value is not sent again; the setter is used from the
// next value on.
void CVLBindingManager::setDoubleSetter(const QString &binding, std::function<void(double)> set)
{
    PF_ASSERT(handles(binding), "a setter of a binding the manager handles");
    auto &slot = m_doubleSetters[binding];
    slot = std::move(set);
    if (const auto found = m_bindingInfo.find(binding); found != m_bindingInfo.end())
        found->second.setDouble = &slot;
}

void CVLBindingManager::newValueForKey(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                                       const QVariantMap &change)
{
    // Stands in for a name without a record, so the code below can read options without checking
    // for one.
    static const Bound none;
    const auto found = m_bindingInfo.find(binding);
    const Bound &bound = found == m_bindingInfo.end() ? none : found->second;
    const QVariantMap &options = bound.info;
    const bool plain = bound.plain;
    // Only a variant holding exactly a double takes the short way: 0.5 goes straight to the
    // setter, while an int 1 takes the full path.
    const auto given = change.constFind(pf::kKeyValueChangeNewKey);
    // A number, never a marker nor nil: nothing of the path below would change it.
    if (plain && bound.setDouble && given != change.constEnd() && given->metaType() == QMetaType::fromType<double>()) {
        (*bound.setDouble)(*static_cast<const double *>(given->constData()));
        // Neither the validate block nor the set block has seen this number.
        return;
    }
    QVariant value = given != change.constEnd() ? *given : QVariant();
    // These two markers in the change leave the owner's value as it was. One that comes from
    // reading the key path below still reaches the placeholder branches.
    if (CVLBindingMarkers::isMultipleValues(value) || CVLBindingMarkers::isNotApplicable(value))
        return;
    // A missing or null new value is not taken at its word: the key path is read again, and a
    // failed read counts as no value.
    if (pf::isNilOrNull(value) && object)
        value = object->valueForKeyPath(keyPath).valueOr(QVariant());

    if (plain) {
        // What the placeholders' absence leaves: an empty value for every marker and for null.
        if (pf::isNull(value) || CVLBindingMarkers::isMarker(value))
            value = QVariant();
    } else if (CVLBindingMarkers::isNotApplicable(value)) {
        // Without the matching option, this and the next two branches give an invalid variant,
        // which is passed on as an empty value. Placeholders are not transformed.
        value = options.value(NSNotApplicablePlaceholderBindingOption);
    } else if (CVLBindingMarkers::isNoSelection(value)) {
        value = options.value(NSNoSelectionPlaceholderBindingOption);
    } else if (CVLBindingMarkers::isMultipleValues(value)) {
        value = options.value(NSMultipleValuesPlaceholderBindingOption);
    } else {
        if (pf::isNull(value))
            value = QVariant();
        // The null placeholder comes before the transformer: with both set, null yields the
        // placeholder as it is and 3 is transformed. Without the placeholder, the transformer
        // receives the empty value.
        if (!value.isValid() && options.contains(NSNullPlaceholderBindingOption)) {
            value = options.value(NSNullPlaceholderBindingOption);
        } else if (const auto transformer = transformerFromOptions(options)) {
            value = transformer->transformedValue(value);
        }
    }

    if (m_validateBlock) {
        pf::Error error;
        // The block takes the value by reference, so it may replace it, and the replacement is
        // what gets set. A refused value is logged and the owner keeps what it had.
        if (!m_validateBlock(binding, value, error)) {
            PF_LOG(pf::format("Error during valiation of key '%@' for value: '%@': %@", binding, value, error));
            return;
        }
    }
    if (m_setBlock)
        m_setBlock(binding, value);
}

bool CVLBindingManager::bindOption(const QString &option, const QString &binding, const pf::ObjectRef &object,
                                   const QString &keyPath, const QVariantMap &)
{
    if (!handles(binding))
        return false;
    // One observer per option and binding: the earlier one stops before the new one starts.
    unbindOption(option, binding);
    const std::weak_ptr<CVLBindingManager> weakSelf = std::static_pointer_cast<CVLBindingManager>(shared_from_this());
    auto kvo = observe(object, keyPath,
                       [weakSelf, option, binding](const pf::ObjectRef &, const QString &, const pf::ObjectRef &,
                                                   const QVariantMap &change) {
                           // A change without a new value is stored as null, not skipped.
                           if (const auto self = weakSelf.lock())
                               self->setObjectForOption(change.value(pf::kKeyValueChangeNewKey, pf::nullVariant()),
                                                        option, binding);
                       });
    if (kvo)
        m_bindingOptionsBinds[binding].insert(option, kvo);
    return true;
}

void CVLBindingManager::unbindOption(const QString &option, const QString &binding)
{
    auto found = m_bindingOptionsBinds.find(binding);
    if (found == m_bindingOptionsBinds.end())
        return;
    if (const auto kvo = found->take(option))
        kvo->removeObservation();
    // Drops the table of a binding once its last option is gone.
    if (found->isEmpty())
        m_bindingOptionsBinds.erase(found);
}

void CVLBindingManager::unbindAllOptionsForBinding(const QString &binding)
{
    // A binding without bound options yields an empty table here, so doUnbind can call this for
    // any name.
    for (const auto &kvo : m_bindingOptionsBinds.take(binding))
        kvo->removeObservation();
}

void CVLBindingManager::setObjectForOption(const QVariant &value, const QString &option, const QString &binding)
{
    auto found = m_bindingInfo.find(binding);
    // An option arriving for a name that is not bound is ignored, since there is no record to hold
    // it.
    if (found == m_bindingInfo.end())
        return;
    QVariantMap info = std::move(found->second.info);
    // Nil is stored as null to keep the key present, so the option still counts when setInfo looks
    // for it.
    info.insert(option, pf::isNil(value) ? pf::nullVariant() : value);
    // Goes through setInfo to work out `plain` anew: a null placeholder arriving here ends the
    // short way for doubles. The binding's value is not sent again, so the option shows from the
    // next value on.
    found->second.setInfo(std::move(info));
}

void CVLBindingManager::Bound::setInfo(QVariantMap options)
{
    info = std::move(options);
    static const QString placeholders[] = {
        NSNotApplicablePlaceholderBindingOption,  NSNoSelectionPlaceholderBindingOption,
        NSMultipleValuesPlaceholderBindingOption, NSNullPlaceholderBindingOption,
        NSValueTransformerBindingOption,          NSValueTransformerNameBindingOption};
    // Worked out once per change of options, which spares newValueForKey six lookups for each
    // value. Presence alone counts, so an option set to null also makes the binding not plain.
    plain = std::none_of(std::begin(placeholders), std::end(placeholders),
                         [this](const QString &option) { return info.contains(option); });
}

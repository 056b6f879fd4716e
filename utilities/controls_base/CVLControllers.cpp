/*
 * Stands between model objects and the bindings that show them: each controller keeps a content,
 * derives a selection from it and announces both through key-value observing. In the array
 * controller a change runs one way: new content, predicate or descriptors lead to
 * rearrangeObjects, which filters and sorts into arrangedObjects and then finds the selected
 * objects again at their new indexes. m_selectedObjects carries the selection across that step,
 * since indexes mean nothing once the list has changed. Selection proxies store no values and ask
 * their controller through a closure, so they must be detached before it dies. The user-defaults
 * part likewise stores no settings, and passes on change notices from the defaults key by key.
 */
#include "CVLControllers.h"

#include "Format.h"
#include "Log.h"

#include <QHash>

// ---- selection proxy ----

pf::Result<QVariant> CVLSelectionProxy::valueForUndefinedKey(const QString &key) const
{
    // The source is an empty function after detach(), and calling an empty std::function throws; a
    // detached proxy therefore counts as having no selected objects.
    const QVariantList objects = m_selectedObjects ? m_selectedObjects() : QVariantList();
    if (objects.isEmpty())
        return CVLBindingMarkers::noSelection();
    QVariant common;
    bool first = true;
    for (const QVariant &object : objects) {
        // The first value becomes the yardstick and the loop ends at the first one that differs:
        // 3, 3, 5 gives the multiple-values marker at the third object. A failed read ends it too,
        // so an error in an object behind the first difference is not reported.
        const pf::Result<QVariant> value = pf::valueForKeyPath(object, key);
        if (!value)
            return value.error();
        if (first) {
            common = *value;
            first = false;
        } else if (*value != common) {
            return CVLBindingMarkers::multipleValues();
        }
    }
    return common;
}

// One will/did pair covers the whole loop, so observers of the proxy hear a single change however
// many objects are set. A failure does not stop the loop: the remaining objects are still set, and
// the first error is the one returned.
pf::Status CVLSelectionProxy::setValueForUndefinedKey(const QString &key, const QVariant &value)
{
    const QVariantList objects = m_selectedObjects ? m_selectedObjects() : QVariantList();
    pf::Status result;
    willChangeValueForKey(key);
    for (const QVariant &item : objects) {
        const pf::ObjectRef object = pf::objectFromVariant(item);
        // Entries that hold no pf::Object cannot take a key; they are passed over without an
        // error.
        if (!object)
            continue;
        pf::Status status = object->setValueForKeyPath(key, value);
        if (!status.ok() && result.ok())
            result = std::move(status);
    }
    didChangeValueForKey(key);
    return result;
}

// ---- object controller ----

ObjectController::ObjectController()
    : m_selection(std::make_shared<CVLSelectionProxy>([this] { return selectedObjects(); }))
{
}

ObjectController::~ObjectController()
{
    // The proxy's closure captures a raw `this`, so it has to be emptied while the controller
    // still exists.
    m_selection->detach(); // observers may hold the proxy longer than us
}

// Built once, on first use. Only "content" has a setter here; the other two keys are derived from
// it and can only be read.
const pf::KeyTable &ObjectController::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("content", &ObjectController::content, &ObjectController::setContent)
                                          .add("selection", &ObjectController::selection)
                                          .add("selectedObjects", &ObjectController::selectedObjects);
    return table;
}

void ObjectController::setContent(const QVariant &content)
{
    // The proxy object stays the same for the controller's whole life, but what it answers depends
    // on the content. Observers of "selection.<key>" need this notice to read again. The notices
    // are opened before the content changes and closed in reverse order, so that they nest around
    // it.
    willChangeValueForKey("selection");
    willChangeValueForKey("selectedObjects");
    changeValue("content", m_content, content);
    didChangeValueForKey("selectedObjects");
    didChangeValueForKey("selection");
}

QVariantList ObjectController::selectedObjects() const
{
    // Nil and pf::Null both mean no content, which the proxy turns into the no-selection marker;
    // otherwise the list holds exactly one object.
    if (pf::isNilOrNull(m_content))
        return {};
    return {m_content};
}

// ---- array controller ----

ArrayController::ArrayController()
    : m_selection(std::make_shared<CVLSelectionProxy>([this] { return selectedObjects(); }))
{
}

ArrayController::~ArrayController()
{
    // Detached first, since the closure reads members of this object; then the observation of the
    // followed key path is ended.
    m_selection->detach(); // observers may hold the proxy longer than us
    unbindContentArray();
}

// The setters turn nil or null into the empty form of their type, so a binding can clear a key: an
// empty list, no descriptors, a null predicate, or -1 for the index. The three selection setters
// drop the returned bool, so a caller writing by key does not learn that a selection was refused
// or trimmed.
const pf::KeyTable &ArrayController::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add<ArrayController>(
                "content", [](const ArrayController &c) { return c.content(); },
                [](ArrayController &c, const QVariant &v) {
                    c.setContent(pf::isNilOrNull(v) ? QVariantList() : v.toList());
                })
            .add("arrangedObjects", &ArrayController::arrangedObjects)
            .add<ArrayController>(
                "sortDescriptors", [](const ArrayController &c) { return QVariant::fromValue(c.sortDescriptors()); },
                [](ArrayController &c, const QVariant &v) {
                    c.setSortDescriptors(pf::isNilOrNull(v) ? QList<pf::SortDescriptor>()
                                                            : v.value<QList<pf::SortDescriptor>>());
                })
            .add<ArrayController>(
                "filterPredicate", [](const ArrayController &c) { return QVariant::fromValue(c.filterPredicate()); },
                [](ArrayController &c, const QVariant &v) {
                    c.setFilterPredicate(pf::isNilOrNull(v) ? pf::Predicate() : v.value<pf::Predicate>());
                })
            .add<ArrayController>(
                "selectionIndexes", [](const ArrayController &c) { return QVariant::fromValue(c.selectionIndexes()); },
                [](ArrayController &c, const QVariant &v) {
                    // Indexes outside are dropped there.
                    (void)c.setSelectionIndexes(pf::isNilOrNull(v) ? pf::IndexSet() : v.value<pf::IndexSet>());
                })
            .add<ArrayController>(
                "selectionIndex", [](const ArrayController &c) { return c.selectionIndex(); },
                [](ArrayController &c, const QVariant &v) {
                    (void)c.setSelectionIndex(pf::isNilOrNull(v) ? -1 : v.value<qsizetype>());
                })
            .add<ArrayController>(
                "selectedObjects", [](const ArrayController &c) { return c.selectedObjects(); },
                [](ArrayController &c, const QVariant &v) {
                    (void)c.setSelectedObjects(pf::isNilOrNull(v) ? QVariantList() : v.toList());
                })
            .add("selection", &ArrayController::selection);
    return table;
}

// Changes the controller's list alone; a key path followed through bindContentArray is not
// written.
void ArrayController::setContent(const QVariantList &content)
{
    replaceContent(content, false);
}

// The common path of edits (writeBack true) and of content coming from outside (false). m_content
// is stored first because writeContentBack sends that member, and arranging comes last because it
// reads it.
void ArrayController::replaceContent(const QVariantList &content, bool writeBack)
{
    changeValue("content", m_content, content);
    if (writeBack)
        writeContentBack();
    rearrangeObjects();
}

QVariantList ArrayController::arrangeObjects(const QVariantList &objects)
{
    // Filtering comes before sorting, so rejected objects are never compared. Without a predicate
    // and descriptors the result is the content in its own order.
    QVariantList filtered;
    if (m_filterPredicate.isNull()) {
        filtered = objects;
    } else {
        filtered.reserve(objects.size());
        for (const QVariant &object : objects)
            if (m_filterPredicate.evaluateWithObject(object))
                filtered.append(object);
    }
    if (m_sortDescriptors.isEmpty())
        return filtered;
    return pf::sortedArrayUsingDescriptors(filtered, m_sortDescriptors);
}

void ArrayController::rearrangeObjects()
{
    setArrangedObjects(arrangeObjects(m_content));
}

void ArrayController::setArrangedObjects(const QVariantList &arranged)
{
    // The new list must be in place before the lookup below, which searches m_arrangedObjects.
    // Example: A is selected at index 0 of [A, B, C]; after a sort to [C, B, A] it is found at 2.
    // If none of the selected objects is left, the first row is taken when an empty selection is
    // to be avoided.
    changeValue("arrangedObjects", m_arrangedObjects, arranged);
    // The selection stays with its objects wherever they now stand.
    pf::IndexSet indexes = indexesOfObjects(m_selectedObjects);
    if (indexes.isEmpty() && m_avoidsEmptySelection && !m_arrangedObjects.isEmpty())
        indexes = pf::IndexSet(0);
    announceSelection(indexes);
}

// Objects are matched by equality. For one object the search stops at its first position; for
// several, each row equal to one of them is taken. In [A, B, A], {A} gives 0 while {A, B} gives 0,
// 1 and 2.
pf::IndexSet ArrayController::indexesOfObjects(const QVariantList &objects) const
{
    pf::IndexSet indexes;
    if (objects.isEmpty())
        return indexes;
    if (objects.size() == 1) {
        const qsizetype at = m_arrangedObjects.indexOf(objects.front());
        if (at >= 0)
            indexes.add(at);
        return indexes;
    }
    for (qsizetype i = 0; i < m_arrangedObjects.size(); ++i)
        if (objects.contains(m_arrangedObjects.at(i)))
            indexes.add(i);
    return indexes;
}

void ArrayController::announceSelection(const pf::IndexSet &indexes)
{
    QVariantList selected;
    indexes.forEach([&](qsizetype i) {
        if (i < m_arrangedObjects.size())
            selected.append(m_arrangedObjects.at(i));
    });
    // Both are compared because either can change alone: after rearranging, the same index may
    // stand for another object, or the same objects may stand at other indexes.
    if (indexes == m_selectionIndexes && selected == m_selectedObjects)
        return;
    // The four keys describe one state, so all are opened before the members change and closed
    // after both are set; an observer told about one key then reads the others in their new state
    // too.
    willChangeValueForKey("selection");
    willChangeValueForKey("selectedObjects");
    willChangeValueForKey("selectionIndex");
    willChangeValueForKey("selectionIndexes");
    m_selectionIndexes = indexes;
    m_selectedObjects = selected;
    didChangeValueForKey("selectionIndexes");
    didChangeValueForKey("selectionIndex");
    didChangeValueForKey("selectedObjects");
    didChangeValueForKey("selection");
}

// Indexes outside the list are dropped and the rest is still applied, but the result is then
// false: with three rows, {1, 5} selects row 1 and returns false. If nothing valid remains while
// avoidsEmptySelection is set and there are rows, the present selection stays and the result is
// false.
bool ArrayController::setSelectionIndexes(const pf::IndexSet &indexes)
{
    pf::IndexSet valid;
    indexes.forEach([&](qsizetype i) {
        if (i >= 0 && i < m_arrangedObjects.size())
            valid.add(i);
    });
    if (valid.isEmpty() && m_avoidsEmptySelection && !m_arrangedObjects.isEmpty())
        return false;
    announceSelection(valid);
    return valid == indexes;
}

// A negative index asks for no selection, which setSelectionIndexes may refuse.
bool ArrayController::setSelectionIndex(qsizetype index)
{
    return setSelectionIndexes(index < 0 ? pf::IndexSet() : pf::IndexSet(index));
}

QVariantList ArrayController::selectedObjects() const
{
    return m_selectedObjects;
}

// Objects that are not arranged are left out silently. The lookup yields valid indexes only, so
// false means here that an empty selection was refused.
bool ArrayController::setSelectedObjects(const QVariantList &objects)
{
    return setSelectionIndexes(indexesOfObjects(objects));
}

// The content keeps its own order; arranging starts from it again each time, so with the arranging
// of this class, clearing the descriptors brings that order back.
void ArrayController::setSortDescriptors(const QList<pf::SortDescriptor> &sortDescriptors)
{
    changeValueForKey("sortDescriptors", [&] { m_sortDescriptors = sortDescriptors; });
    rearrangeObjects();
}

// A selected object the new predicate hides leaves the selection, and widening the filter later
// does not select it again, because m_selectedObjects has been replaced by then.
void ArrayController::setFilterPredicate(const pf::Predicate &predicate)
{
    changeValueForKey("filterPredicate", [&] { m_filterPredicate = predicate; });
    rearrangeObjects();
}

void ArrayController::addObject(const QVariant &object)
{
    QVariantList content = m_content;
    content.append(object);
    // Set ahead of replaceContent, whose rearranging looks these objects up to find the new
    // indexes. If the predicate hides the new object, the lookup finds nothing and the rule for
    // empty selections applies.
    if (m_selectsInsertedObjects)
        m_selectedObjects = {object};
    replaceContent(content, true);
}

// The index counts arranged rows, the insertion happens in the content. With content [A, B, C]
// shown as [C, B, A], inserting X at row 0 finds C at content position 2 and gives [A, B, X, C];
// the descriptors then decide where X is shown. A negative index or one past the end appends.
void ArrayController::insertObject(const QVariant &object, qsizetype arrangedIndex)
{
    QVariantList content = m_content;
    // The content position of the arranged neighbour, so an unsorted list shows it there.
    qsizetype at = content.size();
    if (arrangedIndex >= 0 && arrangedIndex < m_arrangedObjects.size()) {
        const qsizetype found = content.indexOf(m_arrangedObjects.at(arrangedIndex));
        if (found >= 0)
            at = found;
    }
    content.insert(at, object);
    if (m_selectsInsertedObjects)
        m_selectedObjects = {object};
    replaceContent(content, true);
}

void ArrayController::removeObject(const QVariant &object)
{
    QVariantList content = m_content;
    // Takes out the first equal entry. An object that is not in the content causes no change, no
    // write and no notice.
    if (content.removeOne(object))
        replaceContent(content, true);
}

void ArrayController::removeObjectsAtArrangedObjectIndexes(const pf::IndexSet &indexes)
{
    // The objects are collected before anything changes, because the indexes refer to the present
    // arrangement.
    QVariantList doomed;
    indexes.forEach([&](qsizetype i) {
        if (i >= 0 && i < m_arrangedObjects.size())
            doomed.append(m_arrangedObjects.at(i));
    });
    if (doomed.isEmpty())
        return;
    QVariantList content;
    content.reserve(m_content.size());
    // Compares by equality, so all entries equal to a removed one go, unlike removeObject, which
    // takes one.
    for (const QVariant &object : std::as_const(m_content))
        if (!doomed.contains(object))
            content.append(object);
    // After a removal the selection moves to the row that took the first removed one's place.
    const qsizetype first = indexes.firstIndex();
    // remove() passes m_selectionIndexes itself, and this call changes that member; `first`
    // therefore has to be read before it.
    replaceContent(content, true);
    if (m_selectionIndexes.isEmpty() || indexesOfObjects(doomed).count() == 0) {
        if (!m_arrangedObjects.isEmpty() && m_avoidsEmptySelection)
            (void)setSelectionIndex(qMin(first, m_arrangedObjects.size() - 1)); // within the list
    }
}

// Example with an empty selection avoided: [A, B, C] with B selected. Rearranging to [A, C] no
// longer finds B and falls back to row 0; then the first removed index, 1, is selected, which is
// now C.
void ArrayController::remove()
{
    removeObjectsAtArrangedObjectIndexes(m_selectionIndexes);
}

// ---- following a to-many key path ----

void ArrayController::bindContentArray(const pf::ObjectRef &object, const QString &keyPath)
{
    // Done before the check, so an empty object or key path ends the following as well, and a
    // second bind replaces the first.
    unbindContentArray();
    if (!object || keyPath.isEmpty())
        return;
    // Set before the observation starts: its initial notice leads to contentArrayDidChange, which
    // reads both members.
    m_contentObject = object;
    m_contentKeyPath = keyPath;
    // The block holds the controller weakly, so the observation does not keep it alive.
    // shared_from_this requires that a shared_ptr already owns the controller, which rules out a
    // call from its constructor.
    const std::weak_ptr<ArrayController> weakSelf = std::static_pointer_cast<ArrayController>(shared_from_this());
    m_contentKvo = CVLKeyValueObserver::addKvoWithObject(
        object, this, keyPath, pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
        CVLKVOBlockMethodMainAsync, nullptr,
        [weakSelf](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (const auto self = weakSelf.lock())
                self->contentArrayDidChange();
        });
}

// Clearing the object also ends writing back, as writeContentBack finds nothing to write to. The
// content last received stays.
void ArrayController::unbindContentArray()
{
    if (m_contentKvo)
        m_contentKvo->removeObservation();
    m_contentKvo.reset();
    m_contentObject.reset();
    m_contentKeyPath.clear();
}

std::optional<QVariantMap> ArrayController::infoForBinding(const QString &binding) const
{
    if (binding != QLatin1String("contentArray") || !m_contentKvo)
        return std::nullopt;
    return QVariantMap{{NSObservedObjectKey, pf::toVariant(m_contentObject.lock())},
                       {NSObservedKeyPathKey, m_contentKeyPath}};
}

void ArrayController::contentArrayDidChange()
{
    // A notice that arrives while writeContentBack is setting the key path comes from our own
    // write; m_content already holds that list.
    if (m_writingContent)
        return;
    const pf::ObjectRef object = m_contentObject.lock();
    if (!object)
        return;
    // The whole list is read again in place of applying the single change. A failed read, nil or
    // null gives an empty content.
    const QVariant list = object->valueForKeyPath(m_contentKeyPath).valueOr(QVariant());
    replaceContent(pf::isNilOrNull(list) ? QVariantList() : list.toList(), false);
}

// Without a followed object this does nothing, so edits then stay in the controller. A refused
// write is logged and not undone: the controller keeps its edited content.
void ArrayController::writeContentBack()
{
    const pf::ObjectRef object = m_contentObject.lock();
    if (!object)
        return;
    // Tells contentArrayDidChange to ignore notices caused by the write; reset right after it,
    // whether or not it succeeded.
    m_writingContent = true;
    const pf::Status status = object->setValueForKeyPath(m_contentKeyPath, m_content);
    m_writingContent = false;
    if (!status.ok())
        PF_LOG(pf::format("could not write %@ of %@: %@", m_contentKeyPath, object, status.error()));
}

// ---- user defaults ----

namespace {

// "values": the defaults' keys with the controller's initial values beneath.
class DefaultsValues : public pf::Object {
public:
    DefaultsValues(std::shared_ptr<pf::UserDefaults> defaults, const UserDefaultsController *owner)
        : m_defaults(std::move(defaults)), m_owner(owner)
    {
    }
    ~DefaultsValues() override
    {
        for (const auto &kvo : std::as_const(m_forwarding))
            kvo->removeObservation();
    }

    pf::Result<QVariant> valueForUndefinedKey(const QString &key) const override
    {
        // Reading a key is enough to start forwarding its changes. The cast is needed because this
        // getter is const while forward records the observation in m_forwarding.
        const_cast<DefaultsValues *>(this)->forward(key);
        return answer(m_defaults->objectForKey(key), key);
    }
    pf::Status setValueForUndefinedKey(const QString &key, const QVariant &value) override
    {
        // Comes before the write so that this very change is already observed; the setter sends no
        // notice itself.
        forward(key);
        if (!m_defaults->setObject(pf::isNull(value) ? QVariant() : value, key))
            return pf::Error::make(pf::kKeyValueCodingErrorDomain, pf::KeyValueCodingTypeMismatch,
                                   pf::format("%@ cannot be kept in the defaults", key));
        return {};
    }

private:
    // What a key answers when the defaults answer `stored` (nil or null: none).
    QVariant answer(const QVariant &stored, const QString &key) const
    {
        // A stored value wins over the initial one. A key found in neither place answers an
        // invalid QVariant.
        if (!pf::isNilOrNull(stored))
            return stored;
        return m_owner->initialValues().value(key);
    }

    // Observers of a key here hear every change of what it answers.
    void forward(const QString &key)
    {
        // One observation per key, however often the key is read or set.
        if (m_forwarding.contains(key) || !m_defaults)
            return;
        const std::weak_ptr<pf::Object> weakSelf = weak_from_this();
        // Until a shared_ptr owns this object there is nothing to capture weakly. Nothing is
        // recorded then, so the next access to the key tries again.
        if (weakSelf.expired())
            return;
        // Old and new value are both requested because the block compares what each would answer.
        // With an initial value of 5, a stored 5 appearing goes from 5 to 5 and stays quiet, while
        // a stored 7 goes from 5 to 7 and is announced.
        auto kvo = CVLKeyValueObserver::addKvoWithObject(
            m_defaults, this, key, pf::KeyValueObservingOptionOld | pf::KeyValueObservingOptionNew,
            CVLKVOBlockMethodInPlace, nullptr,
            [weakSelf, key](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                const auto self = std::static_pointer_cast<DefaultsValues>(weakSelf.lock());
                if (!self)
                    return;
                // A key the defaults gain or lose with the initial value as
                // its value leaves what is answered here as it was.
                if (pf::UserDefaults::isSameSetting(self->answer(change.value(pf::kKeyValueChangeOldKey), key),
                                                    self->answer(change.value(pf::kKeyValueChangeNewKey), key)))
                    return;
                // No value is kept here, so the pair encloses no change of its own; it tells
                // observers to read the key again.
                self->willChangeValueForKey(key);
                self->didChangeValueForKey(key);
            });
        if (kvo)
            m_forwarding.insert(key, kvo);
    }

    std::shared_ptr<pf::UserDefaults> m_defaults;
    // A plain pointer, as the controller owns this object and a shared_ptr back would form a
    // cycle. The initial values are read through it at each answer, so no copy can go stale.
    const UserDefaultsController *m_owner;
    QHash<QString, std::shared_ptr<CVLKeyValueObserver>> m_forwarding;
};

} // namespace

// m_defaults is declared before m_values and so is initialized first; the values object gets the
// member, since the parameter has been moved from. `this` is merely stored there, not used, while
// the controller is still being built.
UserDefaultsController::UserDefaultsController(std::shared_ptr<pf::UserDefaults> defaults)
    : m_defaults(std::move(defaults)), m_values(std::make_shared<DefaultsValues>(m_defaults, this))
{
}

// Created on the first call, over the standard defaults; later calls return the same controller.
const std::shared_ptr<UserDefaultsController> &UserDefaultsController::sharedUserDefaultsController()
{
    static const auto shared = std::make_shared<UserDefaultsController>(pf::UserDefaults::standardUserDefaults());
    return shared;
}

// "values" has no setter: the object behind it is fixed, and settings are written through its
// keys.
const pf::KeyTable &UserDefaultsController::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add("values", &UserDefaultsController::values)
            .add("initialValues", &UserDefaultsController::initialValues, &UserDefaultsController::setInitialValues);
    return table;
}

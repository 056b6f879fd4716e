#pragma once
// Controllers between model objects and the lists and fields that show them:
// an object controller, an array controller (content, filtering, sorting,
// selection and a selection proxy) and the shared user-defaults controller.
// All of them are plain key-value coding objects, so bindings and other
// controllers observe them like any model object. Main thread only.
#include "CVLBindingTypes.h"
#include "CVLKeyValueObserver.h"
#include "IndexSet.h"
#include "Object.h"
#include "Predicate.h"
#include "SortDescriptor.h"
#include "UserDefaults.h"

#include <QList>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

// Answers the keys of a controller's selected objects: the value when every
// selected object has the same, the multiple-values marker when they differ,
// the no-selection marker when nothing is selected. Setting a key sets it on
// every selected object.
class CVLSelectionProxy : public pf::Object {
public:
    using Source = std::function<QVariantList()>;
    explicit CVLSelectionProxy(Source selectedObjects) : m_selectedObjects(std::move(selectedObjects)) {}
    [[nodiscard]] pf::Result<QVariant> valueForUndefinedKey(const QString &key) const override;
    pf::Status setValueForUndefinedKey(const QString &key, const QVariant &value) override;
    // The controller going away: from now on nothing is selected.
    void detach() { m_selectedObjects = {}; }

private:
    Source m_selectedObjects;
};

class ObjectController : public pf::Object {
    PF_KEY_TABLE
public:
    ObjectController();
    ~ObjectController() override;
    [[nodiscard]] const QVariant &content() const { return m_content; }
    virtual void setContent(const QVariant &content);
    // Observing "selection.<key>" answers the content's key, or the
    // no-selection marker without content.
    [[nodiscard]] std::shared_ptr<CVLSelectionProxy> selection() const { return m_selection; }
    [[nodiscard]] QVariantList selectedObjects() const;

private:
    QVariant m_content;
    std::shared_ptr<CVLSelectionProxy> m_selection;
};

class ArrayController : public pf::Object {
    PF_KEY_TABLE
public:
    ArrayController();
    ~ArrayController() override;

    // ---- content ----
    [[nodiscard]] const QVariantList &content() const { return m_content; }
    virtual void setContent(const QVariantList &content);
    // Follows an ordered to-many key path of an object: its insertions,
    // removals and replacements become the content; add, insert and remove
    // write to it. An empty object ends the following.
    void bindContentArray(const pf::ObjectRef &object, const QString &keyPath);
    void unbindContentArray();
    [[nodiscard]] std::optional<QVariantMap> infoForBinding(const QString &binding) const;

    // ---- arranging ----
    [[nodiscard]] const QList<pf::SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
    virtual void setSortDescriptors(const QList<pf::SortDescriptor> &sortDescriptors);
    [[nodiscard]] const pf::Predicate &filterPredicate() const { return m_filterPredicate; }
    void setFilterPredicate(const pf::Predicate &predicate);
    // The content filtered and sorted; read from arrangeObjects at each change.
    [[nodiscard]] const QVariantList &arrangedObjects() const { return m_arrangedObjects; }
    // Filters by the predicate and sorts by the descriptors; subclasses arrange otherwise.
    virtual QVariantList arrangeObjects(const QVariantList &objects);
    void rearrangeObjects();

    // ---- selection (indexes into arrangedObjects) ----
    [[nodiscard]] const pf::IndexSet &selectionIndexes() const { return m_selectionIndexes; }
    bool setSelectionIndexes(const pf::IndexSet &indexes);
    // The first selected index, -1 for none.
    [[nodiscard]] qsizetype selectionIndex() const { return m_selectionIndexes.firstIndex(); }
    bool setSelectionIndex(qsizetype index);
    [[nodiscard]] QVariantList selectedObjects() const;
    bool setSelectedObjects(const QVariantList &objects);
    [[nodiscard]] std::shared_ptr<CVLSelectionProxy> selection() const { return m_selection; }

    [[nodiscard]] bool avoidsEmptySelection() const { return m_avoidsEmptySelection; }
    void setAvoidsEmptySelection(bool avoids) { m_avoidsEmptySelection = avoids; }
    [[nodiscard]] bool selectsInsertedObjects() const { return m_selectsInsertedObjects; }
    void setSelectsInsertedObjects(bool selects) { m_selectsInsertedObjects = selects; }

    // ---- editing ----
    void addObject(const QVariant &object);
    // At an index of arrangedObjects (the end when past it).
    void insertObject(const QVariant &object, qsizetype arrangedIndex);
    void removeObject(const QVariant &object);
    void removeObjectsAtArrangedObjectIndexes(const pf::IndexSet &indexes);
    void remove(); // the selected objects

protected:
    // Stores arranged objects computed elsewhere (a subclass that arranges
    // later) and announces them; the selection follows its objects.
    void setArrangedObjects(const QVariantList &arranged);

private:
    void replaceContent(const QVariantList &content, bool writeBack);
    void writeContentBack();
    void contentArrayDidChange();
    void announceSelection(const pf::IndexSet &indexes);
    [[nodiscard]] pf::IndexSet indexesOfObjects(const QVariantList &objects) const;

    QVariantList m_content;
    QVariantList m_arrangedObjects;
    QList<pf::SortDescriptor> m_sortDescriptors;
    pf::Predicate m_filterPredicate;
    pf::IndexSet m_selectionIndexes;
    QVariantList m_selectedObjects; // kept so that the selection outlives rearranging
    std::shared_ptr<CVLSelectionProxy> m_selection;
    bool m_avoidsEmptySelection = true;
    bool m_selectsInsertedObjects = true;

    pf::WeakObjectRef m_contentObject;
    QString m_contentKeyPath;
    std::shared_ptr<CVLKeyValueObserver> m_contentKvo;
    bool m_writingContent = false;
};

// The shared user-defaults controller: "values.<key>" reads and writes the
// defaults, falling back to the initial values for keys the defaults lack.
class UserDefaultsController : public pf::Object {
    PF_KEY_TABLE
public:
    explicit UserDefaultsController(std::shared_ptr<pf::UserDefaults> defaults);
    static const std::shared_ptr<UserDefaultsController> &sharedUserDefaultsController();

    [[nodiscard]] const std::shared_ptr<pf::UserDefaults> &defaults() const { return m_defaults; }
    [[nodiscard]] pf::ObjectRef values() const { return m_values; }
    [[nodiscard]] const QVariantMap &initialValues() const { return m_initialValues; }
    void setInitialValues(const QVariantMap &values) { m_initialValues = values; }

private:
    std::shared_ptr<pf::UserDefaults> m_defaults;
    QVariantMap m_initialValues;
    pf::ObjectRef m_values;
};

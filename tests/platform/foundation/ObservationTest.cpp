/*
 * Exercises key-value observing and key watches with GoogleTest, using small observable classes
 * whose setters announce changes and observers that keep what they are told. A typical test builds
 * nodes, registers a recorder for a key path, changes a property and compares the stored records
 * with expected kinds, old values and new values. An announcement is a will/did pair around the
 * assignment, so old values belong to the first half and new values to the second. Later tests
 * change registrations from inside callbacks and from several threads. The last group covers
 * watches, which call one function per change and build no change records.
 */
#include "KeyWatch.h"
#include "Log.h"
#include "Object.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using namespace pf;

namespace {

// Observed object for most tests. It offers the different ways of announcing a change: through
// changeValue, by hand, as indexed list edits, as set edits, and indirectly through a key computed
// from others.
class Node : public Object {
    PF_KEY_TABLE
public:
    int value() const { return m_value; }
    void setValue(int v) { changeValue("value", m_value, v); }
    std::shared_ptr<Node> child() const { return m_child; }
    void setChild(std::shared_ptr<Node> c) { changeValue("child", m_child, std::move(c)); }
    QVariantList items() const { return m_items; }
    QVariantList tags() const { return m_tags; }
    // A missing child is written as -1, so a node with value 1 and no child yields "1/-1", and one
    // whose child holds 7 yields "1/7".
    QString summary() const { return QStringLiteral("%1/%2").arg(m_value).arg(m_child ? m_child->value() : -1); }

    // Announced by hand, and only when the value really changes.
    int manual() const { return m_manual; }
    void setManual(int v)
    {
        // Returning before the will call keeps the pair balanced: an unchanged value opens no
        // announcement and produces no record.
        if (v == m_manual)
            return;
        willChangeValueForKey("manual");
        // The assignment has to sit between the two calls, since observers are given the value
        // before it as old and the value after it as new.
        m_manual = v;
        didChangeValueForKey("manual");
    }
    bool automaticallyNotifiesObserversForKey(const QString &key) const override
    {
        // Switches off the layer's own announcement for "manual" alone; without this, a write
        // through setValueForKey could be announced by the layer as well as by the setter. Other
        // keys keep the base class's answer.
        return key != QLatin1String("manual") && Object::automaticallyNotifiesObserversForKey(key);
    }
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override
    {
        // "child.value" covers two events, the child being replaced and the current child's value
        // changing, because both alter the computed text.
        if (key == QLatin1String("summary"))
            return {"value", "child.value"};
        return {};
    }

    void insertItems(const QVariantList &objects, qsizetype at)
    {
        // The second argument is a count, not an end index: two objects inserted at 1 give the
        // indexes 1 and 2, their positions after the insertion.
        const IndexSet where = IndexSet::range(at, objects.size());
        willChange(KeyValueChangeInsertion, where, "items");
        // Inserting at a rising position keeps the given order: c and d put at 1 into [a, b] give
        // [a, c, d, b].
        for (qsizetype i = 0; i < objects.size(); ++i)
            m_items.insert(at + i, objects[i]);
        didChange(KeyValueChangeInsertion, where, "items");
    }
    void removeItems(const IndexSet &where)
    {
        willChange(KeyValueChangeRemoval, where, "items");
        // Ranges hold a start and a length and are removed from the back, so that earlier starts
        // stay valid. Removing 0 and 2 from [a, b, c] front to back would leave [b, c] after the
        // first step, where index 2 no longer exists.
        for (auto it = where.ranges().rbegin(); it != where.ranges().rend(); ++it)
            m_items.remove(it->first, it->second);
        didChange(KeyValueChangeRemoval, where, "items");
    }
    void replaceItem(qsizetype at, const QVariant &object)
    {
        willChange(KeyValueChangeReplacement, IndexSet(at), "items");
        // The index must already exist in the list; a replacement does not grow it.
        m_items[at] = object;
        didChange(KeyValueChangeReplacement, IndexSet(at), "items");
    }
    void addTags(const QVariantList &objects)
    {
        // The full argument list is announced, including objects that are already tags. Observers
        // still receive the real difference: adding a and c to the tags a and b reports c.
        willChangeValueForKey("tags", KeyValueUnionSetMutation, objects);
        for (const QVariant &o : objects)
            if (!m_tags.contains(o))
                m_tags.append(o);
        didChangeValueForKey("tags", KeyValueUnionSetMutation, objects);
    }
    void removeTags(const QVariantList &objects)
    {
        // As with the union, absent objects may be passed: removing b and d from the tags a and b
        // reports b alone as old.
        willChangeValueForKey("tags", KeyValueMinusSetMutation, objects);
        for (const QVariant &o : objects)
            m_tags.removeAll(o);
        didChangeValueForKey("tags", KeyValueMinusSetMutation, objects);
    }

private:
    int m_value = 0;
    int m_manual = 0;
    // A strong reference, so a parent keeps its child alive. Tests that need a child to die must
    // drop this reference as well as their own.
    std::shared_ptr<Node> m_child;
    QVariantList m_items, m_tags;
};

const KeyTable &Node::classKeyTable()
{
    // Built once, on the first call, on top of the base class's table. Items, tags and summary
    // have no setter here, so the tests change them through the mutation methods or through the
    // keys they depend on.
    static const KeyTable table = KeyTable::extending(Object::classKeyTable())
                                      .add("value", &Node::value, &Node::setValue)
                                      .add("child", &Node::child, &Node::setChild)
                                      .add("manual", &Node::manual, &Node::setManual)
                                      .add("items", &Node::items)
                                      .add("tags", &Node::tags)
                                      .add("summary", &Node::summary);
    return table;
}

// One observer call, stored for later comparison. The object and context are plain pointers that
// keep nothing alive, so they should be compared rather than followed once the object may be gone.
struct Record {
    QString keyPath;
    Object *object;
    QVariantMap change;
    void *context;
    // A change map without a kind gives 0, because an invalid QVariant converts to 0.
    int kind() const { return change.value(kKeyValueChangeKindKey).toInt(); }
    bool prior() const { return change.value(kKeyValueChangeNotificationIsPriorKey).toBool(); }
};

// Observer that stores what it receives and can then run a test's callback, which is how tests act
// in the middle of a delivery.
class Recorder : public Object {
public:
    std::vector<Record> records;
    std::function<void(const Record &)> onRecord;
    void observeValueForKeyPath(const QString &keyPath, Object *object, const QVariantMap &change,
                                void *context) override
    {
        // Stored before the callback runs, so records made by nested changes come after this one.
        // The callback's reference points into the vector: once a nested change has recorded here
        // again, the storage may have moved and the reference must not be used.
        records.push_back({keyPath, object, change, context});
        if (onRecord)
            onRecord(records.back());
    }
    // Hands over the records and leaves an empty list, so the next check sees just what arrived
    // after this call.
    std::vector<Record> take() { return std::exchange(records, {}); }
};

// Builds a node through its setters. Nobody can be registered yet, so these announcements leave no
// records in the tests.
std::shared_ptr<Node> node(int value, std::shared_ptr<Node> child = nullptr)
{
    auto n = std::make_shared<Node>();
    n->setValue(value);
    n->setChild(std::move(child));
    return n;
}

// Captures log lines while alive.
struct LogCapture {
    QStringList lines;
    LogCapture()
    {
        setLogToStderr(false);
        // The sink holds a pointer to this object, so the capture must stay where it is while it
        // is installed.
        setLogSink([this](const QString &l) { lines << l; });
    }
    ~LogCapture()
    {
        // The sink is replaced before the lines are destroyed; otherwise a later log message would
        // write into a dead list.
        setLogSink({});
        setLogToStderr(true);
    }
};

// Wraps an object in the variant form that change maps carry, so that expected and reported
// objects can be compared directly.
QVariant obj(const ObjectRef &o)
{
    return toVariant(o);
}

} // namespace

// Runs the same change, 1 to 2, under nine option sets. The options decide how many records arrive
// and which values they carry, while the kind stays a plain setting throughout.
TEST(Observation, OptionsShapeTheRecords)
{
    constexpr auto New = KeyValueObservingOptionNew, Old = KeyValueObservingOptionOld,
                   Initial = KeyValueObservingOptionInitial, Prior = KeyValueObservingOptionPrior;
    // Each record: "i" initial, "p" prior, "c" change, then which values it carries.
    struct Case {
        KeyValueObservingOptions options;
        // An empty variant means that the record must not carry that value. With Initial, Prior,
        // Old and New together, the list reads: initial with new 1, prior with old 1, then the
        // change with old 1 and new 2.
        std::vector<std::tuple<char, QVariant, QVariant>> expected; // kind of record, old, new
    } cases[] = {
        {0, {{'c', {}, {}}}},
        {New, {{'c', {}, 2}}},
        {Old, {{'c', 1, {}}}},
        {New | Old, {{'c', 1, 2}}},
        {Initial, {{'i', {}, {}}, {'c', {}, {}}}},
        {Initial | New, {{'i', {}, 1}, {'c', {}, 2}}},
        {Prior, {{'p', {}, {}}, {'c', {}, {}}}},
        {Prior | Old | New, {{'p', 1, {}}, {'c', 1, 2}}},
        {Initial | Prior | Old | New, {{'i', {}, 1}, {'p', 1, {}}, {'c', 1, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        auto n = node(1);
        auto r = std::make_shared<Recorder>();
        int context = 0;
        EXPECT_OK(n->addObserver(r.get(), "value", c.options, &context));
        n->setValue(2);
        EXPECT_EQ(r->records.size(), c.expected.size());
        // Skips to the next option set instead of ending the test, and keeps the loop below from
        // indexing past the records that arrived.
        if (r->records.size() != c.expected.size())
            continue;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const auto &[what, oldValue, newValue] = c.expected[i];
            const Record &rec = r->records[i];
            EXPECT_EQ(rec.keyPath, "value");
            EXPECT_EQ(rec.object, n.get());
            EXPECT_EQ(rec.context, &context);
            EXPECT_EQ(rec.kind(), KeyValueChangeSetting);
            EXPECT_EQ(rec.prior(), what == 'p');
            // Looking up a key that is absent from the map gives an invalid variant, equal to the
            // empty one in the table, so these two lines also check that unrequested values are
            // missing.
            EXPECT_EQ(rec.change.value(kKeyValueChangeOldKey), oldValue);
            EXPECT_EQ(rec.change.value(kKeyValueChangeNewKey), newValue);
        }
        // The removal names the same context as the registration. The change to 3 must then add no
        // record, and the node must end up without observers.
        n->removeObserver(r.get(), "value", &context);
        n->setValue(3);
        EXPECT_EQ(r->records.size(), c.expected.size());
        EXPECT_FALSE(n->hasObservers());
    }
}

// Starts each case from items [a, b] and tags {a, b}, applies one mutation, and checks the prior
// and the final record against the same kind, indexes and old objects.
TEST(Observation, ToManyChangesCarryKindIndexesAndObjects)
{
    auto a = node(1), b = node(2), c = node(3), d = node(4);
    struct Case {
        const char *what;
        std::function<void(Node &)> change;
        // Zero marks the case in which no record is expected, since it changes a key that is not
        // observed here.
        int kind;
        IndexSet indexes;
        QVariant oldObjects, newObjects;
    } cases[] = {
        {"insert",
         [&](Node &n) {
             n.insertItems({obj(c), obj(d)}, 1);
         },
         KeyValueChangeInsertion,
         IndexSet{1, 2},
         {},
         QVariantList{obj(c), obj(d)}},
        {"remove",
         [&](Node &n) { n.removeItems(IndexSet{0}); },
         KeyValueChangeRemoval,
         IndexSet{0},
         QVariantList{obj(a)},
         {}},
        {"replace", [&](Node &n) { n.replaceItem(1, obj(d)); }, KeyValueChangeReplacement, IndexSet{1},
         QVariantList{obj(b)}, QVariantList{obj(d)}},
        {"union",
         [&](Node &n) {
             n.addTags({obj(a), obj(c)});
         },
         KeyValueChangeInsertion,
         {},
         {},
         QVariantList{obj(c)}}, // a is already a tag
        {"minus",
         [&](Node &n) {
             n.removeTags({obj(b), obj(d)});
         },
         KeyValueChangeRemoval,
         {},
         QVariantList{obj(b)},
         {}}, // d never was one
        {"plain setting of a to-many key", [&](Node &n) { n.setValue(9); }, 0, {}, {}, {}},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.what);
        auto n = std::make_shared<Node>();
        // Filled before the observer is registered, so the starting contents leave no records.
        n->insertItems({obj(a), obj(b)}, 0);
        n->addTags({obj(a), obj(b)});
        auto r = std::make_shared<Recorder>();
        const auto all = KeyValueObservingOptionNew | KeyValueObservingOptionOld | KeyValueObservingOptionPrior;
        EXPECT_OK(n->addObserver(r.get(), "items", all));
        EXPECT_OK(n->addObserver(r.get(), "tags", all));
        cs.change(*n);
        // Changing "value" must not reach observers of the two collections, so this case is
        // finished once the record list is seen to be empty.
        if (!cs.kind) {
            EXPECT_TRUE(r->records.empty());
            continue;
        }
        EXPECT_EQ(r->records.size(), 2u);
        if (r->records.size() != 2u)
            continue;
        const Record &prior = r->records[0], &after = r->records[1];
        EXPECT_TRUE(prior.prior());
        // The prior record is sent before the mutation, so it must not contain a new value at all,
        // not even an empty one.
        EXPECT_FALSE(prior.change.contains(kKeyValueChangeNewKey));
        for (const Record *rec : {&prior, &after}) {
            EXPECT_EQ(rec->kind(), cs.kind);
            // Set mutations have no positions. Their expected index set is the empty one, which is
            // also what a missing entry converts to.
            EXPECT_EQ(rec->change.value(kKeyValueChangeIndexesKey).value<IndexSet>(), cs.indexes);
            EXPECT_EQ(rec->change.value(kKeyValueChangeOldKey), cs.oldObjects);
        }
        // The new objects appear in the second record only. For a removal the expectation is an
        // empty variant, because nothing was added.
        EXPECT_EQ(after.change.value(kKeyValueChangeNewKey), cs.newObjects);
    }
}

// Follows a child going from nil to an object and back, seen both through the key itself and
// through a path that runs across it.
TEST(Observation, NilValuesArriveAsNull)
{
    auto n = node(1);
    auto r = std::make_shared<Recorder>();
    const auto both = KeyValueObservingOptionNew | KeyValueObservingOptionOld;
    EXPECT_OK(n->addObserver(r.get(), "child", both));
    // Initial makes this registration report at once, while there is no child: that is record 0,
    // and its new value is null.
    EXPECT_OK(n->addObserver(r.get(), "child.value", both | KeyValueObservingOptionInitial));
    auto c = node(5);
    // Both registrations hear each replacement, in the order they were made: "child" first, then
    // "child.value". With the initial record that gives 1 + 2 + 2 = 5 records.
    n->setChild(c);
    n->setChild(nullptr);
    ASSERT_EQ(r->records.size(), 5u);
    EXPECT_TRUE(isNull(r->records[0].change.value(kKeyValueChangeNewKey))); // initial child.value
    EXPECT_TRUE(isNull(r->records[1].change.value(kKeyValueChangeOldKey))); // child: nil -> c
    EXPECT_EQ(r->records[1].change.value(kKeyValueChangeNewKey), obj(c));
    EXPECT_TRUE(isNull(r->records[2].change.value(kKeyValueChangeOldKey))); // child.value: nil -> 5
    EXPECT_EQ(r->records[2].change.value(kKeyValueChangeNewKey), 5);
    EXPECT_TRUE(isNull(r->records[3].change.value(kKeyValueChangeNewKey))); // child: c -> nil
    EXPECT_TRUE(isNull(r->records[4].change.value(kKeyValueChangeNewKey))); // child.value: 5 -> nil
}

// Observes a three-step path and replaces the objects along it one level at a time, checking that
// listening moves to the new chain and leaves the old one.
TEST(Observation, DottedKeyPathsFollowNewIntermediateObjects)
{
    auto c1 = node(30), b1 = node(20, c1), a = node(10, b1);
    auto r = std::make_shared<Recorder>();
    EXPECT_OK(a->addObserver(r.get(), "child.child.value", KeyValueObservingOptionNew));

    // Drains the recorder, so each call returns the new values since the previous one. Wherever
    // along the path a change happened, the record must name the full path and the object it was
    // registered on.
    auto newValues = [&] {
        QVariantList v;
        for (const Record &rec : r->take()) {
            EXPECT_EQ(rec.keyPath, "child.child.value");
            EXPECT_EQ(rec.object, a.get());
            v << rec.change.value(kKeyValueChangeNewKey);
        }
        return v;
    };

    c1->setValue(31); // the last key
    EXPECT_EQ(newValues(), QVariantList{31});
    auto c2 = node(40);
    // Replacing the middle link changes the value at the end of the path from 31 to 40, so it is
    // reported although no value setter ran on an observed node.
    b1->setChild(c2); // the middle object's key
    EXPECT_EQ(newValues(), QVariantList{40});
    // c1 left the chain when b1 took c2, so 32 must not appear; the next drain returns 41 alone.
    c1->setValue(32); // detached
    c2->setValue(41);
    EXPECT_EQ(newValues(), QVariantList{41});
    auto c3 = node(50), b2 = node(21, c3);
    a->setChild(b2); // the first key
    EXPECT_EQ(newValues(), QVariantList{50});
    // b1 was cut off when a took b2. Changes below it, and on c2, must leave the list empty.
    b1->setChild(c1); // the old chain no longer counts
    c2->setValue(42);
    EXPECT_TRUE(newValues().isEmpty());
    c3->setValue(51);
    // The path goes through b2's child, not its value, so 22 is not reported and only 51 remains.
    b2->setValue(22); // a sibling key on the path
    EXPECT_EQ(newValues(), QVariantList{51});
    // Checks that the old chain holds no leftover registrations, not merely that it is silent.
    EXPECT_FALSE(c2->hasObservers());
    EXPECT_FALSE(b1->hasObservers());

    a->removeObserver(r.get(), "child.child.value");
    c3->setValue(52);
    EXPECT_TRUE(newValues().isEmpty());
    // Removing the one registration on a must also take away the listening done on the deeper
    // objects b2 and c3.
    EXPECT_FALSE(a->hasObservers() || b2->hasObservers() || c3->hasObservers());
}

// Observes the computed text alone and changes the things it is made of. Records must name
// "summary", not the key that was really set.
TEST(Observation, DependentKeysReportTheirOwnKey)
{
    auto c = node(7), n = node(1, c);
    auto r = std::make_shared<Recorder>();
    EXPECT_OK(n->addObserver(r.get(), "summary", KeyValueObservingOptionNew | KeyValueObservingOptionOld));
    n->setValue(2);
    c->setValue(8);
    auto c2 = node(9);
    n->setChild(c2);
    // The detached child changes to 100, but the text already comes from c2. No record is made,
    // and the next old text is still "2/9".
    c->setValue(100); // no longer the child
    c2->setValue(10);
    // Old and new texts chain, each old one equal to the previous new one. That requires the old
    // text to be worked out before the change, when the old value and child are still in place.
    const std::vector<std::pair<QString, QString>> expected{
        {"1/7", "2/7"}, {"2/7", "2/8"}, {"2/8", "2/9"}, {"2/9", "2/10"}};
    ASSERT_EQ(r->records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r->records[i].keyPath, "summary");
        EXPECT_EQ(r->records[i].kind(), KeyValueChangeSetting);
        EXPECT_EQ(r->records[i].change.value(kKeyValueChangeOldKey).toString(), expected[i].first);
        EXPECT_EQ(r->records[i].change.value(kKeyValueChangeNewKey).toString(), expected[i].second);
    }
}

// Two keys that each name the other as affecting them: registration ends,
// and every change reaches the observer once, whichever key changed.
class TwoWay : public Object {
    PF_KEY_TABLE
public:
    int a() const { return m_a; }
    void setA(int v) { changeValue("a", m_a, v); }
    int b() const { return m_b; }
    void setB(int v) { changeValue("b", m_b, v); }
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override
    {
        if (key == QLatin1String("a"))
            return {"b"};
        // This list also names the key itself, so following dependencies has to cope with a
        // self-reference as well as with the cycle between the two keys.
        if (key == QLatin1String("b"))
            return {"a", "b"};
        return {};
    }

private:
    int m_a = 0, m_b = 0;
};

const KeyTable &TwoWay::classKeyTable()
{
    static const KeyTable table = KeyTable::extending(Object::classKeyTable())
                                      .add("a", &TwoWay::a, &TwoWay::setA)
                                      .add("b", &TwoWay::b, &TwoWay::setB);
    return table;
}

TEST(Observation, KeysAffectingEachOtherReportEachChangeOnce)
{
    auto object = std::make_shared<TwoWay>();
    auto r = std::make_shared<Recorder>();
    EXPECT_OK(object->addObserver(r.get(), "a", KeyValueObservingOptionNew));
    // "a" is reported because "b" affects it, yet its own value is untouched, so the first record
    // carries 0. Setting it to 3 then gives the second record, and not a further one by way of
    // "b".
    object->setB(5);
    object->setA(3);
    ASSERT_EQ(r->records.size(), 2u);
    EXPECT_EQ(r->records[0].change.value(kKeyValueChangeNewKey).toInt(), 0);
    EXPECT_EQ(r->records[1].change.value(kKeyValueChangeNewKey).toInt(), 3);
    object->removeObserver(r.get(), "a");
    object->setB(6);
    EXPECT_EQ(r->records.size(), 2u);
}

// Counts records for announcements made by hand, through key-value coding and in nested pairs.
// Prior is requested, so a single announced change gives two records.
TEST(Observation, ManualAndNestedAnnouncements)
{
    auto n = node(1);
    auto r = std::make_shared<Recorder>();
    const auto opts = KeyValueObservingOptionNew | KeyValueObservingOptionOld | KeyValueObservingOptionPrior;
    EXPECT_OK(n->addObserver(r.get(), "manual", opts));
    EXPECT_OK(n->addObserver(r.get(), "value", opts));

    // Opted out of automatic notification: only the setter's own real changes count.
    n->setManual(0);
    EXPECT_TRUE(r->records.empty());
    n->setManual(5);
    // Moving from 0 to 5 gives one prior and one final record; taking them empties the list for
    // the next step.
    ASSERT_EQ(r->take().size(), 2u);
    ASSERT_TRUE(n->setValueForKey("manual", 6).ok());
    // Two records, not four: the setter's own announcement is the only one, because this key opts
    // out of the automatic kind.
    ASSERT_EQ(r->take().size(), 2u);
    ASSERT_TRUE(n->setValueForKey("manual", 6).ok()); // no change, no record
    EXPECT_TRUE(r->records.empty());

    // A setter reached through key-value coding that announces itself is announced once.
    ASSERT_TRUE(n->setValueForKey("value", 2).ok());
    ASSERT_EQ(r->take().size(), 2u);

    // Nested pairs of different keys and of the same key.
    n->willChangeValueForKey("value");
    n->willChangeValueForKey("manual");
    // Runs inside the open pair for the same key, so the change from 6 to 7 is reported by the
    // inner did and again by the outer one.
    n->setManual(7); // a third, inner pair
    n->didChangeValueForKey("manual");
    n->willChangeValueForKey("value");
    n->setValue(3);
    n->didChangeValueForKey("value");
    n->didChangeValueForKey("value");
    std::vector<std::tuple<QString, bool, QVariant, QVariant>> got;
    for (const Record &rec : r->take())
        got.emplace_back(rec.keyPath, rec.prior(), rec.change.value(kKeyValueChangeOldKey),
                         rec.change.value(kKeyValueChangeNewKey));
    const std::vector<std::tuple<QString, bool, QVariant, QVariant>> expected{
        {"value", true, 2, {}},  {"manual", true, 6, {}}, {"manual", true, 6, {}}, {"manual", false, 6, 7},
        {"manual", false, 6, 7}, {"value", true, 2, {}},  {"value", true, 2, {}},  {"value", false, 2, 3},
        {"value", false, 2, 3},  {"value", false, 2, 3},
    };
    EXPECT_EQ(got, expected);
    // Unbalanced dids are ignored.
    n->didChangeValueForKey("value");
    // The pairs above are all closed, so this extra did has no stored start to complete and must
    // yield nothing.
    EXPECT_TRUE(r->records.empty());
}

// Four observers with different options share one key, and the first one changes the value again
// while the others are still waiting for the first change.
TEST(Observation, RegistrationsOfOneKeyPathShareTheNewValueUntilAnObserverChangesIt)
{
    constexpr auto New = KeyValueObservingOptionNew, Old = KeyValueObservingOptionOld;
    auto n = node(1);
    auto first = std::make_shared<Recorder>(), second = std::make_shared<Recorder>(),
         bare = std::make_shared<Recorder>(), withOld = std::make_shared<Recorder>();
    // The first one writes back while the change is still being delivered.
    first->onRecord = [&](const Record &rec) {
        // The test for 2 stops the recursion: the nested change to 5 comes back to this callback
        // and is let through.
        if (rec.change.value(kKeyValueChangeNewKey).toInt() == 2)
            n->setValue(5);
    };
    EXPECT_OK(n->addObserver(first.get(), "value", New));
    EXPECT_OK(n->addObserver(second.get(), "value", New));
    EXPECT_OK(n->addObserver(bare.get(), "value", 0));
    EXPECT_OK(n->addObserver(withOld.get(), "value", New | Old));
    // The first observer hears 2 and sets 5. That nested change reaches all four before the outer
    // delivery goes on to the remaining three, which then read the current value, 5.
    n->setValue(2);

    // Each pair: old, new (nil when the record has none). Nobody hears 2 after 5.
    using Values = std::vector<std::pair<QVariant, QVariant>>;
    const auto values = [](const Recorder &r) {
        Values got;
        for (const Record &rec : r.records) {
            EXPECT_EQ(rec.kind(), KeyValueChangeSetting);
            got.emplace_back(rec.change.value(kKeyValueChangeOldKey), rec.change.value(kKeyValueChangeNewKey));
        }
        return got;
    };
    // Only the first observer sees 2, since it is called before the value moves on.
    EXPECT_EQ(values(*first), (Values{{{}, 2}, {{}, 5}}));
    EXPECT_EQ(values(*second), (Values{{{}, 5}, {{}, 5}}));
    EXPECT_EQ(values(*bare), (Values{{{}, {}}, {{}, {}}}));
    // The nested record comes first, with old 2, and the outer one after it, with old 1. The old
    // value was fixed when each change was announced, while the new one is read at delivery.
    EXPECT_EQ(values(*withOld), (Values{{2, 5}, {1, 5}}));
    // The helper above shows a missing value and an empty one alike, so absence of the key is
    // checked separately here.
    for (const Record &rec : bare->records)
        EXPECT_FALSE(rec.change.contains(kKeyValueChangeNewKey));
}

// A record of a plain new value nobody kept is filled again by the next
// change; one an observer kept stays as it was delivered, and no record
// keeps its value (an object) alive after the announcement.
TEST(Observation, ARecordKeptByAnObserverStaysAsDeliveredAndNoneOutlivesItsValue)
{
    class Reader : public Object {
    public:
        QVariantList seen;
        std::vector<QVariantMap> kept;
        bool keep = false;
        void observeValueForKeyPath(const QString &, Object *, const QVariantMap &change, void *) override
        {
            // An object is noted by its address, so that the note holds nothing.
            const QVariant value = change.value(kKeyValueChangeNewKey);
            seen << (isObject(value) ? QVariant(quintptr(objectFromVariant(value).get())) : value);
            if (keep)
                kept.push_back(change);
        }
    };
    auto n = node(0);
    auto reader = std::make_shared<Reader>();
    EXPECT_OK(n->addObserver(reader.get(), "value", KeyValueObservingOptionNew));
    for (const int v : {1, 2, 3, 4}) {
        // Keeps the map of the second change alone. The changes to 3 and 4 follow while that copy
        // is alive, so reusing its storage in place would show up as a wrong value below.
        reader->keep = v == 2;
        n->setValue(v);
    }
    EXPECT_EQ(reader->seen, (QVariantList{1, 2, 3, 4}));
    ASSERT_EQ(reader->kept.size(), 1u);
    // Compares the whole map: a kept record has exactly a kind and the new value 2, with nothing
    // added by later deliveries.
    EXPECT_EQ(reader->kept[0],
              (QVariantMap{{kKeyValueChangeKindKey, int(KeyValueChangeSetting)}, {kKeyValueChangeNewKey, 2}}));

    auto child = node(7);
    const std::weak_ptr<Node> weakChild = child;
    EXPECT_OK(n->addObserver(reader.get(), "child", KeyValueObservingOptionNew));
    n->setChild(child);
    EXPECT_EQ(reader->seen.last(), QVariant(quintptr(child.get())));
    // The registration ends while the child is still set. If a record kept for reuse still held
    // the child from the last delivery, no later change would overwrite it, and the check below
    // would fail.
    n->removeObserver(reader.get(), "child");
    // Drops the test's own reference; the node's member is the other known owner and is cleared
    // next.
    child.reset();
    n->setChild(nullptr); // heard by nobody: no record made or filled
    EXPECT_TRUE(weakChild.expired()) << "a record still holds the child";
    n->removeObserver(reader.get(), "value");
}

// Announces keys as UTF-16, Latin-1 and UTF-8 text. Matching has to go by characters, since the
// same key has different bytes and lengths in these encodings.
TEST(Observation, AKeyReachesItsListenersWhicheverKindOfStringAnnouncesIt)
{
    auto n = node(1);
    auto r = std::make_shared<Recorder>();
    const QString size = QStringLiteral("gr\u00f6\u00dfe");
    EXPECT_OK(n->addObserver(r.get(), "manual", 0));
    // This key is not in the node's table, yet observing it is expected to succeed. With options 0
    // the records carry no old or new value.
    EXPECT_OK(n->addObserver(r.get(), size, 0));
    const struct Case {
        // The view owns no characters. It stays valid because the literals, including those of
        // QStringLiteral, are static data and the string with non-ASCII letters outlives the
        // table.
        QAnyStringView announced;
        QString heard; // empty: nobody listens
    } cases[] = {
        {QStringLiteral("manual"), "manual"},
        {QLatin1String("manual"), "manual"},
        {"manual", "manual"},
        {u"manual", "manual"},
        {size, size},
        {QLatin1String("gr\xf6\xdf"
                       "e"),
         size},
        {QUtf8StringView("gr\xc3\xb6\xc3\x9f"
                         "e"),
         size},
        {QLatin1String("manua"), {}},
        {"manuals", {}},
        {QUtf8StringView("gr\xc3\xb6\xc3\x9f"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.announced.toString().toStdString());
        n->willChangeValueForKey(c.announced);
        n->didChangeValueForKey(c.announced);
        const auto got = r->take();
        if (c.heard.isEmpty()) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].keyPath, c.heard);
        }
    }
    // A change nobody hears, inside one that is heard, leaves the outer one whole.
    n->willChangeValueForKey("manual");
    // No one observes "value" here, so this inner pair has no listener. Closing it must not close
    // or lose the pair for "manual" around it.
    n->willChangeValueForKey("value");
    n->didChangeValueForKey("value");
    EXPECT_TRUE(r->records.empty());
    n->didChangeValueForKey("manual");
    ASSERT_EQ(r->records.size(), 1u);
    EXPECT_EQ(r->records[0].keyPath, "manual");
}

// Walks through the ways a registration can end: the observer dies, it is removed by context or
// without one, or the observed object dies first.
TEST(Observation, RegistrationLifetimeAndRemoval)
{
    // Collects log lines so that the messages about unknown removals can be counted, and keeps
    // them off stderr meanwhile.
    LogCapture log;
    auto n = node(1);
    int ctxA = 0, ctxB = 0;
    {
        // An observer destroyed before the observed object is never called again.
        auto gone = std::make_shared<Recorder>();
        EXPECT_OK(n->addObserver(gone.get(), "value", KeyValueObservingOptionNew));
        EXPECT_OK(n->addObserver(gone.get(), "child.value", KeyValueObservingOptionNew));
    }
    auto c = node(2);
    // These changes touch both paths the dead observer was registered for. Afterwards neither the
    // node nor the new child may still count as observed.
    n->setChild(c);
    c->setValue(3);
    n->setValue(4);
    EXPECT_FALSE(n->hasObservers());
    EXPECT_FALSE(c->hasObservers());

    // Removal is by observer, key path and context; the latest match goes first.
    auto r = std::make_shared<Recorder>();
    EXPECT_OK(n->addObserver(r.get(), "value", 0, &ctxA));
    EXPECT_OK(n->addObserver(r.get(), "value", 0, &ctxB));
    n->removeObserver(r.get(), "value", &ctxA);
    n->setValue(5);
    ASSERT_EQ(r->records.size(), 1u);
    // The registration with the first context was removed, so the remaining record must carry the
    // second one.
    EXPECT_EQ(r->take()[0].context, &ctxB);
    // Unknown registrations are harmless and logged.
    log.lines.clear();
    n->removeObserver(r.get(), "value", &ctxA);
    n->removeObserver(r.get(), "nothing");
    // One line for the registration that was already removed and one for the key path that was
    // never registered.
    EXPECT_EQ(log.lines.size(), 2);
    // Without a context the removal matches whatever context was used, here the second one.
    n->removeObserver(r.get(), "value");
    n->setValue(6);
    EXPECT_TRUE(r->records.empty());

    // An observer that is not shared-owned cannot be held weakly and is refused.
    Recorder onStack;
    EXPECT_FALSE(n->addObserver(&onStack, "value").ok());

    // The observed object going first ends its registrations, including those
    // listening on other objects along the path.
    auto child = node(8);
    {
        // The child is declared outside this block and outlives its owner, so leftover listening
        // on it would be visible afterwards.
        auto owner = node(1, child);
        EXPECT_OK(owner->addObserver(r.get(), "child.value"));
        EXPECT_TRUE(child->hasObservers());
    }
    EXPECT_FALSE(child->hasObservers());
    child->setValue(9);
    EXPECT_TRUE(r->records.empty());
}

// The callback removes its own registration, adds another observer and changes a second object,
// all during one delivery.
TEST(Observation, ObserversMayReenterTheLayer)
{
    auto n = node(1), other = node(0);
    auto r = std::make_shared<Recorder>();
    auto late = std::make_shared<Recorder>();
    r->onRecord = [&](const Record &) {
        // Remove itself, register someone else and change another object, all from the callback.
        n->removeObserver(r.get(), "value");
        EXPECT_OK(n->addObserver(late.get(), "value", KeyValueObservingOptionInitial));
        other->setValue(n->value());
    };
    EXPECT_OK(other->addObserver(late.get(), "value", KeyValueObservingOptionNew));
    EXPECT_OK(n->addObserver(r.get(), "value"));
    // The late observer gets two records from this: its initial one at registration and the change
    // of the other object. It does not get the change being delivered, which was announced before
    // it joined.
    n->setValue(2);
    EXPECT_EQ(r->records.size(), 1u);
    EXPECT_EQ(late->records.size(), 2u); // the initial record and other's change
    n->setValue(3);
    EXPECT_EQ(r->records.size(), 1u);
    // The change to 3 reaches the late observer as its third record, while the removed one stays
    // at one.
    EXPECT_EQ(late->records.size(), 3u);
}

// A change goes to the registrations of its key as they stood when it was
// announced, less those removed meanwhile: whoever a callback (or another
// thread, while the callback waits for it) removes is not called after the
// removal returned, and whoever it registers hears the next change only.
TEST(Observation, ADeliveryReachesTheRegistrationsOfItsAnnouncementLessThoseRemovedSince)
{
    auto n = node(1);
    auto first = std::make_shared<Recorder>(), removedHere = std::make_shared<Recorder>(),
         removedElsewhere = std::make_shared<Recorder>(), kept = std::make_shared<Recorder>(),
         addedHere = std::make_shared<Recorder>();
    std::vector<std::shared_ptr<Recorder>> addedElsewhere{std::make_shared<Recorder>(), std::make_shared<Recorder>()};
    // Acts on the value 2 alone, so the second change does not repeat the removals and
    // registrations.
    first->onRecord = [&](const Record &rec) {
        if (rec.change.value(kKeyValueChangeNewKey).toInt() != 2)
            return;
        n->removeObserver(removedHere.get(), "value");
        EXPECT_OK(n->addObserver(addedHere.get(), "value", KeyValueObservingOptionNew));
        // Other threads change the registrations while this delivery waits for
        // them: the layer holds no lock across the call.
        std::vector<std::thread> others;
        others.emplace_back([&] { n->removeObserver(removedElsewhere.get(), "value"); });
        for (const auto &r : addedElsewhere)
            others.emplace_back([&n, r] { EXPECT_OK(n->addObserver(r.get(), "value", KeyValueObservingOptionNew)); });
        // Waiting here is the point of the test: if the delivering thread held a lock that these
        // threads need, the joins would not return.
        for (auto &t : others)
            t.join();
    };
    // Registration order matters. The first recorder has to be called before the others, so that
    // its callback can remove two of them ahead of their turn.
    for (const auto &r : {first, removedHere, removedElsewhere, kept})
        EXPECT_OK(n->addObserver(r.get(), "value", KeyValueObservingOptionNew));

    const auto heard = [](const Recorder &r) {
        std::vector<int> values;
        for (const Record &rec : r.records)
            values.push_back(rec.change.value(kKeyValueChangeNewKey).toInt());
        return values;
    };
    // During this change two observers are removed and three are added. Recorders present
    // throughout hear 2 and 3, removed ones hear nothing, and added ones hear 3.
    n->setValue(2);
    n->setValue(3);
    EXPECT_EQ(heard(*first), (std::vector{2, 3}));
    EXPECT_EQ(heard(*kept), (std::vector{2, 3}));
    EXPECT_TRUE(removedHere->records.empty());
    EXPECT_TRUE(removedElsewhere->records.empty());
    EXPECT_EQ(heard(*addedHere), (std::vector{3}));
    for (const auto &r : addedElsewhere)
        EXPECT_EQ(heard(*r), (std::vector{3}));
}

// Keys of one length announced in turn, as strings made anew each time, reach
// their own observers only, also once the key announced last lost its
// registrations and gained new ones.
TEST(Observation, KeysOfOneLengthAnnouncedInTurnReachTheirOwnObservers)
{
    auto n = node(1);
    std::map<QString, std::shared_ptr<Recorder>> observers;
    // The three keys have five letters each, so length alone cannot tell them apart.
    for (const char *key : {"value", "child", "items"}) {
        observers[key] = std::make_shared<Recorder>();
        EXPECT_OK(n->addObserver(observers[key].get(), key));
    }
    const auto announce = [&](const char *key) {
        // The will and did calls get separately allocated strings, so a match cannot rest on both
        // sharing one buffer.
        const QString made = QString::fromLatin1(key);
        n->willChangeValueForKey(made);
        n->didChangeValueForKey(QString::fromLatin1(key));
    };
    // Counts and clears at the same time; the second comparison therefore covers only
    // announcements made after the first.
    const auto heard = [&] {
        std::map<QString, std::size_t> counts;
        for (const auto &[key, r] : observers)
            counts[key] = r->take().size();
        return counts;
    };
    using Counts = std::map<QString, std::size_t>;
    // Mixes alternating keys with a direct repeat of "items", so that a remembered last key is
    // both replaced and reused. Each key comes up twice.
    for (const char *key : {"value", "child", "value", "items", "items", "child"})
        announce(key);
    EXPECT_EQ(heard(), (Counts{{"value", 2}, {"child", 2}, {"items", 2}}));

    announce("value");
    n->removeObserver(observers["value"].get(), "value");
    announce("value");
    auto late = std::make_shared<Recorder>();
    EXPECT_OK(n->addObserver(late.get(), "value"));
    announce("value");
    announce("child");
    // "value" is announced three times: once to its first observer, once to nobody, and once to
    // the late observer, which is checked on the next line.
    EXPECT_EQ(heard(), (Counts{{"value", 1}, {"child", 1}, {"items", 0}}));
    EXPECT_EQ(late->records.size(), 1u);
}

namespace {
// Thread-safe fields: the observation layer reads values from any thread.
class SharedNode : public Object {
    PF_KEY_TABLE
public:
    int value() const { return m_value.load(); }
    void setValue(int v)
    {
        changeValueForKey("value", [&] { m_value.store(v); });
    }
    // Returns a copy made under the lock, so the caller keeps the child alive even if another
    // thread replaces it right away.
    std::shared_ptr<SharedNode> child() const
    {
        std::lock_guard lock(m_mutex);
        return m_child;
    }
    void setChild(std::shared_ptr<SharedNode> c)
    {
        changeValueForKey("child", [&] {
            // The lock covers the swap and not the announcement. The layer reads the value through
            // child(), which takes this same non-recursive mutex, so holding it any longer could
            // deadlock.
            std::lock_guard lock(m_mutex);
            m_child.swap(c);
        });
        // the old child dies here, outside our lock
    }

private:
    std::atomic<int> m_value{0};
    mutable std::mutex m_mutex;
    std::shared_ptr<SharedNode> m_child;
};

const KeyTable &SharedNode::classKeyTable()
{
    static const KeyTable table = KeyTable::extending(Object::classKeyTable())
                                      .add("value", &SharedNode::value, &SharedNode::setValue)
                                      .add("child", &SharedNode::child, &SharedNode::setChild);
    return table;
}

// Counts calls without storing them. The counter is atomic because deliveries can arrive on
// several threads at once.
class CountingObserver : public Object {
public:
    std::atomic<int> calls{0};
    void observeValueForKeyPath(const QString &, Object *, const QVariantMap &change, void *) override
    {
        if (change.value(kKeyValueChangeKindKey).toInt() == KeyValueChangeSetting)
            calls.fetch_add(1);
    }
};
} // namespace

// Eight threads register, remove, drop observers and change four shared roots at random for two
// seconds; then the test checks that nothing stays registered and that observing still works.
TEST(Observation, ConcurrentRegistrationAndChangesFromManyThreads)
{
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<SharedNode>> roots;
    for (int i = 0; i < 4; ++i) {
        roots.push_back(std::make_shared<SharedNode>());
        roots.back()->setChild(std::make_shared<SharedNode>());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    std::atomic<long> operations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed per thread gives each thread the same sequence of choices in every run,
            // although the interleaving between threads still differs.
            QRandomGenerator rng(quint32(t + 1));
            // Belongs to one thread, so it needs no lock, and a thread removes only registrations
            // it made itself.
            std::vector<std::pair<std::shared_ptr<CountingObserver>, std::pair<int, QString>>> mine;
            // The longest path usually crosses a missing child, since replacement children are
            // created without one of their own.
            const QString paths[] = {"value", "child", "child.value", "child.child.value"};
            while (std::chrono::steady_clock::now() < deadline) {
                const int root = int(rng.bounded(quint32(roots.size())));
                switch (rng.bounded(6)) {
                case 0: {
                    auto o = std::make_shared<CountingObserver>();
                    const QString path = paths[rng.bounded(4)];
                    EXPECT_OK(roots[root]->addObserver(o.get(), path,
                                                       KeyValueObservingOptionNew | KeyValueObservingOptionOld |
                                                           KeyValueObservingOptionPrior));
                    mine.push_back({o, {root, path}});
                    break;
                }
                case 1:
                    if (!mine.empty()) {
                        auto &[o, where] = mine.back();
                        // Comes before pop_back, which releases the observer that the reference
                        // still points into.
                        roots[where.first]->removeObserver(o.get(), where.second);
                        mine.pop_back();
                    }
                    break;
                case 2:
                    if (!mine.empty()) // dropped without removal: held weakly, purged later
                        mine.erase(mine.begin());
                    break;
                case 3:
                    roots[root]->setChild(std::make_shared<SharedNode>());
                    break;
                case 4:
                    // The local pointer keeps the child alive during the call, even if another
                    // thread replaces it in the root meanwhile.
                    if (auto c = roots[root]->child())
                        c->setValue(int(rng.bounded(100)));
                    break;
                default:
                    roots[root]->setValue(int(rng.bounded(100)));
                    break;
                }
                // Relaxed ordering is enough for a plain count, because the total is read after
                // the threads are joined.
                operations.fetch_add(1, std::memory_order_relaxed);
            }
            for (auto &[o, where] : mine)
                roots[where.first]->removeObserver(o.get(), where.second);
        });
    }
    for (auto &th : threads)
        th.join();
    // Guards against a run that passes because hardly any work was done in the time allowed.
    EXPECT_GT(operations.load(), 1000);

    // Whatever happened before, every registration has been removed or has lost
    // its observer, so changes reach no one and leave nothing behind.
    for (auto &r : roots) {
        // Observers dropped without removal may have left entries behind. Every path used above
        // starts at "value" or "child", so changing both keys on a root touches all such entries
        // before the check.
        r->setValue(-1);
        if (auto c = r->child())
            c->setValue(-1);
        r->setChild(nullptr);
        EXPECT_FALSE(r->hasObservers());
    }
    // And the layer still works.
    auto o = std::make_shared<CountingObserver>();
    EXPECT_OK(roots[0]->addObserver(o.get(), "child.value"));
    auto c = std::make_shared<SharedNode>();
    roots[0]->setChild(c);
    c->setValue(5);
    // One call for the new child appearing on the path and one for its value becoming 5; the
    // default options add no initial or prior record.
    EXPECT_EQ(o->calls.load(), 2);
}

namespace {

// What a watch reported: which object, which key, the value it read then, for whom.
struct WatchLog {
    struct Entry {
        Object *changed;
        QString key;
        int valueThen;
        Object *observer;
    };
    std::vector<Entry> entries;
    std::shared_ptr<KeyWatch> watch(const QStringList &keys)
    {
        return KeyWatch::create(keys, [this](Object &changed, const QString &key, Object &observer) {
            // The cast holds only while nodes are the objects attached. The value is read during
            // the report, which shows whether the change had already been made.
            entries.push_back({&changed, key, static_cast<Node &>(changed).value(), &observer});
        });
    }
};

} // namespace

// Covers what a watch reports and what it leaves out: repeated pairs, unchanged values, objects
// not attached, keys not named and dependent keys.
TEST(KeyWatch, ReportsItsKeysOfEveryJoinedObjectToItsObserverAfterTheChange)
{
    WatchLog log;
    const auto watch = log.watch({"value", "manual"});
    auto a = node(1), b = node(2), c = node(3);
    auto forA = std::make_shared<Recorder>(), forB = std::make_shared<Recorder>();
    watch->attach(*a, *forA);
    watch->attach(*a, *forA); // once per pair
    watch->attach(*b, *forB);

    a->setValue(10);
    b->setManual(5);
    b->setManual(5);      // not announced: no change
    c->setValue(30);      // not joined
    a->setChild(node(4)); // a key the watch does not report
    // Two of the five setter calls qualify: the value of a and the first manual change of b.
    // Attaching the first pair twice must not double its report.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].changed, a.get());
    EXPECT_EQ(log.entries[0].key, "value");
    EXPECT_EQ(log.entries[0].valueThen, 10) << "reported after the change";
    EXPECT_EQ(log.entries[0].observer, forA.get());
    EXPECT_EQ(log.entries[1].changed, b.get());
    EXPECT_EQ(log.entries[1].key, "manual");
    EXPECT_EQ(log.entries[1].observer, forB.get());
    EXPECT_TRUE(forA->records.empty()) << "a watch delivers no change records";

    // Keys declared as affecting another are not followed.
    WatchLog summaryLog;
    const auto summaryWatch = summaryLog.watch({"summary"});
    summaryWatch->attach(*c, *forA);
    // For a registration made with addObserver this would count as a change of "summary"; a watch
    // reacts to the announced key itself.
    c->setValue(31);
    EXPECT_TRUE(summaryLog.entries.empty());

    // Every key when none is named, among key-value registrations on the same object.
    WatchLog allLog;
    const auto all = allLog.watch({});
    all->attach(*c, *forB);
    auto recorder = std::make_shared<Recorder>();
    ASSERT_TRUE(c->addObserver(recorder.get(), "summary").ok());
    c->setValue(32);
    c->setManual(1);
    c->removeObserver(recorder.get(), "summary");
    c->setValue(33);
    // The watch hears 32, the manual change and 33. The recorder hears only the first, because
    // "manual" does not affect the summary and its registration ends before 33.
    ASSERT_EQ(allLog.entries.size(), 3u) << "removing a registration leaves the watch";
    EXPECT_EQ(allLog.entries[1].key, "manual");
    EXPECT_EQ(recorder->records.size(), 1u);
}

TEST(KeyWatch, DetachingOrLosingTheObserverEndsTheReports)
{
    WatchLog log;
    const auto watch = log.watch({"value"});
    auto a = node(1), b = node(2);
    auto kept = std::make_shared<Recorder>(), other = std::make_shared<Recorder>();
    auto gone = std::make_shared<Recorder>();
    watch->attach(*a, *kept);
    watch->attach(*a, *other);
    watch->attach(*b, *gone);
    watch->detach(*a, *other);
    watch->detach(*b, *kept); // never joined: ignored
    gone.reset();
    // One report is expected from both changes: the other observer was detached, and the one on b
    // no longer exists.
    a->setValue(5);
    b->setValue(6);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].observer, kept.get());
    EXPECT_FALSE(b->hasObservers()) << "the gone observer's entry is dropped at the change";

    // The last entry gone, the object is unobserved again; a joined object may die first.
    watch->detach(*a, *kept);
    EXPECT_FALSE(a->hasObservers());
    watch->attach(*a, *kept);
    // The object dies while still attached; the watch must cope with that and report nothing.
    a.reset();
    EXPECT_EQ(log.entries.size(), 1u);
}

// Entries of dead observers should go when something is attached, without waiting for a change.
TEST(KeyWatch, AnAttachmentDropsTheEntriesOfObserversThatWent)
{
    WatchLog log, otherLog;
    const auto watch = log.watch({"value"});
    const auto other = otherLog.watch({"value"});
    auto a = node(1);
    auto gone = std::make_shared<Recorder>(), goneElsewhere = std::make_shared<Recorder>();
    watch->attach(*a, *gone);
    other->attach(*a, *goneElsewhere);
    gone.reset();
    goneElsewhere.reset();
    auto next = std::make_shared<Recorder>();
    watch->attach(*a, *next);
    // No change has happened since the observers died. With the new entry detached, an object that
    // still counts as observed would reveal a leftover from either watch.
    watch->detach(*a, *next);
    EXPECT_FALSE(a->hasObservers()) << "the entries of both watches were dropped at the attachment";

    // An observer that joined after one that went still joins once.
    auto before = std::make_shared<Recorder>();
    watch->attach(*a, *before);
    watch->attach(*a, *next);
    before.reset();
    // The entry of the dead observer comes ahead of the live one. Taking that place over without
    // looking further would join the live observer twice and give two reports for one change.
    watch->attach(*a, *next);
    a->setValue(2);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].observer, next.get());
    EXPECT_TRUE(otherLog.entries.empty());
}

TEST(KeyWatch, ManyPairsJoinedAtOnceJoinAsEachWouldAlone)
{
    WatchLog log;
    const auto watch = log.watch({"value"});
    // More objects than the pairs looked ahead of, some already joined by an
    // observer that went (its entry is taken over) or one that stays.
    std::vector<std::shared_ptr<Node>> objects;
    std::vector<std::shared_ptr<Recorder>> observers;
    for (int i = 0; i < 20; ++i) {
        objects.push_back(node(i));
        observers.push_back(std::make_shared<Recorder>());
    }
    auto gone = std::make_shared<Recorder>(), stays = std::make_shared<Recorder>();
    // Joins the soon dead observer to the objects 0, 3, 6 and so on up to 18, seven in total.
    // Object 7 is not among them and gets the observer that stays.
    for (int i = 0; i < 20; i += 3)
        watch->attach(*objects[size_t(i)], *gone);
    watch->attach(*objects[7], *stays);
    gone.reset();
    Recorder unshared; // not owned by a shared_ptr: skipped, the others still join
    std::vector<KeyWatch::Pair> pairs;
    for (int i = 0; i < 20; ++i)
        pairs.push_back({objects[size_t(i)].get(), observers[size_t(i)].get()});
    pairs.push_back({objects[4].get(), observers[4].get()}); // twice: joins once
    pairs.push_back({objects[5].get(), &unshared});
    watch->attachEach(pairs);

    for (int i = 0; i < 20; ++i)
        objects[size_t(i)]->setValue(100 + i);
    // Twenty new pairs report once each and the staying observer adds one for object 7. The
    // repeated pair and the observer without shared ownership add nothing.
    ASSERT_EQ(log.entries.size(), 21u);
    size_t at = 0;
    // Entries follow the order of the changes. Object 7 has two, the staying observer's first
    // because it joined earlier, so from object 8 on the entry index is one ahead of the object
    // index.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        if (i == 7) {
            EXPECT_EQ(log.entries[at].observer, stays.get()) << "an observer that stays keeps its entry";
            ++at;
        }
        EXPECT_EQ(log.entries[at].changed, objects[size_t(i)].get());
        EXPECT_EQ(log.entries[at].observer, observers[size_t(i)].get());
        ++at;
    }
    for (int i = 0; i < 20; ++i)
        watch->detach(*objects[size_t(i)], *observers[size_t(i)]);
    watch->detach(*objects[7], *stays);
    for (const auto &object : objects)
        EXPECT_FALSE(object->hasObservers()) << "no entry is left behind: the gone observers' were taken over";
}

TEST(KeyWatch, ReportsOnTheThreadThatMadeTheChange)
{
    // Needs no lock, because the join below orders the write on the other thread before the
    // comparison. If no report came, this would stay the id of no thread and the comparison would
    // fail.
    std::thread::id reportedOn;
    const auto watch = KeyWatch::create(
        {"value"}, [&](Object &, const QString &, Object &) { reportedOn = std::this_thread::get_id(); });
    auto a = node(1);
    auto observer = std::make_shared<Recorder>();
    watch->attach(*a, *observer);
    std::thread::id changedOn;
    std::thread([&] {
        changedOn = std::this_thread::get_id();
        a->setValue(2);
    }).join();
    EXPECT_EQ(reportedOn, changedOn);
}

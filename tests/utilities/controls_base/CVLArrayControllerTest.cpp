/*
 * Exercises the array, object, user defaults, sort-index and caching controllers on small Model
 * objects. Helpers build the items, wrap them in variants for setContent and read the names back,
 * so an arrangement can be compared as a plain string list. Tests of announcements collect the new
 * values in a list and remove the observation before comparing it. The caching tests differ from
 * the others in that their sorts end after the call that requested them, so they wait with
 * spinUntil before checking an order.
 */
#include "CVLArrayController.h"
#include "CVLControllers.h"

#include "BindingTestModel.h"
#include "CVLKeyValueObserver.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using bindingtest::Model;

namespace {

// All four keys are registered for each item, even when no value is stored. An unset key therefore
// reads as an invalid QVariant instead of being unknown.
const QStringList kItemKeys{"name", "group", "sortIndex", "rating"};

// An empty group or an invalid rating is left unset, which gives the sort tests an object with a
// nil rating. sortIndex is not set here; tests that need it set it themselves.
std::shared_ptr<Model> item(const QString &name, const QString &group = {}, QVariant rating = {})
{
    auto m = std::make_shared<Model>(kItemKeys);
    m->set("name", name);
    if (!group.isEmpty())
        m->set("group", group);
    if (rating.isValid())
        m->set("rating", rating);
    return m;
}

// The variants refer to the same Model objects the test holds, so changes made through a
// controller can be checked on the originals.
QVariantList items(const QList<std::shared_ptr<Model>> &models)
{
    QVariantList list;
    for (const auto &m : models)
        list.append(pf::toVariant(m));
    return list;
}

// Every entry must hold a Model, since the result of the conversion is dereferenced directly.
QStringList names(const QVariantList &objects)
{
    QStringList out;
    for (const QVariant &o : objects)
        out.append(pf::objectFromVariant<Model>(o)->get("name").toString());
    return out;
}

pf::Predicate predicate(const QString &format)
{
    // A format that does not parse records a non-fatal failure and yields a default predicate, so
    // the test runs on without dereferencing a failed result.
    auto p = pf::Predicate::predicateWithFormat(format);
    EXPECT_TRUE(p.ok()) << format.toStdString();
    return p.ok() ? *p : pf::Predicate();
}

TEST(ArrayController, SortsAndFilters)
{
    struct Row {
        const char *name;
        QList<pf::SortDescriptor> sort;
        QString filter;
        QStringList expected;
    };
    // The expected orders follow from the four items set as content below. With group ascending
    // and name descending, group x gives delta, bravo and group y gives charlie, Alpha. With
    // rating ascending, charlie has none and comes first, then 1, 3 and 5. In the OR filter, Alpha
    // passes through the case-insensitive prefix, delta and bravo through their group, and charlie
    // through neither.
    const Row rows[] = {
        {"as given", {}, {}, {"delta", "Alpha", "charlie", "bravo"}},
        {"by name", {pf::SortDescriptor("name", true)}, {}, {"Alpha", "bravo", "charlie", "delta"}},
        {"by name descending", {pf::SortDescriptor("name", false)}, {}, {"delta", "charlie", "bravo", "Alpha"}},
        {"group then name",
         {pf::SortDescriptor("group", true), pf::SortDescriptor("name", false)},
         {},
         {"delta", "bravo", "charlie", "Alpha"}},
        {"rating, nil first", {pf::SortDescriptor("rating", true)}, {}, {"charlie", "bravo", "delta", "Alpha"}},
        {"filtered", {}, "group == 'x'", {"delta", "bravo"}},
        {"filtered and sorted",
         {pf::SortDescriptor("name", true)},
         "name BEGINSWITH[c] 'a' OR group == 'x'",
         {"Alpha", "bravo", "delta"}},
        {"nothing passes", {pf::SortDescriptor("name", true)}, "rating > 100", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto controller = std::make_shared<ArrayController>();
        controller->setContent(
            items({item("delta", "x", 3), item("Alpha", "y", 5), item("charlie", "y"), item("bravo", "x", 1)}));
        controller->setSortDescriptors(row.sort);
        // An empty filter string stands for no predicate at all, so the parser is not called for
        // it.
        if (!row.filter.isEmpty())
            controller->setFilterPredicate(predicate(row.filter));
        EXPECT_EQ(names(controller->arrangedObjects()), row.expected);
        // Sorting and filtering affect the arranged objects; the content keeps its four entries,
        // even when nothing passes.
        EXPECT_EQ(controller->content().size(), 4);
    }
}

TEST(ArrayController, SelectionStaysWithItsObjects)
{
    auto controller = std::make_shared<ArrayController>();
    const auto a = item("a"), b = item("b"), c = item("c");
    // Content starts as c, a, b, so selecting a and b by object must give the indexes 1 and 2.
    controller->setContent(items({c, a, b}));
    EXPECT_EQ(controller->selectionIndex(), 0); // avoids an empty selection
    ASSERT_TRUE(controller->setSelectedObjects(items({a, b})));
    EXPECT_EQ(controller->selectionIndexes(), (pf::IndexSet{1, 2}));

    controller->setSortDescriptors({pf::SortDescriptor("name", false)}); // c b a
    // The indexes look unchanged, yet they now point at b and a, which have swapped places. The
    // ascending sort that follows moves the pair to 0 and 1, which shows that the objects are
    // tracked and not the rows.
    EXPECT_EQ(controller->selectionIndexes(), (pf::IndexSet{1, 2}));
    controller->setSortDescriptors({pf::SortDescriptor("name", true)}); // a b c
    EXPECT_EQ(controller->selectionIndexes(), (pf::IndexSet{0, 1}));
    EXPECT_EQ(names(controller->selectedObjects()), (QStringList{"a", "b"}));

    // Filtering out a drops it from the selection, while b stays selected and moves to index 0.
    controller->setFilterPredicate(predicate("name != 'a'")); // b c
    EXPECT_EQ(controller->selectionIndexes(), pf::IndexSet(0));
    EXPECT_EQ(names(controller->selectedObjects()), QStringList{"b"});

    // With this still on, the controller could select c once b is filtered out. Off, the selection
    // may become empty.
    controller->setAvoidsEmptySelection(false);
    controller->setFilterPredicate(predicate("name == 'c'"));
    EXPECT_TRUE(controller->selectionIndexes().isEmpty());
    // One object is arranged at this point, so index 5 is out of range and the call reports
    // failure.
    EXPECT_FALSE(controller->setSelectionIndex(5));
}

TEST(ArrayController, SelectionProxyAnswersForAllSelected)
{
    auto controller = std::make_shared<ArrayController>();
    // Needed so that the initial state and the later clearing really have no selection; otherwise
    // the first object would be selected.
    controller->setAvoidsEmptySelection(false);
    const auto a = item("a", "x"), b = item("b", "x"), c = item("c", "y");
    controller->setContent(items({a, b, c}));

    // Expects four entries: the initial value and one for each of the three selection changes.
    // Both a and b have group x, so the proxy answers x; a and c differ, so it answers the
    // multiple-values marker.
    QVariantList seen;
    auto kvo = CVLKeyValueObserver::addKvoWithObject(
        controller, controller.get(), "selection.group",
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
        [&](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            seen.append(change.value(pf::kKeyValueChangeNewKey));
        });
    ASSERT_TRUE(kvo);
    ASSERT_TRUE(controller->setSelectedObjects(items({a, b})));
    ASSERT_TRUE(controller->setSelectedObjects(items({a, c})));
    ASSERT_TRUE(controller->setSelectionIndexes({}));
    kvo->removeObservation();

    ASSERT_EQ(seen.size(), 4);
    EXPECT_TRUE(CVLBindingMarkers::isNoSelection(seen[0]));
    EXPECT_EQ(seen[1], "x");
    EXPECT_TRUE(CVLBindingMarkers::isMultipleValues(seen[2]));
    EXPECT_TRUE(CVLBindingMarkers::isNoSelection(seen[3]));

    // Setting through the proxy sets every selected object.
    ASSERT_TRUE(controller->setSelectedObjects(items({a, c})));
    EXPECT_OK(controller->setValueForKeyPath("selection.group", "z"));
    EXPECT_EQ(a->get("group"), "z");
    // b is not selected, so the write through the proxy must leave its group alone.
    EXPECT_EQ(b->get("group"), "x");
    EXPECT_EQ(c->get("group"), "z");
    // a and c now share z, so the proxy answers a plain value again instead of the marker.
    EXPECT_EQ(controller->valueForKeyPath("selection.group").valueOr({}), "z");
}

TEST(ArrayController, ContentArrayFollowsTheToManyKey)
{
    // The owner is a Model too, with a single key that holds the whole list.
    auto owner = std::make_shared<Model>(QStringList{"items"});
    const auto a = item("a"), b = item("b"), c = item("c");
    owner->set("items", items({a, b}));
    auto controller = std::make_shared<ArrayController>();
    controller->bindContentArray(owner, "items");
    EXPECT_EQ(names(controller->arrangedObjects()), (QStringList{"a", "b"}));
    const auto info = controller->infoForBinding("contentArray");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(pf::objectFromVariant(info->value(NSObservedObjectKey)), owner);

    // The whole list is replaced each time; the binding must still bring the controller to the new
    // order, here with c between a and b.
    owner->set("items", items({a, c, b})); // insertion
    EXPECT_EQ(names(controller->arrangedObjects()), (QStringList{"a", "c", "b"}));
    owner->set("items", items({c, b})); // removal
    EXPECT_EQ(names(controller->arrangedObjects()), (QStringList{"c", "b"}));

    // Edits made through the controller land in the owner's list.
    controller->addObject(pf::toVariant(a));
    EXPECT_EQ(names(owner->get("items").toList()), (QStringList{"c", "b", "a"}));
    // Adding an object also selects it.
    EXPECT_EQ(names(controller->selectedObjects()), QStringList{"a"});
    controller->removeObject(pf::toVariant(b));
    EXPECT_EQ(names(owner->get("items").toList()), (QStringList{"c", "a"}));
    controller->insertObject(pf::toVariant(b), 0);
    EXPECT_EQ(names(owner->get("items").toList()), (QStringList{"b", "c", "a"}));

    controller->unbindContentArray();
    // Unbinding must take the controller's observation off the owner, otherwise the owner would
    // still report observers.
    EXPECT_FALSE(owner->hasObservers());
}

TEST(ObjectController, SelectionIsTheContent)
{
    auto controller = std::make_shared<ObjectController>();
    // Three entries are expected: the no-selection marker before there is content, a when the
    // content is set, and b when the name is changed through the proxy.
    QVariantList seen;
    auto kvo = CVLKeyValueObserver::addKvoWithObject(
        controller, controller.get(), "selection.name",
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
        [&](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            seen.append(change.value(pf::kKeyValueChangeNewKey));
        });
    ASSERT_TRUE(kvo);
    const auto a = item("a");
    controller->setContent(pf::toVariant(a));
    EXPECT_OK(controller->setValueForKeyPath("selection.name", "b"));
    kvo->removeObservation();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_TRUE(CVLBindingMarkers::isNoSelection(seen[0]));
    EXPECT_EQ(seen[1], "a");
    EXPECT_EQ(seen[2], "b");
    EXPECT_EQ(a->get("name"), "b");

    // A proxy kept past its controller answers that nothing is selected.
    const auto proxy = controller->selection();
    // The observation and the controller are both released, while the proxy is still held. The
    // proxy must not need a living controller to answer.
    kvo.reset();
    controller.reset();
    EXPECT_TRUE(CVLBindingMarkers::isNoSelection(proxy->valueForKey("name").valueOr({})));
}

TEST(UserDefaultsController, ValuesReadWriteAndFallBackToInitialValues)
{
    // Keeps the defaults file in a temporary directory, which is removed when the test ends.
    QTemporaryDir dir;
    auto defaults = pf::UserDefaults::create(dir.filePath("defaults.plist"));
    auto controller = std::make_shared<UserDefaultsController>(defaults);
    controller->setInitialValues({{"volume", 0.5}});
    EXPECT_EQ(controller->valueForKeyPath("values.volume").valueOr({}), 0.5);

    // No initial notification is requested, so the list starts with the first change. It collects
    // 0.8 from the controller, 0.25 from the defaults, and 0.5 when the removal uncovers the
    // initial value.
    QVariantList seen;
    auto kvo = CVLKeyValueObserver::addKvoWithObject(
        controller, controller.get(), "values.volume", pf::KeyValueObservingOptionNew,
        [&](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            seen.append(change.value(pf::kKeyValueChangeNewKey));
        });
    ASSERT_TRUE(kvo);
    EXPECT_OK(controller->setValueForKeyPath("values.volume", 0.8));
    EXPECT_EQ(defaults->doubleForKey("volume"), 0.8);
    defaults->setDouble(0.25, "volume");
    defaults->removeObjectForKey("volume");
    // Storing or removing the initial value changes nothing that is answered: no announcement.
    EXPECT_OK(controller->setValueForKeyPath("values.volume", 0.5));
    // The value is stored even though no announcement was made, since the answer was 0.5 before
    // and after.
    EXPECT_EQ(defaults->objectForKey("volume"), 0.5);
    defaults->removeObjectForKey("volume");
    defaults->setDouble(0.5, "volume");
    kvo->removeObservation();
    EXPECT_EQ(seen, (QVariantList{0.8, 0.25, 0.5}));
}

// ---- the sort-index controller ----

struct SortIndexCase {
    const char *name;
    bool shouldSet;
    bool clear;
    QList<QList<pf::SortDescriptor>> clicks; // header clicks in order
    // Names in arranged order after the last click.
    QStringList shown;
    QList<QVariant> stored; // sortIndex of a, b, c after the last click
    // Writes made by the test's own setup are subtracted before comparing.
    QList<int> writes;      // writes of a, b, c over all clicks
};

TEST(CVLArrayController, WritesPositionsWhenSortedBySortIndex)
{
    const pf::SortDescriptor up("sortIndex", true), down("sortIndex", false), byName("name", true);
    // Items start with sortIndex 0, 1 and 5, so numbering them by position changes c alone, from 5
    // to 2: one write for c and none for a and b. Descending shows c first but still stores 2 for
    // it, so the numbers count in ascending order whichever way the list is shown. In the clearing
    // case the click on name ends in the content order b, c, a. Sorting by name, or with writing
    // switched off, leaves c at 5.
    const SortIndexCase rows[] = {
        {"ascending", true, false, {{up}}, {"a", "b", "c"}, {0, 1, 2}, {0, 0, 1}},
        {"descending", true, false, {{down}}, {"c", "b", "a"}, {0, 1, 2}, {0, 0, 1}},
        {"same descriptors again", true, false, {{up}, {up}}, {"a", "b", "c"}, {0, 1, 2}, {0, 0, 1}},
        {"another key writes nothing", true, false, {{byName}}, {"a", "b", "c"}, {0, 1, 5}, {0, 0, 0}},
        {"clearing: next click unsorts", true, true, {{up}, {byName}}, {"b", "c", "a"}, {0, 1, 2}, {0, 0, 1}},
        {"switched off", false, false, {{up}, {down}}, {"c", "b", "a"}, {0, 1, 5}, {0, 0, 0}},
    };
    for (const SortIndexCase &row : rows) {
        SCOPED_TRACE(row.name);
        const auto a = item("a"), b = item("b"), c = item("c");
        a->set("sortIndex", 0);
        b->set("sortIndex", 1);
        c->set("sortIndex", 5);
        // Setting the starting values above already counted as writes, so the counts are taken
        // here and subtracted later.
        const int before[] = {a->writes("sortIndex"), b->writes("sortIndex"), c->writes("sortIndex")};
        auto controller = std::make_shared<CVLArrayController>();
        controller->setShouldSetSortIndex(row.shouldSet);
        controller->setClearSortDescriptorsForSortIndexSort(row.clear);
        // The content order b, c, a differs from both sorted orders, so an unsorted result can be
        // told apart.
        controller->setContent(items({b, c, a}));
        for (const auto &click : row.clicks)
            controller->setSortDescriptors(click);
        EXPECT_EQ(names(controller->arrangedObjects()), row.shown);
        // toInt brings the stored values to one type, so the comparison does not depend on which
        // integer type the controller wrote.
        EXPECT_EQ(
            (QList<QVariant>{a->get("sortIndex").toInt(), b->get("sortIndex").toInt(), c->get("sortIndex").toInt()}),
            row.stored);
        EXPECT_EQ((QList<int>{a->writes("sortIndex") - before[0], b->writes("sortIndex") - before[1],
                              c->writes("sortIndex") - before[2]}),
                  row.writes);
    }
}

TEST(CVLArrayController, KeepsTheStateOfTheFirstDescriptor)
{
    auto controller = std::make_shared<CVLArrayController>();
    EXPECT_EQ(controller->sortIndexKey(), "sortIndex");
    controller->setShouldSetSortIndex(true);
    controller->setSortDescriptors({pf::SortDescriptor("sortIndex", false)});
    EXPECT_TRUE(controller->sortDescriptorsContainsSortIndex());
    EXPECT_FALSE(controller->sortIsAscending());
    EXPECT_TRUE(controller->isSorting());
    // An empty descriptor list must reset the state kept from the sortIndex descriptor.
    controller->setSortDescriptors({});
    EXPECT_FALSE(controller->sortDescriptorsContainsSortIndex());
    EXPECT_FALSE(controller->isSorting());
}

// ---- the caching controller ----

TEST(CVLCachingArrayController, EmptyUntilTheSortEndsThenKept)
{
    auto controller = std::make_shared<CVLCachingArrayController>();
    controller->setContent(items({item("c"), item("a"), item("b")}));
    EXPECT_EQ(names(controller->arrangedObjects()), (QStringList{"c", "a", "b"})); // no descriptor: as given

    const pf::SortDescriptor byName("name", true);
    // The same key asks whether a sort is running and whether its result is cached.
    const QString key = CVLCachingArrayController::sortKey(byName);
    EXPECT_EQ(key, "name-compare:-1");
    controller->setSortDescriptors({byName});
    // Right after the request the arrangement is empty, not the old order. The sort must still
    // count as running here, so its end may not be reported inside setSortDescriptors.
    EXPECT_TRUE(controller->arrangedObjects().isEmpty());
    EXPECT_TRUE(controller->isSortRunning(key));
    controller->rearrangeObjects(); // a second request while the sort runs
    EXPECT_TRUE(controller->arrangedObjects().isEmpty());

    ASSERT_TRUE(pftest::spinUntil([&] { return !controller->arrangedObjects().isEmpty(); }));
    EXPECT_EQ(names(controller->arrangedObjects()), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(controller->hasCachedSort(key));

    // New content makes the cached order invalid. The descriptor stays in force, so a new sort
    // runs without another setSortDescriptors call, and the arrangement is empty until it ends.
    controller->setContent(items({item("z"), item("y")}));
    EXPECT_FALSE(controller->hasCachedSort(key));
    EXPECT_TRUE(controller->arrangedObjects().isEmpty());
    ASSERT_TRUE(pftest::spinUntil([&] { return !controller->arrangedObjects().isEmpty(); }));
    EXPECT_EQ(names(controller->arrangedObjects()), (QStringList{"y", "z"}));
}

TEST(CVLCachingArrayController, DropsTheSortOfOldContent)
{
    auto controller = std::make_shared<CVLCachingArrayController>();
    // Set before any content, so that each setContent below starts a sort at once.
    controller->setSortDescriptors({pf::SortDescriptor("name", false)});
    controller->setContent(items({item("a"), item("b")})); // a job of this content starts
    controller->setContent(items({item("x"), item("y")})); // before it could report
    QList<QStringList> shown;
    // Added after the second setContent, so it records the announcements made while the test
    // waits.
    auto kvo = CVLKeyValueObserver::addKvoWithObject(
        controller, controller.get(), "arrangedObjects", pf::KeyValueObservingOptionNew,
        [&](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            shown.append(names(change.value(pf::kKeyValueChangeNewKey).toList()));
        });
    ASSERT_TRUE(pftest::spinUntil([&] { return !controller->arrangedObjects().isEmpty(); }));
    // Let any late job report too.
    pftest::spinFor(std::chrono::milliseconds(100));
    kvo->removeObservation();
    // Empty lists are allowed, as the arrangement may be announced before the sort has ended. A
    // list of b, a would mean that the job of the first content had reported its result.
    for (const QStringList &list : shown)
        EXPECT_TRUE(list.isEmpty() || list == (QStringList{"y", "x"})) << list.join(',').toStdString();
    // Checked again after the extra wait, so a late result of the first content cannot have
    // replaced y, x.
    EXPECT_EQ(names(controller->arrangedObjects()), (QStringList{"y", "x"}));
}

} // namespace

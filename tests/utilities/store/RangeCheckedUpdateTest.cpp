/*
 * Exercises the two functions that keep related times in order: updateTimeProperty, which clamps
 * and stores a value and then carries others along, and rangeCheckTimeObject, which moves a single
 * dependent. Fixture builds a small model of songs, marks and parameters in a temporary store,
 * where a mark's own time setter calls updateTimeProperty again, so one call can set off a chain.
 * The arguments after the value are lower bounds, upper bounds, dependents the new value is a
 * minimum for, dependents it is a maximum for, and the replacement for a missing value.
 */
#include "NSManagedObject_CVLAudioPlayer.h"

#include "ManagedObjectContext.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

using namespace NSManagedObject_CVLAudioPlayer;
using pf::ManagedObjectRef;

namespace {

// A mark whose time setter keeps its loop end behind the time, as the real
// marks do, so that a moved mark shows the rules of its owner running in turn.
class RuledMark : public pf::ManagedObject {
public:
    const pf::KeyTable &keyTable() const override
    {
        // Built once for all marks, so the lambdas work on the object passed in, and this serves
        // only to fetch the base table.
        static const pf::KeyTable table = [this] {
            pf::KeyTable t = pf::ManagedObject::keyTable();
            t.addEntry(
                "time",
                [](const pf::Object &o) {
                    return static_cast<const pf::ManagedObject &>(o).primitiveValueForKey("time");
                },
                [](pf::Object &o, const QString &, const QVariant &v) -> pf::Status {
                    auto &mark = static_cast<pf::ManagedObject &>(o);
                    // loopTime is a minimum-side dependent: a mark at 1 with loop end 3 moved to
                    // 13 gets its loop end pushed to 13, while 14 would stay. The update has to
                    // store time without returning to this setter, or the two would call each
                    // other without end.
                    updateTimeProperty(mark, "time", v, {}, {}, {{"loopTime", false}}, {}, 0.0);
                    return {};
                });
            return t;
        }();
        return table;
    }
};

struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<pf::ManagedObjectModel> model = std::make_shared<pf::ManagedObjectModel>();
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<pf::ManagedObjectContext> context;

    Fixture()
    {
        auto &song = model->addEntity("Song");
        for (const char *key : {"playbackStartTime", "playbackEndTime", "loopStartTime", "loopEndTime", "duration"})
            song.addAttribute({key, pf::AttributeType::Double});
        song.addAttribute({"title", pf::AttributeType::String});
        song.addRelationship({"audioMarks", "Mark", "song", true});
        song.addRelationship({"playbackParams", "Params", "song", false});
        auto &mark = model->addEntity("Mark");
        mark.addAttribute({"time", pf::AttributeType::Double});
        mark.addAttribute({"loopTime", pf::AttributeType::Double});
        mark.addRelationship({"song", "Song", "audioMarks", false});
        mark.setFactory([] { return std::make_shared<RuledMark>(); });
        auto &params = model->addEntity("Params");
        params.addAttribute({"tempo", pf::AttributeType::Float});
        params.addRelationship({"song", "Song", "playbackParams", false});
        coordinator = pf::PersistentStoreCoordinator::create(model);
        EXPECT_TRUE(coordinator->addStore(dir.filePath("Store.sqlite")).ok());
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
    }

    // An omitted time is left unset instead of written as 0, because an unset bound limits nothing
    // while 0 would be a real limit.
    ManagedObjectRef song(std::optional<double> start, std::optional<double> end)
    {
        ManagedObjectRef s = context->insertNewObjectForEntityForName("Song");
        if (start) {
            EXPECT_OK(s->setValueForKey("playbackStartTime", *start));
        }
        if (end) {
            EXPECT_OK(s->setValueForKey("playbackEndTime", *end));
        }
        return s;
    }
    ManagedObjectRef mark(const ManagedObjectRef &song, double time, double loopTime)
    {
        ManagedObjectRef m = context->insertNewObjectForEntityForName("Mark");
        // Primitive writes bypass the rule in the time setter, so a mark starts with exactly the
        // two times given.
        EXPECT_OK(m->setPrimitiveValueForKey("time", time));
        EXPECT_OK(m->setPrimitiveValueForKey("loopTime", loopTime));
        EXPECT_OK(song->addObjectForKey("audioMarks", m));
        return m;
    }
};

double number(const ManagedObjectRef &o, const QString &key)
{
    return o->valueForKey(key).valueOr(QVariant()).toDouble();
}

class Recorder : public pf::Object {
public:
    QStringList seen;
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &change, void *) override
    {
        // The prior key marks the announcement made before a change; the suffix lets one list show
        // both halves in order.
        seen.append(keyPath + (change.contains(pf::kKeyValueChangeNotificationIsPriorKey) ? " prior" : ""));
    }
};

} // namespace

// The new value is clamped between the bounds of other objects; a missing
// value takes the replacement, and a bound without a value limits nothing.
TEST(RangeCheckedUpdate, ClampsBetweenBounds)
{
    Fixture f;
    struct Case {
        const char *name;
        QVariant value;
        std::optional<double> start, end;
        double expected;
    };
    // The upper bound is applied last, so with crossed bounds 30 and 20 the value 3 is raised to
    // 30 and ends at 20. A missing value first becomes the replacement -1 and is then clamped like
    // any other, giving 10.
    const Case cases[] = {
        {"inside", 12.0, 10.0, 20.0, 12.0},
        {"below the lower bound", 3.0, 10.0, 20.0, 10.0},
        {"above the upper bound", 25.0, 10.0, 20.0, 20.0},
        {"equal bounds", 3.0, 10.0, 10.0, 10.0},
        {"missing value takes the replacement, then the bound", QVariant(), 10.0, 20.0, 10.0},
        {"raised to the lower, lowered again to the upper", 3.0, 30.0, 20.0, 20.0},
        {"unknown end limits nothing", 123.5, 10.0, std::nullopt, 123.5},
        {"unknown start limits nothing", -4.0, std::nullopt, 20.0, -4.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManagedObjectRef bounds = f.song(c.start, c.end);
        ManagedObjectRef target = f.song(std::nullopt, std::nullopt);
        const double stored = updateTimeProperty(*target, "loopStartTime", c.value, {{"playbackStartTime", bounds}},
                                                 {{"playbackEndTime", bounds}}, {}, {}, -1.0);
        EXPECT_DOUBLE_EQ(stored, c.expected);
        EXPECT_DOUBLE_EQ(number(target, "loopStartTime"), c.expected);
    }
}

TEST(RangeCheckedUpdate, TightestOfSeveralBoundsWins)
{
    Fixture f;
    ManagedObjectRef a = f.song(5.0, 50.0);
    ManagedObjectRef b = f.song(8.0, 40.0);
    ManagedObjectRef target = f.song(std::nullopt, std::nullopt);
    EXPECT_OK(target->setValueForKey("duration", 45.0));
    // Lower bounds 5 and 40 lift 1 to 40, the larger of the two; in the second call upper bounds
    // 50 and 45 cut 99 to 45, the smaller. A bound may sit on the target itself, as duration does.
    EXPECT_DOUBLE_EQ(updateTimeProperty(*target, "loopStartTime", 1.0,
                                        {{"playbackStartTime", a}, {"playbackEndTime", b}}, {}, {}, {}, 0.0),
                     40.0);
    EXPECT_DOUBLE_EQ(updateTimeProperty(*target, "loopStartTime", 99.0, {},
                                        {{"playbackEndTime", a}, {"duration", target}}, {}, {}, 0.0),
                     45.0);
}

// One dependent after the property moved from `old` to `new`.
TEST(RangeCheckedUpdate, DependentMovesOnlyWhenOnTheWrongSideOrMatched)
{
    struct Case {
        const char *name;
        bool minimum, match;
        double dependent, oldValue, newValue, expected;
    };
    // Minimum side means the dependent may not lie before the new value, maximum side not after
    // it. Differences of 0.00005 count as equal: 7.99995 stays put against 8, and 20.00005 counts
    // as sitting on the old 20 and follows to 25. The matched dependent at 22 stays, being away
    // from 20 and below 25.
    const Case cases[] = {
        {"minimum side, before the new value", true, false, 5.0, 0.0, 8.0, 8.0},
        {"minimum side, within the tolerance", true, false, 7.99995, 0.0, 8.0, 7.99995},
        {"minimum side, after the new value", true, false, 9.0, 0.0, 8.0, 9.0},
        {"maximum side, after the new value", false, false, 20.0, 20.0, 15.0, 15.0},
        {"maximum side, unmatched, new value above", false, false, 20.0, 20.0, 25.0, 20.0},
        {"maximum side, matched, moves down with it", false, true, 20.0, 20.0, 15.0, 15.0},
        {"maximum side, matched, moves up with it", false, true, 20.0, 20.0, 25.0, 25.0},
        {"matched within the tolerance of the old value", false, true, 20.00005, 20.0, 25.0, 25.0},
        {"matched but not at the old value", false, true, 22.0, 20.0, 25.0, 22.0},
        {"missing dependent reads 0", true, false, -1.0, 0.0, 3.0, 3.0},
    };
    Fixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ManagedObjectRef song = f.song(std::nullopt, std::nullopt);
        // A negative number in the table means the attribute is left unset.
        if (c.dependent >= 0) {
            EXPECT_OK(song->setValueForKey("loopEndTime", c.dependent));
        }
        // The call takes match before minimum, the reverse of the table's field order.
        rangeCheckTimeObject(*song, "loopEndTime", c.oldValue, c.newValue, c.match, c.minimum);
        EXPECT_DOUBLE_EQ(number(song, "loopEndTime"), c.expected);
    }
}

// Moving the start of a song pushes its loop and each of its marks along;
// a moved mark keeps its own loop end behind its time.
TEST(RangeCheckedUpdate, DependentsFollowThroughTheirOwnSetters)
{
    Fixture f;
    ManagedObjectRef song = f.song(0.0, 100.0);
    EXPECT_OK(song->setValueForKey("loopStartTime", 2.0));
    EXPECT_OK(song->setValueForKey("loopEndTime", 50.0));
    ManagedObjectRef early = f.mark(song, 1.0, 3.0);
    ManagedObjectRef middle = f.mark(song, 12.0, 14.0);
    ManagedObjectRef late = f.mark(song, 30.0, 31.0);

    // The audioMarks key stands for the time of each mark: 1 and 12 are raised to 13, and 30 is
    // already later. playbackParams is a relationship with no object set, and naming it changes
    // nothing.
    const double stored =
        updateTimeProperty(*song, "playbackStartTime", 13.0, {}, {{"playbackEndTime", song}},
                           {{"loopStartTime", false}, {"audioMarks", false}, {"playbackParams", false}}, {}, 0.0);
    EXPECT_DOUBLE_EQ(stored, 13.0);
    EXPECT_DOUBLE_EQ(number(song, "loopStartTime"), 13.0);
    EXPECT_DOUBLE_EQ(number(song, "loopEndTime"), 50.0);
    EXPECT_DOUBLE_EQ(number(early, "time"), 13.0);
    EXPECT_DOUBLE_EQ(number(early, "loopTime"), 13.0); // its own rule ran
    EXPECT_DOUBLE_EQ(number(middle, "time"), 13.0);
    EXPECT_DOUBLE_EQ(number(middle, "loopTime"), 14.0);
    EXPECT_DOUBLE_EQ(number(late, "time"), 30.0);

    // Marks sitting on the end move with it when matched.
    ManagedObjectRef atEnd = f.mark(song, 100.0, 100.0);
    // With match on, the mark at the old end 100 follows to 90, and the one at 30 lies within the
    // new end and stays. title holds no time and is left without a value.
    updateTimeProperty(*song, "playbackEndTime", 90.0, {}, {}, {}, {{"audioMarks", true}, {"title", true}}, 0.0);
    EXPECT_DOUBLE_EQ(number(atEnd, "time"), 90.0);
    EXPECT_DOUBLE_EQ(number(late, "time"), 30.0);
    EXPECT_EQ(song->valueForKey("title").valueOr(QVariant()), QVariant());
}

// Observers of the property hear one change that wraps the dependents' changes.
TEST(RangeCheckedUpdate, AnnouncesAroundTheDependents)
{
    Fixture f;
    ManagedObjectRef song = f.song(0.0, 100.0);
    EXPECT_OK(song->setValueForKey("loopStartTime", 2.0));
    auto recorder = std::make_shared<Recorder>();
    const pf::KeyValueObservingOptions prior = pf::KeyValueObservingOptionPrior;
    ASSERT_TRUE(song->addObserver(recorder.get(), "playbackStartTime", prior).ok());
    ASSERT_TRUE(song->addObserver(recorder.get(), "loopStartTime", prior).ok());
    // The announcement for playbackStartTime opens before loopStartTime is pushed from 2 to 5 and
    // closes after it, so an observer told of the new start finds the loop already corrected.
    updateTimeProperty(*song, "playbackStartTime", 5.0, {}, {}, {{"loopStartTime", false}}, {}, 0.0);
    EXPECT_EQ(recorder->seen,
              (QStringList{"playbackStartTime prior", "loopStartTime prior", "loopStartTime", "playbackStartTime"}));
    // The recorder was registered by raw pointer and is destroyed before the song, so both
    // registrations end here.
    song->removeObserver(recorder.get(), "playbackStartTime");
    song->removeObserver(recorder.get(), "loopStartTime");
}

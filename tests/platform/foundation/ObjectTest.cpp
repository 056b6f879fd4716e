/*
 * Reads and writes object properties by name and checks the values and error codes that come back.
 * Each class supplies a key table, and a derived class's table builds on its base's, adding or
 * replacing entries. A call looks the key up in the table of the object's own class and converts
 * between the variant and the member's type; a key path repeats this step by step through objects,
 * maps and lists. The tests also keep nil, null and objects apart as values in a variant.
 */
#include "Object.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Offers one key for each kind of member the tests need: text, number, object pointer, map, list
// of objects and a computed value without a setter.
class Person : public pf::Object {
    PF_KEY_TABLE
public:
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    int age() const { return m_age; }
    // Returning false refuses the value and leaves the age as it was; through the key table the
    // refusal becomes a type mismatch error.
    bool setAge(int age)
    {
        if (age < 0)
            return false;
        m_age = age;
        return true;
    }
    std::shared_ptr<Person> spouse() const { return m_spouse; }
    void setSpouse(std::shared_ptr<Person> spouse) { m_spouse = std::move(spouse); }
    // Returned by value, so changing one entry takes a call to setInfo with the whole map; a
    // change to the copy alone would not reach the object.
    QVariantMap info() const { return m_info; }
    void setInfo(const QVariantMap &info) { m_info = info; }
    std::vector<std::shared_ptr<Person>> children() const { return m_children; }
    void setChildren(std::vector<std::shared_ptr<Person>> children) { m_children = std::move(children); }
    QString greeting() const { return QStringLiteral("Hello, ") + m_name; }

    bool nilAgeResets = false;
    // Called when nil is set on a key whose type cannot hold it. With the flag on, nil sets the
    // age to 0 and the empty status reports success; otherwise the base answers with the nil value
    // error.
    pf::Status setNilValueForKey(const QString &key) override
    {
        if (nilAgeResets && key == QLatin1String("age")) {
            m_age = 0;
            return {};
        }
        return pf::Object::setNilValueForKey(key);
    }

private:
    QString m_name;
    int m_age = 0;
    std::shared_ptr<Person> m_spouse;
    QVariantMap m_info;
    std::vector<std::shared_ptr<Person>> m_children;
};

const pf::KeyTable &Person::classKeyTable()
{
    // Built once, on first use, and shared by all instances. It starts from the base's table, and
    // greeting has no setter, which makes that key read-only.
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("name", &Person::name, &Person::setName)
                                          .add("age", &Person::age, &Person::setAge)
                                          .add("spouse", &Person::spouse, &Person::setSpouse)
                                          .add("info", &Person::info, &Person::setInfo)
                                          .add("children", &Person::children, &Person::setChildren)
                                          .add("greeting", &Person::greeting);
    return table;
}

enum class Grade { Junior = 1, Senior = 2 };

// Its members are public and have no accessors, so its keys are added with lambdas instead of
// member functions.
class Employee : public Person {
    PF_KEY_TABLE
public:
    double salary = 0;
    Grade grade = Grade::Junior;
    qint64 badge = 0;
};

const pf::KeyTable &Employee::classKeyTable()
{
    // Starting from Person's table is what lets an Employee answer name or children without
    // listing them again.
    static const pf::KeyTable table =
        pf::KeyTable::extending(Person::classKeyTable())
            .add<Employee>(
                "salary", [](const Employee &e) { return e.salary; },
                [](Employee &e, const QVariant &v) { e.salary = v.toDouble(); })
            .add<Employee>(
                "grade", [](const Employee &e) { return e.grade; },
                [](Employee &e, const QVariant &v) -> pf::Status {
                    // A setter that returns a status can report its own error, here for a value
                    // that cannot become an int. The number is then cast without a range check, so
                    // 2 becomes Senior.
                    if (!v.canConvert<int>())
                        return pf::Error::make("Test", 1);
                    e.grade = Grade(v.toInt());
                    return {};
                })
            .add<Employee>("badge", [](const Employee &e) { return e.badge; })
            // A derived class may replace a key of its base.
            .add<Employee>("greeting", [](const Employee &e) { return QStringLiteral("Welcome, ") + e.name(); });
    return table;
}

} // namespace

TEST(KeyValueCoding, TypedKeysRoundTripThroughVariants)
{
    auto p = std::make_shared<Person>();
    auto partner = std::make_shared<Person>();
    struct Case {
        const char *key;
        QVariant value;
    } cases[] = {
        {"name", QStringLiteral("Ada")},
        {"age", 36},
        {"spouse", pf::toVariant(partner)},
        {"info", QVariantMap{{"city", "Paris"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Each value is written and read back through the same key, so both conversions have to
        // agree for the comparison below to hold.
        EXPECT_OK(p->setValueForKey(c.key, c.value));
        const auto read = p->valueForKey(c.key);
        EXPECT_OK(read);
        if (!read.ok())
            continue;
        EXPECT_EQ(*read, c.value);
    }
    EXPECT_EQ(p->spouse(), partner);
    // Numbers given in another numeric kind or as text are converted for the setter.
    ASSERT_TRUE(p->setValueForKey("age", QVariant(qint64(40))).ok());
    EXPECT_EQ(p->age(), 40);
    ASSERT_TRUE(p->setValueForKey("age", QStringLiteral("41")).ok());
    EXPECT_EQ(p->age(), 41);
    // A nil object empties the pointer and reads back as nil.
    ASSERT_TRUE(p->setValueForKey("spouse", QVariant()).ok());
    EXPECT_FALSE(p->spouse());
    // The read succeeds and its value is nil, which is different from a failed read.
    EXPECT_TRUE(pf::isNil(*p->valueForKey("spouse")));
}

TEST(KeyValueCoding, DerivedTableExtendsAndOverridesItsBase)
{
    auto e = std::make_shared<Employee>();
    ASSERT_TRUE(e->setValueForKey("name", "Grace").ok());
    ASSERT_TRUE(e->setValueForKey("salary", 1.5).ok());
    ASSERT_TRUE(e->setValueForKey("grade", 2).ok());
    EXPECT_EQ(e->name(), "Grace");
    EXPECT_EQ(e->salary, 1.5);
    EXPECT_EQ(e->grade, Grade::Senior);
    // The enum comes back in a variant that still converts to its number.
    EXPECT_EQ(e->valueForKey("grade")->toInt(), 2);
    EXPECT_EQ(e->valueForKey("greeting")->toString(), "Welcome, Grace");
    // The base is untouched by the derived class's additions.
    auto p = std::make_shared<Person>();
    EXPECT_FALSE(p->valueForKey("salary").ok());
    EXPECT_EQ(p->valueForKey("greeting")->toString(), "Hello, ");
    // Reached through a base reference, the object still answers its own table.
    pf::Object &base = *e;
    EXPECT_TRUE(base.valueForKey("badge").ok());
    EXPECT_TRUE(Employee::classKeyTable().keys().contains("children"));
}

TEST(KeyValueCoding, BadKeysAndValuesAreErrorsNotCrashes)
{
    auto p = std::make_shared<Person>();
    p->setAge(7);
    // The calls run while this array is being built, one after another on the same object; the
    // loop below only inspects the stored statuses. Where a read is expected to fail, an
    // unexpected success is stored as an empty status, which the loop then reports.
    struct Case {
        const char *what;
        pf::Status status;
        qint64 code;
    } cases[] = {
        {"unknown get", p->valueForKey("nope").ok() ? pf::Status() : p->valueForKey("nope").error(),
         pf::KeyValueCodingUndefinedKey},
        {"unknown set", p->setValueForKey("nope", 1), pf::KeyValueCodingUndefinedKey},
        {"read-only", p->setValueForKey("greeting", "x"), pf::KeyValueCodingReadOnlyKey},
        {"nil scalar", p->setValueForKey("age", QVariant()), pf::KeyValueCodingNilValue},
        {"Null scalar", p->setValueForKey("age", pf::nullVariant()), pf::KeyValueCodingNilValue},
        {"object for number", p->setValueForKey("age", pf::toVariant(std::make_shared<Person>())),
         pf::KeyValueCodingTypeMismatch},
        {"wrong class", p->setValueForKey("spouse", pf::toVariant(std::make_shared<pf::Object>())),
         pf::KeyValueCodingTypeMismatch},
        {"setter refuses", p->setValueForKey("age", -3), pf::KeyValueCodingTypeMismatch},
        {"path through number", p->setValueForKeyPath("age.x", 1), pf::KeyValueCodingNotAnObject},
        {"path unknown",
         p->valueForKeyPath("name.length").ok() ? pf::Status() : p->valueForKeyPath("name.length").error(),
         pf::KeyValueCodingNotAnObject},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.status.ok());
        if (c.status.ok())
            continue;
        EXPECT_EQ(c.status.error().domain, pf::kKeyValueCodingErrorDomain);
        EXPECT_EQ(c.status.error().code, c.code);
        EXPECT_FALSE(c.status.error().localizedDescription().isEmpty());
    }
    // None of the refused writes above, -3 included, changed the age.
    EXPECT_EQ(p->age(), 7);
    // A class may give nil a meaning of its own.
    p->nilAgeResets = true;
    EXPECT_TRUE(p->setValueForKey("age", QVariant()).ok());
    EXPECT_EQ(p->age(), 0);
}

TEST(KeyValueCoding, KeyPathsCrossObjectsMapsAndLists)
{
    auto a = std::make_shared<Person>();
    auto b = std::make_shared<Person>();
    auto c = std::make_shared<Person>();
    a->setSpouse(b);
    b->setName("Bo");
    b->setInfo({{"address", QVariantMap{{"city", "Oslo"}}}, {"partner", pf::toVariant(c)}});
    // The order matters: the list read through children.name below follows it.
    a->setChildren({b, c});
    c->setName("Cy");

    EXPECT_EQ(a->valueForKeyPath("spouse.name")->toString(), "Bo");
    EXPECT_EQ(a->valueForKeyPath("spouse.info.address.city")->toString(), "Oslo");
    EXPECT_EQ(a->valueForKeyPath("spouse.info.partner.name")->toString(), "Cy");
    // The map has no entry called missing, so the step gives nil, and the rest of the path gives
    // nil too instead of an error.
    EXPECT_TRUE(pf::isNil(*a->valueForKeyPath("spouse.info.missing.deeper")));
    EXPECT_TRUE(pf::isNil(*a->valueForKeyPath("spouse.spouse.name"))); // nil on the way
    // A key applied to a list is asked of each element, and the answers form a new list.
    EXPECT_EQ(a->valueForKeyPath("children.name")->toList(), (QVariantList{"Bo", "Cy"}));

    // Writing through a map copies it, changes it and writes it back to its key.
    ASSERT_TRUE(a->setValueForKeyPath("spouse.info.address.city", "Bergen").ok());
    // Both maps are values, so the new city reaches b only if the inner map is put back into info
    // and info is set on b again.
    EXPECT_EQ(b->info().value("address").toMap().value("city"), "Bergen");
    // Through an object held in a map, the object itself is changed.
    ASSERT_TRUE(a->setValueForKeyPath("spouse.info.partner.name", "Cyd").ok());
    EXPECT_EQ(c->name(), "Cyd");
    // Nil removes a map key; a nil step on the way writes nothing and is no error.
    ASSERT_TRUE(a->setValueForKeyPath("spouse.info.address", QVariant()).ok());
    EXPECT_FALSE(b->info().contains("address"));
    EXPECT_TRUE(a->setValueForKeyPath("spouse.spouse.name", "x").ok());

    // The free functions work on any value, maps included.
    const QVariantMap root{{"who", pf::toVariant(a)}};
    // The path starts in a plain map: who gives a, spouse gives b, and name gives Bo.
    EXPECT_EQ(pf::valueForKeyPath(root, "who.spouse.name")->toString(), "Bo");
}

TEST(KeyValueCoding, NilNullAndObjectsInVariantsStayDistinct)
{
    const QVariant nil;
    const QVariant null = pf::nullVariant();
    EXPECT_TRUE(pf::isNil(nil));
    EXPECT_FALSE(pf::isNull(nil));
    EXPECT_TRUE(pf::isNull(null));
    EXPECT_FALSE(pf::isNil(null));
    EXPECT_TRUE(null.isValid());
    EXPECT_EQ(null, pf::nullVariant());
    EXPECT_NE(null, nil);

    auto p = std::make_shared<Person>();
    const QVariant v = pf::toVariant(p);
    EXPECT_TRUE(pf::isObject(v));
    EXPECT_EQ(pf::objectFromVariant(v), p);
    EXPECT_EQ(pf::objectFromVariant<Person>(v), p);
    // Asking for a class the object does not have gives an empty pointer, not a wrongly typed one.
    EXPECT_FALSE(pf::objectFromVariant<Employee>(v));
    EXPECT_EQ(v, pf::toVariant(p));                                   // same object
    EXPECT_NE(v, pf::toVariant(std::make_shared<Person>()));          // another one
    EXPECT_TRUE(pf::isNil(pf::toVariant(std::shared_ptr<Person>()))); // empty pointer is nil
    EXPECT_FALSE(pf::objectFromVariant(QVariant(5)));
    EXPECT_TRUE(QMetaType::fromName("pf::ObjectRef").isValid());
    EXPECT_TRUE(p->description().contains("Person"));
    // The class sits in an unnamed namespace, yet className gives its bare name.
    EXPECT_EQ(p->className(), "Person");
}

/*
 * Checks an identifier object around an optional QUuid: its text, short, byte and number forms,
 * its ordering, and the identifier an installation keeps in its defaults. An object without a
 * value is legal; it yields none of the derived forms and sorts before those that have one.
 */
#include "CVLUUID.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(CVLUUIDTest, NewIdentifiersAreRandomVersion4WithUpperCaseText)
{
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const auto u = CVLUUID::uuid();
        const QString text = *u->asString();
        EXPECT_EQ(text.size(), 36);
        EXPECT_EQ(text, text.toUpper());
        // Index 14 follows 8 digits, a dash, 4 digits and a dash; it starts the third group, where
        // a UUID carries its version.
        EXPECT_EQ(text.at(14), QLatin1Char('4'));
        EXPECT_EQ(u->uuidValue()->version(), QUuid::Random);
        seen.insert(text);
    }
    // A set drops duplicates, so 50 entries mean that no text came up twice.
    EXPECT_EQ(seen.size(), 50);
}

TEST(CVLUUIDTest, TextAndShortForms)
{
    const auto u = CVLUUID::uuidFromString("0123abcd-0000-4000-8000-00000000cdef");
    EXPECT_EQ(u->asString(), "0123ABCD-0000-4000-8000-00000000CDEF");
    // The first four and the last four digits, joined by a dash.
    EXPECT_EQ(u->asShortString(), "0123-CDEF");
    EXPECT_EQ(*CVLUUID::uuidFromString(*u->asString()), *u);

    const auto none = CVLUUID::initWithUUID(std::nullopt);
    EXPECT_FALSE(none->asString());
    EXPECT_FALSE(none->asShortString());
    EXPECT_FALSE(none->asData());
    EXPECT_FALSE(none->asNumber());

    // Unreadable text gives an object without a value, not a null pointer. The all-zero
    // identifier, by contrast, is a value and has a text.
    EXPECT_FALSE(CVLUUID::uuidFromString("not an identifier")->asString());
    EXPECT_EQ(CVLUUID::uuidFromString("00000000-0000-0000-0000-000000000000")->asString(),
              "00000000-0000-0000-0000-000000000000");
}

TEST(CVLUUIDTest, BytesAndNumberForm)
{
    // Input is fitted to 16 bytes: four bytes are padded with zeros at the end, eighteen lose the
    // final 01 02, and missing data gives all zeros instead of no value.
    struct Case {
        std::optional<QByteArray> data;
        QString text;
    } cases[] = {
        {QByteArray::fromHex("0a0b0c0d"), "0A0B0C0D-0000-0000-0000-000000000000"},
        {std::nullopt, "00000000-0000-0000-0000-000000000000"},
        {QByteArray::fromHex("00112233445566778899aabbccddeeff0102"), "00112233-4455-6677-8899-AABBCCDDEEFF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CVLUUID::uuidFromData(c.data)->asString(), c.text);

    const QByteArray bytes = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
    const auto u = CVLUUID::uuidFromData(bytes);
    EXPECT_EQ(u->asData(), bytes);
    // The number is made of the first eight bytes, lowest first, so 01 to 08 read as
    // 0x0807060504030201.
    EXPECT_EQ(u->asNumber(), quint64(0x0807060504030201ULL));

    // Replacing the value recomputes the number; clearing it drops it.
    u->setUuid(QUuid::fromRfc4122(QByteArray::fromHex("ff000000000000000000000000000000")));
    EXPECT_EQ(u->asNumber(), quint64(0xff));
    u->setUuid(std::nullopt);
    EXPECT_FALSE(u->asNumber());
}

TEST(CVLUUIDTest, OrderingEqualityAndHash)
{
    const auto a = CVLUUID::uuidFromString("0123ABCD-0000-4000-8000-00000000CDEF");
    const auto a2 = CVLUUID::uuidFromString("0123ABCD-0000-4000-8000-00000000CDEF");
    EXPECT_EQ(a->compare(*a2), 0);
    EXPECT_TRUE(a->isEqual(*a2));
    EXPECT_EQ(a->hash(), a2->hash());

    const auto none = CVLUUID::initWithUUID(std::nullopt);
    const auto none2 = CVLUUID::initWithUUID(std::nullopt);
    // Bytes compare as unsigned from the front. 01ff sorts before 0200 because 01 is less than 02,
    // though as little-endian numbers they are 0xff01 and 0x0002. 80 sorts after 7f, which signed
    // bytes would reverse. In the last case the seventeenth byte is cut off, leaving equal values.
    struct Case {
        std::shared_ptr<CVLUUID> left, right;
        int result;
    } cases[] = {
        {none, none2, 0},
        {none, a, -1},
        {a, none, 1},
        // The first byte is the most significant; the little-endian number form
        // would order these the other way round.
        {CVLUUID::uuidFromData(QByteArray::fromHex("01ff")), CVLUUID::uuidFromData(QByteArray::fromHex("0200")), -1},
        {CVLUUID::uuidFromData(QByteArray::fromHex("80")), CVLUUID::uuidFromData(QByteArray::fromHex("7f")), 1},
        {CVLUUID::uuidFromData(QByteArray(16, '\0') + "x"), CVLUUID::uuidFromData(QByteArray(16, '\0')), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.left->compare(*c.right), c.result);
}

TEST(CVLUUIDTest, InstallationIdentifierIsKeptAcrossRuns)
{
    // A fresh directory ensures that no identifier is stored yet.
    QTemporaryDir dir;
    const QString file = dir.filePath("defaults.plist");
    QString first;
    {
        auto defaults = pf::UserDefaults::create(file);
        auto id = CVLUUID::appUUIDFromDefaults(*defaults);
        first = *id->asString();
        EXPECT_EQ(defaults->stringForKey("com.corvelasoft.sharedAppUUID"), first);
        // Writes the defaults to disk, so the second object created on the same path can read the
        // identifier back.
        ASSERT_TRUE(defaults->synchronize());
    }
    {
        auto defaults = pf::UserDefaults::create(file); // a later run
        EXPECT_EQ(CVLUUID::appUUIDFromDefaults(*defaults)->asString(), first);
        // An empty text counts as none.
        defaults->setObject(QString(), "com.corvelasoft.sharedAppUUID");
        const QString replaced = *CVLUUID::appUUIDFromDefaults(*defaults)->asString();
        EXPECT_NE(replaced, first);
        // The replacement must be stored as well, or the next run would get yet another
        // identifier.
        EXPECT_EQ(defaults->stringForKey("com.corvelasoft.sharedAppUUID"), replaced);
    }
    // The process-wide identifier is created once and comes from the standard defaults.
    auto shared = CVLUUID::sharedAppUUID();
    // Compares pointers: both calls return the same object, not just equal ones.
    EXPECT_EQ(CVLUUID::sharedAppUUID(), shared);
    EXPECT_EQ(pf::UserDefaults::standardUserDefaults()->stringForKey("com.corvelasoft.sharedAppUUID"),
              *shared->asString());
}

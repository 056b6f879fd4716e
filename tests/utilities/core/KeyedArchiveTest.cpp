/*
 * Checks the keyed-archive writer and reader against each other, against libplist as an
 * independent reader, and against archives built by hand. The hand-built ones come from Archive,
 * which holds the object table, hands out entry numbers as references and wraps the table in the
 * outer dictionary when bytes() is called. They cover what the writer refuses to produce, such as
 * unknown classes, cycles and nesting past the limit. A refusal shows as an empty byte array from
 * the writer and as an invalid variant from the reader, and many tests pair a refusal with a close
 * variant that decodes.
 */
#include "NSDictionary_CVLEnhancements.h"
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <QDateTime>
#include <QFile>
#include <QPointF>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <limits>

using NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject;
using NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData;
using NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithFile;

namespace {

// Builds archives by hand: an object table and a root reference.
struct Archive {
    // Owned by this struct. libplist containers take over the nodes appended to them, so the
    // destructor frees the whole table with this one call.
    plist_t objects = plist_new_array();
    // Entry 0 is the null entry, so a reference to 0 means "nothing" and the first entry added
    // gets number 1.
    Archive() { plist_array_append_item(objects, plist_new_string("$null")); }
    ~Archive() { plist_free(objects); }

    // Takes ownership of the node and returns its position in the table, which is the number other
    // entries use to refer to it.
    uint64_t add(plist_t node)
    {
        plist_array_append_item(objects, node);
        return plist_array_get_size(objects) - 1;
    }
    uint64_t addClass(const char *name)
    {
        plist_t c = plist_new_dict();
        plist_dict_set_item(c, "$classname", plist_new_string(name));
        return add(c);
    }
    // The references are not checked against the table, so a caller can point at an entry of its
    // choice, including the same one twice.
    uint64_t addArray(uint64_t classRef, std::initializer_list<uint64_t> refs)
    {
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", plist_new_uid(classRef));
        plist_t items = plist_new_array();
        for (uint64_t r : refs)
            plist_array_append_item(items, plist_new_uid(r));
        plist_dict_set_item(d, "NS.objects", items);
        return add(d);
    }
    // Builds the outer dictionary around the table. The root number is written as given, so an
    // entry that does not exist can be asked for on purpose.
    QByteArray bytes(uint64_t root, const char *archiver = "NSKeyedArchiver")
    {
        plist_t top = plist_new_dict();
        plist_t rootDict = plist_new_dict();
        plist_dict_set_item(rootDict, "root", plist_new_uid(root));
        plist_dict_set_item(top, "$archiver", plist_new_string(archiver));
        plist_dict_set_item(top, "$version", plist_new_uint(100000));
        plist_dict_set_item(top, "$top", rootDict);
        // The outer dictionary owns what is put into it and is freed below. Without the copy the
        // table would be freed there and again in the destructor; the copy also lets one Archive
        // produce several byte arrays.
        plist_dict_set_item(top, "$objects", plist_copy(objects));
        char *out = nullptr;
        uint32_t length = 0;
        plist_to_bin(top, &out, &length);
        // This constructor copies the bytes, so libplist's buffer can be released right after.
        QByteArray data(out, length);
        plist_to_bin_free(out);
        plist_free(top);
        return data;
    }
};

TEST(KeyedArchive, CallersMayRaiseTheLimitsTheyGive)
{
    using namespace NSKeyedUnarchiver_CVLEnhancements;
    QVariantList list;
    for (int i = 0; i < 50; ++i)
        list.append(QString::number(i));
    Limits tight;
    // Fewer than the 50 texts in the list, so the list alone goes over it.
    tight.decodedValues = 20;
    EXPECT_TRUE(NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(list, tight).isEmpty())
        << "the writer refuses what the reader would";
    // Written with the default limits, so the bytes are good and the refusal that follows comes
    // from the reader's own limit.
    const QByteArray archive = NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(list);
    ASSERT_FALSE(archive.isEmpty());
    EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(archive, tight).isValid());
    EXPECT_EQ(cvlSafeUnarchiveObjectWithData(archive, Limits()), QVariant(list));
    // Raised well above the 50 texts, so that the only limit left to refuse the archive is its
    // size, set one byte too small.
    tight.decodedValues = 1000;
    tight.archiveBytes = archive.size() - 1;
    EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(archive, tight).isValid());
}

} // namespace

TEST(KeyedArchive, PlainValuesRoundTrip)
{
    // The odd 123 milliseconds show whether a date keeps its fraction of a second on the way
    // through the archive.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1600000000123LL, Qt::UTC);
    // The byte array is given its length of 3 because it starts with a zero byte, at which a plain
    // C string would end. The map holds a null placeholder to show that it survives inside a
    // container too.
    const QVariant values[] = {
        QVariant(QString("text é")),
        QVariant(qint64(-42)),
        QVariant(qint64(1) << 40),
        QVariant(2.5),
        QVariant(true),
        QVariant(QByteArray("\x00\x01\xff", 3)),
        QVariant(date),
        QVariant(QVariantList{1, "two", QVariantList{3.0}}),
        QVariant(QVariantMap{
            {"a", 1}, {"b", QVariantMap{{"c", "d"}}}, {"n", NSDictionary_CVLEnhancements::nullPlaceholder()}}),
        QVariant(QVariantList{}),
    };
    for (size_t i = 0; i < std::size(values); ++i) {
        const QVariant &v = values[i];
        SCOPED_TRACE(testing::Message() << "value " << i << ", " << v.typeName());
        const QByteArray data = archivedDataWithRootObject(v);
        EXPECT_FALSE(data.isEmpty());
        // Goes on to the next value instead of ending the test, so one failure does not hide the
        // others.
        if (data.isEmpty())
            continue;
        const QVariant back = cvlSafeUnarchiveObjectWithData(data);
        // Compared as numbers, so the check does not depend on which integer type the reader
        // picks.
        if (v.typeId() == QMetaType::LongLong)
            EXPECT_EQ(back.toLongLong(), v.toLongLong());
        else
            EXPECT_EQ(back, v);
    }
    // A stored null reads back as the placeholder, which keeps it apart from the invalid variant
    // that stands for a failed read.
    EXPECT_TRUE(NSDictionary_CVLEnhancements::isNullPlaceholder(
        cvlSafeUnarchiveObjectWithData(archivedDataWithRootObject(NSDictionary_CVLEnhancements::nullPlaceholder()))));
    // A value the archive cannot carry gives no archive.
    EXPECT_TRUE(archivedDataWithRootObject(QVariant::fromValue(QPointF(1, 2))).isEmpty());
}

// What we write must be an ordinary property list: another reader takes it
// apart, and what that reader writes back decodes to the same value. The table
// crosses the writer's width steps (counts from 15, references past one and
// two bytes, integers at each size) and texts outside ASCII.
TEST(KeyedArchive, WrittenArchivesAreStandardPropertyLists)
{
    QVariantList wide;
    // Every text is different, so each needs its own entry, and the list holds one reference
    // object per text: 34,000 + 34,000 = 68,000 objects, more than the 65,536 that two bytes can
    // number.
    for (int i = 0; i < 34000; ++i)
        wide.append(QStringLiteral("item %1").arg(i));
    QVariantList integers;
    // The pairs lie on either side of each width: 255 and 256 for one byte, 65535 and 65536 for
    // two, 0xFFFFFFFF and 0x100000000 for four. The largest signed value and -1 need all eight.
    for (const qint64 n : {qint64(0), qint64(255), qint64(256), qint64(65535), qint64(65536), qint64(0xFFFFFFFF),
                           qint64(0x100000000), std::numeric_limits<qint64>::max(), qint64(-1)})
        integers.append(n);
    // The astral character takes two UTF-16 units, so its text has more units than characters. The
    // 300 bytes and the list of 300 have counts that no longer fit in one byte.
    const QVariant values[] = {
        QVariant(QStringLiteral("a text of more than fifteen characters")),
        QVariant(QStringLiteral("astral \U0001F3B5 and accents \u00e9\u00e8")),
        QVariant(QByteArray(300, '\x7f')),
        QVariant(integers),
        QVariant(QVariantList(300, QVariant(QStringLiteral("same")))),
        QVariant(wide),
    };
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(testing::Message() << "value " << i);
        const QByteArray data = archivedDataWithRootObject(values[i]);
        plist_t parsed = nullptr;
        plist_from_bin(data.constData(), uint32_t(data.size()), &parsed);
        EXPECT_NE(parsed, nullptr);
        if (!parsed)
            continue;
        char *archiver = nullptr;
        // libplist hands back a copy of the string that the caller must free.
        plist_get_string_val(plist_dict_get_item(parsed, "$archiver"), &archiver);
        EXPECT_STREQ(archiver, "NSKeyedArchiver");
        free(archiver);
        char *again = nullptr;
        uint32_t length = 0;
        // Serialises the parsed tree anew, so the bytes decoded below were laid out by libplist
        // and not by our writer. They sit in a buffer of their own, which is why the tree can be
        // freed first.
        plist_to_bin(parsed, &again, &length);
        plist_free(parsed);
        const QVariant back = cvlSafeUnarchiveObjectWithData(QByteArray(again, qsizetype(length)));
        plist_to_bin_free(again);
        EXPECT_EQ(back, values[i]);
        EXPECT_EQ(cvlSafeUnarchiveObjectWithData(data), values[i]);
    }
}

TEST(KeyedArchive, NonArchivesGiveNone)
{
    // A valid property list that lacks the archive's own members, so being well formed is not
    // enough to be accepted.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "k", plist_new_string("v"));
    char *out = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &out, &length);
    const QByteArray plainPlist(out, length);
    plist_to_bin_free(out);
    char *xml = nullptr;
    // Reuses length, which is fine because plainPlist has already copied its bytes.
    plist_to_xml(dict, &xml, &length);
    const QByteArray xmlPlist(xml, length);
    plist_to_xml_free(xml);
    plist_free(dict);

    const QByteArray archive = archivedDataWithRootObject(QVariantList{1, 2, 3});
    // The last input lacks a single byte. A binary property list ends in a fixed-size trailer, so
    // even that small cut must be noticed.
    const QByteArray inputs[] = {
        QByteArray(), QByteArray("not an archive at all"), QByteArray("bplist00"),           plainPlist,
        xmlPlist,     archive.left(archive.size() / 2),    archive.left(archive.size() - 1),
    };
    for (const QByteArray &in : inputs)
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(in).isValid()) << in.size();
}

TEST(KeyedArchive, ArchivesThatWouldBuildOtherObjectsGiveNone)
{
    {
        // The class name is known to the reader, but this call allows no extra classes, so no URL
        // may come out.
        Archive a;
        const uint64_t cls = a.addClass("NSURL");
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", plist_new_uid(cls));
        plist_dict_set_item(d, "NS.relative", plist_new_string("file:///etc/passwd"));
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(a.bytes(a.add(d))).isValid());
    }
    {
        // A list holding one unknown object fails as a whole.
        Archive a;
        const uint64_t arrayClass = a.addClass("NSArray");
        const uint64_t evil = a.addClass("CVLMediaItemLocalData");
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", plist_new_uid(evil));
        const uint64_t obj = a.add(d);
        const uint64_t s = a.add(plist_new_string("ok"));
        // The good text beside the unknown object is not returned on its own: there is no partial
        // list.
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(a.bytes(a.addArray(arrayClass, {s, obj}))).isValid());
        // The accepted counterpart: a list built the same way decodes when its members are known.
        // One entry referred to twice gives two values.
        Archive b;
        const uint64_t ac = b.addClass("NSMutableArray");
        const uint64_t t = b.add(plist_new_string("ok"));
        EXPECT_EQ(cvlSafeUnarchiveObjectWithData(b.bytes(b.addArray(ac, {t, t}))), (QVariantList{"ok", "ok"}));
    }
    {
        Archive a;
        // The table has two entries, numbers 0 and 1. The same table is wrapped three times, so
        // only the archiver name or the root number can cause the two refusals.
        const uint64_t s = a.add(plist_new_string("x"));
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(a.bytes(s, "SomethingElse")).isValid());
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(a.bytes(99)).isValid()); // reference out of range
        EXPECT_EQ(cvlSafeUnarchiveObjectWithData(a.bytes(s)), QVariant("x"));
    }
    {
        // Dictionary keys must be texts.
        Archive a;
        const uint64_t dc = a.addClass("NSDictionary");
        // One key and one value keep the lists equally long, which leaves the number used as a key
        // as the only reason to refuse.
        const uint64_t k = a.add(plist_new_uint(5));
        const uint64_t v = a.add(plist_new_string("v"));
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", plist_new_uid(dc));
        plist_t keys = plist_new_array();
        plist_array_append_item(keys, plist_new_uid(k));
        plist_t vals = plist_new_array();
        plist_array_append_item(vals, plist_new_uid(v));
        plist_dict_set_item(d, "NS.keys", keys);
        plist_dict_set_item(d, "NS.objects", vals);
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(a.bytes(a.add(d))).isValid());
    }
}

TEST(KeyedArchive, CyclesAndSharingAreBounded)
{
    {
        // A list that holds itself.
        Archive a;
        const uint64_t ac = a.addClass("NSArray");
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", plist_new_uid(ac));
        plist_t items = plist_new_array();
        // The list names its own number before it has been added: the null entry is 0, the class
        // 1, so the list becomes 2. The ASSERT below confirms this, since with another number
        // there would be no cycle.
        plist_array_append_item(items, plist_new_uid(2));
        plist_dict_set_item(d, "NS.objects", items);
        ASSERT_EQ(a.add(d), 2u);
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(a.bytes(2)).isValid());
    }
    {
        // Each level holds the one below twice: 2^60 values if expanded.
        Archive a;
        const uint64_t ac = a.addClass("NSArray");
        // The table stays tiny, with 3 entries and one more per level, 63 in all, so the size of
        // the archive gives no hint of how far it expands.
        uint64_t below = a.add(plist_new_string("leaf"));
        for (int i = 0; i < 60; ++i)
            below = a.addArray(ac, {below, below});
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(a.bytes(below)).isValid());
    }
    {
        // Deep but legal nesting decodes; beyond the depth limit it does not.
        auto nested = [](int depth) {
            QVariant v = QString("leaf");
            for (int i = 0; i < depth; ++i)
                v = QVariantList{v};
            return v;
        };
        const int limit = NSKeyedUnarchiver_CVLEnhancements::kMaximumNestingDepth;
        EXPECT_TRUE(cvlSafeUnarchiveObjectWithData(archivedDataWithRootObject(nested(limit - 1))).isValid());
        // Built by hand because the writer refuses to produce nesting this deep.
        Archive a;
        const uint64_t ac = a.addClass("NSArray");
        uint64_t below = a.add(plist_new_string("leaf"));
        for (int i = 0; i < limit + 5; ++i)
            below = a.addArray(ac, {below});
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(a.bytes(below)).isValid());
    }
}

TEST(KeyedArchive, DatesOutsideTheCalendarAreDamage)
{
    // Two of these lie far beyond what a date can express, and NaN is neither above nor below a
    // bound, so a plain range comparison could miss it.
    for (double seconds : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
        Archive a;
        const uint64_t dc = a.addClass("NSDate");
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", plist_new_uid(dc));
        plist_dict_set_item(d, "NS.time", plist_new_real(seconds));
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(a.bytes(a.add(d))).isValid()) << seconds;
    }
}

TEST(KeyedArchive, FromFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.archive");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(archivedDataWithRootObject(QVariantMap{{"k", "v"}}));
    // Closing flushes the data to disk; reading the path before that could find an incomplete
    // file.
    f.close();
    EXPECT_EQ(cvlSafeUnarchiveObjectWithFile(path), QVariant(QVariantMap{{"k", "v"}}));
    // A missing file gives the same invalid result as damaged content.
    EXPECT_FALSE(cvlSafeUnarchiveObjectWithFile(dir.filePath("missing")).isValid());
}

// The writer writes exactly what the reader takes back: every number of both
// signed and unsigned kinds to the last bit, and at the reader's limits a
// refusal rather than an archive the reader would refuse.
TEST(KeyedArchive, WhatIsWrittenReadsBackOrIsNotWritten)
{
    using namespace NSKeyedUnarchiver_CVLEnhancements;
    // The numbers are all different, so none of them can share an entry with another.
    const auto numbers = [](qint64 count) {
        QVariantList list;
        list.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            list.append(i);
        return list;
    };
    // In UTF-16 both texts take 200,000 bytes, but as stored the ASCII one takes one byte a
    // character and the accented one two. That is why the limit is divided by 100000 for the first
    // and by 200000 for the second.
    const QString ascii(100000, QLatin1Char('a'));
    const QString accented(100000, QChar(0xE9));
    // Texts are stored once however often they are repeated, but the reader
    // counts every occurrence.
    const auto texts = [](const QString &text, qint64 count) { return QVariantList(count, text); };
    // The flag says whether the writer should produce an archive at all; where it does, the loop
    // below also requires the reader to take it back.
    const struct {
        const char *what;
        QVariant value;
        bool written;
    } cases[] = {
        {"unsigned 0", QVariant(quint64(0)), true},
        {"unsigned at the signed maximum", QVariant(quint64(std::numeric_limits<qint64>::max())), true},
        {"unsigned one above it", QVariant(quint64(std::numeric_limits<qint64>::max()) + 1), true},
        {"unsigned maximum", QVariant(std::numeric_limits<quint64>::max()), true},
        {"a persistent ID", QVariant(quint64(0xF3A1C2B4D5E60718ULL)), true},
        {"unsigned 32-bit maximum", QVariant(std::numeric_limits<quint32>::max()), true},
        {"signed minimum", QVariant(std::numeric_limits<qint64>::min()), true},
        {"signed -1", QVariant(qint64(-1)), true},
        {"unsigned in a list beside signed", QVariant(QVariantList{quint64(1) << 63, qint64(-1)}), true},
        {"data at the archive's limit less room for the rest", QVariant(QByteArray(kMaximumArchiveBytes - 4096, 'x')),
         true},
        {"data one byte over the archive's limit", QVariant(QByteArray(kMaximumArchiveBytes + 1, 'x')), false},
        {"data of 65 MiB", QVariant(QByteArray(65 * 1024 * 1024, 'x')), false},
        {"400,000 numbers", QVariant(numbers(400'000)), true},
        {"a million numbers", QVariant(numbers(1'000'000)), false},
        {"shared ASCII text at the decoded limit", QVariant(texts(ascii, kMaximumDecodedBytes / 100000)), true},
        {"shared ASCII text past it", QVariant(texts(ascii, kMaximumDecodedBytes / 100000 + 1)), false},
        {"shared non-ASCII text past it (two bytes a character)",
         QVariant(texts(accented, kMaximumDecodedBytes / 200000 + 1)), false},
        {"a date in year 9999", QVariant(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC)), true},
        {"a date in year 10000", QVariant(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)), false},
        {"a date before year 1", QVariant(QDateTime(QDate(-1, 12, 31), QTime(0, 0), Qt::UTC)), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray data = archivedDataWithRootObject(c.value);
        EXPECT_EQ(!data.isEmpty(), c.written);
        if (data.isEmpty())
            continue;
        const QVariant back = cvlSafeUnarchiveObjectWithData(data);
        // Ends the test at once, because a written archive that cannot be read breaks the main
        // rule checked here.
        ASSERT_TRUE(back.isValid() || !c.value.isValid()) << "written but refused by the reader";
        if (c.value.typeId() == QMetaType::ULongLong || c.value.typeId() == QMetaType::UInt) {
            EXPECT_EQ(back.toULongLong(), c.value.toULongLong());
            // Both sides are booleans that must agree: 4294967295 fits the signed range and must
            // not come back as unsigned, while 2^63 does not fit and must.
            EXPECT_EQ(back.toULongLong() > quint64(std::numeric_limits<qint64>::max()),
                      back.typeId() == QMetaType::ULongLong)
                << "read back unsigned above the signed range, signed below it";
        } else if (c.value.typeId() == QMetaType::QVariantList && !c.value.toList().isEmpty() &&
                   c.value.toList().first().typeId() == QMetaType::ULongLong) {
            // Checked one by one to show that each number keeps its own sign: 2^63 must not turn
            // negative, nor -1 into a huge positive number.
            EXPECT_EQ(back.toList().value(0).toULongLong(), quint64(1) << 63);
            EXPECT_EQ(back.toList().value(1).toLongLong(), -1);
        } else {
            EXPECT_EQ(back, c.value);
        }
    }
    // Nesting: the deepest the reader takes is written, one more is not.
    auto nested = [](int depth) {
        // Starts from a text and wraps it depth times, so depth counts the lists and not the leaf.
        QVariant v = QString("leaf");
        for (int i = 0; i < depth; ++i)
            v = QVariantList{v};
        return v;
    };
    EXPECT_TRUE(cvlSafeUnarchiveObjectWithData(archivedDataWithRootObject(nested(kMaximumNestingDepth))).isValid());
    // Stopped by the writer itself, so the result is empty bytes and the reader is not involved.
    EXPECT_TRUE(archivedDataWithRootObject(nested(kMaximumNestingDepth + 1)).isEmpty());
}

namespace {

// Reads an archive through a file, with the given classes allowed.
QVariant readWithClasses(const QByteArray &bytes, const NSKeyedUnarchiver_CVLEnhancements::AllowedClasses &classes)
{
    // The directory and the file go away when the function returns; by then the value has been
    // decoded.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a.archive");
    QFile file(path);
    // An invalid variant, which callers cannot tell from a refusal by the reader.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    file.close();
    return NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithFile(
        path, NSKeyedUnarchiver_CVLEnhancements::Limits(), classes);
}

} // namespace

TEST(KeyedArchive, ClassesAreReadOnlyWhereACallerAllowsThem)
{
    // Maps each class name to the fields that may be read from it. NSURL lists none, yet it
    // decodes to a QUrl below; Thing lists n and s, and comes back as a CVLKeyedInstance.
    const NSKeyedUnarchiver_CVLEnhancements::AllowedClasses classes{
        {QStringLiteral("NSURL"), {}}, {QStringLiteral("Thing"), {QStringLiteral("n"), QStringLiteral("s")}}};
    // A URL: NS.base the null entry, NS.relative a reference to an absolute text.
    const auto url = [](const char *text, uint64_t base) {
        // The entries are null at 0, the class at 1, the text at 2 and the URL at 3. A base of 0
        // therefore means no base, and a base of 1 is simply an entry that is not null.
        Archive a;
        const uint64_t cls = a.addClass("NSURL");
        const uint64_t relative = a.add(plist_new_string(text));
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", plist_new_uid(cls));
        plist_dict_set_item(d, "NS.base", plist_new_uid(base));
        plist_dict_set_item(d, "NS.relative", plist_new_uid(relative));
        return a.bytes(a.add(d));
    };
    EXPECT_EQ(readWithClasses(url("https://example.org/a.wav", 0), classes),
              QVariant(QUrl("https://example.org/a.wav")));
    EXPECT_FALSE(readWithClasses(url("https://example.org/a.wav", 0), {}).isValid()) << "not allowed: none";
    EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(url("https://example.org/a.wav", 0)).isValid());
    EXPECT_FALSE(readWithClasses(url("relative/a.wav", 0), classes).isValid());
    EXPECT_FALSE(readWithClasses(url("https://example.org/a.wav", 1), classes).isValid()) << "a base is refused";

    // An instance: listed fields keep their kind, others are not read.
    const auto thing = [](plist_t n, bool arrayField) {
        // The node passed as n becomes part of this archive and is freed with it, so each call
        // needs a new one.
        Archive a;
        const uint64_t cls = a.addClass("Thing");
        const uint64_t text = a.add(plist_new_string("text"));
        plist_t d = plist_new_dict();
        plist_dict_set_item(d, "$class", plist_new_uid(cls));
        plist_dict_set_item(d, "n", n);
        // A reference is what the reader accepts for this field; an array put directly in its
        // place makes the whole instance fail.
        plist_dict_set_item(d, "s", arrayField ? plist_new_array() : plist_new_uid(text));
        // Present in each archive made here, including the one that decodes, which shows that an
        // unlisted field is skipped whatever it holds.
        plist_dict_set_item(d, "unlisted", plist_new_array());
        return a.bytes(a.add(d));
    };
    const QVariant read = readWithClasses(thing(plist_new_uint(7), false), classes);
    // Must hold before the value is taken out, since value() on another type would give a
    // default-constructed instance and confusing failures below.
    ASSERT_EQ(read.metaType(), QMetaType::fromType<CVLKeyedInstance>());
    const auto instance = read.value<CVLKeyedInstance>();
    EXPECT_EQ(instance.className, QStringLiteral("Thing"));
    // Values stored directly in the instance land in scalars, and those reached through a
    // reference land in objects. Exact equality also shows that the unlisted field was left out.
    EXPECT_EQ(instance.scalars, (QVariantMap{{"n", qint64(7)}}));
    EXPECT_EQ(instance.objects, (QVariantMap{{"s", "text"}}));
    EXPECT_FALSE(readWithClasses(thing(plist_new_uint(7), true), classes).isValid()) << "a field of another kind";
    EXPECT_FALSE(readWithClasses(thing(plist_new_uint(7), false), {{QStringLiteral("Other"), {}}}).isValid());

    // What the encoder writes of both reads back the same.
    CVLKeyedInstance written;
    written.className = QStringLiteral("Thing");
    // A URL inside an instance inside a list: reading it back needs both classes allowed. The
    // escaped space shows that the encoding of the address is kept.
    written.objects.insert(QStringLiteral("s"), QUrl("https://example.org/x?y=%20"));
    written.scalars.insert(QStringLiteral("n"), qint64(-3));
    const QByteArray bytes =
        NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QVariantList{QVariant::fromValue(written)});
    ASSERT_FALSE(bytes.isEmpty());
    const QVariantList back = readWithClasses(bytes, classes).toList();
    // Ends the test if the list is empty, as front() needs an element.
    ASSERT_EQ(back.size(), 1);
    const auto again = back.front().value<CVLKeyedInstance>();
    EXPECT_EQ(again.objects, written.objects);
    EXPECT_EQ(again.scalars, written.scalars);
    // The writer refuses a relative URL just as the reader does above, so the two agree on what a
    // URL may be.
    EXPECT_TRUE(NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QUrl("relative")).isEmpty());
}

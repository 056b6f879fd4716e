// Hostile shapes of binary property lists and keyed archives: each must be
// refused (or decoded) without recursion, copies or reading out of bounds.
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject;
using NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData;

namespace {

// Writes a binary property list object by object. References are plain object
// numbers, so a shape may refer forwards, to itself or many times to one object —
// what no tree-based writer can produce.
class PlistWriter {
public:
    using Ref = quint32;

    Ref text(const std::string &s) { return add(marker(0x50, s.size()) + s, {}); }
    Ref integer(quint64 v)
    {
        std::string body(8, '\0');
        qToBigEndian(v, body.data());
        return add(std::string(1, char(0x13)) + body, {});
    }
    Ref uid(quint32 v)
    {
        std::string body(4, '\0');
        qToBigEndian(v, body.data());
        return add(std::string(1, char(0x83)) + body, {});
    }
    Ref array(std::vector<Ref> items)
    {
        std::string head = marker(0xA0, items.size());
        return add(std::move(head), std::move(items));
    }
    Ref dictionary(const std::vector<std::pair<Ref, Ref>> &entries)
    {
        std::vector<Ref> refs;
        for (const auto &e : entries)
            refs.push_back(e.first);
        for (const auto &e : entries)
            refs.push_back(e.second);
        std::string head = marker(0xD0, entries.size());
        return add(std::move(head), std::move(refs));
    }
    Ref next() const { return Ref(m_objects.size()); }

    // A keyed archive: the given object table and the entry the root refers to.
    // extra is one more member of the outer dictionary, which decoding ignores.
    Ref keyedArchive(std::vector<Ref> objects, quint32 rootEntry, std::optional<Ref> extra = std::nullopt)
    {
        const Ref table = array(std::move(objects));
        const Ref top = dictionary({{text("root"), uid(rootEntry)}});
        std::vector<std::pair<Ref, Ref>> members{{text("$archiver"), text("NSKeyedArchiver")},
                                                 {text("$version"), integer(100000)},
                                                 {text("$top"), top},
                                                 {text("$objects"), table}};
        if (extra)
            members.push_back({text("extra"), *extra});
        return dictionary(members);
    }
    // Keyed-archive instances, each with a class entry of the object table.
    Ref instance(quint32 classEntry, const std::vector<std::pair<std::string, Ref>> &members)
    {
        std::vector<std::pair<Ref, Ref>> entries{{text("$class"), uid(classEntry)}};
        for (const auto &[key, value] : members)
            entries.push_back({text(key), value});
        return dictionary(entries);
    }
    Ref classDescription(const std::string &name) { return dictionary({{text("$classname"), text(name)}}); }
    Ref uids(const std::vector<quint32> &entries)
    {
        std::vector<Ref> refs;
        for (quint32 e : entries)
            refs.push_back(uid(e));
        return array(refs);
    }

    QByteArray bytes(Ref top) const
    {
        std::string out = "bplist00";
        std::vector<quint32> offsets;
        for (const auto &o : m_objects) {
            offsets.push_back(quint32(out.size()));
            out += o.head;
            for (Ref r : o.refs) {
                char b[4];
                qToBigEndian(r, b);
                out.append(b, 4);
            }
        }
        const quint64 tableAt = out.size();
        for (quint32 off : offsets) {
            char b[4];
            qToBigEndian(off, b);
            out.append(b, 4);
        }
        char trailer[32] = {};
        trailer[6] = 4; // offset size
        trailer[7] = 4; // reference size
        qToBigEndian(quint64(m_objects.size()), trailer + 8);
        qToBigEndian(quint64(top), trailer + 16);
        qToBigEndian(tableAt, trailer + 24);
        out.append(trailer, 32);
        return QByteArray(out.data(), qsizetype(out.size()));
    }

private:
    struct Object {
        std::string head;
        std::vector<Ref> refs;
    };

    static std::string marker(unsigned kind, size_t count)
    {
        if (count < 15)
            return std::string(1, char(kind | count));
        std::string m{char(kind | 0x0F), char(0x12)};
        std::string n(4, '\0');
        qToBigEndian(quint32(count), n.data());
        return m + n;
    }
    Ref add(std::string head, std::vector<Ref> refs)
    {
        m_objects.push_back({std::move(head), std::move(refs)});
        return Ref(m_objects.size() - 1);
    }

    std::vector<Object> m_objects;
};

constexpr int kHostileDepth = 100'000;

// Entry 0 "$null", 1 the array class, 2 the dictionary class, 3 a text.
std::vector<PlistWriter::Ref> commonEntries(PlistWriter &w)
{
    return {w.text("$null"), w.classDescription("NSArray"), w.classDescription("NSDictionary"), w.text("leaf")};
}

// Arrays (or one-entry dictionaries) nested depth times inside each other; the
// outermost is the result.
PlistWriter::Ref nestedPlist(PlistWriter &w, int depth, bool dictionaries)
{
    PlistWriter::Ref inner = w.text("leaf");
    const PlistWriter::Ref key = w.text("k");
    for (int i = 0; i < depth; ++i)
        inner = dictionaries ? w.dictionary({{key, inner}}) : w.array({inner});
    return inner;
}

// Keyed-archive lists (or dictionaries) nested depth times, each entry
// referring to the one before; the archive's root is the last.
QByteArray nestedArchive(int depth, bool dictionaries)
{
    PlistWriter w;
    std::vector<PlistWriter::Ref> entries = commonEntries(w);
    const quint32 key = quint32(entries.size());
    entries.push_back(w.text("k"));
    quint32 below = 3;
    for (int i = 0; i < depth; ++i) {
        const quint32 self = quint32(entries.size());
        entries.push_back(dictionaries ? w.instance(2, {{"NS.keys", w.uids({key})}, {"NS.objects", w.uids({below})}})
                                       : w.instance(1, {{"NS.objects", w.uids({below})}}));
        below = self;
    }
    return w.bytes(w.keyedArchive(entries, below));
}

// levels of lists, each holding fanOut references to the list below, over a text
// of leafBytes bytes: fanOut^levels leaves when expanded, a few hundred bytes stored.
QByteArray fanOutArchive(int levels, int fanOut, int leafBytes = 4)
{
    PlistWriter w;
    std::vector<PlistWriter::Ref> entries = commonEntries(w);
    quint32 below = quint32(entries.size());
    entries.push_back(w.text(std::string(size_t(leafBytes), 'x')));
    for (int i = 0; i < levels; ++i) {
        const quint32 self = quint32(entries.size());
        entries.push_back(w.instance(1, {{"NS.objects", w.uids(std::vector<quint32>(size_t(fanOut), below))}}));
        below = self;
    }
    return w.bytes(w.keyedArchive(entries, below));
}

QVariant expandedFanOut(int levels, int fanOut, int leafBytes = 4)
{
    QVariant v = QString(leafBytes, QLatin1Char('x'));
    for (int i = 0; i < levels; ++i)
        v = QVariantList(fanOut, v);
    return v;
}

} // namespace

TEST(KeyedArchiveShapes, HandWrittenArchivesDecode)
{
    // The writer above must make archives the decoder takes, or the refusals
    // below prove nothing.
    // A list of one list written QVariantList{QVariantList{…}} is a copy of
    // the inner list for clang (a braced list of one element of the same
    // type) and a list of a list for gcc, so each level is made by hand.
    const auto listOf = [](const QVariant &item) { return QVariant(QVariantList{item}); };
    EXPECT_EQ(cvlSafeUnarchiveObjectWithData(nestedArchive(3, false)), listOf(listOf(listOf(QStringLiteral("leaf")))));
    EXPECT_EQ(cvlSafeUnarchiveObjectWithData(nestedArchive(2, true)),
              QVariant(QVariantMap{{"k", QVariantMap{{"k", "leaf"}}}}));
    EXPECT_EQ(cvlSafeUnarchiveObjectWithData(fanOutArchive(3, 10)), expandedFanOut(3, 10));
}

TEST(KeyedArchiveShapes, DeepNestingIsRefusedWithoutRecursion)
{
    const int limit = NSKeyedUnarchiver_CVLEnhancements::kMaximumNestingDepth;
    struct Case {
        const char *name;
        QByteArray data;
        bool decodes;
    };
    const auto deepPlistAsEntry = [](bool dictionaries) {
        PlistWriter w;
        std::vector<PlistWriter::Ref> entries = commonEntries(w);
        entries.push_back(nestedPlist(w, kHostileDepth, dictionaries));
        return w.bytes(w.keyedArchive(entries, 4));
    };
    const auto deepPlistBesideTheArchive = [](bool dictionaries) {
        PlistWriter w;
        const PlistWriter::Ref deep = nestedPlist(w, kHostileDepth, dictionaries);
        return w.bytes(w.keyedArchive(commonEntries(w), 3, deep));
    };
    PlistWriter rootWriter;
    const QByteArray deepRootArrays = rootWriter.bytes(nestedPlist(rootWriter, kHostileDepth, false));
    PlistWriter rootDictionaryWriter;
    const QByteArray deepRootDictionaries =
        rootDictionaryWriter.bytes(nestedPlist(rootDictionaryWriter, kHostileDepth, true));

    const Case cases[] = {
        {"property-list arrays as the whole document", deepRootArrays, false},
        {"property-list dictionaries as the whole document", deepRootDictionaries, false},
        {"property-list arrays as an archive entry", deepPlistAsEntry(false), false},
        {"property-list dictionaries as an archive entry", deepPlistAsEntry(true), false},
        // A member the decoder never asks for costs nothing however deep it is.
        {"property-list arrays beside the archive", deepPlistBesideTheArchive(false), true},
        {"property-list dictionaries beside the archive", deepPlistBesideTheArchive(true), true},
        {"archive lists", nestedArchive(kHostileDepth, false), false},
        {"archive dictionaries", nestedArchive(kHostileDepth, true), false},
        {"archive lists one past the limit", nestedArchive(limit + 1, false), false},
        {"archive lists at the limit", nestedArchive(limit, false), true},
        {"archive dictionaries at the limit", nestedArchive(limit, true), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cvlSafeUnarchiveObjectWithData(c.data).isValid(), c.decodes);
    }
}

TEST(KeyedArchiveShapes, SharedReferencesAreCountedNotCopied)
{
    using namespace NSKeyedUnarchiver_CVLEnhancements;
    struct Case {
        const char *name;
        QByteArray data;
        QVariant expected; // invalid: refused
    };
    // Beside the archive: property-list arrays, seven levels each holding 14
    // references to the next, which a copying reader expands to 14^7 nodes.
    PlistWriter besideWriter;
    PlistWriter::Ref fan = besideWriter.text("leaf");
    for (int i = 0; i < 7; ++i)
        fan = besideWriter.array(std::vector<PlistWriter::Ref>(14, fan));
    const QByteArray fanBeside = besideWriter.bytes(besideWriter.keyedArchive(commonEntries(besideWriter), 3, fan));

    const Case cases[] = {
        {"14^7 list values", fanOutArchive(7, 14), QVariant()},
        {"2^60 list values", fanOutArchive(60, 2), QVariant()},
        // Few values, but 16^4 copies of a 64 KB text are 4 GB.
        {"16^4 copies of 64 KB", fanOutArchive(4, 16, 64 * 1024), QVariant()},
        {"property-list fan-out beside the archive", fanBeside, QVariant("leaf")},
        {"1000 shared values", fanOutArchive(3, 10), expandedFanOut(3, 10)},
        {"64 copies of 64 KB", fanOutArchive(2, 8, 64 * 1024), expandedFanOut(2, 8, 64 * 1024)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.data.size(), 128 * 1024);
        EXPECT_EQ(cvlSafeUnarchiveObjectWithData(c.data), c.expected);
    }
}

TEST(KeyedArchiveShapes, DamagedTablesAreRefused)
{
    PlistWriter w;
    const QByteArray good = w.bytes(w.keyedArchive(commonEntries(w), 3));
    ASSERT_EQ(cvlSafeUnarchiveObjectWithData(good), QVariant("leaf"));
    const qsizetype trailer = good.size() - 32;
    const quint64 tableAt = qFromBigEndian<quint64>(good.constData() + trailer + 24);
    const quint64 objects = qFromBigEndian<quint64>(good.constData() + trailer + 8);

    using Mutation = std::function<void(QByteArray &)>;
    const auto setTrailer64 = [trailer](int field, quint64 v) {
        return [=](QByteArray &d) { qToBigEndian(v, d.data() + trailer + field); };
    };
    const auto setOffset = [tableAt](quint64 index, quint32 v) {
        return [=](QByteArray &d) { qToBigEndian(v, d.data() + tableAt + index * 4); };
    };
    const auto offsetOf = [&](quint64 index) {
        return qFromBigEndian<quint32>(good.constData() + tableAt + index * 4);
    };
    // The first dictionary of one entry (the one that names the array class).
    quint32 dictionaryAt = 0;
    for (quint64 i = 0; i < objects && !dictionaryAt; ++i) {
        if (quint8(good[offsetOf(i)]) == 0xD1)
            dictionaryAt = offsetOf(i);
    }
    ASSERT_NE(dictionaryAt, 0u);
    const struct {
        const char *name;
        Mutation mutate;
    } cases[] = {
        {"offset size 0", [&](QByteArray &d) { d[trailer + 6] = 0; }},
        {"offset size 9", [&](QByteArray &d) { d[trailer + 6] = 9; }},
        {"reference size 0", [&](QByteArray &d) { d[trailer + 7] = 0; }},
        {"no objects", setTrailer64(8, 0)},
        {"more objects than the table holds", setTrailer64(8, objects + 1)},
        {"an absurd number of objects", setTrailer64(8, ~quint64(0))},
        {"top object past the table", setTrailer64(16, objects)},
        {"table inside the header", setTrailer64(24, 4)},
        {"table past the end", setTrailer64(24, quint64(good.size()))},
        {"table overlapping the trailer", setTrailer64(24, tableAt + 8)},
        {"offset past the objects", setOffset(0, quint32(tableAt))},
        {"offset past the end", setOffset(0, 0xFFFFFFF0u)},
        {"offset inside the header", setOffset(0, 3)},
        {"two entries at one offset", setOffset(0, offsetOf(1))},
        {"entries that overlap", setOffset(2, offsetOf(1) + 1)},
        {"reference past the table",
         [&](QByteArray &d) { qToBigEndian(quint32(objects), d.data() + dictionaryAt + 1); }},
        {"reference far past the table",
         [&](QByteArray &d) { qToBigEndian(0xFFFFFFFFu, d.data() + dictionaryAt + 1); }},
        {"count running into the table", [&](QByteArray &d) { d[dictionaryAt] = char(0xDE); }},
        {"long count that is no integer",
         [&](QByteArray &d) {
             d[dictionaryAt] = char(0xDF);
             d[dictionaryAt + 1] = char(0x51);
         }},
        {"long count beyond the input",
         [&](QByteArray &d) {
             d[dictionaryAt] = char(0xDF);
             d[dictionaryAt + 1] = char(0x13);
         }},
        {"unknown object kind", [&](QByteArray &d) { d[dictionaryAt] = char(0xF1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray d = good;
        c.mutate(d);
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(d).isValid());
    }
    // Whatever a single damaged byte does, decoding ends without fault.
    for (qsizetype i = 0; i < good.size(); ++i) {
        for (char v : {char(0x00), char(0x0F), char(0x7F), char(0xFF)}) {
            QByteArray d = good;
            d[i] = v;
            (void)cvlSafeUnarchiveObjectWithData(d); // damaged bytes: only that nothing crashes matters
        }
    }
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(cvlSafeUnarchiveObjectWithData(good.left(n)).isValid()) << n;
}

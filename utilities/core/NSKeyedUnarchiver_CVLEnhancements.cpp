/*
 * Turns keyed archives into QVariant values and writes them back. Reading parses the property
 * list, checks that the archive names the expected archiver, finds the object table and the root
 * reference, and lets Decoder follow references down from there. Writing runs the other way:
 * Encoder adds children to the table before the parent that refers to them, then wraps the
 * finished table in the outer dictionary. Both sides take the same Limits and count depth, values
 * and bytes as they go, so a change to a rule on one side usually needs its match on the other. A
 * refusal anywhere below the root drops the whole result, never just a part.
 */
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include "CVLBinaryPropertyList.h"
#include "NSDictionary_CVLEnhancements.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMetaType>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Seconds between the Unix epoch and the archive's reference date (2001-01-01 UTC).
constexpr double kReferenceDateOffset = 978307200.0;
// Dates outside years 1..9999 are damage, not dates.
constexpr double kLatestSeconds = 253402300799.0;
// Both bounds count from the Unix epoch, so they are compared after kReferenceDateOffset has been
// added.
constexpr double kEarliestSeconds = -62135596800.0;

// The reader demands this text under "$archiver" and the writer stores it there; both use this one
// constant.
const char kArchiver[] = "NSKeyedArchiver";

// Shared by Decoder and Encoder, so a date is accepted for writing exactly when it can be read.
// Gives an invalid QVariant for anything outside the calendar; 0 gives 2001-01-01 00:00 UTC and
// 86400 the day after.
QVariant dateFromReferenceSeconds(double seconds)
{
    // NaN compares false against both bounds below, so the range test alone would let it through
    // to the rounding, which has no defined result for it.
    if (!std::isfinite(seconds))
        return QVariant();
    const double unix = seconds + kReferenceDateOffset;
    if (unix < kEarliestSeconds || unix > kLatestSeconds)
        return QVariant();
    // Rounding, not truncation, absorbs the small error of the division and the offset, so a
    // millisecond written by Encoder comes back as the same one. The range test keeps the product
    // far inside 64 bits.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(unix * 1000.0)), Qt::UTC);
}

using CVLBinaryPropertyList::Document;
using CVLBinaryPropertyList::Kind;

// Walks the archive's object graph from the root. The same entry may be
// referred to many times: it is decoded once, and the copies share its data,
// while its expanded size (what the caller would walk or write out again) is
// counted every time, so a small archive cannot stand for a huge value.
class Decoder {
public:
    Decoder(const Document &doc, quint64 objects, const NSKeyedUnarchiver_CVLEnhancements::Limits &limits)
        : m_doc(doc), m_objects(objects), m_limits(limits), m_slots(doc.objectCount(), 0)
    {
    }
    // The document is held by reference and must outlive the decoder; limits and classes are kept
    // as the decoder's own copies. Every slot starts at 0, meaning not seen yet.
    Decoder(const Document &doc, quint64 objects, const NSKeyedUnarchiver_CVLEnhancements::Limits &limits,
            NSKeyedUnarchiver_CVLEnhancements::AllowedClasses classes)
        : m_doc(doc), m_objects(objects), m_limits(limits), m_classes(std::move(classes)), m_slots(doc.objectCount(), 0)
    {
    }

    // The value for a reference (a UID) into the archive's object table.
    std::optional<QVariant> decodeRoot(quint64 reference)
    {
        // Two outcomes are kept apart here: nullopt for a refused archive, and an invalid QVariant
        // for a root that is the archive's null.
        const auto entry = entryFor(reference);
        if (!entry)
            return std::nullopt;
        if (entry->isNull)
            return QVariant();
        const Decoded *decoded = decode(entry->object, 0);
        if (!decoded)
            return std::nullopt;
        // Handed out as a copy, because the decoded entries go away with the decoder.
        return decoded->value;
    }

private:
    // The counts describe the value as expanded, not as stored. A list that refers twice to one
    // text of 10 bytes has 3 values, 20 bytes and a height of 1.
    struct Decoded {
        QVariant value;
        bool done = false; // false while its own contents are being decoded
        int height = 0;    // levels below it
        qint64 values = 0; // values in its expansion, itself included
        qint64 bytes = 0;  // text and data bytes in its expansion
    };

    // The decoded object, or null when it (or anything it holds) is refused.
    const Decoded *decode(quint64 object, int depth)
    {
        using namespace NSKeyedUnarchiver_CVLEnhancements;
        // The root is at depth 0 and each level of references adds one, so this also bounds the
        // recursion of the calls themselves. With a limit of 128, depth 128 is still taken and 129
        // is not.
        if (depth > m_limits.nestingDepth)
            return nullptr;
        // One slot per object of the document, filled on first sight. Decoded
        // values live in a deque, so a value keeps its address while more are
        // added (a dictionary holds on to its key while decoding the value).
        quint32 &index = m_slots[object];
        // An object met before is reused, but it may now sit deeper than on first sight, so its
        // height is added to the current depth. With a limit of 128, an entry of height 5 first
        // met at depth 2 is refused when referred to again at depth 124, since 129 is too deep.
        if (index != 0) {
            Decoded *seen = &m_decoded[index - 1];
            // Still open further up: the archive refers to itself.
            if (!seen->done || depth + seen->height > m_limits.nestingDepth)
                return nullptr;
            return seen;
        }
        // The slot is entered before the contents are decoded. A reference back to this object
        // from inside them then finds it with done still false, which is how a cycle is noticed
        // instead of being followed forever.
        m_decoded.emplace_back();
        index = quint32(m_decoded.size());
        Decoded *slot = &m_decoded.back();
        // Contents gather in a local and reach the slot only when complete, so the slot never
        // shows a half-built value as done.
        Decoded result;
        result.values = 1;
        if (!decodeValue(object, depth, result))
            return nullptr;
        // Children were checked as include() added them, but an object's own text or data bytes
        // pass through no include() before this point; for a lone text as the root this is the
        // only check.
        if (result.values > m_limits.decodedValues || result.bytes > m_limits.decodedBytes)
            return nullptr;
        // Set last, since from here on other references may reuse the entry.
        result.done = true;
        *slot = std::move(result);
        return slot;
    }

    // Adds a decoded child's expansion to its parent's; false past the limits.
    bool include(Decoded &parent, const Decoded &child) const
    {
        using namespace NSKeyedUnarchiver_CVLEnhancements;
        // The parent stands one level above its tallest child, so a list holding an empty list has
        // height 1.
        parent.height = std::max(parent.height, child.height + 1);
        // Sums are capped at one past the limit: enough to be seen as too much, while repeated
        // adding cannot run towards overflow. With a limit of 1000000, 999999 plus 5 becomes
        // 1000001 and is refused.
        parent.values = std::min(parent.values + child.values, m_limits.decodedValues + 1);
        parent.bytes = std::min(parent.bytes + child.bytes, m_limits.decodedBytes + 1);
        return parent.values <= m_limits.decodedValues && parent.bytes <= m_limits.decodedBytes;
    }

    // Plain kinds are converted directly, and a dictionary is taken as an instance of some class.
    // On false the contents of `out` mean nothing and decode() drops them.
    bool decodeValue(quint64 object, int depth, Decoded &out)
    {
        switch (m_doc.kind(object)) {
        case Kind::Text:
            out.value = m_doc.text(object);
            out.bytes = qint64(m_doc.payloadSize(object));
            return true;
        case Kind::Boolean:
            out.value = m_doc.boolean(object);
            return true;
        case Kind::Integer:
            // The signed and unsigned forms share one 64-bit pattern, so the flag decides the
            // type: the same bits read as -1 or as 18446744073709551615.
            out.value = m_doc.integerIsUnsigned(object) ? QVariant(quint64(m_doc.integer(object)))
                                                        : QVariant(qint64(m_doc.integer(object)));
            return true;
        case Kind::Real:
            out.value = m_doc.real(object);
            return true;
        case Kind::Data:
            out.value = m_doc.data(object);
            out.bytes = qint64(m_doc.payloadSize(object));
            return true;
        case Kind::Dictionary:
            return decodeInstance(object, depth, out);
        // Arrays and references land here too when they stand directly in the object table; they
        // are accepted only as fields of an instance.
        default:
            return false;
        }
    }

    struct Entry {
        quint64 object; // in the document
        bool isNull;    // the archive's "$null", entry 0
    };

    // Resolves a reference in two steps, because two numberings are in play. The UID's number is a
    // position in the archive's object table, and the item at that position is an object number of
    // the document, which is what decode() and kind() take. Gives nothing for anything that is not
    // a UID or that points past the table.
    std::optional<Entry> entryFor(quint64 reference) const
    {
        if (m_doc.kind(reference) != Kind::Uid)
            return std::nullopt;
        const quint64 index = m_doc.uid(reference);
        // Must come before arrayItem(); in a table of 5 entries, 4 is the last index that passes.
        if (index >= m_doc.arraySize(m_objects))
            return std::nullopt;
        const quint64 object = m_doc.arrayItem(m_objects, index);
        // Position 0 counts as null only when it holds a text. Any other kind there is treated as
        // an ordinary entry.
        return Entry{object, index == 0 && m_doc.kind(object) == Kind::Text};
    }

    // The child a reference names, folded into the parent's expansion. Only the
    // root may be "$null".
    const Decoded *child(quint64 reference, int depth, Decoded &parent)
    {
        const auto entry = entryFor(reference);
        if (!entry || entry->isNull)
            return nullptr;
        // include() runs for a reused entry as well as a fresh one, and that is what makes each
        // repeated reference count in full. The returned pointer stays good for the life of the
        // decoder.
        const Decoded *decoded = decode(entry->object, depth);
        return decoded && include(parent, *decoded) ? decoded : nullptr;
    }

    // A missing key and a value of the wrong kind give the same answer, so callers need only one
    // test.
    std::optional<quint64> member(quint64 object, const char *key, Kind kind) const
    {
        const auto value = m_doc.dictionaryValue(object, key);
        if (!value || m_doc.kind(*value) != kind)
            return std::nullopt;
        return value;
    }

    // Follows "$class" through the object table to the class description and its "$classname".
    // Gives an empty name when a link is missing or of the wrong kind, and that matches none of
    // the built-in classes.
    QString classNameOf(quint64 object)
    {
        const auto classReference = member(object, "$class", Kind::Uid);
        if (!classReference)
            return {};
        const quint64 index = m_doc.uid(*classReference);
        if (index >= m_doc.arraySize(m_objects))
            return {};
        const quint64 classObject = m_doc.arrayItem(m_objects, index);
        // Instances of one class normally share its description, so the name is looked up once per
        // description object.
        const auto cached = m_classNames.constFind(classObject);
        if (cached != m_classNames.constEnd())
            return *cached;
        QString name;
        if (m_doc.kind(classObject) == Kind::Dictionary) {
            if (const auto nameNode = member(classObject, "$classname", Kind::Text))
                name = m_doc.text(*nameNode);
        }
        m_classNames.insert(classObject, name);
        return name;
    }

    // Chooses the form by class name. Mutable and plain variants give the same result, and the
    // built-in names are tested before the allowed classes, so listing for example "NSArray" there
    // changes nothing.
    bool decodeInstance(quint64 object, int depth, Decoded &out)
    {
        const QString name = classNameOf(object);
        if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray")) {
            const auto items = member(object, "NS.objects", Kind::Array);
            if (!items)
                return false;
            QVariantList list;
            const quint64 n = m_doc.arraySize(*items);
            list.reserve(qsizetype(n));
            for (quint64 i = 0; i < n; ++i) {
                // A null item makes child() fail and with it the whole list; a null in a list has
                // to be an NSNull instance.
                const Decoded *item = child(m_doc.arrayItem(*items, i), depth + 1, out);
                if (!item)
                    return false;
                list.append(item->value);
            }
            out.value = list;
            return true;
        }
        if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
            const auto keys = member(object, "NS.keys", Kind::Array);
            const auto values = member(object, "NS.objects", Kind::Array);
            // Keys and values belong together by position alone, so arrays of different lengths
            // cannot be paired.
            if (!keys || !values || m_doc.arraySize(*keys) != m_doc.arraySize(*values))
                return false;
            QVariantMap map;
            const quint64 n = m_doc.arraySize(*keys);
            for (quint64 i = 0; i < n; ++i) {
                const Decoded *key = child(m_doc.arrayItem(*keys, i), depth + 1, out);
                // QVariantMap needs text keys, so a dictionary keyed by numbers, say, is refused
                // rather than converted.
                if (!key || key->value.typeId() != QMetaType::QString)
                    return false;
                const Decoded *value = child(m_doc.arrayItem(*values, i), depth + 1, out);
                if (!value)
                    return false;
                // A repeated key keeps its last value, though every occurrence has been counted
                // against the limits.
                map.insert(key->value.toString(), value->value);
            }
            out.value = map;
            return true;
        }
        // The text wrapped in an object; it gives the same QString as a text standing directly in
        // the table.
        if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString")) {
            const auto text = member(object, "NS.string", Kind::Text);
            if (!text)
                return false;
            out.value = m_doc.text(*text);
            out.bytes = qint64(m_doc.payloadSize(*text));
            return true;
        }
        if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData")) {
            const auto bytes = member(object, "NS.data", Kind::Data);
            if (!bytes)
                return false;
            out.value = m_doc.data(*bytes);
            out.bytes = qint64(m_doc.payloadSize(*bytes));
            return true;
        }
        if (name == QLatin1String("NSDate")) {
            // Whole seconds may be stored as an integer, so both kinds are tried.
            auto seconds = member(object, "NS.time", Kind::Real);
            if (!seconds)
                seconds = member(object, "NS.time", Kind::Integer);
            if (!seconds)
                return false;
            // The integer goes through qint64 to keep its sign: -86400 is 2000-12-31, a day before
            // the reference date.
            const double value =
                m_doc.kind(*seconds) == Kind::Real ? m_doc.real(*seconds) : double(qint64(m_doc.integer(*seconds)));
            out.value = dateFromReferenceSeconds(value);
            return out.value.isValid();
        }
        if (name == QLatin1String("NSNull")) {
            // The placeholder is a value of its own, so a null inside a list or dictionary stays
            // distinct from the invalid QVariant that stands for no result. Encoder turns it back
            // into an NSNull instance.
            out.value = NSDictionary_CVLEnhancements::nullPlaceholder();
            return true;
        }
        // Past the built-in classes, only names the caller listed get through.
        const auto allowed = m_classes.constFind(name);
        if (allowed == m_classes.constEnd())
            return false;
        // Needs "NSURL" among the allowed classes, but the field list given with it is not
        // consulted.
        if (name == QLatin1String("NSURL"))
            return decodeURL(object, out);
        CVLKeyedInstance instance;
        instance.className = name;
        // The loop runs over the allowed fields, not over the archive's keys. Keys nobody asked
        // for are left undecoded, and a field the archive lacks is simply missing from the
        // instance.
        for (const QString &field : *allowed) {
            // Held in a local because the lookup takes a plain character pointer, which must stay
            // valid during the call.
            const QByteArray key = field.toUtf8();
            const auto value = m_doc.dictionaryValue(object, key.constData());
            if (!value)
                continue;
            // The stored form picks the map: references go to `objects`, numbers and booleans in
            // place go to `scalars`. A text, data or array stored in place refuses the whole
            // archive.
            switch (m_doc.kind(*value)) {
            case Kind::Uid: {
                const auto entry = entryFor(*value);
                if (!entry)
                    return false;
                // A null field reads as an absent one. This has to be tested before child(), which
                // would refuse the null; `continue` moves on to the next field.
                if (entry->isNull)
                    continue;
                const Decoded *item = child(*value, depth + 1, out);
                if (!item)
                    return false;
                instance.objects.insert(field, item->value);
                break;
            }
            case Kind::Integer:
                instance.scalars.insert(field, m_doc.integerIsUnsigned(*value)
                                                   ? QVariant(quint64(m_doc.integer(*value)))
                                                   : QVariant(qint64(m_doc.integer(*value))));
                break;
            case Kind::Boolean:
                instance.scalars.insert(field, m_doc.boolean(*value));
                break;
            case Kind::Real:
                instance.scalars.insert(field, m_doc.real(*value));
                break;
            default:
                return false;
            }
        }
        out.value = QVariant::fromValue(instance);
        return true;
    }

    // An address without a base: NS.base the archive's null, NS.relative an absolute text.
    bool decodeURL(quint64 object, Decoded &out)
    {
        // The text is resolved here rather than through decode(), so it may be a direct text or an
        // NSString instance but nothing else, and it adds its length to the URL's own byte count.
        const auto base = member(object, "NS.base", Kind::Uid);
        const auto relative = member(object, "NS.relative", Kind::Uid);
        if (!base || !relative)
            return false;
        const auto baseEntry = entryFor(*base);
        const auto relativeEntry = entryFor(*relative);
        if (!baseEntry || !baseEntry->isNull || !relativeEntry || relativeEntry->isNull)
            return false;
        const quint64 textObject = relativeEntry->object;
        QString text;
        if (m_doc.kind(textObject) == Kind::Text) {
            text = m_doc.text(textObject);
        } else if (m_doc.kind(textObject) == Kind::Dictionary && classNameOf(textObject) == QLatin1String("NSString")) {
            const auto inner = member(textObject, "NS.string", Kind::Text);
            if (!inner)
                return false;
            text = m_doc.text(*inner);
        } else {
            return false;
        }
        // Strict mode makes a malformed address invalid instead of repairing it. A text such as
        // "images/a.png" parses but has no scheme, so the relative test turns it away.
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            return false;
        out.value = url;
        out.bytes = qint64(text.size());
        return true;
    }

    const Document &m_doc;
    quint64 m_objects; // the archive's object table, an array of the document
    const NSKeyedUnarchiver_CVLEnhancements::Limits m_limits;
    const NSKeyedUnarchiver_CVLEnhancements::AllowedClasses m_classes;
    // Per object of the document: 0 not seen yet, else its place in m_decoded plus one.
    std::vector<quint32> m_slots;
    std::deque<Decoded> m_decoded;
    // Keyed by the document object of the class description; empty names are kept too, so a
    // damaged description is examined once.
    QHash<quint64, QString> m_classNames;
};

} // namespace

namespace NSKeyedUnarchiver_CVLEnhancements {

// Default limits and no classes beyond the plain values.
QVariant cvlSafeUnarchiveObjectWithData(const QByteArray &data)
{
    return cvlSafeUnarchiveObjectWithData(data, Limits());
}

namespace {
// Declared ahead of its definition because the function below already calls it. Both blocks belong
// to the same unnamed namespace, so they name one function.
QVariant unarchive(const QByteArray &data, const Limits &limits, const AllowedClasses &classes);
} // namespace

QVariant cvlSafeUnarchiveObjectWithData(const QByteArray &data, const Limits &limits)
{
    return unarchive(data, limits, {});
}

namespace {
// The common path of the data and file readers. Checks run from cheap to costly, with the size
// tested before anything is parsed, and each failure gives an invalid QVariant.
QVariant unarchive(const QByteArray &data, const Limits &limits, const AllowedClasses &classes)
{
    if (data.size() > limits.archiveBytes)
        return {};
    const auto doc = CVLBinaryPropertyList::Document::parse(data, limits.archiveObjects);
    // The decoder numbers what it decodes in 32 bits.
    if (!doc || doc->objectCount() >= std::numeric_limits<quint32>::max())
        return {};
    const quint64 root = doc->topObject();
    if (doc->kind(root) != Kind::Dictionary)
        return {};
    const auto archiver = doc->dictionaryValue(root, "$archiver");
    if (!archiver || !doc->textEquals(*archiver, kArchiver))
        return {};
    const auto objects = doc->dictionaryValue(root, "$objects");
    const auto top = doc->dictionaryValue(root, "$top");
    if (!objects || doc->kind(*objects) != Kind::Array || !top || doc->kind(*top) != Kind::Dictionary)
        return {};
    // Its kind is not checked here, since entryFor() refuses whatever is not a UID.
    const auto rootReference = doc->dictionaryValue(*top, "root");
    if (!rootReference)
        return {};
    Decoder decoder(*doc, *objects, limits, classes);
    // A refused archive and a root that is null both end up as an invalid QVariant, so the caller
    // cannot tell them apart.
    return decoder.decodeRoot(*rootReference).value_or(QVariant());
}
} // namespace

QVariant cvlSafeUnarchiveObjectWithFile(const QString &path)
{
    return cvlSafeUnarchiveObjectWithFile(path, Limits());
}

QVariant cvlSafeUnarchiveObjectWithFile(const QString &path, const Limits &limits)
{
    return cvlSafeUnarchiveObjectWithFile(path, limits, {});
}

QVariant cvlSafeUnarchiveObjectWithFile(const QString &path, const Limits &limits, const AllowedClasses &classes)
{
    QFile file(path);
    // The size is tested before the file is mapped or read, so an oversized file costs only the
    // opening.
    if (!file.open(QIODevice::ReadOnly) || file.size() > limits.archiveBytes)
        return {};
    // Mapped when the file system lets us: nothing decoded refers to the
    // archive's bytes, so the mapping may go when decoding is done.
    const qint64 size = file.size();
    // An empty file is not mapped; it takes the reading path below, as does a file whose mapping
    // fails.
    if (uchar *mapped = size > 0 ? file.map(0, size) : nullptr) {
        // fromRawData() wraps the mapped bytes without copying them. The temporary array is gone
        // by the end of this statement, before the mapping is released; moving the unmap up would
        // leave the parser reading released memory.
        QVariant value = unarchive(QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size)),
                                   limits, classes);
        file.unmap(mapped);
        return value;
    }
    // Asks for one byte more than the limit, so a file that grew after the size test shows up as
    // too large and is refused, not cut off at the limit and parsed.
    return unarchive(file.read(limits.archiveBytes + 1), limits, classes);
}

} // namespace NSKeyedUnarchiver_CVLEnhancements

namespace NSKeyedArchiver_CVLEnhancements {
namespace {

// Good for one archive: call encode() once for the root at depth 0, then archive() with the index
// it gave. Two kinds of handle are in use: a Ref names an object of the property list, while a
// quint64 index is a position in the archive's object table, and addUid() turns the second into
// the first. After a refusal the entries already added remain, so the encoder is then to be
// discarded.
class Encoder {
public:
    using Ref = CVLBinaryPropertyList::Writer::Ref;

    explicit Encoder(const NSKeyedUnarchiver_CVLEnhancements::Limits &limits) : m_limits(limits)
    {
        // Has to be the first entry: index 0 is what encode() returns for no value and what the
        // reader takes as null.
        m_entries.push_back(m_writer.addText(QStringLiteral("$null")));
    }

    // Appends the value (and what it holds) to the archive's object table; its
    // index there, or none. None too for what the reader would refuse: the
    // same limits, counted the same way, and dates outside its calendar.
    // Kept whole: one case per kind of value, each a few lines against the
    // same writer, counters and depth, so that the cases read side by side
    // with the reader's; split, each would take all of them as arguments.
    std::optional<quint64> encode(const QVariant &value, int depth)
    {
        using namespace NSKeyedUnarchiver_CVLEnhancements;
        if (depth > m_limits.nestingDepth)
            return std::nullopt;
        // No value becomes the null entry without being counted. The root and the fields of an
        // instance may hold it; lists and dictionaries turn index 0 away, because the reader
        // refuses a null there.
        if (!value.isValid())
            return 0;
        // Counts every value, dictionary keys included, as the reader does. The object count is
        // only an early stop, as one value can add several objects; archive() checks the final
        // number.
        if (++m_values > m_limits.decodedValues || m_writer.objectCount() >= m_limits.archiveObjects)
            return std::nullopt;
        if (NSDictionary_CVLEnhancements::isNullPlaceholder(value))
            return append(instance(QStringLiteral("NSNull"), {}, {}));
        if (value.typeId() == QMetaType::QUrl) {
            const QUrl url = value.toUrl();
            if (!url.isValid() || url.isRelative())
                return std::nullopt;
            // The address becomes a table entry of its own one level down, so it goes through the
            // same depth, value and byte checks as other texts.
            const auto text = encode(url.toString(QUrl::FullyEncoded), depth + 1);
            if (!text)
                return std::nullopt;
            // Index 0 as the base is the archive's null, the only base decodeURL() accepts.
            return append(instance(QStringLiteral("NSURL"), {QStringLiteral("NS.base"), QStringLiteral("NS.relative")},
                                   {m_writer.addUid(0), m_writer.addUid(*text)}));
        }
        if (value.canConvert<CVLKeyedInstance>() && value.metaType() == QMetaType::fromType<CVLKeyedInstance>()) {
            const auto object = value.value<CVLKeyedInstance>();
            std::vector<QString> names;
            std::vector<Ref> fields;
            for (auto it = object.objects.cbegin(); it != object.objects.cend(); ++it) {
                // Index 0 is allowed here, unlike in lists: the field is written as a reference to
                // null, and the reader leaves it out.
                const auto item = encode(it.value(), depth + 1);
                if (!item)
                    return std::nullopt;
                names.push_back(it.key());
                fields.push_back(m_writer.addUid(*item));
            }
            // Scalars are stored inside the instance itself and get no entry in the object table.
            for (auto it = object.scalars.cbegin(); it != object.scalars.cend(); ++it) {
                const QVariant &scalar = it.value();
                names.push_back(it.key());
                switch (scalar.typeId()) {
                case QMetaType::Bool:
                    fields.push_back(m_writer.addBoolean(scalar.toBool()));
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    fields.push_back(m_writer.addReal(scalar.toDouble()));
                    break;
                case QMetaType::Int:
                case QMetaType::Long:
                case QMetaType::LongLong:
                case QMetaType::Short:
                    fields.push_back(m_writer.addInteger(quint64(scalar.toLongLong())));
                    break;
                default:
                    return std::nullopt;
                }
            }
            // Names and fields were pushed in step, since instance() pairs them by position.
            return append(instance(object.className, std::move(names), std::move(fields)));
        }
        switch (value.typeId()) {
        case QMetaType::Bool:
            return append(m_writer.addBoolean(value.toBool()));
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
            // A negative number passes as its bit pattern: -1 travels as 18446744073709551615, and
            // the reader's cast to qint64 makes it -1 again.
            return append(m_writer.addInteger(quint64(value.toLongLong())));
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
            // Written through a separate call so that large unsigned numbers are not taken for
            // negative ones on reading.
            return append(m_writer.addUnsignedInteger(value.toULongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return append(m_writer.addReal(value.toDouble()));
        case QMetaType::QString: {
            const QString text = value.toString();
            // ASCII text costs one byte per character, and any other text two bytes per UTF-16
            // unit throughout: "cafe" counts 4, "café" 8.
            if (!addBytes(isAscii(text) ? text.size() : 2 * qint64(text.size())))
                return std::nullopt;
            return append(m_writer.addText(text));
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // Data is stored for every occurrence: past the archive's limit
            // alone it can never be read.
            m_dataBytes += bytes.size();
            if (!addBytes(bytes.size()) || m_dataBytes > m_limits.archiveBytes)
                return std::nullopt;
            return append(m_writer.addData(bytes));
        }
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid())
                return std::nullopt;
            // Milliseconds since the Unix epoch become seconds since 2001, so midnight UTC on
            // 2001-01-02 is stored as 86400.0. The reader's own conversion then decides whether
            // the date is in range.
            const double seconds = double(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
            if (!dateFromReferenceSeconds(seconds).isValid())
                return std::nullopt;
            const Ref time = m_writer.addReal(seconds);
            return append(instance(QStringLiteral("NSDate"), {QStringLiteral("NS.time")}, {time}));
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            std::vector<Ref> items;
            // toList() also turns a QStringList into single values, so both list types are written
            // as NSArray.
            for (const QVariant &item : value.toList()) {
                const auto index = encode(item, depth + 1);
                // An invalid item refuses the whole list; a null has to be passed as the null
                // placeholder.
                if (!index || *index == 0)
                    return std::nullopt;
                items.push_back(m_writer.addUid(*index));
            }
            const Ref array = m_writer.addArray(std::move(items));
            return append(instance(QStringLiteral("NSArray"), {QStringLiteral("NS.objects")}, {array}));
        }
        case QMetaType::QVariantMap: {
            std::vector<Ref> keys;
            std::vector<Ref> values;
            const QVariantMap map = value.toMap();
            // Key and value each count as a value, so a dictionary with one plain entry counts 3.
            // The key needs no test for index 0, because a QString makes a valid QVariant even
            // when empty.
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const auto key = encode(it.key(), depth + 1);
                const auto item = encode(it.value(), depth + 1);
                if (!key || !item || *item == 0)
                    return std::nullopt;
                keys.push_back(m_writer.addUid(*key));
                values.push_back(m_writer.addUid(*item));
            }
            const Ref keyArray = m_writer.addArray(std::move(keys));
            const Ref valueArray = m_writer.addArray(std::move(values));
            return append(instance(QStringLiteral("NSDictionary"),
                                   {QStringLiteral("NS.keys"), QStringLiteral("NS.objects")}, {keyArray, valueArray}));
        }
        // One value of another type anywhere inside makes the whole encoding fail.
        default:
            return std::nullopt;
        }
    }

    // The archive; empty when it is larger than the reader takes.
    QByteArray archive(quint64 root)
    {
        using namespace NSKeyedUnarchiver_CVLEnhancements;
        // Moves the object table away, so nothing can be appended afterwards and a second call
        // would write an empty table.
        const Ref objects = m_writer.addArray(std::move(m_entries));
        const Ref top = m_writer.addDictionary({m_writer.addText(QStringLiteral("root"))}, {m_writer.addUid(root)});
        // Keys and values pair by position. The reader in this file looks at "$archiver", "$top"
        // and "$objects" and ignores "$version".
        const Ref archive = m_writer.addDictionary(
            {m_writer.addText(QStringLiteral("$archiver")), m_writer.addText(QStringLiteral("$version")),
             m_writer.addText(QStringLiteral("$top")), m_writer.addText(QStringLiteral("$objects"))},
            {m_writer.addText(QString::fromLatin1(kArchiver)), m_writer.addInteger(100000), top, objects});
        QByteArray bytes = m_writer.serialize(archive);
        // The byte size is known only after serializing, and the outer dictionaries have added
        // objects since the last check in encode(), so both are tested here on the final result.
        if (bytes.size() > m_limits.archiveBytes || m_writer.objectCount() > m_limits.archiveObjects)
            return {};
        return bytes;
    }

private:
    static bool isAscii(const QString &text)
    {
        // Gives true for an empty text, which then counts 0 bytes.
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    }

    // Text and data bytes as the reader counts them: every occurrence, in
    // the stored encoding. False past its limits.
    bool addBytes(qint64 bytes)
    {
        using namespace NSKeyedUnarchiver_CVLEnhancements;
        m_bytes += bytes;
        return m_bytes <= m_limits.decodedBytes;
    }

    // Returns the position of the new entry. The null entry holds 0, so the first one appended
    // gets 1.
    quint64 append(Ref object)
    {
        m_entries.push_back(object);
        return quint64(m_entries.size() - 1);
    }

    // An instance of the class holding the given fields.
    Ref instance(const QString &className, std::vector<QString> fieldNames, std::vector<Ref> fields)
    {
        // The class description is added once per class name and shared by later instances. For a
        // lone null placeholder the description becomes entry 1 and the instance entry 2.
        auto it = m_classes.find(className);
        if (it == m_classes.end()) {
            const Ref name = m_writer.addText(className);
            const Ref chain = m_writer.addArray({name, m_writer.addText(QStringLiteral("NSObject"))});
            const Ref classObject = m_writer.addDictionary(
                {m_writer.addText(QStringLiteral("$classname")), m_writer.addText(QStringLiteral("$classes"))},
                {name, chain});
            // insert() returns an iterator to the new element, so the index read through it below
            // is right for a new class and a known one alike.
            it = m_classes.insert(className, append(classObject));
        }
        // "$class" leads both lists. The field names and values that follow must have the same
        // length and order, which is left to the callers.
        std::vector<Ref> keys{m_writer.addText(QStringLiteral("$class"))};
        std::vector<Ref> values{m_writer.addUid(*it)};
        for (const QString &field : fieldNames)
            keys.push_back(m_writer.addText(field));
        values.insert(values.end(), fields.cbegin(), fields.cend());
        return m_writer.addDictionary(std::move(keys), std::move(values));
    }

    const NSKeyedUnarchiver_CVLEnhancements::Limits m_limits;
    CVLBinaryPropertyList::Writer m_writer;
    std::vector<Ref> m_entries; // the archive's object table, by index
    // Class name to the index of its description in the object table.
    QHash<QString, quint64> m_classes;
    // Running totals for the whole archive, not for one level: values, then text and data bytes
    // together, then data bytes alone, which are held against the archive's size limit.
    qint64 m_values = 0;
    qint64 m_bytes = 0;
    qint64 m_dataBytes = 0;
};

} // namespace

QByteArray archivedDataWithRootObject(const QVariant &rootObject)
{
    return archivedDataWithRootObject(rootObject, NSKeyedUnarchiver_CVLEnhancements::Limits());
}

QByteArray archivedDataWithRootObject(const QVariant &rootObject,
                                      const NSKeyedUnarchiver_CVLEnhancements::Limits &limits)
{
    Encoder encoder(limits);
    // The test below asks whether there is an index, not whether it is zero. An invalid root value
    // gives index 0 and still produces an archive, one whose root is null; an empty result means a
    // refusal.
    const auto root = encoder.encode(rootObject, 0);
    if (!root)
        return {};
    return encoder.archive(*root);
}

} // namespace NSKeyedArchiver_CVLEnhancements

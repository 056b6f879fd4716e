/*
 * Reads and writes binary property lists as a flat table of objects addressed by index.
 * Document::parse checks the trailer, offset table, object extents and references once and records
 * each object's marker, count and payload offset; the accessors then read from the kept bytes and
 * rely on those checks. Containers yield indices, which the caller passes back to the accessors.
 * Writer goes the other way: its add methods queue objects and return their indices, and serialize
 * lays them out in that order, followed by the offsets and the trailer.
 */
#include "CVLBinaryPropertyList.h"

#include "Assert.h"

#include <algorithm>
#include <cstring>

namespace CVLBinaryPropertyList {
namespace {

// Also the lowest offset an object can have.
constexpr qsizetype kHeaderSize = 8;
// Six filler bytes, two width bytes and three eight-byte numbers: 6 + 2 + 24 = 32.
constexpr qsizetype kTrailerSize = 32;

// The high four bits of an object's first byte; the low four hold a value, a size or a count,
// depending on the marker.
enum Marker : quint8 {
    kSimple = 0x0,
    kInteger = 0x1,
    kReal = 0x2,
    kDate = 0x3,
    kData = 0x4,
    kAsciiText = 0x5,
    kUtf16Text = 0x6,
    kUtf8Text = 0x7,
    kUid = 0x8,
    kArray = 0xA,
    kSet = 0xC,
    kDictionary = 0xD,
};

// Shifts the most significant byte in first, so 01 02 gives 258. With a size above 8 the leading
// bytes would be shifted out.
quint64 bigEndian(const unsigned char *p, unsigned size)
{
    quint64 v = 0;
    for (unsigned i = 0; i < size; ++i)
        v = (v << 8) | p[i];
    return v;
}

// For these markers low bits of 0xF mean that the count follows separately. For the others the low
// bits are a value or a size, so 0xF must not be read that way.
bool hasCount(quint8 marker)
{
    switch (marker) {
    case kData:
    case kAsciiText:
    case kUtf16Text:
    case kUtf8Text:
    case kArray:
    case kSet:
    case kDictionary:
        return true;
    default:
        return false;
    }
}

// An object's payload as bytes per counted element and the element count,
// or nothing for a marker or size the format does not have.
std::optional<std::pair<quint64, quint64>> payloadShape(unsigned marker, unsigned info, quint64 count,
                                                        unsigned referenceSize)
{
    // Unit and elements are returned apart so that the caller can divide the room left by the
    // unit; multiplying an unchecked count could overflow.
    quint64 unit = 1; // bytes per counted element
    quint64 elements = 0;
    switch (marker) {
    case kSimple:
        // 0x8 and 0x9 are false and true; the other two are accepted here, but kind() reports them
        // as Other.
        if (info != 0x0 && info != 0x8 && info != 0x9 && info != 0xF)
            return std::nullopt;
        break;
    case kInteger:
        if (info > 4)
            return std::nullopt;
        // The low bits are an exponent: 0 to 4 give 1, 2, 4, 8 or 16 bytes.
        elements = 1ull << info;
        break;
    case kReal:
        if (info != 2 && info != 3)
            return std::nullopt;
        elements = 1ull << info;
        break;
    case kDate:
        if (info != 3)
            return std::nullopt;
        elements = 8;
        break;
    case kData:
    case kAsciiText:
    case kUtf8Text:
        elements = count;
        break;
    case kUtf16Text:
        unit = 2;
        elements = count;
        break;
    case kUid:
        // Here the low bits are the size less one, not an exponent: 3 means four bytes.
        elements = quint64(info) + 1;
        break;
    case kArray:
    case kSet:
        unit = referenceSize;
        elements = count;
        break;
    case kDictionary:
        // Each entry takes a key and a value reference, so three entries with two-byte references
        // fill 12 bytes.
        unit = 2ull * referenceSize;
        elements = count;
        break;
    default:
        return std::nullopt;
    }
    return std::make_pair(unit, elements);
}

} // namespace

// Works in three steps: decode each object's marker and extent, compare the extents for overlap,
// then check the references, which can only be located once the payload offsets are known.
std::optional<Document> Document::parse(const QByteArray &bytes, quint64 maximumObjects)
{
    // The size comes first because the trailer is located from the end; with fewer than 32 bytes
    // the subtraction below would go negative and wrap.
    if (bytes.size() < kHeaderSize + kTrailerSize || !bytes.startsWith("bplist00"))
        return std::nullopt;
    const auto *base = reinterpret_cast<const unsigned char *>(bytes.constData());
    const quint64 trailerAt = quint64(bytes.size() - kTrailerSize);
    const unsigned char *trailer = base + trailerAt;
    const unsigned offsetSize = trailer[6];
    const unsigned referenceSize = trailer[7];
    const quint64 count = bigEndian(trailer + 8, 8);
    const quint64 top = bigEndian(trailer + 16, 8);
    const quint64 tableAt = bigEndian(trailer + 24, 8);
    // Wider numbers would not fit a quint64, and a width of zero would later be a divisor.
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8)
        return std::nullopt;
    // The caller's limit is applied before count sizes any allocation. At least one object is
    // needed, or top could name nothing.
    if (count == 0 || count > maximumObjects || top >= count)
        return std::nullopt;
    // Objects lie between the header and the offset table, the table before the trailer.
    if (tableAt < quint64(kHeaderSize) || tableAt > trailerAt || count > (trailerAt - tableAt) / offsetSize)
        return std::nullopt;

    Document doc;
    doc.m_bytes = bytes;
    doc.m_top = top;
    doc.m_referenceSize = referenceSize;
    doc.m_entries.reserve(count);
    // Extents of every object, to refuse overlaps: with none, everything below
    // reads each byte of the input a bounded number of times. Writers lay the
    // objects out in the order of the table, so they are usually in order
    // already and need no sorting.
    std::vector<std::pair<quint64, quint64>> extents(count);
    bool inOrder = true;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 at = bigEndian(base + tableAt + i * offsetSize, offsetSize);
        // Besides placing the object, this makes its marker byte readable and keeps pos at or
        // below tableAt, so the subtractions below cannot wrap.
        if (at < quint64(kHeaderSize) || at >= tableAt)
            return std::nullopt;
        Entry &e = doc.m_entries.emplace_back();
        e.marker = base[at] >> 4;
        e.info = base[at] & 0x0F;
        quint64 pos = at + 1;
        e.count = e.info;
        if (hasCount(e.marker) && e.info == 0x0F) {
            // A larger count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (pos >= tableAt || (base[pos] >> 4) != kInteger || (base[pos] & 0x0F) > 3)
                return std::nullopt;
            // Example: 5F 10 14 is ASCII text whose count is a one-byte integer, 0x14, so 20
            // characters; pos moves on by two bytes to the first of them.
            const unsigned size = 1u << (base[pos] & 0x0F);
            if (tableAt - pos - 1 < size)
                return std::nullopt;
            e.count = bigEndian(base + pos + 1, size);
            pos += 1 + size;
        }
        const auto shape = payloadShape(e.marker, e.info, e.count, referenceSize);
        if (!shape)
            return std::nullopt;
        const auto [unit, elements] = *shape;
        // Rounding down is right here: with 10 bytes left and a unit of 4, two elements fit and a
        // third is refused. The unit is never zero, as referenceSize is at least 1.
        if (elements > (tableAt - pos) / unit)
            return std::nullopt;
        e.payload = pos;
        // Runs from the marker to just past the payload, so objects that merely touch do not count
        // as overlapping.
        extents[i] = {at, pos + elements * unit};
        inOrder = inOrder && (i == 0 || extents[i - 1].first < at);
    }
    if (!inOrder)
        std::sort(extents.begin(), extents.end());
    // In order of their starts, comparing neighbours is enough. Two table entries with the same
    // offset are refused too, since an extent is at least one byte long.
    for (quint64 i = 1; i < count; ++i) {
        if (extents[i].first < extents[i - 1].second)
            return std::nullopt;
    }
    // Frees the extents before the last pass, which does not need them.
    extents = {};
    // Every reference must name an object of the table.
    for (const Entry &e : doc.m_entries) {
        // Doubling the count below cannot overflow, because that many references have already been
        // found to fit in the input.
        quint64 references = 0;
        if (e.marker == kArray || e.marker == kSet)
            references = e.count;
        else if (e.marker == kDictionary)
            references = 2 * e.count;
        for (quint64 r = 0; r < references; ++r) {
            // arrayItem() and dictionaryValue() return references without checking them again.
            // Only the range is tested: an array that contains itself passes, so a caller
            // following references needs its own limit on depth or visits.
            if (doc.reference(e.payload + r * referenceSize) >= count)
                return std::nullopt;
        }
    }
    return doc;
}

// The range must lie within m_bytes, which holds for the payloads and references that parse has
// accepted.
quint64 Document::readUnsigned(quint64 offset, unsigned size) const
{
    return bigEndian(reinterpret_cast<const unsigned char *>(m_bytes.constData()) + offset, size);
}

// An index out of range yields Other, so the typed accessors, which ask for the kind first, turn
// it away before they index m_entries.
Kind Document::kind(quint64 object) const
{
    if (!PF_ASSERT(object < objectCount(), "object %llu of %llu", qulonglong(object), qulonglong(objectCount())))
        return Kind::Other;
    const Entry &e = m_entries[object];
    switch (e.marker) {
    case kSimple:
        return e.info == 0x8 || e.info == 0x9 ? Kind::Boolean : Kind::Other;
    case kInteger:
        return Kind::Integer;
    case kReal:
        return Kind::Real;
    case kDate:
        return Kind::Date;
    case kData:
        return Kind::Data;
    case kAsciiText:
    case kUtf16Text:
    case kUtf8Text:
        return Kind::Text;
    case kUid:
        return Kind::Uid;
    case kArray:
        return Kind::Array;
    case kDictionary:
        return Kind::Dictionary;
    // Sets end up here: parse checks their references, but no accessor reads their items.
    default:
        return Kind::Other;
    }
}

bool Document::boolean(quint64 object) const
{
    if (!PF_ASSERT(kind(object) == Kind::Boolean, "object %llu is no boolean", qulonglong(object)))
        return false;
    return m_entries[object].info == 0x9;
}

quint64 Document::integer(quint64 object) const
{
    if (!PF_ASSERT(kind(object) == Kind::Integer, "object %llu is no integer", qulonglong(object)))
        return 0;
    const Entry &e = m_entries[object];
    // Sixteen-byte integers keep their low 64 bits, as the writers that make them do.
    const unsigned size = 1u << e.info;
    // Shorter integers are filled up with zeros, not sign-extended: a single byte FF reads as 255.
    // Only the eight-byte form and the low half of the sixteen-byte form can carry a negative
    // number.
    return size > 8 ? readUnsigned(e.payload + size - 8, 8) : readUnsigned(e.payload, size);
}

bool Document::integerIsUnsigned(quint64 object) const
{
    if (!PF_ASSERT(kind(object) == Kind::Integer, "object %llu is no integer", qulonglong(object)))
        return false;
    const Entry &e = m_entries[object];
    // The low half's top bit must be set as well: a sixteen-byte 5 gives false, as it fits the
    // signed range anyway.
    return e.info == 4 && readUnsigned(e.payload, 8) == 0 && (readUnsigned(e.payload + 8, 8) >> 63) != 0;
}

double Document::real(quint64 object) const
{
    if (!PF_ASSERT(kind(object) == Kind::Real || kind(object) == Kind::Date, "object %llu is no number",
                   qulonglong(object)))
        return 0;
    const Entry &e = m_entries[object];
    // Only reals can have the four-byte form; parse accepts dates with eight bytes only.
    if (e.info == 2) {
        // Going through an integer of the same width puts the big-endian bytes into the host's
        // order before they are taken as a float.
        const auto bits = quint32(readUnsigned(e.payload, 4));
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    const quint64 bits = readUnsigned(e.payload, 8);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

QString Document::text(quint64 object) const
{
    if (!PF_ASSERT(kind(object) == Kind::Text, "object %llu is no text", qulonglong(object)))
        return {};
    const Entry &e = m_entries[object];
    const char *p = m_bytes.constData() + e.payload;
    // ASCII is a subset of UTF-8, so one call serves both markers, and for both the count is in
    // bytes.
    if (e.marker != kUtf16Text)
        return QString::fromUtf8(p, qsizetype(e.count));
    QString s(qsizetype(e.count), Qt::Uninitialized);
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    // Pairs the bytes high first whatever the host's order: 20 AC becomes U+20AC.
    for (quint64 i = 0; i < e.count; ++i)
        s[qsizetype(i)] = QChar(char16_t((u[2 * i] << 8) | u[2 * i + 1]));
    return s;
}

// Another kind is simply no match here, not a failed assertion, because dictionaryValue() asks
// this of keys that may be of any kind.
bool Document::textEquals(quint64 object, const char *ascii) const
{
    if (kind(object) != Kind::Text)
        return false;
    const Entry &e = m_entries[object];
    const auto length = quint64(std::strlen(ascii));
    // An ASCII character takes one unit in each of the three encodings, so differing counts
    // already rule out a match.
    if (e.count != length)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(m_bytes.constData() + e.payload);
    for (quint64 i = 0; i < length; ++i) {
        const unsigned unit = e.marker == kUtf16Text ? (p[2 * i] << 8) | p[2 * i + 1] : p[i];
        if (unit != static_cast<unsigned char>(ascii[i]))
            return false;
    }
    return true;
}

// The bytes are copied, so the result may outlive the document.
QByteArray Document::data(quint64 object) const
{
    if (!PF_ASSERT(kind(object) == Kind::Data, "object %llu is no data", qulonglong(object)))
        return {};
    const Entry &e = m_entries[object];
    return QByteArray(m_bytes.constData() + e.payload, qsizetype(e.count));
}

quint64 Document::uid(quint64 object) const
{
    if (!PF_ASSERT(kind(object) == Kind::Uid, "object %llu is no reference", qulonglong(object)))
        return 0;
    const Entry &e = m_entries[object];
    // Unlike an integer's, this size can be any from 1 to 16, such as 3; above 8 the low 64 bits
    // are kept.
    const unsigned size = unsigned(e.info) + 1;
    return size > 8 ? readUnsigned(e.payload + size - 8, 8) : readUnsigned(e.payload, size);
}

quint64 Document::payloadSize(quint64 object) const
{
    if (!PF_ASSERT(kind(object) == Kind::Text || kind(object) == Kind::Data, "object %llu has no bytes",
                   qulonglong(object)))
        return 0;
    const Entry &e = m_entries[object];
    // The count of a UTF-16 text is in two-byte units: 5 units are 10 bytes.
    return e.marker == kUtf16Text ? 2 * e.count : e.count;
}

quint64 Document::arraySize(quint64 array) const
{
    if (!PF_ASSERT(kind(array) == Kind::Array, "object %llu is no array", qulonglong(array)))
        return 0;
    return m_entries[array].count;
}

quint64 Document::arrayItem(quint64 array, quint64 index) const
{
    if (!PF_ASSERT(kind(array) == Kind::Array && index < arraySize(array), "no item %llu in object %llu",
                   qulonglong(index), qulonglong(array)))
        return objectCount();
    return reference(m_entries[array].payload + index * m_referenceSize);
}

std::optional<quint64> Document::dictionaryValue(quint64 dictionary, const char *key) const
{
    if (!PF_ASSERT(kind(dictionary) == Kind::Dictionary, "object %llu is no dictionary", qulonglong(dictionary)))
        return std::nullopt;
    const Entry &e = m_entries[dictionary];
    // All key references come first, then all values. With three entries and two-byte references,
    // key 1 lies at payload + 2 and its value at payload + 8. The scan is linear, so each lookup
    // costs up to the whole dictionary.
    for (quint64 i = 0; i < e.count; ++i) {
        if (textEquals(reference(e.payload + i * m_referenceSize), key))
            return reference(e.payload + (e.count + i) * m_referenceSize);
    }
    return std::nullopt;
}

namespace {

// Bytes an unsigned value needs: 1, 2, 4 or 8.
unsigned widthFor(quint64 value)
{
    // Only powers of two, since an integer marker stores its size as an exponent: 255 takes one
    // byte, 256 two and 65536 four.
    if (value <= 0xFFu)
        return 1;
    if (value <= 0xFFFFu)
        return 2;
    if (value <= 0xFFFFFFFFu)
        return 4;
    return 8;
}

// Bits above the given size are dropped, so the size has to suit the value, as one from widthFor()
// does.
void appendBigEndian(QByteArray &out, quint64 value, unsigned size)
{
    for (unsigned i = size; i-- > 0;)
        out.append(char((value >> (8 * i)) & 0xFF));
}

// The inverse of 1 << info in the reader; it expects a width from widthFor().
unsigned log2Width(unsigned size)
{
    return size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
}

// A marker with its count; counts from 15 up follow as an integer object.
void appendMarker(QByteArray &out, quint8 marker, quint64 count)
{
    // 15 itself takes the long form, because 0xF in the low bits announces it. 300 data bytes
    // start with 4F 11 01 2C.
    if (count < 15) {
        out.append(char((marker << 4) | count));
        return;
    }
    out.append(char((marker << 4) | 0xF));
    const unsigned size = widthFor(count);
    out.append(char((kInteger << 4) | log2Width(size)));
    appendBigEndian(out, count, size);
}

} // namespace

// Objects are never removed or moved, and serialize writes them in this order, so a reference is
// also the object's index in the finished file.
Writer::Ref Writer::add(Object object)
{
    m_objects.push_back(std::move(object));
    return Ref(m_objects.size() - 1);
}

Writer::Ref Writer::addBoolean(bool value)
{
    Object o;
    o.marker = kSimple;
    // With a marker of zero this is the object's whole byte, which serialize writes as it is.
    o.scalar = value ? 9 : 8;
    return add(std::move(o));
}

Writer::Ref Writer::addInteger(quint64 value)
{
    Object o;
    o.marker = kInteger;
    // The width is chosen in serialize from the bits alone: 200 takes one byte, while -1 has every
    // bit set and takes eight.
    o.scalar = value;
    return add(std::move(o));
}

Writer::Ref Writer::addUnsignedInteger(quint64 value)
{
    Object o;
    o.marker = kInteger;
    o.scalar = value;
    // An eight-byte integer with its top bit set reads as negative. So 2^63 is marked for the
    // sixteen-byte form, while 2^63 - 1 stays at eight.
    o.units = value >> 63 ? 16 : 0;
    return add(std::move(o));
}

Writer::Ref Writer::addReal(double value)
{
    Object o;
    o.marker = kReal;
    // Keeps the bit pattern, not a converted number, so serialize can write it like any eight-byte
    // integer.
    std::memcpy(&o.scalar, &value, sizeof value);
    return add(std::move(o));
}

Writer::Ref Writer::addText(const QString &text)
{
    // Equal texts share one object, so a key used in many dictionaries is written once.
    if (const auto it = m_texts.constFind(text); it != m_texts.cend())
        return *it;
    Object o;
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        o.marker = kAsciiText;
        o.bytes = text.toLatin1();
    } else {
        o.marker = kUtf16Text;
        o.bytes.reserve(text.size() * 2);
        for (const QChar c : text)
            appendBigEndian(o.bytes, c.unicode(), 2);
    }
    // Counts UTF-16 units, not bytes: in the UTF-16 form bytes is twice as long, and a character
    // outside the basic plane counts as two.
    o.units = quint64(text.size());
    const Ref ref = add(std::move(o));
    m_texts.insert(text, ref);
    return ref;
}

// Unlike texts, equal data is not shared: each call adds an object.
Writer::Ref Writer::addData(const QByteArray &bytes)
{
    Object o;
    o.marker = kData;
    o.bytes = bytes;
    o.units = quint64(bytes.size());
    return add(std::move(o));
}

Writer::Ref Writer::addUid(quint64 value)
{
    Object o;
    o.marker = kUid;
    o.scalar = value;
    return add(std::move(o));
}

Writer::Ref Writer::addArray(std::vector<Ref> items)
{
    // A reference to an object not yet added is the caller's fault; the file is written as asked.
    (void)PF_ASSERT(std::all_of(items.cbegin(), items.cend(), [this](Ref r) { return r < m_objects.size(); }),
                    "an array refers to an object not added");
    Object o;
    o.marker = kArray;
    // Has to be read before the next line moves the items away.
    o.units = quint64(items.size());
    o.refs = std::move(items);
    return add(std::move(o));
}

Writer::Ref Writer::addDictionary(std::vector<Ref> keys, std::vector<Ref> values)
{
    if (!PF_ASSERT(keys.size() == values.size(), "%llu keys for %llu values", keys.size(), values.size())) {
        // The surplus is dropped because the reader finds values at count + i; lists of unequal
        // length would pair keys with the wrong objects.
        const size_t pairs = std::min(keys.size(), values.size());
        keys.resize(pairs);
        values.resize(pairs);
    }
    Object o;
    o.marker = kDictionary;
    // Counts pairs, although refs will hold twice as many references.
    o.units = quint64(keys.size());
    o.refs = std::move(keys);
    o.refs.insert(o.refs.end(), values.cbegin(), values.cend());
    // As for an array: written as asked.
    (void)PF_ASSERT(std::all_of(o.refs.cbegin(), o.refs.cend(), [this](Ref r) { return r < m_objects.size(); }),
                    "a dictionary refers to an object not added");
    return add(std::move(o));
}

// Leaves the writer unchanged, so it can be called again, even with another top. Every object
// added is written, whether or not top leads to it.
QByteArray Writer::serialize(Ref top) const
{
    if (!PF_ASSERT(top < m_objects.size(), "the top object %llu was never added", qulonglong(top)))
        return {};
    // The largest reference is one less than the number of objects: 256 objects still fit one
    // byte, 257 need two.
    const unsigned refSize = widthFor(m_objects.empty() ? 0 : m_objects.size() - 1);
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    offsets.reserve(m_objects.size());
    for (const Object &o : m_objects) {
        // Taken before anything is appended, since an offset points at the marker byte.
        offsets.push_back(quint64(out.size()));
        switch (o.marker) {
        case kSimple:
            out.append(char(o.scalar));
            break;
        case kInteger: {
            if (o.units == 16) {
                out.append(char((kInteger << 4) | 4));
                appendBigEndian(out, 0, 8);
                appendBigEndian(out, o.scalar, 8);
                break;
            }
            const unsigned size = widthFor(o.scalar);
            out.append(char((kInteger << 4) | log2Width(size)));
            appendBigEndian(out, o.scalar, size);
            break;
        }
        case kReal:
            // The 3 stands for 2^3 = 8 bytes; reals go out as doubles whatever their value.
            out.append(char((kReal << 4) | 3));
            appendBigEndian(out, o.scalar, 8);
            break;
        case kUid: {
            const unsigned size = widthFor(o.scalar);
            // Stores the size less one, as the reader expects: a four-byte UID starts with 83.
            out.append(char((kUid << 4) | (size - 1)));
            appendBigEndian(out, o.scalar, size);
            break;
        }
        case kData:
        case kAsciiText:
        case kUtf16Text:
            appendMarker(out, o.marker, o.units);
            out.append(o.bytes);
            break;
        case kArray:
        case kDictionary:
            appendMarker(out, o.marker, o.units);
            for (const Ref r : o.refs)
                appendBigEndian(out, r, refSize);
            break;
        // The add methods set none of the remaining markers; dates, sets and UTF-8 texts are read
        // but not written.
        default:
            Q_UNREACHABLE();
        }
    }
    const quint64 tableAt = quint64(out.size());
    // The table starts after every object, so a width that holds tableAt holds each offset too.
    const unsigned offsetSize = widthFor(tableAt);
    for (const quint64 offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    // The order and widths from here on must match what parse reads: the two widths at bytes 6 and
    // 7 of the trailer, then count, top and table offset at 8, 16 and 24.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, quint64(m_objects.size()), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableAt, 8);
    return out;
}

} // namespace CVLBinaryPropertyList

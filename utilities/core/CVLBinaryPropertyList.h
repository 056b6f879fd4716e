#pragma once
// A reader for binary property lists ("bplist00") that come from outside the
// process. It never builds a tree: the object table is checked once, in a single
// pass without recursion, and objects are then read by index. References stay
// indices, so neither deep nesting nor shared references cost stack or copies;
// the caller decides how far to follow them.
#include <QByteArray>
#include <QString>

#include <QHash>

#include <optional>
#include <vector>

namespace CVLBinaryPropertyList {

enum class Kind : quint8 { Other, Boolean, Integer, Real, Date, Data, Text, Uid, Array, Dictionary };

class Document {
public:
    // The document, or none when the trailer, the offset table, an object or a
    // reference is damaged, objects overlap, or there are more than maximumObjects.
    [[nodiscard]] static std::optional<Document> parse(const QByteArray &bytes, quint64 maximumObjects);

    [[nodiscard]] quint64 objectCount() const { return quint64(m_entries.size()); }
    [[nodiscard]] quint64 topObject() const { return m_top; }

    // Every object argument must be below objectCount(); the accessors of one
    // kind are only asked about objects of that kind.
    [[nodiscard]] Kind kind(quint64 object) const;
    [[nodiscard]] bool boolean(quint64 object) const;
    // The integer's 64 bits; negative numbers are stored as their two's complement.
    [[nodiscard]] quint64 integer(quint64 object) const;
    // Whether those bits are an unsigned number above the signed range: a
    // sixteen-byte integer whose high half is zero.
    [[nodiscard]] bool integerIsUnsigned(quint64 object) const;
    // Real or date (seconds since the reference date).
    [[nodiscard]] double real(quint64 object) const;
    [[nodiscard]] QString text(quint64 object) const;
    [[nodiscard]] bool textEquals(quint64 object, const char *ascii) const;
    [[nodiscard]] QByteArray data(quint64 object) const;
    [[nodiscard]] quint64 uid(quint64 object) const;
    // Bytes a text or data holds (texts in their stored encoding).
    [[nodiscard]] quint64 payloadSize(quint64 object) const;

    // Arrays: the number of items and the object each refers to (always valid).
    [[nodiscard]] quint64 arraySize(quint64 array) const;
    [[nodiscard]] quint64 arrayItem(quint64 array, quint64 index) const;
    // Dictionaries: the value of the first entry whose key is this text.
    [[nodiscard]] std::optional<quint64> dictionaryValue(quint64 dictionary, const char *key) const;

private:
    struct Entry {
        quint64 payload = 0; // offset of the bytes after the marker and count
        quint64 count = 0;   // items, entries, text units or bytes
        quint8 marker = 0;
        quint8 info = 0;
    };

    [[nodiscard]] quint64 readUnsigned(quint64 offset, unsigned size) const;
    [[nodiscard]] quint64 reference(quint64 offset) const { return readUnsigned(offset, m_referenceSize); }

    QByteArray m_bytes;
    std::vector<Entry> m_entries;
    quint64 m_top = 0;
    unsigned m_referenceSize = 1;
};

// Builds a binary property list from a flat table of objects. Every add
// returns the new object's reference, which later containers and the top name;
// a container's items must already have been added. Texts are stored once
// however often they are added. Writing is linear in the size of the table:
// there is no search for equal objects beyond the texts' hash.
class Writer {
public:
    using Ref = quint64;

    [[nodiscard]] Ref addBoolean(bool value);
    // The 64 bits as given; readers see negative numbers as their two's complement.
    [[nodiscard]] Ref addInteger(quint64 value);
    // An unsigned number; one above the signed range is written in sixteen
    // bytes, as readers expect it.
    [[nodiscard]] Ref addUnsignedInteger(quint64 value);
    [[nodiscard]] Ref addReal(double value);
    [[nodiscard]] Ref addText(const QString &text);
    [[nodiscard]] Ref addData(const QByteArray &bytes);
    [[nodiscard]] Ref addUid(quint64 value);
    [[nodiscard]] Ref addArray(std::vector<Ref> items);
    // keys[i] names values[i]; both the same length.
    [[nodiscard]] Ref addDictionary(std::vector<Ref> keys, std::vector<Ref> values);

    // Objects added so far.
    [[nodiscard]] quint64 objectCount() const { return quint64(m_objects.size()); }

    // The whole document with top as its top object (a reference this writer returned).
    [[nodiscard]] QByteArray serialize(Ref top) const;

private:
    struct Object {
        quint8 marker = 0;
        quint64 scalar = 0;    // booleans, integers, reals' bits, UIDs
        QByteArray bytes;      // data; texts as ASCII or UTF-16 big-endian
        quint64 units = 0;     // a text's characters, a data's bytes; 16 for a wide integer
        std::vector<Ref> refs; // arrays' items; dictionaries' keys, then values
    };
    Ref add(Object object);

    std::vector<Object> m_objects;
    QHash<QString, Ref> m_texts;
};

} // namespace CVLBinaryPropertyList

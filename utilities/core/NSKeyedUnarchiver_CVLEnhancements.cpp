#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include "NSDictionary_CVLEnhancements.h"

#include <QDateTime>
#include <QTimeZone>
#include <QFile>
#include <QHash>
#include <QMetaType>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Seconds between the Unix epoch and the archive's reference date (2001-01-01 UTC).
constexpr double kReferenceDateOffset = 978307200.0;
// Dates outside years 1..9999 are damage, not dates.
constexpr double kLatestSeconds = 253402300799.0;
constexpr double kEarliestSeconds = -62135596800.0;

const char kArchiver[] = "NSKeyedArchiver";

struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Reads by pointer and length: a text may hold NUL characters, which the
// copying accessors of the library refuse by aborting.
QString stringOf(plist_t node)
{
    if (plist_get_node_type(node) != PLIST_STRING)
        return {};
    uint64_t length = 0;
    const char *raw = plist_get_string_ptr(node, &length);
    return raw ? QString::fromUtf8(raw, qsizetype(length)) : QString(QLatin1String(""));
}

QByteArray dataOf(plist_t node)
{
    uint64_t length = 0;
    const char *raw = plist_get_data_ptr(node, &length);
    return raw ? QByteArray(raw, qsizetype(length)) : QByteArray();
}

bool isString(plist_t node, const char *value)
{
    return node && plist_get_node_type(node) == PLIST_STRING && plist_string_val_compare(node, value) == 0;
}

std::optional<quint64> uidOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_UID)
        return std::nullopt;
    uint64_t v = 0;
    plist_get_uid_val(node, &v);
    return v;
}

std::optional<double> numberOf(plist_t node)
{
    if (!node)
        return std::nullopt;
    if (plist_get_node_type(node) == PLIST_REAL) {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    if (plist_get_node_type(node) == PLIST_UINT) {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return double(qint64(v));
    }
    return std::nullopt;
}

QVariant dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return QVariant();
    const double unix = seconds + kReferenceDateOffset;
    if (unix < kEarliestSeconds || unix > kLatestSeconds)
        return QVariant();
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(unix * 1000.0)), Qt::UTC);
}

// Does the trailer of a binary property list promise a bounded number of entries?
bool binaryHeaderIsAcceptable(const QByteArray &data)
{
    if (data.size() < 8 + 32 || !data.startsWith("bplist00"))
        return false;
    const auto *trailer = reinterpret_cast<const unsigned char *>(data.constData() + data.size() - 32);
    quint64 objects = 0;
    for (int i = 8; i < 16; ++i)
        objects = (objects << 8) | trailer[i];
    return objects > 0 && objects <= NSKeyedUnarchiver_CVLEnhancements::kMaximumArchiveObjects;
}

class Decoder {
public:
    explicit Decoder(plist_t objects) : m_objects(objects), m_count(plist_array_get_size(objects)) {}

    // The value for a reference into the object table; ok is cleared on any fault.
    QVariant decodeReference(plist_t reference, int depth)
    {
        const auto uid = uidOf(reference);
        if (!uid || *uid >= m_count) {
            m_ok = false;
            return {};
        }
        return decodeObject(*uid, depth);
    }

    bool ok() const { return m_ok; }

private:
    QVariant fail()
    {
        m_ok = false;
        return {};
    }

    QString classNameOf(plist_t object)
    {
        const auto classUid = uidOf(plist_dict_get_item(object, "$class"));
        if (!classUid || *classUid >= m_count)
            return {};
        const auto cached = m_classNames.constFind(*classUid);
        if (cached != m_classNames.constEnd())
            return *cached;
        plist_t classObject = plist_array_get_item(m_objects, uint32_t(*classUid));
        QString name;
        if (classObject && plist_get_node_type(classObject) == PLIST_DICT) {
            plist_t nameNode = plist_dict_get_item(classObject, "$classname");
            if (nameNode && plist_get_node_type(nameNode) == PLIST_STRING)
                name = stringOf(nameNode);
        }
        m_classNames.insert(*classUid, name);
        return name;
    }

    QVariant decodeObject(quint64 index, int depth)
    {
        if (!m_ok)
            return {};
        if (depth > NSKeyedUnarchiver_CVLEnhancements::kMaximumNestingDepth
            || ++m_values > NSKeyedUnarchiver_CVLEnhancements::kMaximumDecodedValues)
            return fail();
        plist_t object = plist_array_get_item(m_objects, uint32_t(index));
        if (!object)
            return fail();
        switch (plist_get_node_type(object)) {
        case PLIST_STRING:
            // Entry 0 is the archive's "$null": a missing value, allowed only where
            // the archive itself may say nil (the root).
            if (index == 0)
                return depth == 0 ? QVariant() : fail();
            return stringOf(object);
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(object, &b);
            return bool(b);
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(object, &v);
            return qint64(v);
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(object, &d);
            return d;
        }
        case PLIST_DATA:
            return dataOf(object);
        case PLIST_DICT:
            return decodeInstance(object, depth);
        default:
            return fail();
        }
    }

    QVariant decodeInstance(plist_t object, int depth)
    {
        const QString name = classNameOf(object);
        if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray")) {
            plist_t items = plist_dict_get_item(object, "NS.objects");
            if (!items || plist_get_node_type(items) != PLIST_ARRAY)
                return fail();
            QVariantList list;
            const uint32_t n = plist_array_get_size(items);
            list.reserve(n);
            for (uint32_t i = 0; i < n && m_ok; ++i)
                list.append(decodeReference(plist_array_get_item(items, i), depth + 1));
            return m_ok ? QVariant(list) : QVariant();
        }
        if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary")) {
            plist_t keys = plist_dict_get_item(object, "NS.keys");
            plist_t values = plist_dict_get_item(object, "NS.objects");
            if (!keys || !values || plist_get_node_type(keys) != PLIST_ARRAY
                || plist_get_node_type(values) != PLIST_ARRAY
                || plist_array_get_size(keys) != plist_array_get_size(values))
                return fail();
            QVariantMap map;
            const uint32_t n = plist_array_get_size(keys);
            for (uint32_t i = 0; i < n && m_ok; ++i) {
                const QVariant key = decodeReference(plist_array_get_item(keys, i), depth + 1);
                if (key.typeId() != QMetaType::QString)
                    return fail();
                map.insert(key.toString(), decodeReference(plist_array_get_item(values, i), depth + 1));
            }
            return m_ok ? QVariant(map) : QVariant();
        }
        if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString")) {
            plist_t text = plist_dict_get_item(object, "NS.string");
            if (!text || plist_get_node_type(text) != PLIST_STRING)
                return fail();
            return stringOf(text);
        }
        if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData")) {
            plist_t bytes = plist_dict_get_item(object, "NS.data");
            if (!bytes || plist_get_node_type(bytes) != PLIST_DATA)
                return fail();
            return dataOf(bytes);
        }
        if (name == QLatin1String("NSDate")) {
            const auto seconds = numberOf(plist_dict_get_item(object, "NS.time"));
            const QVariant date = seconds ? dateFromReferenceSeconds(*seconds) : QVariant();
            return date.isValid() ? date : fail();
        }
        if (name == QLatin1String("NSNull"))
            return NSDictionary_CVLEnhancements::nullPlaceholder();
        return fail();
    }

    plist_t m_objects;
    quint64 m_count;
    bool m_ok = true;
    qint64 m_values = 0;
    QHash<quint64, QString> m_classNames;
};

} // namespace

namespace NSKeyedUnarchiver_CVLEnhancements {

QVariant cvlSafeUnarchiveObjectWithData(const QByteArray &data)
{
    if (data.size() > kMaximumArchiveBytes || !binaryHeaderIsAcceptable(data))
        return {};
    plist_t raw = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return {};
    if (!isString(plist_dict_get_item(root.get(), "$archiver"), kArchiver))
        return {};
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    plist_t top = plist_dict_get_item(root.get(), "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        return {};
    Decoder decoder(objects);
    const QVariant value = decoder.decodeReference(plist_dict_get_item(top, "root"), 0);
    return decoder.ok() ? value : QVariant();
}

QVariant cvlSafeUnarchiveObjectWithFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumArchiveBytes)
        return {};
    return cvlSafeUnarchiveObjectWithData(file.read(kMaximumArchiveBytes + 1));
}

} // namespace NSKeyedUnarchiver_CVLEnhancements

namespace NSKeyedArchiver_CVLEnhancements {
namespace {

class Encoder {
public:
    Encoder() : m_objects(plist_new_array()) { plist_array_append_item(m_objects, plist_new_string("$null")); }
    ~Encoder()
    {
        if (m_objects)
            plist_free(m_objects);
    }

    // Appends the value (and what it holds) to the object table; its reference, or none.
    std::optional<quint64> encode(const QVariant &value, int depth)
    {
        if (depth > NSKeyedUnarchiver_CVLEnhancements::kMaximumNestingDepth)
            return std::nullopt;
        if (!value.isValid())
            return 0;
        if (NSDictionary_CVLEnhancements::isNullPlaceholder(value))
            return append(instance(QStringLiteral("NSNull")));
        switch (value.typeId()) {
        case QMetaType::Bool:
            return append(plist_new_bool(value.toBool()));
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return append(plist_new_uint(uint64_t(value.toLongLong())));
        case QMetaType::Double:
        case QMetaType::Float:
            return append(plist_new_real(value.toDouble()));
        case QMetaType::QString:
            return append(plist_new_string(value.toString().toUtf8().constData()));
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return append(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
        }
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid())
                return std::nullopt;
            plist_t object = instance(QStringLiteral("NSDate"));
            plist_dict_set_item(object, "NS.time",
                                plist_new_real(double(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset));
            return append(object);
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            plist_t items = plist_new_array();
            for (const QVariant &item : value.toList()) {
                const auto ref = encode(item, depth + 1);
                if (!ref || *ref == 0) {
                    plist_free(items);
                    return std::nullopt;
                }
                plist_array_append_item(items, plist_new_uid(*ref));
            }
            plist_t object = instance(QStringLiteral("NSArray"));
            plist_dict_set_item(object, "NS.objects", items);
            return append(object);
        }
        case QMetaType::QVariantMap: {
            plist_t keys = plist_new_array();
            plist_t values = plist_new_array();
            const QVariantMap map = value.toMap();
            bool ok = true;
            for (auto it = map.cbegin(); it != map.cend() && ok; ++it) {
                const auto key = encode(it.key(), depth + 1);
                const auto item = encode(it.value(), depth + 1);
                ok = key && item && *item != 0;
                if (ok) {
                    plist_array_append_item(keys, plist_new_uid(*key));
                    plist_array_append_item(values, plist_new_uid(*item));
                }
            }
            if (!ok) {
                plist_free(keys);
                plist_free(values);
                return std::nullopt;
            }
            plist_t object = instance(QStringLiteral("NSDictionary"));
            plist_dict_set_item(object, "NS.keys", keys);
            plist_dict_set_item(object, "NS.objects", values);
            return append(object);
        }
        default:
            return std::nullopt;
        }
    }

    plist_t takeObjects()
    {
        plist_t o = m_objects;
        m_objects = nullptr;
        return o;
    }

private:
    quint64 append(plist_t node)
    {
        plist_array_append_item(m_objects, node);
        return plist_array_get_size(m_objects) - 1;
    }

    plist_t instance(const QString &className)
    {
        auto it = m_classes.find(className);
        if (it == m_classes.end()) {
            plist_t classObject = plist_new_dict();
            plist_dict_set_item(classObject, "$classname", plist_new_string(className.toUtf8().constData()));
            plist_t chain = plist_new_array();
            plist_array_append_item(chain, plist_new_string(className.toUtf8().constData()));
            plist_array_append_item(chain, plist_new_string("NSObject"));
            plist_dict_set_item(classObject, "$classes", chain);
            it = m_classes.insert(className, append(classObject));
        }
        plist_t object = plist_new_dict();
        plist_dict_set_item(object, "$class", plist_new_uid(*it));
        return object;
    }

    plist_t m_objects;
    QHash<QString, quint64> m_classes;
};

} // namespace

QByteArray archivedDataWithRootObject(const QVariant &rootObject)
{
    Encoder encoder;
    const auto root = encoder.encode(rootObject, 0);
    if (!root)
        return {};
    PlistPtr archive(plist_new_dict());
    plist_dict_set_item(archive.get(), "$archiver", plist_new_string(kArchiver));
    plist_dict_set_item(archive.get(), "$version", plist_new_uint(100000));
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(*root));
    plist_dict_set_item(archive.get(), "$top", top);
    plist_dict_set_item(archive.get(), "$objects", encoder.takeObjects());
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive.get(), &bytes, &length);
    QByteArray data(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return data;
}

} // namespace NSKeyedArchiver_CVLEnhancements

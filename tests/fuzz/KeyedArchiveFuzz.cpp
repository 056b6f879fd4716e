// Feeds arbitrary bytes to the keyed-archive decoder; whatever it accepts must
// archive again and decode again.
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Values the tree holds, entries shared in the archive counted once per use,
// as the writer writes them; counting stops past `cap`.
qint64 expandedValues(const QVariant &value, qint64 cap)
{
    qint64 count = 1;
    const auto add = [&](const QVariant &child) {
        if (count <= cap)
            count += expandedValues(child, cap - count);
    };
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant &child : value.toList())
            add(child);
    } else if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        for (const QVariant &child : value.toMap())
            add(child);
    } else if (value.metaType() == QMetaType::fromType<CVLKeyedInstance>()) {
        const auto instance = value.value<CVLKeyedInstance>();
        for (const QVariant &child : instance.objects)
            add(child);
        count += instance.scalars.size();
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QVariant value = NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(bytes);
    if (value.isValid()) {
        const QByteArray again = NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(value);
        // The writer writes a shared entry once per use, and each value as an
        // entry and the reference to it: a few small archived entries can
        // decode to a value whose archive would pass the reader's limit on
        // entries, which the writer refuses. Anything well under it must write.
        constexpr qint64 kSurelyWritable = NSKeyedUnarchiver_CVLEnhancements::kMaximumDecodedValues / 10;
        if (again.isEmpty() && expandedValues(value, kSurelyWritable) <= kSurelyWritable)
            std::abort();
        // Shared entries are written out once per use, so only a small result is
        // sure to stay inside the decoder's limits.
        if (!again.isEmpty() && again.size() < 1024 * 1024 &&
            !NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(again).isValid())
            std::abort();
    }
    return 0;
}

// Feeds arbitrary bytes to the keyed-archive decoder; whatever it accepts must
// archive again and decode again.
#include "NSKeyedUnarchiver_CVLEnhancements.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QVariant value = NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(bytes);
    if (value.isValid()) {
        const QByteArray again = NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(value);
        if (again.isEmpty())
            std::abort();
        // Shared entries are written out once per use, so only a small result is
        // sure to stay inside the decoder's limits.
        if (again.size() < 1024 * 1024 &&
            !NSKeyedUnarchiver_CVLEnhancements::cvlSafeUnarchiveObjectWithData(again).isValid())
            std::abort();
    }
    return 0;
}

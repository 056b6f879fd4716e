// Feeds arbitrary bytes to the gzip/zlib inflation: it must end, stay inside
// its output bound, and whatever it accepts must survive a round trip.
#include "Log.h"
#include "NSData_HMAC.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    [[maybe_unused]] static const bool quiet = (pf::setLogToStderr(false), true);
    constexpr qsizetype kBound = 4 * 1024 * 1024;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    pf::Error error;
    const auto inflated = NSData_HMAC::gzipInflateWithError(bytes, &error, kBound);
    if (!inflated) {
        if (error.code == 0)
            std::abort();
        return 0;
    }
    if (inflated->size() > kBound)
        std::abort();
    if (inflated->isEmpty())
        return 0;
    const auto again = NSData_HMAC::gzipDeflateWithError(*inflated, nullptr);
    if (!again)
        std::abort();
    const auto back = NSData_HMAC::gzipInflateWithError(*again, nullptr, kBound);
    if (!back || *back != *inflated)
        std::abort();
    return 0;
}

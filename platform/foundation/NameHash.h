#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace pf {

// Hash for the tables that look keys and attributes up by name. Every stored
// value read or written goes through such a look-up, and Qt's seeded string
// hash costs more than the rest of a look-up together on these short names.
// A plain FNV-1a over the UTF-16 code units is enough where the names put in
// are the program's own, or where a table that takes outside names bounds
// their number: outside text looked up cannot crowd a bucket.
struct NameHash {
    std::size_t operator()(const QString &name) const noexcept
    {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        const char16_t *units = reinterpret_cast<const char16_t *>(name.constData());
        for (qsizetype i = 0, n = name.size(); i < n; ++i) {
            h ^= std::uint64_t(units[i]);
            h *= 0x100000001b3ULL;
        }
        return std::size_t(h);
    }
};

} // namespace pf

// Feeds arbitrary bytes to one playlist reader (the format is fixed per
// target at build time). Whatever comes back stays within the caps: no more
// entries than allowed, no entry longer than a line may be, and no entries at
// all from a file the reader refused, which says why. XSPF nested or with
// attributes past its bounds is refused before the XML reader, so that no
// input runs away (the fuzzer's own timeout and memory limit catch one).
#include "PlaylistFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const pf::PlaylistFileContents contents =
        pf::parsePlaylistFile(static_cast<pf::PlaylistFormat>(PLAYLIST_FUZZ_FORMAT), bytes);
    if (contents.entries.size() > pf::kPlaylistEntryLimit)
        std::abort();
    if (contents.refused && (!contents.entries.isEmpty() || contents.refusal.isEmpty()))
        std::abort();
    for (const QString &entry : contents.entries) {
        if (entry.isEmpty() || entry.size() > pf::kPlaylistLineLengthLimit)
            std::abort();
    }
    return 0;
}

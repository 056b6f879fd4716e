// Feeds arbitrary bytes to the music folder's tag reader as a file of one of
// its kinds (the first byte picks the name), grown with holes to a size the
// next four bytes choose (up to 4 GB): claims of huge pictures, frames and
// tags are then true of the file. Whatever comes back, the reader answers
// every regular file; its read bounds keep it within the time and memory
// limits the fuzzer enforces.
#include "MusicFileAccess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const suffixes[] = {"mp3", "m4a", "flac", "ogg", "opus", "wav", "aiff", "mp4"};
    static QTemporaryDir dir;
    if (size < 5 || !dir.isValid())
        return 0;
    const QString path = dir.filePath(QStringLiteral("fuzz.") + QLatin1String(suffixes[data[0] % std::size(suffixes)]));
    const qint64 grown = qint64(qFromBigEndian<quint32>(data + 1));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data + 5), qint64(size - 5));
        if (grown > qint64(size - 5) && !file.resize(grown))
            return 0;
    }
    const QByteArray name = QFile::encodeName(path);
    if (!pf::readMusicFile(name))
        std::abort();
    (void)pf::readEmbeddedArtwork(name); // any picture or none: only its cost matters here
    return 0;
}

/*
 * Holds a music library in memory: items, playlists, folder path and an availability flag, all
 * guarded by one mutex. Each setter raises a generation counter under the same lock, so a caller
 * can compare two values to learn whether anything was set in between. Getters hand out copies,
 * which later setters do not alter. Static helpers clean tag text and decode pictures without
 * touching that state.
 */
#include "MusicLibrary.h"

#include <QBuffer>
#include <QImageReader>

namespace pf {

MusicLibrary::MusicLibrary(QList<MusicLibraryItem> items, bool available)
    : m_items(std::move(items)), m_available(available)
{
}

MusicLibrary::~MusicLibrary() = default;

bool MusicLibrary::isAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_available;
}

void MusicLibrary::setAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_available = available;
    // Counts up even when the value stays the same.
    ++m_generation;
}

QList<MusicLibraryItem> MusicLibrary::items() const
{
    std::lock_guard lock(m_mutex);
    // Unavailability only hides the items; they are kept and show again once the library is
    // available.
    return m_available ? m_items : QList<MusicLibraryItem>();
}

QList<MusicLibraryPlaylist> MusicLibrary::allPlaylists() const
{
    std::lock_guard lock(m_mutex);
    return m_available ? m_playlists : QList<MusicLibraryPlaylist>();
}

QString MusicLibrary::mediaFolderLocation() const
{
    std::lock_guard lock(m_mutex);
    return m_folder;
}

bool MusicLibrary::reloadData()
{
    // Reads nothing anew; it only reports availability.
    return isAvailable();
}

void MusicLibrary::setItems(QList<MusicLibraryItem> items)
{
    std::lock_guard lock(m_mutex);
    m_items = std::move(items);
    ++m_generation;
}

void MusicLibrary::addItem(MusicLibraryItem item)
{
    std::lock_guard lock(m_mutex);
    m_items.append(std::move(item));
    ++m_generation;
}

void MusicLibrary::setPlaylists(QList<MusicLibraryPlaylist> playlists)
{
    std::lock_guard lock(m_mutex);
    m_playlists = std::move(playlists);
    ++m_generation;
}

void MusicLibrary::setMediaFolderLocation(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_folder = path;
    ++m_generation;
}

std::optional<MusicLibraryItem> MusicLibrary::itemWithPersistentID(quint64 persistentID) const
{
    // Goes through items(), which does the locking and answers an empty list while unavailable. If
    // an ID occurs twice, the first item wins.
    for (const MusicLibraryItem &item : items()) {
        if (item.persistentID == persistentID)
            return item;
    }
    return std::nullopt;
}

QImage MusicLibrary::artworkImage(const MusicLibraryItem &item) const
{
    // A count of 0 gives a null image even when artwork bytes are present.
    return item.artworkCount > 0 ? decodeArtwork(item.artworkData) : QImage();
}

quint64 MusicLibrary::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

QString MusicLibrary::cleanText(const QString &text)
{
    // Null stays null, so a missing text remains distinct from an empty one.
    if (text.isNull())
        return text;
    // The limit counts UTF-16 units, not characters, which is why the cut can fall inside a pair.
    QString out = text.left(kMaximumTextLength);
    // A surrogate pair cut in two would leave half a character.
    if (!out.isEmpty() && out.back().isHighSurrogate())
        out.chop(1);
    for (QChar &c : out) {
        // Tabs and line breaks become spaces one for one: "A\tB" turns into "A B" and the length
        // stays the same.
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    return out;
}

QImage MusicLibrary::decodeArtwork(const QByteArray &encoded)
{
    if (encoded.isEmpty())
        return {};
    // Declared before the reader, which holds a pointer to it and must be destroyed first.
    QBuffer buffer;
    buffer.setData(encoded);
    buffer.open(QIODevice::ReadOnly);
    // QImageReader's allocation limit refuses pictures too large to decode.
    QImageReader reader(&buffer);
    // Data that cannot be decoded gives a null image, the same answer as empty input.
    return reader.read();
}

} // namespace pf

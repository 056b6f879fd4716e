#include "MusicLibrary.h"

namespace pf {

MusicLibrary::MusicLibrary(QList<MusicLibraryItem> items, bool available)
    : m_items(std::move(items)), m_available(available)
{
}

bool MusicLibrary::isAvailable() const
{
    std::lock_guard lock(m_mutex);
    return m_available;
}

void MusicLibrary::setAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_available = available;
    ++m_generation;
}

QList<MusicLibraryItem> MusicLibrary::items() const
{
    std::lock_guard lock(m_mutex);
    return m_available ? m_items : QList<MusicLibraryItem>();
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

std::optional<MusicLibraryItem> MusicLibrary::itemWithPersistentID(quint64 persistentID) const
{
    std::lock_guard lock(m_mutex);
    if (!m_available)
        return std::nullopt;
    for (const MusicLibraryItem &item : m_items) {
        if (item.persistentID == persistentID)
            return item;
    }
    return std::nullopt;
}

quint64 MusicLibrary::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

} // namespace pf

#pragma once

#include <QString>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Values by name, looked up first by where the name's characters live. The
// program asks with the very key constants the table was filled from, and a
// copy of a QString shares its characters, so most look-ups come down to one
// pointer comparison; any other text is hashed as before. A place matches
// only with the same length, and the table's own copy of the name keeps
// those characters alive and unchanged, so a match by place is always a
// match by content. Filled once, then only read: reads from several threads
// need no lock.
template <class Value> class NameTable {
public:
    NameTable() = default;
    // A copy finds its names in its own values, not in those of the table it
    // was copied from; a move keeps the values where they are.
    NameTable(const NameTable &other) : m_byName(other.m_byName) { replace(); }
    NameTable &operator=(const NameTable &other)
    {
        if (this != &other) {
            m_byName = other.m_byName;
            replace();
        }
        return *this;
    }
    NameTable(NameTable &&) noexcept = default;
    NameTable &operator=(NameTable &&) noexcept = default;
    ~NameTable() = default;

    // Adds the name unless it is in already (the first of a name counts).
    bool insert(const QString &name, Value value)
    {
        const auto [it, added] = m_byName.try_emplace(name, std::move(value));
        if (added)
            place(it->first, it->second);
        return added;
    }
    // Adds the name, or gives it the new value.
    void assign(const QString &name, Value value)
    {
        const auto [it, added] = m_byName.insert_or_assign(name, std::move(value));
        if (added)
            place(it->first, it->second);
    }
    [[nodiscard]] const Value *find(const QString &name) const noexcept
    {
        if (!m_places.empty()) {
            const std::size_t mask = m_places.size() - 1;
            for (std::size_t i = slotOf(name.constData()) & mask;; i = (i + 1) & mask) {
                const Place &p = m_places[i];
                if (!p.data)
                    break;
                if (p.data == name.constData() && p.size == name.size())
                    return p.value;
            }
        }
        const auto it = m_byName.find(name);
        return it == m_byName.end() ? nullptr : &it->second;
    }
    [[nodiscard]] std::size_t size() const noexcept { return m_byName.size(); }
    [[nodiscard]] auto begin() const { return m_byName.begin(); }
    [[nodiscard]] auto end() const { return m_byName.end(); }

private:
    struct Place {
        const QChar *data = nullptr;
        qsizetype size = 0;
        const Value *value = nullptr;
    };
    static std::size_t slotOf(const QChar *data) noexcept
    {
        const std::uint64_t h = (std::uint64_t(reinterpret_cast<std::uintptr_t>(data)) >> 1) * 0x9e3779b97f4a7c15ULL;
        return std::size_t(h ^ (h >> 32));
    }
    // At most half the slots taken, so that a name not found by place meets
    // an empty slot within a step or two.
    void place(const QString &name, const Value &value)
    {
        if (2 * m_byName.size() > m_places.size())
            replace();
        else
            put(name, value);
    }
    void replace()
    {
        m_places.assign(m_byName.empty() ? 0 : std::bit_ceil(std::max<std::size_t>(16, 4 * m_byName.size())), Place{});
        for (const auto &[n, v] : m_byName)
            put(n, v);
    }
    void put(const QString &name, const Value &value)
    {
        const std::size_t mask = m_places.size() - 1;
        std::size_t i = slotOf(name.constData()) & mask;
        while (m_places[i].data)
            i = (i + 1) & mask;
        m_places[i] = Place{name.constData(), name.size(), &value};
    }

    std::unordered_map<QString, Value, NameHash> m_byName;
    std::vector<Place> m_places;
};

} // namespace pf

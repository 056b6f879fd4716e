#pragma once
// Keeps the songs a filter predicate accepts, for a table that filters a
// list it already holds at each keystroke. The library's filter form — text
// searches of the songs' own keys joined by OR ("title contains[cd] …") — is
// tested on each key's text with the key's reader found once for the list,
// so a song costs its texts' folding and nothing else; any other predicate,
// and any value that is no text, is evaluated as the predicate stands. Either
// way the answer is the predicate's. Main thread, on the main context's songs.
#include "Object.h"
#include "Predicate.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class CVLMediaItemLocalData;

class CVLSongFilter {
public:
    using Song = std::shared_ptr<CVLMediaItemLocalData>;

    explicit CVLSongFilter(pf::Predicate predicate);

    // Whether the predicate takes the form searched here without evaluating it.
    [[nodiscard]] bool isTextSearch() const { return !m_searches.empty(); }
    [[nodiscard]] bool matches(const Song &song);
    [[nodiscard]] QList<Song> filtered(const QList<Song> &songs);

private:
    struct Search {
        pf::Predicate comparison;
        QString key;
        QString needle; // folded as the comparison folds
        pf::ComparisonOptions options = pf::NoComparisonOptions;
        const pf::KeyTable::Entry *reader = nullptr; // found once per key table
    };
    void findReaders(const CVLMediaItemLocalData &song);

    pf::Predicate m_predicate;
    std::vector<Search> m_searches;
    const pf::KeyTable *m_table = nullptr;
    QString m_buffer;
};

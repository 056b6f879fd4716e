/*
 * Tests songs against a predicate, by searching their texts directly where its form allows and by
 * evaluating it otherwise. The constructor decides which: it fills m_searches with every
 * alternative or leaves it empty, and matches() follows that. The readers and the folding buffer
 * are carried over from song to song, so calls on one object must not overlap.
 */
#include "CVLSongFilter.h"

#include "CVLMediaItemLocalData.h"
#include "PredicateValue.h"

#include <algorithm>

namespace songfilter {

// A search of one of the object's own keys for a constant text, or nothing.
std::optional<QString> searchedKey(const pf::Predicate &p)
{
    if (p.kind() != pf::Predicate::Kind::Comparison || p.predicateOperator() != pf::PredicateOperator::Contains)
        return std::nullopt;
    // Only a plain key such as "title" passes; a dotted path, a key with a base expression or a
    // constant that is no text is left to evaluation.
    const pf::Expression left = p.leftExpression(), right = p.rightExpression();
    if (left.kind() != pf::Expression::Kind::KeyPath || left.hasBase() || left.keyPath().contains(QLatin1Char('.')) ||
        right.kind() != pf::Expression::Kind::Constant || right.constantValue().typeId() != QMetaType::QString)
        return std::nullopt;
    return left.keyPath();
}

// The parts of a disjunction, however the parser nested it.
void appendAlternatives(const pf::Predicate &p, QList<pf::Predicate> &parts)
{
    // Recursion flattens the nesting: (a OR b) OR c gives a, b, c, and a predicate that is no OR
    // gives itself as the single part.
    if (p.kind() != pf::Predicate::Kind::Or) {
        parts.append(p);
        return;
    }
    for (const pf::Predicate &sub : p.subpredicates())
        appendAlternatives(sub, parts);
}

} // namespace songfilter

CVLSongFilter::CVLSongFilter(pf::Predicate predicate) : m_predicate(std::move(predicate))
{
    if (m_predicate.isNull())
        return;
    QList<pf::Predicate> parts;
    songfilter::appendAlternatives(m_predicate, parts);
    for (const pf::Predicate &part : parts) {
        const auto key = songfilter::searchedKey(part);
        if (!key) {
            // One alternative of another form discards all searches, since testing the rest alone
            // would miss the songs that only this one accepts.
            m_searches.clear();
            return;
        }
        const pf::ComparisonOptions options = part.options();
        m_searches.push_back({part, *key,
                              pf::predicate_values::folded(part.rightExpression().constantValue().toString(), options),
                              options});
    }
}

void CVLSongFilter::findReaders(const CVLMediaItemLocalData &song)
{
    m_table = &song.keyTable();
    for (Search &search : m_searches) {
        const pf::KeyTable::Entry *entry = m_table->find(search.key);
        // A key without a getter counts as having no reader, and matches() then evaluates its
        // comparison.
        search.reader = entry && entry->get ? entry : nullptr;
    }
}

bool CVLSongFilter::matches(const Song &song)
{
    if (m_predicate.isNull())
        return true;
    // Checked after the null predicate, which accepts even a null song.
    if (!song)
        return false;
    if (m_searches.empty())
        return m_predicate.evaluateWithObject(pf::toVariant(song));
    // m_table starts as null, so the first song looks the readers up; a song with another key
    // table looks them up again.
    if (&song->keyTable() != m_table)
        findReaders(*song);
    for (const Search &search : m_searches) {
        const pf::KeyTable::Entry *entry = search.reader;
        const QVariant value = entry ? entry->get(*song) : QVariant();
        bool found = false;
        if (entry && value.typeId() == QMetaType::QString) {
            // Refers to the string inside the variant without a copy. The cast relies on the type
            // check above, and `value` must outlive `text`.
            const QString &text = *static_cast<const QString *>(value.constData());
            if (search.options == pf::NoComparisonOptions) {
                // QString::contains() is true for an empty text, so the extra test makes an empty
                // needle find nothing.
                found = !search.needle.isEmpty() && text.contains(search.needle);
            } else {
                pf::predicate_values::foldInto(text, search.options, m_buffer);
                found = !search.needle.isEmpty() && m_buffer.contains(search.needle);
            }
        } else {
            // Evaluates this one alternative; the loop still goes on to the others if it fails.
            found = search.comparison.evaluateWithObject(pf::toVariant(song));
        }
        if (found)
            return true;
    }
    return false;
}

QList<CVLSongFilter::Song> CVLSongFilter::filtered(const QList<Song> &songs)
{
    if (m_predicate.isNull())
        return songs;
    QList<Song> kept;
    // The songs lie scattered in memory and are read once each: asking for
    // the ones a few places ahead lets their memory arrive meanwhile.
    const qsizetype count = songs.size();
    for (qsizetype i = 0; i < count; ++i) {
        pf::ManagedObject::hintListAhead(songs, i, pf::ManagedObject::Reads::Storage);
        if (matches(songs[i]))
            kept.append(songs[i]);
    }
    return kept;
}

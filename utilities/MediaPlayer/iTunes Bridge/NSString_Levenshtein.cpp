/*
 * Scores how well the words of one text are found in another, as a mean of edit distances. Both
 * routes end in distanceOfPreparedWords: compareWithString prepares two whole texts and compares
 * every pair of words, while a search can split lower-cased texts into views and use the bounded
 * score, which skips hopeless pairs and stops early. The score is not symmetric, since extra words
 * in the second text cost nothing. Only the distance's per-thread columns outlive a call.
 */
#include "NSString_Levenshtein.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace NSString_Levenshtein {

qint64 distanceOfPreparedWords(QStringView receiver, QStringView word, qint64 matchGain, qint64 missingCost)
{
    if (receiver.isEmpty() || word.isEmpty())
        return 0;
    const qsizetype m = receiver.size();
    const qsizetype n = word.size();
    // Column j of the table D[i][j] (i over the word, j over the receiver):
    // two columns hold all a step needs. Kept per thread, so that the search
    // over a whole library allocates once.
    thread_local std::vector<qint64> previous;
    thread_local std::vector<qint64> current;
    // Resizing may leave values of an earlier call, which is harmless: each cell is written before
    // it is read.
    previous.resize(size_t(n) + 1);
    current.resize(size_t(n) + 1);
    for (qsizetype i = 0; i <= n; ++i)
        previous[size_t(i)] = i;
    for (qsizetype j = 1; j <= m; ++j) {
        current[0] = j;
        const QChar a = receiver[j - 1];
        for (qsizetype i = 1; i <= n; ++i) {
            // A substitution never costs more than 2 in effect, as a deletion plus an insertion
            // does the same. "cat" to "cut" without gain is 1 at missingCost 1, but 2 at
            // missingCost 3. With matchGain 1, "cat" to "cat" is -3.
            const qint64 change = previous[size_t(i - 1)] + (a == word[i - 1] ? -matchGain : missingCost);
            const qint64 fromLeft = previous[size_t(i)] + 1;
            const qint64 fromAbove = current[size_t(i - 1)] + 1;
            current[size_t(i)] = std::min({change, fromLeft, fromAbove});
        }
        std::swap(previous, current);
    }
    // The last swap left the finished column in `previous`.
    return previous[size_t(n)];
}

qint64 compareWithWord(const QString &receiver, const QString &word, qint64 matchGain, qint64 missingCost)
{
    return distanceOfPreparedWords(receiver.trimmed().toLower(), word.trimmed().toLower(), matchGain, missingCost);
}

QStringList preparedWords(const QString &text)
{
    // Null gives no words, but an empty text gives one empty word, which scores 0 against
    // anything.
    if (text.isNull())
        return {};
    QString blanks = text;
    blanks.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QStringList words = blanks.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (QString &word : words)
        word = word.trimmed().toLower();
    return words;
}

double scoreOfPreparedWords(const QStringList &receiverWords, const QStringList &textWords, qint64 matchGain,
                            qint64 missingCost)
{
    if (receiverWords.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const QString &word : receiverWords) {
        double best = kUncoveredWordScore;
        for (const QString &other : textWords)
            best = std::min(best, double(distanceOfPreparedWords(word, other, matchGain, missingCost)));
        sum += best;
    }
    // Without gain and at missingCost 1, "red car" against "red cat" adds 0 and 1, so the mean is
    // 0.5.
    return sum / double(receiverWords.size());
}

double compareWithString(const QString &receiver, const QString &text, qint64 matchGain, qint64 missingCost)
{
    // A missing receiver asks nothing: like a message to nil, it answers 0.
    if (receiver.isNull())
        return 0.0;
    return scoreOfPreparedWords(preparedWords(receiver), preparedWords(text), matchGain, missingCost);
}

// The views point into the text's own storage, which must outlive them.
void splitIntoWordViews(QStringView text, WordViews &words)
{
    words.clear();
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The end counts as a blank, which closes a last word; testing it first keeps text[i] in
        // range.
        const bool blank = i == text.size() || text[i].isSpace();
        if (blank && start >= 0) {
            words.append(text.mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
}

double boundedScoreOfWordViews(const WordViews &receiverWords, const WordViews &textWords, qint64 missingCost,
                               double limit)
{
    if (receiverWords.isEmpty())
        return 0.0;
    // The limit is scaled to a sum to compare without dividing: limit 2 over 3 words stops at 6.
    // Stopping early is sound because without gain no word can lower the sum.
    const double stopAt = limit * double(receiverWords.size());
    double sum = 0.0;
    for (const QStringView word : receiverWords) {
        double best = kUncoveredWordScore;
        for (const QStringView other : textWords) {
            // Without gain each character of the length difference costs 1:
            // a pair that cannot beat the best so far is not worked out.
            if (double(std::abs(word.size() - other.size())) >= best)
                continue;
            best = std::min(best, double(distanceOfPreparedWords(word, other, 0, missingCost)));
            // Without gain nothing beats 0, so the other words needn't be tried.
            if (best == 0.0)
                break;
        }
        sum += best;
        if (sum >= stopAt)
            return std::max(limit, sum / double(receiverWords.size()));
    }
    return sum / double(receiverWords.size());
}

} // namespace NSString_Levenshtein

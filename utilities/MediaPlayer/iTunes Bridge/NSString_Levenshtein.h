#pragma once
// Word-wise fuzzy comparison of texts, used to find the library items most
// likely to be a song that lost its item. Lengths and characters are UTF-16
// units after lower-casing.
#include "CVLIMediaPlayer.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>

namespace NSString_Levenshtein {

// What a word the receiver has no cover for scores.
inline constexpr double kUncoveredWordScore = 99999999.0;

// The edit distance of `receiver` to `word` after trimming and lower-casing
// both: insertions and deletions cost 1, a substitution `missingCost`, and a
// matching character lowers the distance by `matchGain` (so it can go below
// 0). 0 when either word is empty.
[[nodiscard]] CVLIMEDIAPLAYER_EXPORT qint64 compareWithWord(const QString &receiver, const QString &word,
                                                            qint64 matchGain, qint64 missingCost);

// How well the receiver's words are covered by the text's words: the mean
// over the receiver's words of the least distance to any word of `text`.
// Texts split at every single blank (line breaks count as blanks), so runs
// and ends give empty words, which cover anything at 0. 0 is a perfect
// cover; a null `text` has no words and scores kUncoveredWordScore.
[[nodiscard]] CVLIMEDIAPLAYER_EXPORT double compareWithString(const QString &receiver, const QString &text,
                                                              qint64 matchGain, qint64 missingCost);

// The same two on words already trimmed and lower-cased, for callers that
// compare one text with many.
[[nodiscard]] CVLIMEDIAPLAYER_EXPORT qint64 distanceOfPreparedWords(QStringView receiver, QStringView word,
                                                                    qint64 matchGain, qint64 missingCost);
[[nodiscard]] CVLIMEDIAPLAYER_EXPORT double scoreOfPreparedWords(const QStringList &receiverWords,
                                                                 const QStringList &textWords, qint64 matchGain,
                                                                 qint64 missingCost);
// A text's words as compareWithString sees them, trimmed and lower-cased.
[[nodiscard]] CVLIMEDIAPLAYER_EXPORT QStringList preparedWords(const QString &text);

// The words of a lower-cased text split at runs of white space (no empty
// word), as views into it: a search over a whole library splits without
// allocating.
using WordViews = QVarLengthArray<QStringView, 16>;
CVLIMEDIAPLAYER_EXPORT void splitIntoWordViews(QStringView text, WordViews &words);
// The text score of such words without gain and with `missingCost` at least
// 1, given up once it is sure to reach `limit`: then some value at least
// `limit` is answered. Below the limit the answer is the exact score.
[[nodiscard]] CVLIMEDIAPLAYER_EXPORT double
boundedScoreOfWordViews(const WordViews &receiverWords, const WordViews &textWords, qint64 missingCost, double limit);

} // namespace NSString_Levenshtein

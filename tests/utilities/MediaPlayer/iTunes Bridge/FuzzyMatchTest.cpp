// Fuzzy title matching: the word distance and text score, the exact and
// similar tests on the texts real tags hold, and the recommendation search
// over the synced copy.
#include "BridgeTestSupport.h"
#include "CVLIMediaLibrary.h"
#include "NSString_Levenshtein.h"

#include <gtest/gtest.h>

namespace fuzzymatchtest {

using bridgetestsupport::songRecord;
using bridgetestsupport::SyncedItems;
using NSString_Levenshtein::compareWithString;
using NSString_Levenshtein::compareWithWord;

// Keeps the order it is given, so one comparison checks both which items were found and how they
// were ranked.
QList<quint64> ids(const QList<std::shared_ptr<CVLIMediaItem>> &items)
{
    QList<quint64> result;
    for (const auto &item : items)
        result.append(item->persistentID());
    return result;
}

TEST(FuzzyMatch, WordDistanceAndTextScore)
{
    // The third argument is taken off for each matching letter and the fourth is the price of a
    // substitution. With 0 and 1, turning c into d costs 1.
    EXPECT_EQ(compareWithWord(QStringLiteral("abc"), QStringLiteral("abd"), 0, 1), 1);
    EXPECT_EQ(compareWithWord(QStringLiteral("abc"), QStringLiteral("abd"), 0, 3), 2)
        << "a deletion and an insertion are cheaper than the substitution";
    // The two equal letters take off 1 each and the substitution adds 1, so -2 + 1 = -1: with a
    // gain set, a distance can fall below zero.
    EXPECT_EQ(compareWithWord(QStringLiteral("abc"), QStringLiteral("abd"), 1, 1), -1);
    // Blanks and line ends around a word and the case of its letters do not count.
    EXPECT_EQ(compareWithWord(QStringLiteral(" ABC\n"), QStringLiteral("abc"), 0, 1), 0);
    EXPECT_EQ(compareWithWord(QStringLiteral("abc"), QStringLiteral("  "), 0, 1), 0) << "an empty word is 0";
    // k to s, e to i and an added g make 3.
    EXPECT_EQ(compareWithWord(QStringLiteral("kitten"), QStringLiteral("sitting"), 0, 1), 3);

    struct Row {
        const char *receiver;
        const char *text;
        double score;
    };
    // The score is an average over the receiver's words, each taken at its distance to the nearest
    // word of the text. "Hello World" against "hello" gives (0 + 4) / 2 = 2, while the reverse has
    // only one word to place and gives 0. A doubled, leading or trailing blank makes an empty
    // word, which is at distance 0 from everything.
    const Row rows[] = {
        {"Hello World", "world hello", 0.0},  {"Hello World", "hello", 2.0},
        {"hello", "Hello World", 0.0},        {"Helo", "Hello", 1.0},
        {"Helo World", "Hello World", 0.5},   {"anything", "two  blanks", 0.0},
        {"anything", " leading", 0.0},        {"anything", "trailing ", 0.0},
        {"Hello\nWorld", "world hello", 0.0},
    };
    for (const Row &row : rows)
        EXPECT_DOUBLE_EQ(compareWithString(QString::fromUtf8(row.receiver), QString::fromUtf8(row.text), 0, 1),
                         row.score)
            << row.receiver << " / " << row.text;
    EXPECT_EQ(compareWithString(QStringLiteral("Hello"), QString(), 0, 1), 99999999.0) << "no text covers nothing";
}

// One song's texts against the given ones, all three fields alike, as tags
// and the program's songs really differ.
TEST(FuzzyMatch, RealWorldVariantsOfOneText)
{
    struct Row {
        const char *itemText;
        const char *given;
        double score; // the text score of the item's text, blanks as they are
        bool exact;
        bool similar;
    };
    // Swapping the two texts can change the verdict, because extra words cost only on the item's
    // side: "The Band" against "Band" is (4 + 0) / 2 = 2, the reverse is 0. "Song (feat. X)"
    // against "Song ft. X" is (0 + 3 + 1) / 3. In these rows 0.5 still counts as similar and 1.0
    // no longer does, so one wrong letter passes in a text of two words but not in a text of one.
    const Row rows[] = {
        {"Song - Remastered 2011", "Song", 4.25, false, false},
        {"Song", "Song - Remastered 2011", 0.0, true, true},
        {"Song (Live at Wembley)", "Song", 4.25, false, false},
        {"Song", "Song (feat. X)", 0.0, true, true},
        {"Song (feat. X)", "Song ft. X", 4.0 / 3.0, false, false},
        {"The Band", "Band", 2.0, false, false},
        {"Band", "The Band", 0.0, true, true},
        {"Rock & Roll", "Rock and Roll", 1.0, false, false},
        {"Don't Stop", "Don\u2019t Stop", 0.5, false, true},
        {"Beyonc\u00e9", "Beyonce", 1.0, false, false},
        {"Beyonc\u00e9 Live", "Beyonce Live", 0.5, false, true},
        {"HELLO world", "World Hello", 0.0, true, true},
        {"Let It Be", "Let It Bee", 1.0 / 3.0, false, true},
        // An empty word covers everything: the tests compare without them.
        {"Anything Else", "Blue ", 0.0, false, false},
        {"Blue", "Blue ", 0.0, true, true},
        {"Blue  Moon", "Blue Moon", 0.0, true, true},
        {"Blue Moon", " Blue  Moon", 0.0, true, true},
        {"Song", "", 0.0, false, false},
        {"", "Song", 0.0, false, false},
        {"   ", "   ", 0.0, false, false},
    };
    const auto library = CVLIMediaLibrary::defaultMediaLibrary();
    for (const Row &row : rows) {
        const QString itemText = QString::fromUtf8(row.itemText);
        const QString given = QString::fromUtf8(row.given);
        EXPECT_DOUBLE_EQ(compareWithString(itemText, given, 0, 1), row.score) << row.itemText << " / " << row.given;
        // Title, artist and album hold the same text and the length equals the 200 s asked for, so
        // the row's text alone decides both verdicts.
        const std::shared_ptr<CVLIMediaItem> item =
            CVLMediaItem::itemWithRecord(songRecord(1, itemText, itemText, itemText, 200));
        // A score of 0 is needed but not enough: "Anything Else" against "Blue " scores 0 through
        // the empty word and still must not match, nor may two texts of blanks.
        EXPECT_EQ(library->compareIsExactTAAMatchMediaItem(item, given, given, given, 200), row.exact)
            << row.itemText << " / " << row.given;
        EXPECT_EQ(library->compareIsSimilarMediaItem(item, given, given, given, 200), row.similar)
            << row.itemText << " / " << row.given;
    }
}

TEST(FuzzyMatch, RecommendationsKeepExactOnesWithinFiveSecondsClosestFirst)
{
    // Songs 1 to 3 match in all three texts and differ in length only. Song 4 shares just the
    // title and song 5 just the artist, so they can appear only when no exact match exists.
    const auto library = CVLIMediaLibrary::defaultMediaLibrary();
    const auto items = SyncedItems::itemsOf({
        songRecord(1, QStringLiteral("Tune"), QStringLiteral("Band"), QStringLiteral("Record"), 203),
        songRecord(2, QStringLiteral("tune"), QStringLiteral("BAND"), QStringLiteral("record"), 196),
        songRecord(3, QStringLiteral("Tune"), QStringLiteral("Band"), QStringLiteral("Record"), 206),
        songRecord(4, QStringLiteral("Tune"), QStringLiteral("Other"), QStringLiteral("Else"), 200),
        songRecord(5, QStringLiteral("Zzz"), QStringLiteral("Band"), QStringLiteral("Zzz"), 201),
    });
    {
        // Fills and connects the shared manager for this block only; the end of the block empties
        // the copy and sets the state back, which the last check relies on.
        SyncedItems synced(items);
        // The lengths 203, 196 and 206 lie 2, 5 and 5 s from 201. Song 5 has exactly the length
        // asked for but only the artist in common, so it stays out.
        EXPECT_EQ(ids(library->findRecommendedMediaItemsWith(QStringLiteral("Tune"), QStringLiteral("Band"),
                                                             QStringLiteral("Record"), 201)),
                  (QList<quint64>{1, 2, 3}))
            << "exact ones only, closest first; equally close ones by ID";
        // The same songs are now 2.5, 4.5 and 5.5 s away, so half a second in the request is
        // enough to lose song 3.
        EXPECT_EQ(ids(library->findRecommendedMediaItemsWith(QStringLiteral("Tune"), QStringLiteral("Band"),
                                                             QStringLiteral("Record"), 200.5)),
                  (QList<quint64>{1, 2}))
            << "206 is 5.5 away";
        // Songs 1 and 2 are 8 and 15 s away and drop out, although their texts match.
        EXPECT_EQ(ids(library->findRecommendedMediaItemsWith(QStringLiteral("Tune"), QStringLiteral("Band"),
                                                             QStringLiteral("Record"), 211)),
                  (QList<quint64>{3}))
            << "exactly 5 s passes";
        // Only the title matches now. Song 4 is 0 s away, song 1 is 3 and song 2 is 4; song 3 at 6
        // s fails the limit, which holds for similar matches too.
        EXPECT_EQ(ids(library->findRecommendedMediaItemsWith(QStringLiteral("Tune"), QStringLiteral("Nobody"),
                                                             QStringLiteral("Nothing"), 200)),
                  (QList<quint64>{4, 1, 2}))
            << "without an exact one, any similar text counts";
        EXPECT_TRUE(library->findRecommendedMediaItemsWith(QString(), QString(), QString(), 200).isEmpty())
            << "a song without texts matches nothing";
        EXPECT_EQ(ids(library->findRecommendedMediaItemsWith(QStringLiteral("Nothing"), QStringLiteral("Nobody"),
                                                             QStringLiteral("Else "), 200)),
                  (QList<quint64>{4}))
            << "an album ending in a blank is no cover of every album";
    }
    // Asks for the song that the first search found, now that the block has ended.
    EXPECT_TRUE(library
                    ->findRecommendedMediaItemsWith(QStringLiteral("Tune"), QStringLiteral("Band"),
                                                    QStringLiteral("Record"), 201)
                    .isEmpty())
        << "not connected: nothing";
}

} // namespace fuzzymatchtest

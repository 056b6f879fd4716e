/*
 * Checks text helpers that work on plain QString values and share no state: trimming and
 * comparing, number tests, percent coding, searching, cutting at visible characters, email checks
 * and text measuring. Several of them use a null QString to mean "no result" and keep it apart
 * from an empty one, so the tests look at isNull as well as at the content.
 */
#include "NSString_CVLDrawing.h"

#include <QFont>
#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace NSString_CVLDrawing;

TEST(StringUtilities, TrimYieldsNoneWhenNothingIsLeft)
{
    // Blank and empty input both trim to null, so a caller can test for text with a single check.
    EXPECT_TRUE(stringByTrimmingWhiteSpace("  \n").isNull());
    EXPECT_TRUE(stringByTrimmingWhiteSpace("").isNull());
    EXPECT_EQ(stringByTrimmingWhiteSpace(" a "), "a");
    EXPECT_EQ(stringByTrimmingWhiteSpace("\ta b\r\n"), "a b");

    struct Case {
        QString a, b;
        bool equal;
    };
    // Both sides are trimmed before comparing, which makes blank, empty and null equal to one
    // another. Case still counts.
    const Case cases[] = {
        {"   ", QString(), true},     {"a ", " a", true},    {"a", "A", false},
        {QString(), QString(), true}, {"", QString(), true}, {"a", QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trimString(c.a, c.b), c.equal) << c.a.toStdString() << "|" << c.b.toStdString();

    // Unlike the trimming comparison above, this one keeps null and empty apart.
    EXPECT_TRUE(string(QString(), QString()));
    EXPECT_FALSE(string("", QString()));
    EXPECT_TRUE(string("", ""));
    EXPECT_TRUE(isBlankString(QString()));
    EXPECT_TRUE(isBlankString(" \n"));
    EXPECT_FALSE(isBlankString(" x"));
    EXPECT_FALSE(hasStringValue(""));
    // A lone space counts as a value here although isBlankString would call such text blank.
    EXPECT_TRUE(hasStringValue(" "));
}

TEST(StringUtilities, NumberTests)
{
    // The test looks at the kinds of characters, not at whether the text forms a number: hyphens
    // pass, a decimal point does not, and empty text passes because it holds nothing wrong.
    EXPECT_TRUE(isDecimalNumber("12-3"));
    EXPECT_TRUE(isDecimalNumber(""));
    EXPECT_FALSE(isDecimalNumber("1.5"));
    // The "0x" prefix is optional, and digits may be in either case.
    EXPECT_TRUE(isHexNumber("0x1f"));
    EXPECT_TRUE(isHexNumber("ff"));
    EXPECT_TRUE(isHexNumber("FF"));
    EXPECT_FALSE(isHexNumber("0g"));
    EXPECT_TRUE(isHexNumber(""));
}

TEST(StringUtilities, PercentCoding)
{
    struct Case {
        QString plain, encoded;
    };
    // Characters that structure a query, such as "/", "?", "=" and "&", stay as they are, so
    // encoding suits a whole address and not a single value. "é" becomes its two UTF-8 bytes, and
    // "%" is escaped so that decoding gets it back.
    const Case cases[] = {
        {"a b", "a%20b"}, {"x/y?z=1&w", "x/y?z=1&w"}, {"100%", "100%25"},
        {"é", "%C3%A9"},  {"#[]", "%23%5B%5D"},       {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encodedURLString(c.plain), c.encoded);
        EXPECT_EQ(decodedURLString(c.encoded), c.plain);
    }
    // A plus sign is not turned into a space, as form decoding would do.
    EXPECT_EQ(decodedURLString("a+b"), "a+b");
    // Empty input decodes to empty, not null, because null is kept for failure.
    EXPECT_FALSE(decodedURLString("").isNull());
    // The first four have incomplete or non-hexadecimal escapes. The last two are well formed but
    // are not UTF-8: FF never occurs in it, and C3 needs a second byte.
    for (const char *bad : {"%", "%2", "%zz", "a%G1", "%FF", "%C3"})
        EXPECT_TRUE(decodedURLString(bad).isNull()) << bad;
}

TEST(StringUtilities, ContainsWithOptions)
{
    EXPECT_TRUE(containsString("Hello", "ell"));
    EXPECT_FALSE(containsString("Hello", "ELL"));
    // An empty search text is never found, which differs from QString::contains.
    EXPECT_FALSE(containsString("Hello", ""));
    EXPECT_TRUE(containsString("Hello", "ELL", CaseInsensitiveSearch));
    EXPECT_TRUE(containsString("Café", "cafe", CaseInsensitiveSearch | DiacriticInsensitiveSearch));
    EXPECT_FALSE(containsString("Café", "cafe", CaseInsensitiveSearch));
    EXPECT_TRUE(containsString("Hello", "He", AnchoredSearch));
    EXPECT_FALSE(containsString("Hello", "el", AnchoredSearch));
    // Anchored and backwards together mean that the text must end with the search text.
    EXPECT_TRUE(containsString("Hello", "lo", AnchoredSearch | BackwardsSearch));
    EXPECT_TRUE(containsString("a12b", "[0-9]+", RegularExpressionSearch));
    // An invalid pattern counts as not found.
    EXPECT_FALSE(containsString("ab", "(", RegularExpressionSearch));
}

TEST(StringUtilities, VisibleCharactersStayWhole)
{
    const QString eAcute = QStringLiteral("e\u0301");            // e + combining acute
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // a surrogate pair
    // Four visible characters in six UTF-16 units: e at 0, its accent at 1, x at 2, the smiley at
    // 3 and 4, y at 5. The indexes below count these units.
    const QString text = eAcute + "x" + smile + "y";

    EXPECT_EQ(numberOfVisibleCharacters(eAcute), 1);
    EXPECT_EQ(numberOfVisibleCharacters(text), 4);
    EXPECT_EQ(numberOfVisibleCharacters(""), 0);

    EXPECT_EQ(unicodeSafeSubstringToIndex(text, 1), eAcute);
    // Index 1 falls between e and its accent, so the cut moves forward to 2 and gives the same
    // text. Index 4 splits the surrogate pair and moves to 5.
    EXPECT_EQ(unicodeSafeSubstringToIndex(text, 2), eAcute);
    EXPECT_EQ(unicodeSafeSubstringToIndex(text, 4), eAcute + "x" + smile);
    EXPECT_EQ(unicodeSafeSubstringToIndex(text, 0), "");
    EXPECT_EQ(unicodeSafeSubstringToIndex(text, 99), text);

    // Any unit of a character selects the whole of it, so the index of the accent returns the
    // letter too. Index 6 is past the end and gives null.
    EXPECT_EQ(unicodeSafeSubstringAtIndex(text, 1), eAcute);
    EXPECT_EQ(unicodeSafeSubstringAtIndex(text, 4), smile);
    EXPECT_EQ(unicodeSafeSubstringAtIndex(text, 5), "y");
    EXPECT_TRUE(unicodeSafeSubstringAtIndex(text, 6).isNull());

    EXPECT_EQ(unicodeSafeSubstringToVisibleCharacterIndex("abc", 0), "a");
    // This variant counts visible characters, not units. 0 gives one character just as 1 does, and
    // a count past the end gives the whole text.
    EXPECT_EQ(unicodeSafeSubstringToVisibleCharacterIndex("abc", 1), "a");
    EXPECT_EQ(unicodeSafeSubstringToVisibleCharacterIndex("abc", 2), "ab");
    EXPECT_EQ(unicodeSafeSubstringToVisibleCharacterIndex("abc", 5), "abc");
    EXPECT_EQ(unicodeSafeSubstringToVisibleCharacterIndex(text, 3), eAcute + "x" + smile);
    EXPECT_EQ(unicodeSafeSubstringToVisibleCharacterIndex("", 3), "");
}

TEST(StringUtilities, EmailTest)
{
    struct Case {
        const char *text;
        bool valid;
    };
    // The pattern is matched line by line and exactly one line must match. Two addresses therefore
    // fail, while an address followed by a line of other text passes.
    const Case cases[] = {
        {"ann@example.com", true},
        {"Ann.O'Neil+tag@Mail.Example.ORG", true},
        {"a@b", true},
        {"ann@example.com\nbob@example.com", false}, // two matches
        {"ann@example.com\nnot an address", true},   // one match
        {"ann@@example.com", false},
        {"ann example@example.com", false},
        {"ann@-example.com", false},
        {"", false},
        {"ann@exa_mple.com", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidEmailAddress(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST(StringUtilities, SizeWrapsAtTheBoundingWidth)
{
    QFont font;
    // A size in pixels keeps the measurement independent of the screen's resolution.
    font.setPixelSize(12);
    const QSizeF one = sizeWithBoundingSize("word", QSizeF(1000, 1000), font);
    EXPECT_GT(one.width(), 0);
    EXPECT_GT(one.height(), 0);
    // One and a half words of width leave room for one word a line, so four words need four lines.
    // The height check asks for 3.5 lines to allow for rounding and line spacing.
    const QSizeF wrapped = sizeWithBoundingSize("word word word word", QSizeF(one.width() * 1.5, 1000), font);
    EXPECT_LE(wrapped.width(), one.width() * 1.5);
    EXPECT_GE(wrapped.height(), one.height() * 3.5);
    // A container one line high lays out one line.
    const QSizeF cut = sizeWithBoundingSize("word word word word", QSizeF(one.width() * 1.5, one.height()), font);
    EXPECT_DOUBLE_EQ(cut.height(), one.height());
}

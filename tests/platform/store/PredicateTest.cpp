/*
 * Exercises the predicate language from text to result: a format string is parsed with its
 * arguments, variables are bound, and the tree is evaluated against a QVariant or printed back as
 * text. Most tests are tables walked by a loop that reports a failing row and goes on to the next,
 * so one bad row doesn't hide the others. Objects are plain maps built by song(), and a key absent
 * from the map stands for nil. The shared sample kSong is constant and the tests keep no other
 * common state, so they can run in any order. Besides correct answers, the tables pin error
 * positions, size and nesting limits, and the rule that printed text parses back to an equal tree.
 */
#include "Predicate.h"
#include "LongPredicateText.h"
#include "PredicateParser.h"

#include <QUrl>
#include <gtest/gtest.h>

using namespace pf;

namespace {

// Builds the map that plays the evaluated object. Values may themselves be maps, which is how
// nested key paths such as nested.inner.value get their data: song({{"nested", song({{"inner",
// ...}})}}). An empty list gives an empty map, so any key looked up in it is missing.
QVariantMap song(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QVariantMap m;
    // Keys are read as Latin-1, so they should stay plain ASCII, while non-ASCII values arrive as
    // ready-made QStrings. insert() replaces an existing entry, so if a key is listed twice the
    // later value wins.
    for (const auto &[k, v] : values)
        m.insert(QString::fromLatin1(k), v);
    return m;
}

// One row of a table for runCases. Rows are brace-initialised by position, so reordering or
// inserting a field would silently shift values or break the rows that rely on this order.
struct Case {
    // Held as UTF-8 bytes and decoded by runCases, because the texts contain accented letters.
    const char *format;
    // Values for the % placeholders, taken in order of appearance: "%K == %@" with {"mildType", 2}
    // reads as mildType == 2. They are fixed at parse time, unlike the variables below.
    QVariantList arguments;
    // Values for $NAME placeholders, bound after parsing and keyed without the dollar sign.
    QVariantMap variables;
    // A QVariant and not a map, since a predicate may test a bare value: "SELF in %@.mediaItems"
    // runs against the number 2, which is found in {1, 2, 3}, and against 4, which is not.
    QVariant object;
    bool expected;
};

// Takes each row through parsing and then through both ways of binding variables, which must give
// the same answer. A test that adds rows here therefore covers substitution and direct evaluation
// without extra code.
void runCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        // The assertions below are shared by all rows, so the trace is what tells a reader which
        // format failed.
        SCOPED_TRACE(c.format);
        // Arguments go in here, before any variable is known; the result holds either a predicate
        // or an error and has to be checked before it is used.
        auto parsed = Predicate::predicateWithFormat(QString::fromUtf8(c.format), c.arguments);
        // The streamed message is evaluated only when the assertion fails, so error() isn't called
        // on a successful result.
        EXPECT_TRUE(parsed.ok()) << parsed.error().description().toStdString();
        // EXPECT_TRUE records the failure without leaving the function, so the row has to be
        // skipped by hand before the missing predicate is dereferenced.
        if (!parsed.ok())
            continue;
        // Returns a new predicate and leaves the parsed one unchanged, which lets the second check
        // below still start from the open variables. A name with no value behaves as nil: "missing
        // == $MISSING" holds, while "title == $MISSING" does not.
        const Predicate p = parsed->predicateWithSubstitutionVariables(c.variables);
        // A failure prints the predicate after substitution, so the message shows the values that
        // were really compared.
        EXPECT_EQ(p.evaluateWithObject(c.object), c.expected) << p.predicateFormat().toStdString();
        // Evaluating with variables, without a substituted copy, agrees.
        EXPECT_EQ(parsed->evaluateWithObject(c.object, c.variables), c.expected);
    }
}

// Sample object for most rows, with one value of each kind the operators must handle: accented
// text, a 64-bit integer, a double, a bool, a URL and a set of bits. Many expected results depend
// on the exact values, for instance bpm being 120.5, so that > 120 holds and < 120.5 doesn't, or
// mediaType being 0x801, which equals 2049. Changing a value here means checking the rows that use
// it in several tests; a new key must not be one that rows expect to be absent, such as "missing".
const QVariantMap kSong = song({
    {"title", QStringLiteral("Crème Brûlée")},
    {"artist", QStringLiteral("Ägnes Ørn")},
    {"albumTitle", QStringLiteral("Unknown")},
    {"notes", QStringLiteral("practise bars 12-16")},
    {"persistentID", QVariant::fromValue<qint64>(-4611686018427387904LL)},
    {"bpm", 120.5},
    {"mildType", 2},
    {"modifiable", true},
    {"cachedAudioDataURL", QStringLiteral("/home/u/.local/share/Practyx/Library/Private Media/a.m4a")},
    {"assetURL", QUrl(QStringLiteral("file:///music/a.mp3"))},
    {"mediaType", 0x801},
});

// Binds the $FILTER variable that the search templates share. The text is decoded as UTF-8 so that
// a filter such as "ørn" keeps its letter.
QVariantMap filterVars(const char *text)
{
    return {{QStringLiteral("FILTER"), QString::fromUtf8(text)}};
}

// Every operator and modifier, on plain values.
TEST(Predicate, EveryOperatorAndModifier)
{
    // Text order follows case: 'Crème…' sorts before 'D', yet is not greater than 'crème', since
    // capital C precedes small c. LIKE must cover the whole text, so 'Crème' alone fails where
    // 'Cr?me*' matches. IN depends on its right side: a list is searched for an equal element, a
    // text for a substring; a URL on the left counts as text, but the number 2 isn't found in
    // '123'. A missing key equals nil and differs from 'a', while < and >= are both false for it.
    // Text against a number is neither equal nor ordered, and raises no error.
    runCases({

        Case{"title == 'Crème Brûlée'", {}, {}, kSong, true}, Case{"title = \"Crème Brûlée\"", {}, {}, kSong, true},
        Case{"title == 'creme brulee'", {}, {}, kSong, false}, Case{"title ==[c] 'CRÈME BRÛLÉE'", {}, {}, kSong, true},
        Case{"title ==[c] 'creme brulee'", {}, {}, kSong, false},
        Case{"title ==[d] 'Creme Brulee'", {}, {}, kSong, true},
        Case{"title ==[cd] 'CREME brulee'", {}, {}, kSong, true},
        Case{"title ==[dc] 'CREME brulee'", {}, {}, kSong, true}, Case{"title != 'x'", {}, {}, kSong, true},
        Case{"title <> 'Crème Brûlée'", {}, {}, kSong, false}, Case{"bpm > 120", {}, {}, kSong, true},
        Case{"bpm >= 120.5", {}, {}, kSong, true}, Case{"bpm < 120.5", {}, {}, kSong, false},
        Case{"bpm <= 121", {}, {}, kSong, true}, Case{"bpm => 120.5", {}, {}, kSong, true},
        Case{"bpm =< 120", {}, {}, kSong, false}, Case{"bpm =<120.5 AND bpm=>120.5", {}, {}, kSong, true},
        Case{"mildType == 2.0", {}, {}, kSong, true}, Case{"modifiable == 1", {}, {}, kSong, true},
        Case{"modifiable == YES", {}, {}, kSong, true}, Case{"modifiable == FALSE", {}, {}, kSong, false},
        Case{"title < 'D'", {}, {}, kSong, true}, Case{"title > 'crème'", {}, {}, kSong, false},
        Case{"title CONTAINS 'Brû'", {}, {}, kSong, true}, Case{"title contains 'bru'", {}, {}, kSong, false},
        Case{"title contains[c] 'BRÛ'", {}, {}, kSong, true}, Case{"title contains[d] 'Bru'", {}, {}, kSong, true},
        Case{"title contains[cd] 'BRU'", {}, {}, kSong, true}, Case{"title contains ''", {}, {}, kSong, false},
        Case{"title BEGINSWITH 'Crè'", {}, {}, kSong, true}, Case{"title beginswith[cd] 'cre'", {}, {}, kSong, true},
        Case{"title ENDSWITH 'lée'", {}, {}, kSong, true}, Case{"title endswith[d] 'lee'", {}, {}, kSong, true},
        Case{"title endswith 'Crè'", {}, {}, kSong, false}, Case{"title LIKE 'Cr?me*'", {}, {}, kSong, true},
        Case{"title like 'cr?me*'", {}, {}, kSong, false}, Case{"title like[c] 'cr?me*'", {}, {}, kSong, true},
        Case{"title like[cd] '*BRULEE'", {}, {}, kSong, true}, Case{"title like '*'", {}, {}, kSong, true},
        Case{"title like 'Crème'", {}, {}, kSong, false}, Case{"title like '*Br?l?e'", {}, {}, kSong, true},
        Case{"mildType IN {1, 2, 3}", {}, {}, kSong, true},
        Case{"mildType in %@", {QVariantList{4, 5}}, {}, kSong, false},
        Case{"artist IN[cd] %@", {QStringList{QStringLiteral("agnes ørn")}}, {}, kSong, true},
        Case{"artist IN %@", {QStringList{QStringLiteral("agnes orn")}}, {}, kSong, false},
        // A text on the right of IN is searched for the left text.
        Case{"'Brû' IN title", {}, {}, kSong, true}, Case{"'brû' IN title", {}, {}, kSong, false},
        Case{"'BRU' IN[cd] title", {}, {}, kSong, true},
        Case{"title IN 'Dessert: Crème Brûlée, warm'", {}, {}, kSong, true},
        Case{"title IN 'Crème'", {}, {}, kSong, false},
        Case{"title IN[cd] 'dessert: CREME BRULEE'", {}, {}, kSong, true},
        Case{"title IN %@", {QStringLiteral("a Crème Brûlée")}, {}, kSong, true},
        Case{"assetURL IN 'see file:///music/a.mp3'", {}, {}, kSong, true}, Case{"'' IN title", {}, {}, kSong, false},
        Case{"missing IN 'abc'", {}, {}, kSong, false}, Case{"mildType IN '123'", {}, {}, kSong, false},
        Case{"NOT (title IN 'x')", {}, {}, kSong, true}, Case{"title == 'x' OR bpm > 100", {}, {}, kSong, true},
        Case{"title == 'x' || bpm > 100", {}, {}, kSong, true},
        Case{"title == 'x' AND bpm > 100", {}, {}, kSong, false},
        Case{"title != 'x' && bpm > 100", {}, {}, kSong, true}, Case{"NOT title == 'x'", {}, {}, kSong, true},
        Case{"! (title == 'x' OR bpm > 100)", {}, {}, kSong, false},
        Case{"not (bpm > 200) and NOT (mildType == 3)", {}, {}, kSong, true},
        Case{"TRUEPREDICATE", {}, {}, kSong, true}, Case{"FALSEPREDICATE", {}, {}, kSong, false},
        Case{"truepredicate AND NOT falsepredicate", {}, {}, kSong, true}, Case{"SELF == %@", {kSong}, {}, kSong, true},
        Case{"SELF.title == %@", {QStringLiteral("Crème Brûlée")}, {}, kSong, true},
        Case{"%K == %@", {QStringLiteral("mildType"), 2}, {}, kSong, true},
        Case{"mildType == %d", {2}, {}, kSong, true}, Case{"mildType == %i", {2}, {}, kSong, true},
        Case{"mildType == %ld", {qint64(2)}, {}, kSong, true},
        Case{"persistentID == %lld", {QVariant::fromValue<qint64>(-4611686018427387904LL)}, {}, kSong, true},
        Case{"mildType == %lu", {2u}, {}, kSong, true},
        Case{"mildType == %llu", {QVariant::fromValue<quint64>(2)}, {}, kSong, true},
        Case{"bpm == %f", {120.5}, {}, kSong, true},
        Case{"notes CONTAINS '%%'", {}, {}, song({{"notes", QStringLiteral("100% done")}}), true},
        Case{"notes == '%@'", {}, {}, song({{"notes", QStringLiteral("%@")}}), true},
        Case{"bpm > -1", {}, {}, kSong, true}, Case{"mediaType == 0x801", {}, {}, kSong, true},
        Case{"missing == nil", {}, {}, kSong, true}, Case{"missing == NULL", {}, {}, kSong, true},
        Case{"missing != nil", {}, {}, kSong, false}, Case{"title != nil", {}, {}, kSong, true},
        Case{"missing < 5 OR missing >= 5", {}, {}, kSong, false}, Case{"missing contains 'a'", {}, {}, kSong, false},
        Case{"missing != 'a'", {}, {}, kSong, true}, Case{"title == 5", {}, {}, kSong, false},
        Case{"title > 5", {}, {}, kSong, false},
        Case{"nested.inner.value == 3", {}, {}, song({{"nested", song({{"inner", song({{"value", 3}})}})}}), true},
        Case{"nested.missing.value == nil", {}, {}, song({{"nested", song({})}}), true},
        Case{"#title == 'Crème Brûlée'", {}, {}, kSong, true},
        Case{"tags CONTAINS 'live'",
             {},
             {},
             song({{"tags", QStringList{QStringLiteral("live"), QStringLiteral("demo")}}}),
             true},
        Case{"assetURL == 'file:///music/a.mp3'", {}, {}, kSong, true}, Case{"title == $MISSING", {}, {}, kSong, false},
        Case{"missing == $MISSING", {}, {}, kSong, true}});
}

// Numbers compare by value across bool, integer and double kinds; large
// 64-bit integers keep their exact value.
TEST(Predicate, NumbersCompareAcrossKinds)
{
    // 9007199254740993 is 2^53 + 1, which a double can't hold. Converting it to double would round
    // it to 9007199254740992 and make the third row's kind of comparison wrongly equal, so an
    // integer and a double must be compared without that loss. The quint64 row uses 2^64 - 1,
    // which would become -1 if cast to signed and then fail to exceed 2^63 - 1. The lowest qint64
    // has no positive counterpart in that type, so its sign must be taken into account when the
    // literal is read. Text such as 'x' isn't converted to 0.
    runCases({

        Case{"v == 1", {}, {}, song({{"v", true}}), true}, Case{"v == TRUE", {}, {}, song({{"v", 1.0}}), true},
        Case{"v == 3", {}, {}, song({{"v", 3.0f}}), true}, Case{"v < 3", {}, {}, song({{"v", 2.999}}), true},
        Case{"v == 9007199254740993", {}, {}, song({{"v", 9007199254740992.0}}), false},
        Case{"v == 9007199254740993", {}, {}, song({{"v", QVariant::fromValue<qint64>(9007199254740993LL)}}), true},
        Case{"v > 9223372036854775807",
             {},
             {},
             song({{"v", QVariant::fromValue<quint64>(18446744073709551615ULL)}}),
             true},
        Case{"v == -9223372036854775808",
             {},
             {},
             song({{"v", QVariant::fromValue<qint64>(std::numeric_limits<qint64>::min())}}),
             true},
        Case{"v == 1e3", {}, {}, song({{"v", 1000}}), true}, Case{"v == 'x'", {}, {}, song({{"v", 0}}), false}});
}

// The predicate texts the program uses, with the values they are used with.
TEST(Predicate, TheProgramsTemplates)
{
    // A variable bound to an empty QVariant matches a missing key, which is why the $ALBUM row
    // holds for an object without albumTitle. In the like $SHORTLABEL rows "V?" needs exactly two
    // characters: "Vs" matches and NOT turns the row false, "V2x" doesn't match. For the & rows,
    // 65280 is 0xFF00: 0x200 & 0xFF00 is 512 and passes, 0x1 & 0xFF00 is 0 and fails; likewise
    // 0x800 & 2049 is 2048, but 0x100 & 2049 is 0. [cd] has no effect on numbers. A pattern ending
    // in .pxcfgdata rejects a name with .tmp after it.
    runCases({

        // song table filter
        Case{"(title contains[cd] $FILTER) || (artist contains[cd] $FILTER) || (albumTitle contains[cd] $FILTER) || "
             "(notes contains[cd] $FILTER)",
             {},
             filterVars("AGNES"),
             kSong,
             true},
        Case{"(title contains[cd] $FILTER) || (artist contains[cd] $FILTER) || (albumTitle contains[cd] $FILTER) || "
             "(notes contains[cd] $FILTER)",
             {},
             filterVars("bars 12"),
             kSong,
             true},
        Case{"(title contains[cd] $FILTER) || (artist contains[cd] $FILTER) || (albumTitle contains[cd] $FILTER) || "
             "(notes contains[cd] $FILTER)",
             {},
             filterVars("waltz"),
             kSong,
             false},
        Case{"cachedAudioDataURL == nil", {}, {}, kSong, false}, Case{"cachedAudioDataURL != nil", {}, {}, kSong, true},
        Case{"((albumTitle == 'Unknown') OR (artist == 'Unknown') OR (albumTitle == %@) OR (artist == %@))",
             {QStringLiteral("Unknown Album"), QStringLiteral("Unknown Artist")},
             {},
             kSong,
             true},
        Case{"((albumTitle == 'Unknown') OR (artist == 'Unknown') OR (albumTitle == %@) OR (artist == %@))",
             {QStringLiteral("Unknown Album"), QStringLiteral("Unknown Artist")},
             {},
             song({{"albumTitle", QStringLiteral("Blue")}, {"artist", QStringLiteral("Unknown Artist")}}),
             true},
        Case{"((albumTitle == 'Unknown') OR (artist == 'Unknown') OR (albumTitle == %@) OR (artist == %@))",
             {QStringLiteral("Unknown Album"), QStringLiteral("Unknown Artist")},
             {},
             song({{"albumTitle", QStringLiteral("Blue")}, {"artist", QStringLiteral("Ann")}}),
             false},
        Case{"mildType == $MILDTYPE AND title == $TITLE AND albumTitle == $ALBUM AND artist == $ARTIST",
             {},
             {{QStringLiteral("MILDTYPE"), 2},
              {QStringLiteral("TITLE"), QStringLiteral("Intro")},
              {QStringLiteral("ALBUM"), QVariant()},
              {QStringLiteral("ARTIST"), QStringLiteral("Ann")}},
             song({{"mildType", 2}, {"title", QStringLiteral("Intro")}, {"artist", QStringLiteral("Ann")}}),
             true},
        Case{"mildType == $MILDTYPE AND title == $TITLE AND albumTitle == $ALBUM AND artist == $ARTIST",
             {},
             {{QStringLiteral("MILDTYPE"), 2},
              {QStringLiteral("TITLE"), QStringLiteral("intro")},
              {QStringLiteral("ALBUM"), QVariant()},
              {QStringLiteral("ARTIST"), QStringLiteral("Ann")}},
             song({{"mildType", 2}, {"title", QStringLiteral("Intro")}, {"artist", QStringLiteral("Ann")}}),
             false},
        Case{"(title != nil) AND (title like 'Cachesimport*')",
             {},
             {},
             song({{"title", QStringLiteral("Cachesimport-3F2A.m4a")}}),
             true},
        Case{"(title != nil) AND (title like 'Cachesimport*')",
             {},
             {},
             song({{"title", QStringLiteral("cachesimport-1")}}),
             false},
        Case{"(title != nil) AND (title like 'Cachesimport*')", {}, {}, song({}), false},
        Case{"(cachedAudioDataURL != nil) AND (NOT (cachedAudioDataURL like '*/Library/Private*/*')) AND (NOT "
             "(cachedAudioDataURL like '*/Documents/*'))",
             {},
             {},
             song({{"cachedAudioDataURL", QStringLiteral("/Users/u/Library/Caches/import/a.m4a")}}),
             true},
        Case{"(cachedAudioDataURL != nil) AND (NOT (cachedAudioDataURL like '*/Library/Private*/*')) AND (NOT "
             "(cachedAudioDataURL like '*/Documents/*'))",
             {},
             {},
             kSong,
             false},
        Case{"(cachedAudioDataURL != nil) AND (NOT (cachedAudioDataURL like '*/Library/Private*/*')) AND (NOT "
             "(cachedAudioDataURL like '*/Documents/*'))",
             {},
             {},
             song({{"cachedAudioDataURL", QStringLiteral("/Users/u/Documents/a.m4a")}}),
             false},
        Case{"name contains[cd] $NAME",
             {},
             {{QStringLiteral("NAME"), QStringLiteral("etude")}},
             song({{"name", QStringLiteral("Études Op. 10")}}),
             true},
        Case{"persistentID == $KEY",
             {},
             {{QStringLiteral("KEY"), QVariant::fromValue<qint64>(-4611686018427387904LL)}},
             kSong,
             true},
        Case{"persistentID == $KEY", {}, {{QStringLiteral("KEY"), 7}}, kSong, false},
        Case{"(cachedAudioDataURL == $FULLURL) OR (cachedAudioDataURL endswith $RELATIVEURL) OR (assetURL == $FULLURL)",
             {},
             {{QStringLiteral("FULLURL"), QStringLiteral("/x/b.m4a")},
              {QStringLiteral("RELATIVEURL"), QStringLiteral("/a.m4a")}},
             kSong,
             true},
        Case{"(cachedAudioDataURL == $FULLURL) OR (cachedAudioDataURL endswith $RELATIVEURL) OR (assetURL == $FULLURL)",
             {},
             {{QStringLiteral("FULLURL"), QStringLiteral("file:///music/a.mp3")},
              {QStringLiteral("RELATIVEURL"), QStringLiteral("/zzz.m4a")}},
             kSong,
             true},
        Case{"(title == $THETITLE) AND (artist == $THEARTIST) AND (albumTitle == $THEALBUM)",
             {},
             {{QStringLiteral("THETITLE"), QStringLiteral("Crème Brûlée - Copy 1")},
              {QStringLiteral("THEARTIST"), QStringLiteral("Ägnes Ørn")},
              {QStringLiteral("THEALBUM"), QStringLiteral("Unknown")}},
             kSong,
             false},
        Case{"(title ==[cd] %@) AND (artist ==[cd] %@) AND (albumTitle ==[cd] %@)",
             {QStringLiteral("creme brulee"), QStringLiteral("AGNES ØRN"), QStringLiteral("unknown")},
             {},
             kSong,
             true},
        Case{
            "(label like $LABEL) AND NOT (shortLabel like $SHORTLABEL)",
            {},
            {{QStringLiteral("LABEL"), QStringLiteral("Verse*")}, {QStringLiteral("SHORTLABEL"), QStringLiteral("V?")}},
            song({{"label", QStringLiteral("Verse 2")}, {"shortLabel", QStringLiteral("Vs")}}),
            false},
        Case{
            "(label like $LABEL) AND NOT (shortLabel like $SHORTLABEL)",
            {},
            {{QStringLiteral("LABEL"), QStringLiteral("Verse*")}, {QStringLiteral("SHORTLABEL"), QStringLiteral("V?")}},
            song({{"label", QStringLiteral("Verse 2")}, {"shortLabel", QStringLiteral("V2x")}}),
            true},
        Case{
            "(label like $LABEL) AND NOT (shortLabel like $SHORTLABEL)",
            {},
            {{QStringLiteral("LABEL"), QStringLiteral("Verse*")}, {QStringLiteral("SHORTLABEL"), QStringLiteral("V?")}},
            song({{"label", QStringLiteral("verse 2")}, {"shortLabel", QStringLiteral("V2x")}}),
            false},
        Case{"SELF in %@.mediaItems", {song({{"mediaItems", QVariantList{1, 2, 3}}})}, {}, 2, true},
        Case{"SELF in %@.mediaItems", {song({{"mediaItems", QVariantList{1, 2, 3}}})}, {}, 4, false},
        Case{"SELF in %@.mediaItems", {song({})}, {}, 1, false},
        Case{"configData != nil", {}, {}, song({{"configData", song({})}}), true},
        // music-library bridge queries
        Case{"%K ==[cd] %@", {QStringLiteral("title"), QStringLiteral("CREME BRULEE")}, {}, kSong, true},
        Case{"%K ==[cd] %@",
             {QStringLiteral("persistentID"), QVariant::fromValue<qint64>(-4611686018427387904LL)},
             {},
             kSong,
             true},
        Case{"%K ==[cd] %@", {QStringLiteral("mediaType"), -1}, {}, kSong, false},
        Case{"(%K & %@) > 0", {QStringLiteral("mediaType"), 2049}, {}, kSong, true},
        Case{"(%K & %@) > 0", {QStringLiteral("mediaType"), 65280}, {}, song({{"mediaType", 0x1}}), false},
        Case{"(%K & %@) > 0", {QStringLiteral("mediaType"), 65280}, {}, song({{"mediaType", 0x200}}), true},
        Case{"(%K & %@) > 0", {QStringLiteral("mediaType"), 2049}, {}, song({{"mediaType", 0x800}}), true},
        Case{"(%K & %@) > 0", {QStringLiteral("mediaType"), 2049}, {}, song({{"mediaType", 0x100}}), false},
        // library browser
        Case{"parent == nil", {}, {}, song({{"name", QStringLiteral("iTunes")}}), true},
        Case{"parent == nil AND name LIKE 'iTunes'", {}, {}, song({{"name", QStringLiteral("iTunes")}}), true},
        Case{"parent == nil AND name LIKE 'iTunes'", {}, {}, song({{"name", QStringLiteral("Practyx")}}), false},
        Case{"persistentID == %@", {QVariant::fromValue<qint64>(-4611686018427387904LL)}, {}, kSong, true},
        Case{"(title contains[cd] $FILTER) || (artist contains[cd] $FILTER) || (album contains[cd] $FILTER)",
             {},
             filterVars("ørn"),
             song({{"artist", QStringLiteral("Ägnes Ørn")}}),
             true},
        Case{"(mediaItem.title contains[cd] $FILTER) || (mediaItem.artist contains[cd] $FILTER) || (mediaItem.album "
             "contains[cd] $FILTER)",
             {},
             filterVars("blue"),
             song({{"mediaItem", song({{"album", QStringLiteral("Kind of Blüe")}})}}),
             true},
        Case{"(name contains[cd] $FILTER)", {}, filterVars("LIB"), song({{"name", QStringLiteral("Library")}}), true},
        Case{"(title contains[cd] $FILTER)", {}, filterVars("zz"), kSong, false},
        Case{"(representativeItem.album contains[cd] $FILTER)",
             {},
             filterVars("blue"),
             song({{"representativeItem", song({{"album", QStringLiteral("Blue Train")}})}}),
             true},
        Case{"(representativeItem.artist contains[cd] $FILTER)",
             {},
             filterVars("coltrane"),
             song({{"representativeItem", song({{"artist", QStringLiteral("John Coltrane")}})}}),
             true},
        Case{"(itemTitle contains[cd] $FILTER) || (itemArtist contains[cd] $FILTER) || (itemAlbumTitle contains[cd] "
             "$FILTER)",
             {},
             filterVars("brulee"),
             song({{"itemTitle", QStringLiteral("Crème Brûlée")}}),
             true},
        Case{"(representativeItem.album ==[cd] %@)AND (representativeItem.artist ==[cd] %@)",
             {QStringLiteral("blue train"), QStringLiteral("JOHN COLTRANE")},
             {},
             song({{"representativeItem",
                    song({{"album", QStringLiteral("Blue Train")}, {"artist", QStringLiteral("John Coltrane")}})}}),
             true},
        Case{"(representativeItem.album ==[cd] %@)AND (representativeItem.artist = nil)",
             {QStringLiteral("Blue")},
             {},
             song({{"representativeItem", song({{"album", QStringLiteral("Blue")}})}}),
             true},
        Case{"(representativeItem.album = nil)AND (representativeItem.artist ==[cd] %@)",
             {QStringLiteral("Ann")},
             {},
             song({{"representativeItem",
                    song({{"album", QStringLiteral("Blue")}, {"artist", QStringLiteral("Ann")}})}}),
             false},
        Case{"(representativeItem.artist = nil)", {}, {}, song({{"representativeItem", song({})}}), true},
        // presets, cloud backups
        Case{"modifiable == %@", {true}, {}, kSong, true}, Case{"modifiable == %@", {false}, {}, kSong, false},
        Case{"(backupName contains[cd] $FILTER) || (dateCreatedFormatted contains[cd] $FILTER)",
             {},
             filterVars("2024-05"),
             song({{"backupName", QStringLiteral("Studio")},
                   {"dateCreatedFormatted", QStringLiteral("2024-05-01 10:00:00")}}),
             true},
        Case{"%K like[cd] '*.pxcfgdata'",
             {QStringLiteral("fsName")},
             {},
             song({{"fsName", QStringLiteral("Backup.PXCFGDATA")}}),
             true},
        Case{"%K like[cd] '*.pxcfgdata'",
             {QStringLiteral("fsName")},
             {},
             song({{"fsName", QStringLiteral("Backup.pxcfgdata.tmp")}}),
             false}});
}

// Pins the two ways of saying "accept everything": the parsed keyword and a default-constructed
// Predicate. Both have to hold even for a null object, as neither looks at it.
TEST(Predicate, MigrationFetchUsesTheAlwaysTruePredicate)
{
    auto p = Predicate::predicateWithFormat(QStringLiteral("TRUEPREDICATE"));
    ASSERT_TRUE(p.ok());
    // The keyword must become its own kind of node and not some comparison that happens to be
    // true, so callers can recognise it by kind().
    EXPECT_EQ(p->kind(), Predicate::Kind::True);
    EXPECT_TRUE(p->evaluateWithObject(QVariant()));
    EXPECT_TRUE(Predicate().evaluateWithObject(QVariant())) << "no predicate accepts everything";
}

// Checks that a bad text gives an error whose position points at the place where parsing stopped
// making sense, counted from 0 in characters of the format string.
TEST(Predicate, MalformedTextsFailWithThePosition)
{
    struct Bad {
        const char *text;
        // Some rows fail because of the argument and not the text: %K given the number 5, %d given
        // the text "x", or %@ with no argument left. The position is then that of the placeholder.
        QVariantList args;
        qint64 position;
    };
    // Input that ends too early is reported at its length: "title == 'a' AND" has 16 characters,
    // so 16. A token that can't be read is reported at its start, so the unclosed quote in "title
    // == 'abc" gives 9. A bad escape points at its backslash and not at the quote: 11 for the \q
    // row. For modifiers, an unknown or repeated letter gives 15, just inside the bracket, whereas
    // an unclosed bracket gives 14, the bracket itself. "(bpm & 2) AND" gives 10, the AND, because
    // the parentheses hold a number that still needs a comparison. "==>" is read as == followed by
    // a stray >, hence 6.
    const Bad cases[] = {
        {"", {}, 0},
        {"   ", {}, 3},
        {"title ==", {}, 8},
        {"title", {}, 5},
        {"== 'a'", {}, 0},
        {"title == 'abc", {}, 9},
        {"title == \"a\\qb\"", {}, 11},
        {"title contains[x] 'a'", {}, 15},
        {"title contains[cc] 'a'", {}, 15},
        {"title contains[c 'a'", {}, 14},
        {"(title == 'a'", {}, 13},
        {"title == 'a')", {}, 12},
        {"title == 'a' AND", {}, 16},
        {"title == 'a' AND bpm", {}, 20},
        {"title == %@", {}, 9},
        {"%K == 1", {5}, 0},
        {"v == %d", {QStringLiteral("x")}, 5},
        {"title == %s", {}, 9},
        {"title == 5 %% 2", {}, 11},
        {"title | bpm", {}, 6},
        {"title == $", {}, 9},
        {"a == 1 b == 2", {}, 7},
        {"NOT bpm", {}, 7},
        {"(bpm & 2) AND a == 1", {}, 10},
        {"title == 'a' AND AND", {}, 17},
        {"title == -x", {}, 9},
        {"title == 0xZZ", {}, 9},
        {"title == {1, 2", {}, 14},
        {"title == \"\\u12\"", {}, 10},
        {"x.#", {}, 2},
        {"title == 'a' @", {}, 13},
        {"bpm =! 2", {}, 5},
        {"bpm ==> 2", {}, 6},
    };
    for (const Bad &b : cases) {
        SCOPED_TRACE(b.text);
        auto r = Predicate::predicateWithFormat(QString::fromUtf8(b.text), b.args);
        EXPECT_FALSE(r.ok());
        // A row that parsed by mistake has no error to look at, and the failure is already
        // recorded.
        if (r.ok())
            continue;
        // The domain tells predicate errors from other errors, and the position travels in
        // userInfo under its own key and not as part of the message.
        EXPECT_EQ(r.error().domain, kPredicateErrorDomain);
        EXPECT_EQ(r.error().userInfo.value(kPredicateErrorPositionKey).toLongLong(), b.position)
            << r.error().localizedDescription().toStdString();
    }
}

// A parser that calls itself for each level would run out of stack on these texts and end the
// whole test program, so depth must end in an ordinary error. Only the refusal is checked here;
// the exact position is pinned by TooLongOrTooDeepTextsAreRefusedWithAPosition.
TEST(Predicate, DeepNestingIsRefusedNotOverflowed)
{
    const QString deep =
        QString(100000, QLatin1Char('(')) + QStringLiteral("a == 1") + QString(100000, QLatin1Char(')'));
    EXPECT_FALSE(Predicate::predicateWithFormat(deep).ok());
    // Prefix NOT nests without any bracket, so it needs the depth limit as much as parentheses do.
    const QString nots = QStringLiteral("NOT ").repeated(100000) + QStringLiteral("a == 1");
    EXPECT_FALSE(Predicate::predicateWithFormat(nots).ok());
    // Fifty levels must still be accepted, so the limit can't simply be made tiny.
    const QString fine = QString(50, QLatin1Char('(')) + QStringLiteral("a == 1") + QString(50, QLatin1Char(')'));
    EXPECT_TRUE(Predicate::predicateWithFormat(fine).ok());
}

// Texts of about 100 KB in each shape that once took cubic time or overflowed
// the stack: they parse, evaluate, substitute and print back.
TEST(Predicate, LongTextsOfEveryShapeParseAndEvaluate)
{
    // Fixes the target length at 100 * 1024 = 102400 characters, so each row below states just its
    // beginning, the repeated step and its end.
    auto repeated = [](const QString &head, const QString &step, const QString &tail) {
        return longPredicateText(100 * 1024, head, step, tail);
    };
    struct Long {
        // Used as the trace label, since the text itself is far too long to print.
        const char *shape;
        QString text;
        QVariantMap object;
        bool expected;
    };
    // With n as 0 and m as 1, the rows can be built so that the last term decides the answer. The
    // keys a and x are left out on purpose and read as nil.
    const QVariantMap zero = song({{"n", 0}, {"m", 1}});
    // & binds tighter than ==, so "n == 0&m&m" means n == (0 & 1 & 1), which is 0 == 0. With the
    // missing x the & result is nil, and 0 == nil is false. The chains end in the term that
    // matters: the && row has true terms up to "m == 2", the OR row has false terms up to "n ==
    // 0", and the IN list holds 1 only at its end. An evaluator that gave up early would get these
    // wrong. A key path over {nil} stays a list with one element, and a list is not nil.
    const Long cases[] = {
        {"key path", repeated(QStringLiteral("a"), QStringLiteral(".a"), QStringLiteral(" == nil")), zero, true},
        // Each step maps over the list, keeping one nil per element.
        {"key path of a list", repeated(QStringLiteral("{nil}.a"), QStringLiteral(".a"), QStringLiteral(" == nil")),
         zero, false},
        {"& chain", repeated(QStringLiteral("n == 0"), QStringLiteral("&m"), QString()), zero, true},
        {"& chain with nil", repeated(QStringLiteral("n == 0"), QStringLiteral("&x"), QString()), zero, false},
        {"& chain on the left", repeated(QStringLiteral("(m"), QStringLiteral(" & 1"), QStringLiteral(") == 1")), zero,
         true},
        {"AND chain", repeated(QStringLiteral("n == 0"), QStringLiteral(" AND m == 1"), QString()), zero, true},
        {"&& chain", repeated(QStringLiteral("n == 0"), QStringLiteral("&&m == 1"), QStringLiteral("&&m == 2")), zero,
         false},
        {"OR chain", repeated(QStringLiteral("n == 1"), QStringLiteral(" OR m == 2"), QStringLiteral(" OR n == 0")),
         zero, true},
        {"parenthesised chains",
         repeated(QStringLiteral("n == 1"), QStringLiteral(" OR (m == 2 AND n == 0)"), QStringLiteral(" OR n == 0")),
         zero, true},
        {"IN list", repeated(QStringLiteral("m IN {0"), QStringLiteral(", 2"), QStringLiteral(", 1}")), zero, true},
    };
    for (const Long &c : cases) {
        SCOPED_TRACE(c.shape);
        auto p = Predicate::predicateWithFormat(c.text);
        // The message is cut to 300 characters so that a failure on a 100 KB text stays readable.
        EXPECT_TRUE(p.ok()) << p.error().description().left(300).toStdString();
        if (!p.ok())
            continue;
        EXPECT_EQ(p->evaluateWithObject(c.object), c.expected);
        // None of the texts contains $X, so the answer must not change. The point is to walk and
        // copy the long tree, which has to work without deep recursion just as evaluation does.
        EXPECT_EQ(p->predicateWithSubstitutionVariables({{QStringLiteral("X"), 1}}).evaluateWithObject(c.object),
                  c.expected);
        // Printing and reading back must cope with the same length, and the printed text must also
        // stay within the parser's own limits.
        auto again = Predicate::predicateWithFormat(p->predicateFormat());
        EXPECT_TRUE(again.ok());
        if (again.ok()) {
            // Equality compares the trees, so a chain that came back grouped differently would be
            // noticed even if it gave the same answer.
            EXPECT_EQ(*again, *p);
        }
    }
}

// Pins where the two limits strike, using the parser's own constants so that the rows follow if
// the limits change.
TEST(Predicate, TooLongOrTooDeepTextsAreRefusedWithAPosition)
{
    using predicate_parser::kMaxFormatLength;
    struct Refused {
        const char *shape;
        QString text;
        qint64 position;
    };
    // "a == 1 OR " is 10 characters, so limit / 10 repeats plus the 6 of "a == 2" go past the
    // limit; were it 1000, the text would have 1006. The depth rows are reported at the first
    // level beyond the maximum. Counting from 0, that is offset kMaxNesting for parentheses, one
    // character each. For braces "a IN " adds 5 in front, and for "NOT " each level takes 4
    // characters, hence the factor.
    const Refused cases[] = {
        {"longer than the limit",
         QStringLiteral("a == 1 OR ").repeated(kMaxFormatLength / 10) + QStringLiteral("a == 2"), kMaxFormatLength},
        {"100 KB of parentheses",
         QString(50 * 1024, QLatin1Char('(')) + QStringLiteral("a == 1") + QString(50 * 1024, QLatin1Char(')')),
         predicate_parser::kMaxNesting},
        {"100 KB of braces", QStringLiteral("a IN ") + QString(50 * 1024, QLatin1Char('{')),
         5 + predicate_parser::kMaxNesting},
        {"100 KB of NOT", QStringLiteral("NOT ").repeated(25 * 1024) + QStringLiteral("a == 1"),
         4 * predicate_parser::kMaxNesting},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.shape);
        auto p = Predicate::predicateWithFormat(c.text);
        EXPECT_FALSE(p.ok());
        if (!p.ok()) {
            EXPECT_EQ(p.error().userInfo.value(kPredicateErrorPositionKey).toLongLong(), c.position);
        }
    }
    // One repeat fewer is 10 characters shorter: with a limit of 1000, 996 in place of 1006.
    // Together with the first row this brackets the limit from both sides, and shows that a long
    // OR chain isn't counted as nesting.
    EXPECT_TRUE(Predicate::predicateWithFormat(QStringLiteral("a == 1 OR ").repeated(kMaxFormatLength / 10 - 1) +
                                               QStringLiteral("a == 2"))
                    .ok())
        << "just under the limit";
}

// Requires parse, print, parse to return the tree it started from. The printer therefore has to
// know the parser's precedence, its escapes and its nesting limit, and a change to either side can
// break this.
TEST(Predicate, FormatPrintsTextThatParsesToTheSameTree)
{
    // A long '&' chain reads without nesting; its printed form must not nest either.
    std::string longChain = "n == 0";
    // Produces "n == 0 & m0 & m1 ...", 300 operators in one chain. If the printer wrapped each
    // step in parentheses, the result would go beyond the depth that the parser accepts.
    for (int i = 0; i < 300; ++i)
        longChain += " & m" + std::to_string(i);
    // At the nesting limit the printed form must not nest any deeper.
    const std::string bracesAtLimit = "x IN " + std::string(200, '{') + "a & b & 1" + std::string(200, '}');
    std::string notsAtLimit;
    // 199 NOTs plus the parenthesis added next come to 200 levels, as many as the braces above.
    // One superfluous pair of parentheses in the printed text would make it unreadable for the
    // parser.
    for (int i = 0; i < 199; ++i)
        notsAtLimit += "NOT ";
    // These parentheses are needed: without them .c would apply to b alone and not to the result
    // of a & b.
    notsAtLimit += "(a & b).c & 1 == 1";
    // The rows after the long ones cover places where careless printing changes the meaning. The
    // two OR rows differ in grouping, and each must return as it was read. Keys that look like
    // keywords, such as #in and #and, need their # again. In 1.5.x the second dot starts a key
    // path and isn't part of the number. 1e999 is too large for a double, so the printed form of
    // that overflow has to be readable as well, sign included. Quotes, backslashes, tabs and
    // percent signs must be escaped so that %@ inside a text doesn't become a placeholder.
    const std::string texts[] = {
        longChain,
        bracesAtLimit,
        notsAtLimit,
        "title == 'a'",
        "title ==[cd] \"Crème\" AND (bpm > 1.5 OR bpm < -2) AND NOT (x == nil)",
        "(a == 1 OR b == 2) OR c == 3",
        "a == 1 OR (b == 2 OR c == 3)",
        "NOT NOT a == 1",
        "NOT (a == 1 AND b == 2)",
        "TRUEPREDICATE AND FALSEPREDICATE",
        "(title contains[cd] $FILTER) || (artist contains[cd] $FILTER)",
        "(mediaType & 2049) > 0",
        "((mediaType & 3) & 1) == 1",
        "(mediaType & 3).description == nil AND 1.5.x == nil AND {1}.x == nil",
        "{((mediaType & 3))} == {1} AND x IN {a & 1, (b & 2).c & 3}",
        "a => 1 AND b =< 2 AND 'x' IN c AND d IN[cd] 'text'",
        "x IN {1, 2.5, 'three', nil, TRUE, {}}",
        "x IN {a, $B, 3}",
        "SELF IN {1, 2}",
        "$X.items CONTAINS 3",
        "'abc'.length == 3",
        "{1, 2}.@count == 2",
        "#in == 1 AND #self.#and == 2 AND a.b.c == 3",
        "text == 'quote \" and \\' backslash \\\\ tab \\t newline \\n percent %% and %@ inside'",
        "v == 9223372036854775807 AND w == -9223372036854775808 AND z == 18446744073709551615",
        "v == 1e300 AND w == 1e999 AND x == -1e999 AND y == 0.1 AND z == 2.0",
        "a like[c] '*x?' AND b beginswith[d] 'y' AND c endswith 'z' AND d <> 4",
    };
    for (const std::string &text : texts) {
        // The generated texts run to hundreds of characters, and the first 200 are enough to
        // recognise them.
        SCOPED_TRACE(text.substr(0, 200));
        auto first = Predicate::predicateWithFormat(QString::fromStdString(text));
        EXPECT_TRUE(first.ok()) << first.error().description().toStdString();
        if (!first.ok())
            continue;
        const QString printed = first->predicateFormat();
        // No arguments are passed this time, so the printed text must be complete in itself, with
        // no placeholder left that would ask for a value.
        auto second = Predicate::predicateWithFormat(printed);
        EXPECT_TRUE(second.ok()) << "printed as " << printed.toStdString();
        if (!second.ok())
            continue;
        // Compared as trees and not as strings, because the original may use other spellings, such
        // as || or =>, than the printer does.
        EXPECT_EQ(*first, *second) << "printed as " << printed.toStdString();
        // Printing must settle after one round: text that came from the printer is reproduced
        // unchanged, which makes it usable as a normal form.
        EXPECT_EQ(second->predicateFormat(), printed);
    }
}

TEST(Predicate, PrintsTheUsualForm)
{
    // AND binds tighter than OR, so the unparenthesised text groups as A OR (B AND C). The printer
    // drops the parentheses around single comparisons and adds a pair around the AND inside the
    // OR. It also writes || as OR and = as ==, puts operators in capitals, and shows the argument
    // 42 in place of %@.
    auto p = Predicate::predicateWithFormat(
        QStringLiteral("(title contains[cd] $FILTER) || (artist CONTAINS[cd] $FILTER) AND persistentID = %@"), {42});
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->predicateFormat(),
              QStringLiteral("title CONTAINS[cd] $FILTER OR (artist CONTAINS[cd] $FILTER AND persistentID == 42)"));
    // A %K argument is printed as a bare key, whereas a %@ text is printed in quotes. Double
    // quotes are used, so the apostrophe in "It's" stays as it is.
    auto k = Predicate::predicateWithFormat(QStringLiteral("%K ==[cd] %@"),
                                            {QStringLiteral("title"), QStringLiteral("It's")});
    ASSERT_TRUE(k.ok());
    EXPECT_EQ(k->predicateFormat(), QStringLiteral("title ==[cd] \"It's\""));
}

// Shows that one parsed template can serve many sets of values, since substitution gives a new
// predicate and doesn't alter the one it was called on.
TEST(Predicate, TemplateIsParsedOnceAndSubstitutedManyTimes)
{
    auto parsed =
        Predicate::predicateWithFormat(QStringLiteral("(label like $LABEL) AND NOT (shortLabel like $SHORTLABEL)"));
    ASSERT_TRUE(parsed.ok());
    const Predicate templ = *parsed;
    EXPECT_TRUE(templ.hasVariables());
    const QVariantMap mark = song({{"label", QStringLiteral("Chorus")}, {"shortLabel", QStringLiteral("C")}});
    // "Chorus" matches "Ch*" and "C" doesn't match "X", so both halves of the AND hold.
    const Predicate a = templ.predicateWithSubstitutionVariables(
        {{QStringLiteral("LABEL"), QStringLiteral("Ch*")}, {QStringLiteral("SHORTLABEL"), QStringLiteral("X")}});
    // Same template, but now "C" matches the second pattern, and the NOT makes the whole false.
    const Predicate b = templ.predicateWithSubstitutionVariables(
        {{QStringLiteral("LABEL"), QStringLiteral("Ch*")}, {QStringLiteral("SHORTLABEL"), QStringLiteral("C")}});
    EXPECT_TRUE(a.evaluateWithObject(mark));
    EXPECT_FALSE(b.evaluateWithObject(mark));
    // hasVariables() tells whether anything is still open; once both names are bound the copy has
    // none.
    EXPECT_FALSE(a.hasVariables());
    // The template itself is untouched.
    EXPECT_TRUE(templ.hasVariables());
    // NOT needs no parentheses around a single comparison, because it takes in the whole LIKE and
    // not just the key.
    EXPECT_EQ(templ.predicateFormat(), QStringLiteral("label LIKE $LABEL AND NOT shortLabel LIKE $SHORTLABEL"));
    EXPECT_EQ(a.predicateFormat(), QStringLiteral("label LIKE \"Ch*\" AND NOT shortLabel LIKE \"X\""));
    // Partial substitution leaves the other variable open.
    const Predicate partial =
        templ.predicateWithSubstitutionVariables({{QStringLiteral("LABEL"), QStringLiteral("x")}});
    // SHORTLABEL had no value in the map and stays a variable, so binding may be done in several
    // steps.
    EXPECT_TRUE(partial.hasVariables());
}

// Combines separately parsed predicates through the factory functions. Their variables stay open
// in the combined tree, so one map passed at evaluation serves both parts.
TEST(Predicate, CompoundPredicatesBuiltInCode)
{
    auto a = Predicate::predicateWithFormat(QStringLiteral("mediaItemLocalData == $MILD"));
    auto b = Predicate::predicateWithFormat(QStringLiteral("uuid == $UUID"));
    ASSERT_TRUE(a.ok() && b.ok());
    const Predicate both = Predicate::andPredicateWithSubpredicates({*a, *b});
    // A whole map is used as the value of $MILD, so == must compare maps and not just texts and
    // numbers.
    const QVariantMap mild = song({{"id", 1}});
    const QVariantMap mark = song({{"mediaItemLocalData", mild}, {"uuid", QStringLiteral("A-1")}});
    EXPECT_TRUE(both.evaluateWithObject(
        mark, {{QStringLiteral("MILD"), mild}, {QStringLiteral("UUID"), QStringLiteral("A-1")}}));
    EXPECT_FALSE(both.evaluateWithObject(
        mark, {{QStringLiteral("MILD"), mild}, {QStringLiteral("UUID"), QStringLiteral("A-2")}}));
    // With no parts, AND is true, as nothing fails, and OR below is false, as nothing holds. Code
    // that builds a list of conditions can thus pass an empty one to AND and filter nothing out.
    EXPECT_TRUE(Predicate::andPredicateWithSubpredicates({}).evaluateWithObject(mark));
    EXPECT_FALSE(Predicate::orPredicateWithSubpredicates({}).evaluateWithObject(mark));
    // The variables must reach through the NOT into both parts. With them bound the AND is true,
    // so the negation is false.
    EXPECT_FALSE(Predicate::notPredicateWithSubpredicate(both).evaluateWithObject(
        mark, {{QStringLiteral("MILD"), mild}, {QStringLiteral("UUID"), QStringLiteral("A-1")}}));
}

TEST(Predicate, DiacriticFoldingAppliesToBothSides)
{
    // Decomposed and precomposed forms, marks on either side, and letters
    // without a decomposition (ø stays ø).
    const QString decomposed = QStringLiteral("Cafe\u0301");
    const QVariantMap m = song({{"t", decomposed}});
    // The argument is passed for %@ and not written into the format, so the exact sequence of
    // letters and marks under test is kept.
    struct F {
        const char *format;
        QVariant arg;
        bool expected;
    };
    // The stored text is five code units, "Cafe" and a combining accent, whereas the precomposed
    // form has four. Without [d] the two therefore differ, though they look the same. The [c] row
    // passes because its argument is decomposed too and differs in case alone. In the last row the
    // pattern has a grave accent and the text an acute one; with marks and case removed both end
    // in "fe".
    const F cases[] = {
        {"t ==[d] %@", QStringLiteral("Café"), true},     {"t ==[d] %@", QStringLiteral("Cafe"), true},
        {"t == %@", QStringLiteral("Café"), false},       {"t ==[c] %@", QStringLiteral("CAFE\u0301"), true},
        {"t contains[d] %@", QStringLiteral("fé"), true}, {"t like[cd] %@", QStringLiteral("*FÈ"), true},
    };
    for (const F &f : cases) {
        // The same format occurs more than once, so the argument is added to tell the rows apart.
        SCOPED_TRACE(std::string(f.format) + " " + f.arg.toString().toStdString());
        auto p = Predicate::predicateWithFormat(QString::fromUtf8(f.format), {f.arg});
        EXPECT_TRUE(p.ok());
        if (p.ok()) {
            EXPECT_EQ(p->evaluateWithObject(m), f.expected);
        }
    }
    auto o = Predicate::predicateWithFormat(QStringLiteral("t ==[cd] 'orn'"));
    // Folding removes marks that can be split off a letter, and ø is a letter of its own. "Ørn"
    // thus becomes "ørn" and not "orn".
    EXPECT_FALSE(o->evaluateWithObject(song({{"t", QStringLiteral("Ørn")}})));
}

// Covers the matching of * and ? in LIKE: its running time, what counts as one character, and what
// happens without a text.
TEST(Predicate, LikeHandlesRunsOfStarsWithoutBlowingUp)
{
    const QString text = QString(5000, QLatin1Char('a'));
    // The text contains no b, so the match has to fail. A matcher that tried all ways of sharing
    // 5000 letters among the stars would practically never finish, so this row would show up as a
    // hang and not as a wrong answer.
    auto p = Predicate::predicateWithFormat(QStringLiteral("t like %@"),
                                            {QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b")});
    ASSERT_TRUE(p.ok());
    EXPECT_FALSE(p->evaluateWithObject(song({{"t", text}})));
    // ? stands for one whole character. Stepping by QChar would see the surrogate pair as two and
    // reject it.
    auto q = Predicate::predicateWithFormat(QStringLiteral("t like '?'"));
    EXPECT_TRUE(q->evaluateWithObject(song({{"t", QStringLiteral("\U0001F3B5")}})))
        << "one character, two UTF-16 units";
    auto e = Predicate::predicateWithFormat(QStringLiteral("t like ''"));
    EXPECT_TRUE(e->evaluateWithObject(song({{"t", QString()}})));
    // A missing key is nil and not a text, so LIKE doesn't match it.
    EXPECT_FALSE(e->evaluateWithObject(song({})));
}

TEST(Predicate, FiltersArrays)
{
    QVariantList items;
    for (int i = 0; i < 6; ++i)
        items.append(song({{"n", i}}));
    auto p = Predicate::predicateWithFormat(QStringLiteral("n >= $MIN"));
    ASSERT_TRUE(p.ok());
    // The third argument binds $MIN while filtering, without a substituted copy. Of n = 0 to 5,
    // the values 4 and 5 remain.
    const QVariantList out = filteredArrayUsingPredicate(items, *p, {{QStringLiteral("MIN"), 4}});
    // ASSERT and not EXPECT, because the next line reads the first element.
    ASSERT_EQ(out.size(), 2);
    // The first match comes first, so filtering keeps the order of the input.
    EXPECT_EQ(out[0].toMap().value(QStringLiteral("n")).toInt(), 4);
    // A default-constructed Predicate keeps all six elements, so "no filter" needs no special case
    // at the caller.
    EXPECT_EQ(filteredArrayUsingPredicate(items, Predicate()).size(), 6);
}

// Checks that a Predicate can be stored in a QVariantMap and taken out again as an equal value, as
// a cache of parsed templates would need.
TEST(Predicate, TravelsInAVariant)
{
    auto p = Predicate::predicateWithFormat(QStringLiteral("a == 1"));
    QVariantMap cache;
    cache.insert(QStringLiteral("kPredicate"), QVariant::fromValue(*p));
    // value<Predicate>() gives a default-constructed Predicate if the stored type doesn't fit.
    // That one accepts everything, so comparing it with the original reveals a lost value.
    EXPECT_EQ(cache.value(QStringLiteral("kPredicate")).value<Predicate>(), *p);
}

} // namespace

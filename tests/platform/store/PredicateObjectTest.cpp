// Predicates and sort descriptors over objects, read through key-value coding.
#include "Object.h"
#include "Predicate.h"
#include "SortDescriptor.h"

#include <gtest/gtest.h>

using namespace pf;

namespace {

// Target of the configData relationship. Two Configs with the same name are still different
// objects to a predicate, while the one key gives paths such as configData.name something to read.
class Config : public Object {
    PF_KEY_TABLE
public:
    QString name;
};

class Song : public Object {
    PF_KEY_TABLE
public:
    QString title;
    QString artist;
    // An unset optional means the song has no album and reads as nil, which is what albumTitle ==
    // nil is tested against. A set value reads as plain text.
    std::optional<QString> albumTitle;
    // Songs from makeSong keep this default, so a predicate asking for mildType 2 matches them
    // without further setup.
    qint64 mildType = 2;
    std::shared_ptr<Config> configData;
    // Can carry objects as values, which lets a key path go from an object into a map and on into
    // another object.
    QVariantMap info;
};

class Playlist : public Object {
    PF_KEY_TABLE
public:
    QString name;
    // Holds the song objects themselves, not copies, so SELF in mediaItems can find a song by
    // identity.
    QList<std::shared_ptr<Song>> mediaItems;
};

// An object whose "next" is itself, so that a key path can be as long as we like.
class Ring : public Object {
    PF_KEY_TABLE
public:
    // The number a path of any length ends on. One more step after it asks a number for a key,
    // which gives nil.
    qint64 n = 7;
};

class Mark : public Object {
    PF_KEY_TABLE
public:
    std::shared_ptr<Song> mediaItemLocalData;
    QString uuid;
};

const KeyTable &Config::classKeyTable()
{
    // Built on the first call and shared by every Config afterwards. It starts from the table of
    // Object, so the keys of the base class stay available next to name.
    static const KeyTable table =
        KeyTable::extending(Object::classKeyTable()).add<Config>("name", [](const Config &c) { return c.name; });
    return table;
}

const KeyTable &Song::classKeyTable()
{
    // Each getter runs when a predicate reads its key, so it returns the current member value. A
    // name not listed here or in the base table, such as notes, reads as nil instead of failing.
    static const KeyTable table = KeyTable::extending(Object::classKeyTable())
                                      .add<Song>("title", [](const Song &s) { return s.title; })
                                      .add<Song>("artist", [](const Song &s) { return s.artist; })
                                      .add<Song>("albumTitle", [](const Song &s) { return s.albumTitle; })
                                      .add<Song>("mildType", [](const Song &s) { return s.mildType; })
                                      .add<Song>("configData", [](const Song &s) { return s.configData; })
                                      .add<Song>("info", [](const Song &s) { return s.info; });
    return table;
}

const KeyTable &Playlist::classKeyTable()
{
    // The mediaItems getter returns the list as it is at the moment of reading. That is why a
    // predicate parsed earlier sees songs appended later.
    static const KeyTable table = KeyTable::extending(Object::classKeyTable())
                                      .add<Playlist>("name", [](const Playlist &p) { return p.name; })
                                      .add<Playlist>("mediaItems", [](const Playlist &p) { return p.mediaItems; });
    return table;
}

const KeyTable &Mark::classKeyTable()
{
    static const KeyTable table =
        KeyTable::extending(Object::classKeyTable())
            .add<Mark>("mediaItemLocalData", [](const Mark &m) { return m.mediaItemLocalData; })
            .add<Mark>("uuid", [](const Mark &m) { return m.uuid; });
    return table;
}

const KeyTable &Ring::classKeyTable()
{
    static const KeyTable table =
        KeyTable::extending(Object::classKeyTable())
            .add<Ring>("n", [](const Ring &r) { return r.n; })
            .add<Ring>("next", [](const Ring &r) {
                // Computing the link avoids a member that points to its own object, a cycle that
                // would keep the Ring alive for ever. The object must already be owned by a
                // shared_ptr, otherwise shared_from_this throws. From a const object it gives a
                // pointer to const, so the type is narrowed first and the const removed after.
                return std::const_pointer_cast<Ring>(std::static_pointer_cast<const Ring>(r.shared_from_this()));
            });
    return table;
}

// Leaving out album keeps albumTitle unset, which is not the same as an empty title. configData
// stays null, so it reads as nil until a test fills it in.
std::shared_ptr<Song> makeSong(const QString &title, const QString &artist, std::optional<QString> album = {})
{
    auto s = std::make_shared<Song>();
    s->title = title;
    s->artist = artist;
    s->albumTitle = std::move(album);
    return s;
}

// Uses EXPECT because an ASSERT cannot leave a function that returns a value. After a parse error
// the test is already marked as failed, and the false predicate lets it run on without
// dereferencing an empty result.
Predicate parse(const QString &format, const QVariantList &args = {})
{
    auto p = Predicate::predicateWithFormat(format, args);
    EXPECT_TRUE(p.ok()) << format.toStdString() << ": " << (p.ok() ? "" : p.error().description().toStdString());
    return p.ok() ? *p : Predicate::falsePredicate();
}

// One template serves several searches, since $FILTER is only given a value at evaluation. With
// [cd], "fur" matches "Für Elise" because case and the umlaut are both ignored; "BEETH" matches
// through the artist branch; "bach" matches no branch. The unset albumTitle is one more nil
// operand that must not match.
TEST(PredicateOnObjects, FilterTemplateReadsKeysThroughKeyValueCoding)
{
    const Predicate templ = parse(QStringLiteral("(title contains[cd] $FILTER) || (artist contains[cd] $FILTER) || "
                                                 "(albumTitle contains[cd] $FILTER) || (notes contains[cd] $FILTER)"));
    const auto song = makeSong(QStringLiteral("Für Elise"), QStringLiteral("Beethoven"));
    // "notes" is not a key of this class: it reads as nil and does not match.
    EXPECT_TRUE(templ.evaluateWithObject(toVariant(song), {{QStringLiteral("FILTER"), QStringLiteral("fur")}}));
    EXPECT_TRUE(templ.evaluateWithObject(toVariant(song), {{QStringLiteral("FILTER"), QStringLiteral("BEETH")}}));
    EXPECT_FALSE(templ.evaluateWithObject(toVariant(song), {{QStringLiteral("FILTER"), QStringLiteral("bach")}}));
}

TEST(PredicateOnObjects, RelationshipsCompareByIdentity)
{
    auto song = makeSong(QStringLiteral("A"), QStringLiteral("B"));
    // Same title and artist as song, so only identity can tell the two apart.
    auto twin = makeSong(QStringLiteral("A"), QStringLiteral("B"));
    auto mark = std::make_shared<Mark>();
    mark->mediaItemLocalData = song;
    mark->uuid = QStringLiteral("U-1");

    // The parts are parsed separately and joined, each with its own open variable; the map passed
    // to evaluateWithObject supplies both at once.
    const Predicate p = Predicate::andPredicateWithSubpredicates(
        {parse(QStringLiteral("mediaItemLocalData == $MILD")), parse(QStringLiteral("uuid == $UUID"))});
    EXPECT_TRUE(p.evaluateWithObject(
        toVariant(mark), {{QStringLiteral("MILD"), toVariant(song)}, {QStringLiteral("UUID"), QStringLiteral("U-1")}}));
    EXPECT_FALSE(p.evaluateWithObject(
        toVariant(mark), {{QStringLiteral("MILD"), toVariant(twin)}, {QStringLiteral("UUID"), QStringLiteral("U-1")}}))
        << "an equal-looking object is not the same object";

    // A null shared_ptr has to count as nil here, not as an object that happens to be empty.
    EXPECT_FALSE(parse(QStringLiteral("configData != nil")).evaluateWithObject(toVariant(song)));
    song->configData = std::make_shared<Config>();
    EXPECT_TRUE(parse(QStringLiteral("configData != nil")).evaluateWithObject(toVariant(song)));
    EXPECT_TRUE(
        parse(QStringLiteral("configData == %@"), {toVariant(song->configData)}).evaluateWithObject(toVariant(song)));
    // The new Config has the same empty name as the one the song holds, yet it is another object
    // and so unequal.
    EXPECT_FALSE(parse(QStringLiteral("configData == %@"), {toVariant(std::make_shared<Config>())})
                     .evaluateWithObject(toVariant(song)));
}

TEST(PredicateOnObjects, SelfInTheSongsOfAnArgumentObject)
{
    auto a = makeSong(QStringLiteral("A"), QString());
    auto b = makeSong(QStringLiteral("B"), QString());
    // Has the same title as a, so a comparison by content would wrongly find it in the list before
    // it is appended.
    auto c = makeSong(QStringLiteral("A"), QString());
    auto list = std::make_shared<Playlist>();
    list->mediaItems = {a, b};
    const Predicate p = parse(QStringLiteral("SELF in %@.mediaItems"), {toVariant(list)});
    EXPECT_TRUE(p.evaluateWithObject(toVariant(a)));
    EXPECT_TRUE(p.evaluateWithObject(toVariant(b)));
    EXPECT_FALSE(p.evaluateWithObject(toVariant(c)));
    // The list is read when evaluating, so later changes to the playlist count.
    list->mediaItems.append(c);
    EXPECT_TRUE(p.evaluateWithObject(toVariant(c)));
    // Several playlists joined with OR, as a folder lists the songs below it.
    auto other = std::make_shared<Playlist>();
    // The first playlist is empty and contributes false, so b can only be found through p.
    const Predicate folder = Predicate::orPredicateWithSubpredicates(
        {parse(QStringLiteral("SELF in %@.mediaItems"), {toVariant(other)}), p});
    EXPECT_TRUE(folder.evaluateWithObject(toVariant(b)));
    EXPECT_FALSE(parse(QStringLiteral("SELF in %@.mediaItems"), {toVariant(other)}).evaluateWithObject(toVariant(b)));
    // The path starts at the argument, so the evaluated object plays no part and may be an invalid
    // QVariant. The name is not set yet, hence false.
    EXPECT_TRUE(parse(QStringLiteral("%@.name == 'Mine'"), {toVariant(list)}).evaluateWithObject(QVariant()) == false);
    list->name = QStringLiteral("Mine");
    EXPECT_TRUE(parse(QStringLiteral("%@.name == 'Mine'"), {toVariant(list)}).evaluateWithObject(QVariant()));
}

TEST(PredicateOnObjects, NullPlaceholderMatchesNil)
{
    const Predicate templ = parse(
        QStringLiteral("mildType == $MILDTYPE AND title == $TITLE AND albumTitle == $ALBUM AND artist == $ARTIST"));
    auto withoutAlbum = makeSong(QStringLiteral("Intro"), QStringLiteral("Ann"));
    auto withAlbum = makeSong(QStringLiteral("Intro"), QStringLiteral("Ann"), QStringLiteral("Blue"));
    // ALBUM must be bound to an explicit null. It then acts as nil and selects the song without an
    // album, while the one titled "Blue" is rejected although its other three values agree.
    const QVariantMap vars{{QStringLiteral("MILDTYPE"), 2},
                           {QStringLiteral("TITLE"), QStringLiteral("Intro")},
                           {QStringLiteral("ALBUM"), nullVariant()},
                           {QStringLiteral("ARTIST"), QStringLiteral("Ann")}};
    const Predicate p = templ.predicateWithSubstitutionVariables(vars);
    EXPECT_FALSE(p.hasVariables());
    EXPECT_TRUE(p.evaluateWithObject(toVariant(withoutAlbum)));
    EXPECT_FALSE(p.evaluateWithObject(toVariant(withAlbum)));
    // Substituted values are printed as literals: the number bare, texts in double quotes and the
    // null as nil.
    EXPECT_EQ(p.predicateFormat(),
              QStringLiteral("mildType == 2 AND title == \"Intro\" AND albumTitle == nil AND artist == \"Ann\""));
    // A Null value read from an object is nil as well.
    EXPECT_TRUE(
        parse(QStringLiteral("x == nil")).evaluateWithObject(QVariantMap{{QStringLiteral("x"), nullVariant()}}));
}

TEST(PredicateOnObjects, KeyPathsCrossObjectsMapsAndLists)
{
    auto song = makeSong(QStringLiteral("T"), QStringLiteral("A"));
    song->configData = std::make_shared<Config>();
    song->configData->name = QStringLiteral("Main");
    // Makes info.owner.name cross three kinds of step: the song's key, the map's entry, then the
    // key of the Config stored in it.
    song->info = {{QStringLiteral("owner"), toVariant(song->configData)}};
    EXPECT_TRUE(parse(QStringLiteral("configData.name == 'Main'")).evaluateWithObject(toVariant(song)));
    EXPECT_TRUE(parse(QStringLiteral("info.owner.name == 'Main'")).evaluateWithObject(toVariant(song)));
    EXPECT_TRUE(parse(QStringLiteral("configData.missing == nil")).evaluateWithObject(toVariant(song)));
    auto list = std::make_shared<Playlist>();
    // mediaItems.title yields the list "T", "U", and CONTAINS then asks whether 'U' is one of its
    // elements.
    list->mediaItems = {song, makeSong(QStringLiteral("U"), QStringLiteral("B"))};
    // A key path through a list gives the list of the elements' values.
    EXPECT_TRUE(parse(QStringLiteral("mediaItems.title CONTAINS 'U'")).evaluateWithObject(toVariant(list)));
}

TEST(PredicateOnObjects, LongKeyPathsWalkEveryStep)
{
    auto ring = std::make_shared<Ring>();
    const QVariant object = toVariant(ring);
    // At 30000 steps the path has 150001 characters. A parser or walker that went one call deeper
    // for each step would need as many stack frames.
    for (int steps : {1, 1000, 30000}) {
        SCOPED_TRACE(steps);
        const QString path = QStringLiteral("next.").repeated(steps) + QStringLiteral("n");
        EXPECT_TRUE(parse(path + QStringLiteral(" == 7")).evaluateWithObject(object));
        // Here the path arrives as an argument for %K, so it does not pass through the format text
        // as in the line before.
        EXPECT_TRUE(parse(QStringLiteral("%K == 7"), {path}).evaluateWithObject(object));
        // The & is applied before ==, so this computes 7 & 3, which is 3, and compares that with
        // 3.
        EXPECT_TRUE(parse(QStringLiteral("SELF.") + path + QStringLiteral(" & 3 == 3")).evaluateWithObject(object));
        EXPECT_FALSE(parse(path + QStringLiteral(".n == 7")).evaluateWithObject(object))
            << "a step past a number is nil";
    }
}

TEST(PredicateOnObjects, FormatOfAnObjectArgumentUsesItsDescription)
{
    auto list = std::make_shared<Playlist>();
    const Predicate p = parse(QStringLiteral("SELF IN %@.mediaItems"), {toVariant(list)});
    // The expected text is built from description() itself, so the test holds whatever that
    // returns. The parentheses mark where the argument ends and the key path begins.
    EXPECT_EQ(p.predicateFormat(), QStringLiteral("SELF IN (%1).mediaItems").arg(list->description()));
}

TEST(SortDescriptorOnObjects, SortsObjectsByKeyPath)
{
    QVariantList songs;
    // The order tells the comparisons apart: by character code "C" would come before "a" and "b",
    // and only ignoring case gives a, b, C.
    for (const char *t : {"b", "C", "a"})
        songs.append(toVariant(makeSong(QString::fromLatin1(t), QString())));
    const QVariantList sorted = sortedArrayUsingDescriptors(
        songs, {SortDescriptor(QStringLiteral("title"), true, SortDescriptor::kCaseInsensitiveCompare)});
    QStringList titles;
    for (const QVariant &v : sorted)
        titles.append(objectFromVariant<Song>(v)->title);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("C")}));
}

} // namespace

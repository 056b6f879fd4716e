// The song-settings dictionary: what it carries, that a song written to JSON
// and applied to a song of another library comes back equal, and what applying
// leaves alone.
#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLModelEffect.h"
#include "CVLModelPractyxPreset.h"
#include "CVLPlaybackParams.h"
#include "SongRecordFixture.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace songrecord;
namespace D = CVLMediaItemLocalData_Dictionary;
namespace E = CVLMediaItemLocalData_Enhancements;

namespace {

// The dictionary as a file holds it: written as JSON and read back.
QVariantMap throughJson(const QVariantMap &dictionary)
{
    // What the round trip does to types matters as much as the text. JSON has one kind of number,
    // no dates and no object references, so a float such as 0.25f comes back as a plain number, as
    // it would from a settings file. Tests that apply the result therefore also exercise the
    // conversions back.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson();
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

// Unordered arrays in a fixed order, so that two dictionaries compare.
QVariant sortedByUuid(const QVariant &value)
{
    QVariantList list = value.toList();
    // Elements without a "uuid" compare as empty strings and gather at the front in no fixed order
    // among themselves, so only lists whose elements all carry distinct UUIDs get one definite
    // order.
    std::sort(list.begin(), list.end(), [](const QVariant &a, const QVariant &b) {
        return a.toMap().value(QStringLiteral("uuid")).toString() < b.toMap().value(QStringLiteral("uuid")).toString();
    });
    return list;
}

// Dictionaries are compared as text so that a failed check prints both in full. The keys of the
// map are sorted, so equal content gives equal text.
std::string json(const QVariantMap &dictionary)
{
    return QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson().toStdString();
}

// The dictionary is taken by value, so dropping keys and sorting arrays leaves the caller's copy
// as it was. An array is sorted only if its key is there; otherwise the lookup by operator[] would
// add the key and hide the difference between an absent array and an empty one. The last trip
// through JSON gives both sides the same number types, since one side may come straight from
// asDictionary with floats in it.
QVariantMap comparable(QVariantMap dictionary, const QStringList &drop)
{
    for (const QString &key : drop)
        dictionary.remove(key);
    for (const char *key : {"audioMarks", "presets"})
        if (dictionary.contains(QString::fromLatin1(key)))
            dictionary[QString::fromLatin1(key)] = sortedByUuid(dictionary.value(QString::fromLatin1(key)));
    return throughJson(dictionary);
}

// The new object goes into the context that near belongs to. Callers pass the object they are
// about to link it to, which keeps both ends of the link in one context.
pf::ManagedObjectRef insert(const pf::ManagedObjectRef &near, const char *entity)
{
    return near->managedObjectContext()->insertNewObjectForEntityForName(QString::fromLatin1(entity));
}

pf::ManagedObjectRef newParams(const pf::ManagedObjectRef &near)
{
    return CVLPlaybackParams::createInContext(near->managedObjectContext());
}

// A fatal assertion returns only from this helper. The caller runs on after a key that was not
// accepted, so one failed call can be followed by further failures; the key in the message tells
// which came first.
void kvc(const pf::ManagedObjectRef &object, const char *key, const QVariant &v)
{
    ASSERT_TRUE(object->setValueForKey(QString::fromLatin1(key), v).ok()) << key;
}

// The checks in here are EXPECT and not ASSERT because the function returns a value, and gtest's
// fatal assertions compile only in functions returning void.
pf::ManagedObjectRef band(const pf::ManagedObjectRef &eq, double frequency, double gain)
{
    auto b = insert(eq, "CVLEqualizerFilterData");
    kvc(b, "frequency", frequency);
    kvc(b, "gain", gain);
    EXPECT_OK(eq->addObjectForKey(QStringLiteral("equalizerFilters"), b));
    return b;
}

pf::ManagedObjectRef effect(const pf::ManagedObjectRef &list, const char *uuid, int type)
{
    auto fx = insert(list, "CVLModelEffect");
    kvc(fx, "uuid", QString::fromLatin1(uuid));
    kvc(fx, "type", type);
    auto param = insert(list, "CVLModelEffectParameter");
    kvc(param, "paramKey", QStringLiteral("mix"));
    // The value depends on the type, so the effects differ in content and not only in UUID: type 2
    // gets 2.5, type 4 gets 4.5 and type 1 gets 1.5. Parameters that end up on the wrong effect
    // then make the comparison fail.
    kvc(param, "paramNumber", 0.5 + type);
    EXPECT_OK(fx->addObjectForKey(QStringLiteral("params"), param));
    EXPECT_OK(list->addObjectForKey(QStringLiteral("effects"), fx));
    return fx;
}

// An ID that a double cannot hold: JSON must keep it exact.
constexpr qint64 kBigID = -9007199254740993LL;

// A song with every part of the dictionary set.
void fill(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    // This is the same object under its base type, which the helpers take. The typed pointer is
    // still needed below for E::addAudioMark.
    const pf::ManagedObjectRef s = song;
    kvc(s, "title", QStringLiteral("Etude"));
    kvc(s, "albumTitle", QStringLiteral("Live"));
    kvc(s, "artist", QStringLiteral("Band"));
    kvc(s, "bpm", 120.5f);
    kvc(s, "beatStart", 0.25f);
    kvc(s, "keyIndex", 3);
    kvc(s, "trackNumber", 7);
    kvc(s, "persistentID", kBigID);
    kvc(s, "dateAdded", QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC));
    // Outer limits go in before inner ones, and an end before its start: duration 300, range end
    // 250, range start 10, loop end 40, loop start 20. A loop start is held by the end the song
    // has when it arrives, so with the start first the result would depend on what end the song
    // had before.
    kvc(s, "playbackDuration", 300.0);
    kvc(s, "playbackEndTime", 250.0);
    kvc(s, "playbackStartTime", 10.0);
    kvc(s, "loopPositionB", 40.0);
    kvc(s, "loopPositionA", 20.0);
    kvc(s, "segueEnabled", true);
    kvc(s, "lyrics", QStringLiteral("la la"));
    kvc(s, "notes", QStringLiteral("slow bridge"));
    kvc(s, "cachedAudioDataURL", QStringLiteral("file:///music/etude.mp3"));
    kvc(s, "loopTrainerStartTempo", -40.0f);
    kvc(s, "loopTrainerEndTempo", -10.0f);
    kvc(s, "loopTrainerStartPitch", -2.0f);
    kvc(s, "loopTrainerEndPitch", 1.0f);
    kvc(s, "loopTrainerNumLoops", 4);
    kvc(s, "loopTrainerRepeatStepAsNumber", 2);
    kvc(s, "loopTrainerTempoEnabled", true);
    kvc(s, "loopTrainerPitchEnabled", true);
    kvc(s, "loopTrainerEndAction", 3);

    // The song must arrive with its parameter sets, equalizers and effect lists in place. They are
    // fetched here and filled, not created, and the helpers call straight through the reference
    // they get.
    const pf::ManagedObjectRef params = song->objectForKey(QStringLiteral("playbackParams"));
    const struct {
        const char *key;
        QVariant value;
    } values[] = {{"tempo", -20.0f},
                  {"pitch", 1.5f},
                  {"filePan", 0.25f},
                  {"fileGain", 0.75f},
                  {"lineGain", 0.5f},
                  {"linePan", -0.5f},
                  {"linePanMode", 1},
                  {"filePanMode", 0},
                  {"lineMono", true},
                  {"fileMono", false},
                  {"stereoSeparationBypass", false},
                  {"stereoSeparationMute", true},
                  {"stereoSeparationAttenuation", 0.5f},
                  {"stereoSeparationLowFreq", 200.0f},
                  {"stereoSeparationHighFreq", 4000.0f},
                  {"stereoSeparationPanCenter", 0.1f},
                  {"stereoSeparationPanWidth", 0.3f}};
    for (const auto &v : values)
        kvc(params, v.key, v.value);
    // Four parameter sets carry a tempo in this song: -20 for playback, 10 here, 5 for the first
    // mark's change and 7 for the preset. They differ so that a value applied to the wrong set
    // does not compare equal by chance.
    kvc(song->objectForKey(QStringLiteral("segueParams")), "tempo", 10.0f);

    // The two marks cover different shapes. This one has no loop end, no label and a change set
    // with a tempo in it; the second has a loop from 50 to 60, a label and a change set left as
    // created.
    auto first = insert(s, "CVLAudioMark");
    kvc(first, "uuid", QStringLiteral("m1"));
    kvc(first, "time", 30.0);
    kvc(first, "audioMarkType", 2);
    kvc(first, "changeFlags", 1);
    auto change = newParams(s);
    kvc(change, "tempo", 5.0f);
    EXPECT_OK(first->setObjectForKey(QStringLiteral("changePlaybackParams"), change));
    auto second = insert(s, "CVLAudioMark");
    kvc(second, "uuid", QStringLiteral("m2"));
    kvc(second, "time", 50.0);
    kvc(second, "loopTime", 60.0);
    kvc(second, "audioMarkType", 1);
    kvc(second, "label", QStringLiteral("Chorus"));
    // Every mark has a change set, an empty one too.
    EXPECT_OK(second->setObjectForKey(QStringLiteral("changePlaybackParams"), newParams(s)));
    ASSERT_TRUE(E::addAudioMark(*song, {first, second}).ok());

    const pf::ManagedObjectRef eq = song->objectForKey(QStringLiteral("playbackEQ"));
    // An equalizer starts out bypassed, as WhatItCarries checks, so true would compare equal even
    // if the key were not applied. False has to travel through the dictionary to arrive.
    kvc(eq, "bypass", false);
    kvc(eq, "presetBasis", QStringLiteral("Rock"));
    kvc(eq, "presetMatches", true);
    band(eq, 100, 3);
    band(eq, 2000, -2);
    const pf::ManagedObjectRef line = song->objectForKey(QStringLiteral("lineEQ"));
    band(line, 500, 1);

    const pf::ManagedObjectRef media = song->objectForKey(QStringLiteral("mediaEffects"));
    const pf::ManagedObjectRef input = song->objectForKey(QStringLiteral("inputEffects"));
    // This effect is kept in a variable because the preset below links to the same object. In the
    // dictionary such a link is only the UUID "fx1", so applying it has to find the effect again
    // in the other library. The other effects have no preset pointing at them.
    auto fx1 = effect(media, "fx1", 2);
    effect(media, "fx3", 4);
    effect(input, "fx2", 1);

    // A preset as the program makes it: with its parameter set and equalizers.
    pf::ManagedObjectRef preset = CVLModelPractyxPreset::createInContext(s->managedObjectContext());
    kvc(preset, "uuid", QStringLiteral("p1"));
    kvc(preset, "name", QStringLiteral("Practice"));
    kvc(preset->objectForKey(QStringLiteral("playbackParams")), "tempo", 7.0f);
    EXPECT_OK(preset->addObjectForKey(QStringLiteral("mediaEnabledEffects"), fx1));
    EXPECT_OK(song->addObjectForKey(QStringLiteral("presets"), preset));
}

} // namespace

// Adds one helper to the store fixture. The tests that need a song which has been through a file,
// or two libraries at once, use loadedSong; the others work on newSong in the fixture's own
// context.
class SongDictionary : public SongStore {
protected:
    // A song as the program meets it: created, saved and loaded again.
    std::shared_ptr<CVLMediaItemLocalData> loadedSong(std::shared_ptr<pf::ManagedObjectContext> &fresh, qint64 id,
                                                      const QString &file = QStringLiteral("songs.sqlite"))
    {
        // Two contexts take part. This one creates the song and goes away at the end of the
        // function; the one handed back through fresh is opened only after the save, so what it
        // loads comes from the file. The caller holds fresh for as long as it works with the song.
        auto c = open(file);
        // Work on a context's objects goes through performAndWait. It blocks until the block is
        // done, which is what makes capturing locals by reference sound here.
        c->performAndWait([&] {
            auto song = E::createInContext(c);
            song->setPersistentID(id);
        });
        save(c);
        fresh = open(file);
        return reload(fresh, id);
    }
};

TEST_F(SongDictionary, WrittenAsJsonAndAppliedInAnotherLibraryGivesTheSameSong)
{
    std::shared_ptr<pf::ManagedObjectContext> mine, theirs;
    auto song = loadedSong(mine, 1);
    QVariantMap written;
    // The export is turned into JSON inside the block, while the song may be touched. What leaves
    // the block is plain data with no tie to the first library.
    mine->performAndWait([&] {
        fill(song);
        written = throughJson(D::asDictionary(*song));
    });

    // A separate file and a different ID, 900, make this a song with nothing in common with the
    // first. Its marks, bands, effects and presets must all be made from the dictionary alone.
    auto other = loadedSong(theirs, 900, QStringLiteral("other.sqlite"));
    // The log starts after both songs are loaded, so the single post expected below can only come
    // from applying the dictionary.
    NotificationLog updated(D::kMediaItemLocalDataUpdatedNotification);
    QVariantMap result;
    theirs->performAndWait([&] {
        D::updateWithDictionary(*other, written);
        result = D::asDictionary(*other);
        EXPECT_EQ(other->audioMark().size(), 2);
        EXPECT_EQ(E::audioMarkCount(*other), 2u);
    });
    // Written but not applied: the range, the file and the last access stay the song's own.
    const QStringList own{QStringLiteral("playbackStartTime"), QStringLiteral("playbackEndTime"),
                          QStringLiteral("cachedAudioDataURL"), QStringLiteral("lastAccessedDate")};
    EXPECT_EQ(json(comparable(result, own)), json(comparable(written, own)));
    EXPECT_FALSE(result.contains(QStringLiteral("cachedAudioDataURL")));
    // The ID is -(2^53 + 1). Had it passed through a double anywhere on the way it would have come
    // back as -9007199254740992, so exact equality shows that it stayed an integer. The text form
    // beside it must name the same number.
    EXPECT_EQ(result.value(QStringLiteral("persistentID")).toLongLong(), kBigID);
    EXPECT_EQ(result.value(QStringLiteral("persistentIDAsString")).toString(), QString::number(kBigID));
    ASSERT_EQ(updated.posts().size(), 1);
    // The post carries the ID taken from the dictionary, not the 900 the song had before, so it
    // goes out after the ID has changed.
    EXPECT_EQ(updated.posts().first().value(QStringLiteral("persistentID")).toLongLong(), kBigID);

    // Again: marks, bands, effects and presets are updated in place, not added.
    theirs->performAndWait([&] {
        // The mark objects are remembered before the second pass. Comparing only the count would
        // also accept an update that deletes both marks and makes two new ones; looking for the
        // same references rules that out.
        const auto marks = other->audioMark();
        D::updateWithDictionary(*other, written);
        EXPECT_EQ(other->audioMark().size(), 2);
        for (const auto &mark : marks)
            EXPECT_TRUE(other->audioMark().contains(mark));
        EXPECT_EQ(json(comparable(D::asDictionary(*other), own)), json(comparable(written, own)));
    });
    // Saving sends everything the two passes created or changed through the store as well, not
    // only through memory.
    save(theirs);
}

TEST_F(SongDictionary, WhatItCarries)
{
    auto song = newSong();
    run([&] {
        song->setPersistentID(-5);
        song->setTitle(QString()); // stored as ""
        // Empty values are treated in two ways. An empty title leaves its key out altogether, and
        // so does an empty list of presets, while an empty set of marks is still written as an
        // empty array.
        const QVariantMap d = D::asDictionary(*song);
        EXPECT_EQ(d.value(QStringLiteral("persistentIDAsString")).toString(), "-5");
        EXPECT_EQ(d.value(QStringLiteral("persistentID")).toLongLong(), -5);
        EXPECT_EQ(d.value(QStringLiteral("version")).toInt(), 0);
        EXPECT_FALSE(d.contains(QStringLiteral("title")));
        EXPECT_TRUE(d.value(QStringLiteral("audioMarks")).toList().isEmpty());
        EXPECT_TRUE(d.contains(QStringLiteral("audioMarks")));
        EXPECT_FALSE(d.contains(QStringLiteral("presets")));
        // The type is checked apart from the value because a bool would also convert to 0.0f. The
        // dictionary carries this switch as a float number, although it can be set from a bool, as
        // fill does.
        EXPECT_EQ(d.value(QStringLiteral("stereoSeparationMute")).typeId(), QMetaType::Float);
        EXPECT_EQ(d.value(QStringLiteral("stereoSeparationMute")).toFloat(), 0.0f);
        EXPECT_TRUE(d.value(QStringLiteral("equalizerBypassed")).toBool());
        // Derived values, bit sets, import state, source and the loop switch are not carried.
        for (const char *key :
             {"sectionIdentifier", "albumArtistTitle", "segueUserParamFlags", "importStatusNumber", "mildType",
              "assetURL", "loopEnabled", "loopType", "loopDelayType", "lastAccessedDay",
              "loopTrainerTempoIncrementAsNumber", "audioMarkCount", "filePanModeCombined", "fileGainDb"})
            EXPECT_FALSE(d.contains(QString::fromLatin1(key))) << key;
    });
}

TEST_F(SongDictionary, KeysThatAreNotAppliedLeaveTheSongAlone)
{
    auto song = newSong();
    run([&] {
        song->setPersistentID(12);
        kvc(song, "playbackDuration", 300.0);
        kvc(song, "playbackEndTime", 200.0);
        kvc(song, "playbackStartTime", 20.0);
        kvc(song, "cachedAudioDataURL", QStringLiteral("file:///mine.mp3"));
        kvc(song, "title", QStringLiteral("Mine"));
        kvc(song, "mildType", 1);
        kvc(song, "loopEnabled", true);
        // The values offered are plausible ones: a range of 50 to 60 fits in a duration of 300,
        // for instance. If the song keeps its own values it is because the keys are not applied,
        // not because a range check stopped them. "persistentIDAsString" alone does not change the
        // ID, and an empty title does not clear the one that is there.
        D::updateWithDictionary(*song, QVariantMap{{QStringLiteral("playbackStartTime"), 50.0},
                                                   {QStringLiteral("playbackEndTime"), 60.0},
                                                   {QStringLiteral("cachedAudioDataURL"), QStringLiteral("file:///x")},
                                                   {QStringLiteral("persistentIDAsString"), QStringLiteral("77")},
                                                   {QStringLiteral("version"), 3},
                                                   {QStringLiteral("title"), QStringLiteral("")},
                                                   {QStringLiteral("mildType"), 2},
                                                   {QStringLiteral("loopEnabled"), false},
                                                   {QStringLiteral("importStatusNumber"), 7},
                                                   {QStringLiteral("segueUserParamFlags"), 3}});
        EXPECT_DOUBLE_EQ(value(song, "playbackStartTime").toDouble(), 20.0);
        EXPECT_DOUBLE_EQ(value(song, "playbackEndTime").toDouble(), 200.0);
        EXPECT_EQ(value(song, "cachedAudioDataURL").toString(), "file:///mine.mp3");
        EXPECT_EQ(value(song, "persistentID").toLongLong(), 12);
        EXPECT_EQ(value(song, "title").toString(), "Mine");
        EXPECT_EQ(value(song, "mildType").toLongLong(), 1);
        EXPECT_TRUE(value(song, "loopEnabled").toBool());
        // The song had no value for these two keys to begin with, so staying invalid shows that
        // nothing was written, not even a default.
        EXPECT_FALSE(value(song, "importStatusNumber").isValid());
        EXPECT_FALSE(value(song, "segueUserParamFlags").isValid());
        // Anything but a map is ignored.
        D::updateWithDictionary(*song, QVariantList{QVariantMap{{QStringLiteral("title"), QStringLiteral("X")}}});
        EXPECT_EQ(value(song, "title").toString(), "Mine");
    });
}

TEST_F(SongDictionary, DurationIsTakenOnlyFromSongsNotYetMeasured)
{
    struct Case {
        unsigned status;
        double duration;
    };
    // The cases sit on both sides of the switch between 5 and 6: with status 1 or 5 the
    // dictionary's 200 replaces the 300, with 6, 7 or 10 the song keeps its 300.
    for (const Case &c : {Case{5, 200}, Case{1, 200}, Case{6, 300}, Case{7, 300}, Case{10, 300}}) {
        auto song = newSong();
        run([&] {
            auto config = context->insertNewObjectForEntityForName(QStringLiteral("CVLConfigData"));
            // A QVariant remembers the exact type it was made with. Naming pf::ObjectRef stores
            // the reference under that general type and not under the type of the pointer at hand.
            kvc(song, "configData", QVariant::fromValue<pf::ObjectRef>(config));
            CVLMediaItemLocalData_Import::setImportStatus(*song, c.status);
            // Setting the duration directly through its key works in every status used here. Only
            // the value coming from a dictionary depends on the status.
            kvc(song, "playbackDuration", 300.0);
            D::updateWithDictionary(*song, QVariantMap{{QStringLiteral("playbackDuration"), 200.0}});
            EXPECT_DOUBLE_EQ(value(song, "playbackDuration").toDouble(), c.duration) << "status " << c.status;
        });
    }
}

TEST_F(SongDictionary, ADictionaryCannotTakeAnotherSongsID)
{
    auto holder = newSong();
    auto song = newSong();
    NotificationLog changes(E::kPersistentIDChangeNotification);
    run([&] {
        // The first refusal rests on another song in the same context that holds 77. Setting an ID
        // directly does not enter it in the registry, as the check for exactly {88} further down
        // shows, so 77 and 88 are refused on different grounds: one by the songs at hand, one by
        // the registry.
        holder->setPersistentID(77);
        song->setPersistentID(12);
        D::updateWithDictionary(*song, QVariantMap{{QStringLiteral("persistentID"), 77},
                                                   {QStringLiteral("title"), QStringLiteral("Taken")}});
        EXPECT_EQ(value(song, "persistentID").toLongLong(), 12);
        EXPECT_EQ(value(song, "title").toString(), "Taken") << "the rest still applies";
        // Empty here covers the two direct calls of setPersistentID as well as the refused 77:
        // none of them announces a change.
        EXPECT_TRUE(changes.posts().isEmpty());

        registry->used.insert(88); // registered by a song of another context
        D::updateWithDictionary(*song, QVariantMap{{QStringLiteral("persistentID"), 88}});
        EXPECT_EQ(value(song, "persistentID").toLongLong(), 12);

        EXPECT_EQ(registry->used, (QSet<qint64>{88})) << "no fresh ID is kept for the refused one";

        D::updateWithDictionary(*song, QVariantMap{{QStringLiteral("persistentID"), 99}});
        EXPECT_EQ(value(song, "persistentID").toLongLong(), 99);
        EXPECT_EQ(changes.posts().size(), 2);
        // Taken from the registry, so that no song made later is given it too.
        EXPECT_TRUE(registry->used.contains(99));
        // Suggesting 99 again must yield another number, which proves the ID is reserved in the
        // registry's answers and not just present in its set.
        EXPECT_NE(registry->getUniquePersitentIDForSuggestedPersistentID(99, E::kPersistentIDDomain).toLongLong(), 99);
    });
}

TEST_F(SongDictionary, LoopPositionsArriveInEitherDirection)
{
    struct Case {
        double a, b;         // the song's loop
        QVariant newA, newB; // the dictionary's (invalid: not in it)
        double wantA, wantB;
    };
    // Take the first row. Applied one by one against the old loop of 10 to 20, a start of 30 would
    // be cut to 20 and the end then set to 40, giving 20 to 40. The expected 30 to 40 comes out
    // only if the two new positions are treated as a pair. In the last row there is no new end, so
    // 30 is cut to 20 and the loop has no length.
    const Case cases[] = {
        {10, 20, 30.0, 40.0, 30, 40},       // later: the old end must not hold the new start back
        {30, 40, 10.0, 20.0, 10, 20},       // earlier
        {10, 50, 20.0, 30.0, 20, 30},       // narrower
        {10, 20, 5.0, 50.0, 5, 50},         // wider
        {10, 20, 30.0, QVariant(), 20, 20}, // a start alone is still held by the song's end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "-" << c.b << " to " << c.newA.toDouble() << "-"
                                        << c.newB.toDouble());
        auto song = newSong();
        run([&] {
            kvc(song, "playbackDuration", 300.0);
            kvc(song, "loopPositionA", c.a);
            kvc(song, "loopPositionB", c.b);
            QVariantMap dictionary;
            // A missing position must be a missing key. An invalid variant put into the map would
            // turn into a JSON null, which is a different input.
            if (c.newA.isValid())
                dictionary.insert(QStringLiteral("loopPositionA"), c.newA);
            if (c.newB.isValid())
                dictionary.insert(QStringLiteral("loopPositionB"), c.newB);
            D::updateWithDictionary(*song, throughJson(dictionary));
            EXPECT_DOUBLE_EQ(value(song, "loopPositionA").toDouble(), c.wantA);
            EXPECT_DOUBLE_EQ(value(song, "loopPositionB").toDouble(), c.wantB);
        });
    }
}

TEST_F(SongDictionary, EmptyMarksStillGiveAnEqualizerAndAnAnnouncement)
{
    auto song = newSong();
    NotificationLog updated(D::kMediaItemLocalDataUpdatedNotification);
    run([&] {
        song->setPersistentID(31);
        // The equalizer is taken away first, so the one found afterwards was made by the update,
        // although the dictionary says nothing about equalizers. It starts out bypassed.
        EXPECT_OK(song->setObjectForKey(QStringLiteral("playbackEQ"), nullptr));
        // The last access is set to 1970. One thousand million seconds is in the year 2001, so a
        // later date afterwards can only be a fresh stamp by the update; the exact time does not
        // matter.
        song->setLastAccessedDate(QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        D::updateWithDictionary(*song, QVariantMap{{QStringLiteral("audioMarks"), QVariantList{}}});
        EXPECT_TRUE(song->audioMark().isEmpty());
        ASSERT_TRUE(song->playbackEQ());
        EXPECT_TRUE(value(song->playbackEQ(), "bypass").toBool());
        EXPECT_GT(song->lastAccessedDate().toSecsSinceEpoch(), 1'000'000'000);
    });
    ASSERT_EQ(updated.posts().size(), 1);
    EXPECT_EQ(updated.posts().first().value(QStringLiteral("persistentID")).toLongLong(), 31);
}

TEST_F(SongDictionary, MarkElementsFindOrMakeTheirMark)
{
    struct Case {
        const char *name;
        QVariantMap element;
        int marks;       // the song's marks afterwards (one was there at 10 s)
        bool hasLoopEnd; // after the mark took the element's values
    };
    const QString kType = QStringLiteral("audioMarkType"), kTime = QStringLiteral("time"),
                  kLoop = QStringLiteral("loopTime"), kUuid = QStringLiteral("uuid");
    // Every song starts with mark "a" at 10 s. An element with its UUID moves it to 12; one
    // without a UUID at 10.05 is close enough to count as the same place; 20 is not, and makes a
    // second mark. A loop end of 40 is kept for type 1 but not for type 3, and a null one gives no
    // loop end.
    const QList<Case> cases{
        {"same uuid", {{kUuid, QStringLiteral("a")}, {kTime, 12.0}, {kType, 2}}, 1, false},
        {"same place", {{kTime, 10.05}, {kType, 2}}, 1, false},
        {"new place", {{kTime, 20.0}, {kType, 2}}, 2, false},
        {"skip with loop end", {{kTime, 30.0}, {kType, 3}, {kLoop, 40.0}}, 2, false},
        {"loop", {{kTime, 30.0}, {kType, 1}, {kLoop, 40.0}}, 2, true},
        {"null loop end", {{kTime, 30.0}, {kType, 1}, {kLoop, pf::nullVariant()}}, 2, false},
    };
    for (const Case &c : cases) {
        auto song = newSong();
        run([&] {
            SCOPED_TRACE(c.name); // here: the context may run this on its own thread
            D::addAudioMarkToMediaItemLocalData(*song, 10.0, QVariant(), QStringLiteral("a"), false);
            D::updateWithDictionary(*song, QVariantMap{{QStringLiteral("audioMarks"), QVariantList{c.element}}});
            EXPECT_EQ(song->audioMark().size(), c.marks);
            const double time = c.element.value(kTime).toDouble();
            // The mark is looked up by the element's time, so finding it also proves that the time
            // was taken over: in "same place" the mark found is at 10.05 and no longer at 10.
            pf::ManagedObjectRef filled;
            for (const auto &mark : song->audioMark())
                if (std::abs(value(mark, "time").toDouble() - time) < 1e-9)
                    filled = mark;
            EXPECT_TRUE(filled);
            if (!filled)
                return; // on to the next case
            EXPECT_EQ(value(filled, "loopTime").isValid(), c.hasLoopEnd);
            // Most of these elements bring no UUID, and a mark made from one must still end up
            // with one.
            EXPECT_FALSE(value(filled, "uuid").toString().isEmpty());
        });
    }
}

TEST_F(SongDictionary, PresetsNotNamedLeaveTheSongAndFindEffectsOfTheSameDictionary)
{
    std::shared_ptr<pf::ManagedObjectContext> fresh;
    auto song = loadedSong(fresh, 3);
    fresh->performAndWait([&] {
        // The song has p1 and p2, the dictionary names p2 and one element without a UUID. The
        // update drops p1, changes p2 in place of adding to it, and makes nothing from the
        // nameless element, which leaves exactly one preset.
        for (const char *uuid : {"p1", "p2"}) {
            auto preset = insert(song, "CVLModelPractyxPreset");
            kvc(preset, "uuid", QString::fromLatin1(uuid));
            EXPECT_OK(song->addObjectForKey(QStringLiteral("presets"), preset));
        }
        const QVariantMap effects{
            {QStringLiteral("effects"),
             QVariantList{QVariantMap{{QStringLiteral("uuid"), QStringLiteral("fx9")}, {QStringLiteral("type"), 2}}}}};
        // Keys of a map come out sorted, which puts "presets" before "mediaEffects":
        // the fixed walk must still make the effect first.
        D::updateWithDictionary(
            *song,
            QVariantMap{
                {QStringLiteral("presets"),
                 QVariantList{QVariantMap{{QStringLiteral("uuid"), QStringLiteral("p2")},
                                          {QStringLiteral("name"), QStringLiteral("Two")},
                                          {QStringLiteral("mediaEnabledEffects"), QVariantList{QStringLiteral("fx9")}}},
                              QVariantMap{{QStringLiteral("name"), QStringLiteral("no uuid")}}}},
                {QStringLiteral("mediaEffects"), effects}});
        const auto presets = song->presets();
        ASSERT_EQ(presets.size(), 1);
        EXPECT_EQ(presets.first()->uuid(), "p2");
        EXPECT_EQ(presets.first()->name(), "Two");
        // The link is given as the text "fx9" and no such effect exists before the call, so it
        // resolves only if the effect from the same dictionary is already there when the presets
        // are applied.
        ASSERT_EQ(presets.first()->mediaEnabledEffects().size(), 1);
        EXPECT_EQ(presets.first()->mediaEnabledEffects().first()->uuid(), "fx9");
    });
    EXPECT_LT(D::appliedKeyOrder().indexOf(QStringLiteral("mediaEffects")),
              D::appliedKeyOrder().indexOf(QStringLiteral("presets")));
}

TEST_F(SongDictionary, TheConfigurationExportCarriesEverySongsDictionary)
{
    // Installed when the program loads; other tests may have put in their own.
    D::installSongDictionaryProvider();
    auto song = newSong();
    run([&] {
        song->setPersistentID(44);
        song->setTitle(QStringLiteral("Exported"));
        auto config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
        ASSERT_TRUE(config);
        EXPECT_OK(config->addMediaItemsObject(song));
        QVariantMap exported;
        config->addConfigExportToDictionary(exported);
        const QVariantList tracks = exported.value(QStringLiteral("trackData")).toList();
        ASSERT_EQ(tracks.size(), 1);
        // The maps are compared directly, without JSON in between, so the value types must match
        // too: the export holds what asDictionary gives, not a converted copy.
        EXPECT_EQ(tracks.first().toMap(), D::asDictionary(*song));
        EXPECT_EQ(tracks.first().toMap().value(QStringLiteral("title")).toString(), "Exported");
    });
}

namespace {

// What a number of the entry became on the song: a song attribute, a
// parameter of the song's playback parameters, or the count of its marks.
QVariant storedFor(const std::shared_ptr<CVLMediaItemLocalData> &song, const QString &key)
{
    if (key == QLatin1String("tempo"))
        return song->playbackParams() ? value(song->playbackParams(), "tempo") : QVariant();
    // A prefix test is enough here and takes in every spelling that begins with the list's name.
    // The count can tell whether a mark was left out, but not what a mark contains.
    if (key.startsWith(QLatin1String("audioMarks")))
        return QVariant(qsizetype(song->audioMark().size()));
    return song->primitiveValueForKey(key);
}

} // namespace

TEST_F(SongDictionary, NumbersFromOutsideAreCheckedWhereTheyEnter)
{
    // JSON has no infinity, so a number like this would become null in the file. The rows that use
    // it skip the JSON step to reach the check as a number. The texts "inf" and "nan" do survive
    // in a file and turn into such numbers only when converted.
    const double inf = std::numeric_limits<double>::infinity();
    const QVariantMap mark{{"time", 12.0}, {"audioMarkType", 2}};
    // refused is the path expected in the list of refused values, with the position for an element
    // of a list, as in "audioMarks[1].time"; empty means that the value is accepted. The rows mix
    // numbers that are not finite with finite ones too large for their target: 1e300 fits a double
    // but not a float, and 2^63 is one more than the largest signed 64-bit integer.
    struct Row {
        const char *what;
        QString key;
        QVariant given;
        bool json; // through a JSON file, as a settings file brings it
        QString refused;
    } rows[] = {
        {"duration \"inf\"", "playbackDuration", "inf", true, "playbackDuration"},
        {"duration \"-inf\"", "playbackDuration", "-inf", true, "playbackDuration"},
        {"duration \"nan\"", "playbackDuration", "nan", true, "playbackDuration"},
        {"duration 1e300", "playbackDuration", 1e300, true, "playbackDuration"},
        {"duration inf as a number", "playbackDuration", inf, false, "playbackDuration"},
        {"end time \"inf\"", "playbackEndTime", "inf", true, "playbackEndTime"},
        {"loop B \"inf\"", "loopPositionB", "inf", true, "loopPositionB"},
        {"loop B 1e300", "loopPositionB", 1e300, true, "loopPositionB"},
        {"loop A negative", "loopPositionA", -1e300, true, "loopPositionA"},
        {"track number 1e300", "trackNumber", 1e300, true, "trackNumber"},
        {"track number 2^63", "trackNumber", 9223372036854775808.0, true, "trackNumber"},
        {"trainer loops 1e300", "loopTrainerNumLoops", 1e300, true, "loopTrainerNumLoops"},
        {"trainer tempo beyond a float", "loopTrainerStartTempo", 1e300, true, "loopTrainerStartTempo"},
        {"tempo 1e300", "tempo", 1e300, true, "tempo"},
        {"tempo \"inf\"", "tempo", "inf", true, "tempo"},
        {"date added \"nan\"", "dateAdded", "nan", true, "dateAdded"},
        {"date added \"inf\"", "dateAdded", "inf", true, "dateAdded"},
        {"date added 1e300", "dateAdded", 1e300, true, "dateAdded"},
        {"persistent ID 1e300", "persistentID", 1e300, true, "persistentID"},
        {"mark time \"inf\"", "audioMarks", QVariantList{mark, QVariantMap{{"time", "inf"}, {"audioMarkType", 2}}},
         true, "audioMarks[1].time"},
        {"mark time 1e300", "audioMarks", QVariantList{QVariantMap{{"time", 1e300}}, mark}, true, "audioMarks[0].time"},
        {"mark delay inf", "audioMarks", QVariantList{QVariantMap{{"time", 12.0}, {"delayTime", inf}}}, false,
         "audioMarks[0].delayTime"},
        {"a finite track number is taken", "trackNumber", 12, true, ""},
        {"a duration in a text is taken", "playbackDuration", "250", true, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        auto song = newSong();
        run([&] {
            kvc(song, "playbackDuration", 300.0);
            kvc(song, "playbackEndTime", 300.0);
            kvc(song, "loopPositionA", 10.0);
            kvc(song, "loopPositionB", 20.0);
            kvc(song, "trackNumber", 3);
            kvc(song, "loopTrainerNumLoops", 4);
            kvc(song, "loopTrainerStartTempo", 0.8f);
            kvc(song, "dateAdded", QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC));
            kvc(song, "persistentID", 55);
            kvc(song->playbackParams(), "tempo", 1.0f);
            // Read after the song is set up and before the entry is applied. A refused value must
            // leave exactly this, not a default or the nearest allowed number.
            const QVariant before = storedFor(song, row.key);
            // Each entry also brings two good values, so a refusal that stopped the whole entry
            // would show.
            QVariantMap entry{{row.key, row.given}, {"title", "Kept"}, {"bpm", 96.0}};
            if (row.json)
                entry = throughJson(entry);
            QStringList refused;
            D::updateWithDictionary(*song, entry, &refused);
            // The whole list is compared, so the entry's other values must not be named in it, and
            // a refused value is named once.
            EXPECT_EQ(refused, row.refused.isEmpty() ? QStringList() : QStringList{row.refused});
            EXPECT_EQ(song->title(), QStringLiteral("Kept")) << "the entry's valid values are applied";
            EXPECT_FLOAT_EQ(value(song, "bpm").toFloat(), 96.0f);
            if (row.key == QLatin1String("audioMarks")) {
                // All three rows with marks end with one mark, in two ways. With a bad time, that
                // element makes no mark and the good one beside it does. With a bad delay, the
                // only element still makes its mark at 12 s and loses just the delay.
                EXPECT_EQ(storedFor(song, row.key).toInt(), 1) << "a mark without a place is left out";
                for (const auto &m : song->audioMark())
                    EXPECT_TRUE(std::isfinite(value(m, "time").toDouble()));
            } else if (!row.refused.isEmpty()) {
                EXPECT_EQ(storedFor(song, row.key), before) << "a refused value changes nothing";
            }
            // Checked for every row, accepted ones included, because the four times limit one
            // another and a bad value in one could reach the others.
            for (const char *time : {"playbackDuration", "playbackEndTime", "loopPositionA", "loopPositionB"}) {
                const double t = value(song, time).toDouble();
                EXPECT_TRUE(std::isfinite(t) && t >= 0) << time;
            }
            EXPECT_GE(song->dateAdded().date().year(), 1) << "no date before the year 1";
        });
    }
}

TEST_F(SongDictionary, ManyMarksArriveInOneStepAndInOrder)
{
    // Distinct places in shuffled order, each also named again by its UUID and
    // by a place within the tolerance: every mark is found, none made twice.
    constexpr int kMarks = 3000;
    QVariantList elements;
    for (int i = 0; i < kMarks; ++i) {
        // 7919 and 3000 have no common divisor, so the products modulo 3000 hit each number once:
        // 0, 1919, 838 and so on. The largest product, 2999 * 7919, is about 23.7 million and fits
        // an int.
        const int at = (i * 7919) % kMarks; // a permutation of 0..kMarks-1
        elements.append(QVariantMap{{"uuid", QStringLiteral("m%1").arg(at)}, {"time", 1.0 + at}, {"audioMarkType", 2}});
    }
    // Every tenth mark is named again by place only, 0.05 s off. The marks are a second apart, so
    // each element has just one near neighbour to match.
    for (int at = 0; at < kMarks; at += 10)
        elements.append(QVariantMap{{"time", 1.05 + at}, {"audioMarkType", 2}});
    // The same marks once more, now by UUID, with their whole-second time and a label. The label
    // is what lets the test count how many of these elements reached an existing mark.
    for (int at = 0; at < kMarks; at += 10)
        elements.append(QVariantMap{{"uuid", QStringLiteral("m%1").arg(at)}, {"time", 1.0 + at}, {"label", "again"}});
    // The mark "m4" sits at 5.0 as well, but is not a loop. Sharing a place does not merge the
    // two, so this element adds a mark: 3601 elements in all give 3001 marks.
    elements.append(QVariantMap{{"time", 5.0}, {"audioMarkType", 1}, {"loopTime", 9.0}}); // a loop at a place in use
    auto song = newSong();
    run([&] {
        kvc(song, "playbackDuration", double(kMarks + 10));
        // One mark is there beforehand, with the UUID and the place that element "m1" will bring.
        // It must be found and not doubled, or the count would be one too high.
        D::addAudioMarkToMediaItemLocalData(*song, 2.0, QVariant(), QStringLiteral("m1"), false);
        D::updateWithDictionary(*song, throughJson(QVariantMap{{"audioMarks", elements}}));
        const auto sorted = E::sortedAudioMarkArrayAscending(*song, true);
        ASSERT_EQ(sorted.size(), kMarks + 1);
        EXPECT_EQ(E::audioMarkCount(*song), quint64(kMarks + 1));
        for (qsizetype i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(value(sorted[i], "sortedIndex").toLongLong(), i + 1);
            if (i > 0) {
                // Less or equal, not less: the loop and the mark "m4" are both at 5.0.
                EXPECT_LE(value(sorted[i - 1], "time").toDouble(), value(sorted[i], "time").toDouble());
            }
        }
        int again = 0;
        for (const auto &m : sorted)
            again += value(m, "label").toString() == QLatin1String("again");
        EXPECT_EQ(again, kMarks / 10);

        // Each mark has a change set of its own, holding what a mark made
        // alone starts with; its labels follow its place in the song.
        const auto alone = CVLAudioMark::createInContext(song->managedObjectContext());
        ASSERT_TRUE(alone && alone->changePlaybackParams());
        // The values are taken before the mark is deleted, and the mark is deleted so that it does
        // not stay behind in the context as an extra.
        const QVariantList defaults = alone->changePlaybackParams()->storedValues();
        song->managedObjectContext()->deleteObject(alone);
        QSet<const CVLPlaybackParams *> sets;
        for (const auto &m : sorted) {
            const auto mark = std::dynamic_pointer_cast<CVLAudioMark>(m);
            ASSERT_TRUE(mark && mark->changePlaybackParams());
            // The addresses serve only to count distinct objects. If two marks shared one change
            // set, the set would end up smaller than the list of marks, and editing one mark would
            // alter the other.
            sets.insert(mark->changePlaybackParams().get());
            EXPECT_EQ(mark->changePlaybackParams()->storedValues(), defaults) << mark->index();
            EXPECT_EQ(value(m, "audioMarkLongLabel").toString(),
                      QStringLiteral("%1 - %2").arg(value(m, "audioMarkShortLabel").toString(),
                                                    value(m, "audioMarkLabel").toString()));
        }
        EXPECT_EQ(sets.size(), sorted.size());
        // This mark is at 41 s, not 42, because the extra loop at 5.0 moves all later marks up by
        // one. The short label thus follows the position in the order, not the time or the order
        // of arrival.
        EXPECT_EQ(value(sorted[41], "audioMarkShortLabel").toString(), QStringLiteral("42"));
    });
}

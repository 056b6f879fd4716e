/*
 * Keeps a song's derived values in step with their sources: section letters and the combined album
 * and artist text with the titles, six mirror attributes with each Segue flag word, and membership
 * in the marked-tunes playlist with the mark count and the current-item flag. addKeyRules puts the
 * setters into the key table, so a write by key takes the same path as a direct call.
 * createInContext equips a new song, awakeFromFetch repairs one read from the store, and
 * prepareForDeletion hands its persistent ID back. The Segue, mark-count and current-item setters
 * update what depends on them before their closing did-change call, so an observer of that call
 * finds both in step. The usage recorder is the one piece of changeable global state here, and a
 * lock guards it.
 */
#include "CVLMediaItemLocalData_Enhancements.h"

#include "CVLAudioMark.h"
#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLEntityKeyTable.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLMediaItemLocalData_Values.h"
#include "CVLMediaPlaylist.h"
#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NSString_CVLDrawing.h"
#include "NotificationCenter.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

using Keys = CVLMediaItemLocalData::Keys;

namespace CVLMediaItemLocalData_Enhancements {

using namespace CVLMediaItemLocalData_Values;

namespace {

// Used for the key table entry, the list of ruled keys and the change announcements, which must
// all name the same key.
const QString kAudioMarkCount = QStringLiteral("audioMarkCount");

constexpr int kPlaylistTypeUser = 0;
constexpr int kPlaylistTypeAllTunesWithMarks = 4;

// The mirror attributes of the six parameter bits, in bit order.
const quint64 kParamBits[] = {SegueParamTempo,    SegueParamPitch,   SegueParamFilePan,
                              SegueParamFileGain, SegueParamLinePan, SegueParamLineGain};

// The key constants themselves (not texts made alike): every song woken from
// the store reads all twelve, and the store finds its own constants fastest.
const QString &userMirrorKey(int index)
{
    // Built on the first call, so the key constants need not be initialised before this file's own
    // globals. Copying a QString shares its data, so the entries still point at the constants' own
    // characters. The order must match kParamBits, and the index is not checked: it has to be 0 to
    // 5.
    static const std::array<QString, 6> keys = {Keys::segueUserParamTempo,   Keys::segueUserParamPitch,
                                                Keys::segueUserParamFilePan, Keys::segueUserParamFileGain,
                                                Keys::segueUserParamLinePan, Keys::segueUserParamLineGain};
    return keys[size_t(index)];
}

// Has the same signature as userMirrorKey, so storeMirrors and setFlags can serve either family
// through a function pointer.
const QString &changedMirrorKey(int index)
{
    static const std::array<QString, 6> keys = {Keys::segueChangedParamTempo,   Keys::segueChangedParamPitch,
                                                Keys::segueChangedParamFilePan, Keys::segueChangedParamFileGain,
                                                Keys::segueChangedParamLinePan, Keys::segueChangedParamLineGain};
    return keys[size_t(index)];
}

// Guards g_recorder, which setUsageEventRecorder may replace while setSegue is copying it.
std::mutex g_recorderLock;
UsageEventRecorder g_recorder;

// Treats a QVariant that holds nothing and one that holds a null alike, so the setters below need
// a single test for "no value".
bool isNil(const QVariant &value)
{
    return !value.isValid() || pf::isNilOrNull(value);
}

// Gives a null QString for a missing value, which boxedText turns back into a missing value. An
// empty but non-null text survives the round trip as a text.
QString text(const QVariant &value)
{
    return isNil(value) ? QString() : value.toString();
}

QVariant boxedText(const QString &value)
{
    return value.isNull() ? QVariant() : QVariant(value);
}

// Keeps the low 32 bits, so a flag word stored as a negative number reads as its bit pattern: -1
// becomes 4294967295. A missing value reads as 0.
quint64 unsigned32(const QVariant &value)
{
    return isNil(value) ? 0 : quint64(quint32(value.toLongLong()));
}

// Returns null both for a missing value and for an object that is not a managed object, so a
// caller cannot tell the two apart.
pf::ManagedObjectRef managedObject(const QVariant &value)
{
    if (isNil(value))
        return nullptr;
    return std::dynamic_pointer_cast<pf::ManagedObject>(value.value<pf::ObjectRef>());
}

// Returns null when the song belongs to no context, so callers have to test the result.
pf::ManagedObjectRef insertInto(const Song &song, const QString &entity)
{
    const auto context = song.managedObjectContext();
    return context ? context->insertNewObjectForEntityForName(entity) : nullptr;
}

// Null when the song has no configuration; checkMembershipInAllTunesWithMarks then leaves
// everything as it is.
pf::ManagedObjectRef allTunesWithMarks(const Song &song)
{
    return mediaPlaylistAllTunesOfType(relatedObject(song, Keys::configData), kPlaylistTypeAllTunesWithMarks);
}

// Mirrors of one family: each changed bit stored with its own announcement.
void storeMirrors(Song &song, quint64 mask, quint64 flags, const QString &(*mirrorKey)(int), bool announce)
{
    // The mask selects which mirrors to visit and the flags give their new values, so a bit that
    // is set in flags but not in mask has no effect.
    for (int i = 0; i < 6; ++i) {
        if (!(mask & kParamBits[i]))
            continue;
        const bool on = flags & kParamBits[i];
        // The silent branch, used while a song wakes, writes a mirror only where it is missing or
        // differs. The test for a missing value matters because a mirror that was never stored
        // must still become an explicit false.
        if (announce)
            storeAnnounced(song, mirrorKey(i), on);
        else if (!hasValue(song, mirrorKey(i)) || boolValue(song, mirrorKey(i)) != on)
            CVLStoredValues::setPrimitive(song, mirrorKey(i), on);
    }
}

void setFlags(Song &song, const QString &key, const QVariant &flags, const QString &(*mirrorKey)(int))
{
    const quint64 stored = unsigned32(song.primitiveValueForKey(key));
    const quint64 wanted = unsigned32(flags);
    // Equal numbers are not enough to stop here: a missing word and a stored 0 both read as 0, yet
    // changing one into the other must still be written.
    if (stored == wanted && hasValue(song, key) == !isNil(flags))
        return;
    song.willChangeValueForKey(key);
    // Missing flags are stored as missing, not as 0, while the mirrors of all bits that were set
    // are switched off below.
    CVLStoredValues::setPrimitive(song, key, isNil(flags) ? QVariant() : QVariant(qint64(wanted)));
    // The exclusive-or leaves just the bits that changed. With 5 stored and 6 wanted the mask is
    // 3: the mirror of bit 1 goes off, that of bit 2 goes on, and that of bit 4 is not touched.
    storeMirrors(song, stored ^ wanted, wanted, mirrorKey, true);
    song.didChangeValueForKey(key);
}

// Changes one bit by handing the whole new word to the family's setter, so word and mirrors change
// along one path. With 5 stored, switching bit 2 on passes 7, while switching it off returns early
// because it is not set.
void setFlagBit(Song &song, const QString &key, quint64 bit, bool value, void (*setter)(Song &, const QVariant &))
{
    const quint64 stored = unsigned32(song.primitiveValueForKey(key));
    if (bool(stored & bit) == value)
        return;
    setter(song, qint64(value ? (stored | bit) : (stored & ~bit)));
}

// The fallback covers three cases: the song has no parameter object, the object does not know the
// key, or the key has no value.
float paramValue(const Song &song, const char *key, float fallback)
{
    const pf::ManagedObjectRef params = relatedObject(song, Keys::playbackParams);
    if (!params)
        return fallback;
    const auto value = params->valueForKey(QString::fromLatin1(key));
    return value && !isNil(*value) ? value->toFloat() : fallback;
}

// A song without a parameter object drops the value silently; none is created here.
void setParamValue(Song &song, const char *key, float value)
{
    if (const pf::ManagedObjectRef params = relatedObject(song, Keys::playbackParams))
        CVLStoredValues::setValue(*params, QString::fromLatin1(key), value);
}

QString foldDiacritics(const QString &text)
{
    // Decomposition splits an accented letter into its base and separate marks, so é becomes e
    // followed by U+0301. Without it the loop would find no mark to drop in a precomposed letter.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    // Walks code points rather than UTF-16 units, so a character stored as a surrogate pair is
    // classified and copied whole.
    for (const char32_t c : decomposed.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        result.append(QString::fromUcs4(&c, 1));
    }
    // Recomposes what the loop kept, because decomposition also splits characters whose parts are
    // not marks, such as Hangul syllables.
    return result.normalized(QString::NormalizationForm_C);
}

} // namespace

// ---- key rules ----

namespace {

// Pairs a key with the setter that must run when that key is written. Reading needs no entry,
// since these keys are read as plain stored values.
struct Rule {
    const char *key;
    void (*set)(Song &, const QVariant &);
};

void setTitleRule(Song &s, const QVariant &v)
{
    setTitle(s, v);
}
void setAlbumTitleRule(Song &s, const QVariant &v)
{
    setAlbumTitle(s, v);
}
void setArtistRule(Song &s, const QVariant &v)
{
    setArtist(s, v);
}

// A write to a mirror is turned into a write of its flag bit, and the flag setter then stores the
// mirror. This keeps the word the source even when a caller addresses the mirror by key. A missing
// value counts as off.
template <int Index> void setUserMirror(Song &s, const QVariant &v)
{
    doSetSegueUserParamFlagBit(s, kParamBits[Index], !isNil(v) && v.toBool());
}

template <int Index> void setChangedMirror(Song &s, const QVariant &v)
{
    doSetSegueChangedParamFlagBit(s, kParamBits[Index], !isNil(v) && v.toBool());
}

// The template index of each mirror line is a position in kParamBits and in the mirror key arrays,
// so all of them must keep the same order.
const Rule kRules[] = {
    {"title", setTitleRule},
    {"albumTitle", setAlbumTitleRule},
    {"artist", setArtistRule},
    {"persistentID", setPersistentID},
    {"isCurrentItemAsNumber", setIsCurrentItemAsNumber},
    {"segueUserParamFlags", setSegueUserParamFlags},
    {"segueChangedParamFlags", setSegueChangedParamFlags},
    {"segueUserParamTempo", setUserMirror<0>},
    {"segueUserParamPitch", setUserMirror<1>},
    {"segueUserParamFilePan", setUserMirror<2>},
    {"segueUserParamFileGain", setUserMirror<3>},
    {"segueUserParamLinePan", setUserMirror<4>},
    {"segueUserParamLineGain", setUserMirror<5>},
    {"segueChangedParamTempo", setChangedMirror<0>},
    {"segueChangedParamPitch", setChangedMirror<1>},
    {"segueChangedParamFilePan", setChangedMirror<2>},
    {"segueChangedParamFileGain", setChangedMirror<3>},
    {"segueChangedParamLinePan", setChangedMirror<4>},
    {"segueChangedParamLineGain", setChangedMirror<5>},
};

} // namespace

void addKeyRules(pf::KeyTable &table)
{
    for (const Rule &rule : kRules) {
        const QString key = QString::fromLatin1(rule.key);
        // The getter is fetched and captured once, while the table is being built, and the setter
        // pointer is copied because the loop's reference to the rule ends with the loop.
        table.add<Song>(
            key, [get = CVLEntityKeyTable::storedValueGetter(table, key)](const Song &song) { return get(song); },
            [set = rule.set](Song &song, const QVariant &value) { set(song, value); });
    }
    // The count is read from the song's own primitive count rather than through the stored value
    // getter, so it gets its own entry outside kRules.
    table.add<Song>(
        kAudioMarkCount, [](const Song &song) { return QVariant(song.primitiveAudioMarkCount()); },
        [](Song &song, const QVariant &value) { setAudioMarkCount(song, value); });
    // Takes over the getter already registered for this key and replaces just the setter. The
    // plain entry therefore has to be in the table before this function runs, or configData is
    // left with an empty getter.
    const pf::KeyTable::Entry *plain = table.find(Keys::configData);
    table.addEntry(Keys::configData, plain ? plain->get : pf::KeyTable::Getter(),
                   [](pf::Object &o, const QString &, const QVariant &value) -> pf::Status {
                       // The unchecked cast relies on this table being used with songs alone. A
                       // value that is not a managed object arrives as null and so detaches the
                       // configuration.
                       setConfigData(static_cast<Song &>(o), managedObject(value));
                       return {};
                   });
}

// Has to name the same keys that addKeyRules registers; a key added there outside kRules must be
// added to the last line here too.
QStringList keysWithRules()
{
    QStringList keys;
    for (const Rule &rule : kRules)
        keys.append(QString::fromLatin1(rule.key));
    keys << kAudioMarkCount << Keys::configData;
    return keys;
}

// ---- creation, loading, deletion ----

std::shared_ptr<Song> createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    auto song =
        std::dynamic_pointer_cast<Song>(context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    // An entity that does not produce a song ends here with null, before any companion object is
    // made.
    if (!song)
        return nullptr;
    // "Last Played": a new song has not played yet.
    for (const char *key : {"playbackEQ", "lineEQ"}) {
        const pf::ManagedObjectRef eq = context->insertNewObjectForEntityForName(QStringLiteral("CVLEqualizerData"));
        // Each equalizer is a separate object and starts bypassed, so it stays out of the sound
        // until someone switches it on.
        CVLStoredValues::setValue(*eq, QStringLiteral("bypass"), true);
        (void)song->setObjectForKey(QString::fromLatin1(key), eq); // made in its context
    }
    // Made in the song's context: never refused.
    for (const char *key : {"playbackParams", "segueParams"})
        (void)song->setObjectForKey(QString::fromLatin1(key), CVLPlaybackParams::createInContext(context));
    // Stored in UTC, so the moment does not depend on the time zone of the device.
    CVLStoredValues::setValue(*song, Keys::dateAdded, QDateTime::currentDateTimeUtc());
    CVLStoredValues::setValue(*song, Keys::lyrics, QVariant());
    return song;
}

// Names relations that waking a song follows: the marks to count them, the configuration and the
// playlists for the membership check, and the effect lists to see whether they exist. A relation
// newly read in awakeFromFetch belongs in this list too.
const QStringList &relationshipsReadOnWaking()
{
    static const QStringList keys = {Keys::configData,     Keys::audioMark,    Keys::playlists,
                                     Keys::playbackParams, Keys::inputEffects, Keys::mediaEffects};
    return keys;
}

// Brings a song just read from the store into a consistent state. Order matters in two places: the
// mark count is corrected before playlist membership is judged by it, and the end time is settled
// before the start time is compared with it.
void awakeFromFetch(Song &song)
{
    const auto stored = [&](const QString &key) { return song.primitiveValueForKey(key); };
    CVLMediaItemLocalData_Loop::recomputeTrainerValuesOnLoading(song);

    // While Segue is off the mirrors are all set to off, but the flag words keep their bits. A
    // stored word of 5 stays 5 and is merely not shown in the mirrors.
    const bool segueOn = boolValue(song, Keys::segueEnabled);
    storeMirrors(song, ~quint64(0), segueOn ? unsigned32(stored(Keys::segueUserParamFlags)) : 0, userMirrorKey, false);
    storeMirrors(song, ~quint64(0), segueOn ? unsigned32(stored(Keys::segueChangedParamFlags)) : 0, changedMirrorKey,
                 false);

    // One locale serves all three section lookups, so it is not constructed again for each title.
    const QLocale locale;
    updateSectionIDWithKey(song, Keys::sectionIdentifier, Keys::title, locale);
    updateSectionIDWithKey(song, Keys::albumTitleSectionId, Keys::albumTitle, locale);
    updateSectionIDWithKey(song, Keys::artistSectionId, Keys::artist, locale);
    // Built only when missing; a stored text is taken as it is, since the album and artist setters
    // renew it on each change.
    if (!hasValue(song, Keys::albumArtistTitle))
        setupAlbumArtistTitleWithAlbumTitle(song, text(stored(Keys::albumTitle)), text(stored(Keys::artist)));

    const quint64 count = quint64(song.countOfObjectsForKey(Keys::audioMark));
    const bool differed = count != song.primitiveAudioMarkCount();
    if (differed)
        song.setPrimitiveAudioMarkCount(count);
    // When the stored count was right and the song is not the current one, the playlist is not
    // even looked up, which keeps waking a large library cheap.
    if (differed || boolValue(song, Keys::isCurrentItemAsNumber))
        checkMembershipInAllTunesWithMarks(song, allTunesWithMarks(song), count,
                                           boolValue(song, Keys::isCurrentItemAsNumber));

    // A song without a delay type gets one from its on/off setting: 2 when the delay was enabled,
    // 0 when not. A type already stored is left alone.
    if (!hasValue(song, Keys::loopDelayType))
        CVLStoredValues::setPrimitive(song, Keys::loopDelayType,
                                      qint64(boolValue(song, Keys::loopDelayEnabled) ? 2 : 0));
    // Only 1 and 2 are accepted; a missing type or another number, such as 0 or 7, becomes 1.
    const QVariant loopType = stored(Keys::loopType);
    if (isNil(loopType) || (loopType.toLongLong() != 1 && loopType.toLongLong() != 2))
        CVLStoredValues::setPrimitive(song, Keys::loopType, qint64(1));

    const QVariant duration = stored(Keys::playbackDuration);
    double end = doubleValue(song, Keys::playbackEndTime);
    // An end that is missing, not positive or beyond the duration is moved to the duration: with
    // 180 seconds of audio, an end of 200 becomes 180. Without a known duration the end is stored
    // as missing.
    if (!hasValue(song, Keys::playbackEndTime) || end <= 0 || end > doubleValue(song, Keys::playbackDuration)) {
        CVLStoredValues::setPrimitive(song, Keys::playbackEndTime,
                                      isNil(duration) ? QVariant() : QVariant(duration.toDouble()));
        // The local copy has to follow the repair, because the start is checked against it next.
        end = isNil(duration) ? 0.0 : duration.toDouble();
    }
    const double start = doubleValue(song, Keys::playbackStartTime);
    // With the end at 180, a start of 190 goes back to 0, while a start of exactly 180 is kept.
    if (!hasValue(song, Keys::playbackStartTime) || start < 0 || start > end)
        CVLStoredValues::setPrimitive(song, Keys::playbackStartTime, 0.0);

    // Gives the song an effect list for each of the two chains that has none, so existing lists
    // are never replaced. Without a context no list can be made and the chain stays empty.
    for (const QString *key : {&Keys::inputEffects, &Keys::mediaEffects}) {
        if (song.countOfObjectsForKey(*key) > 0)
            continue;
        if (const pf::ManagedObjectRef list = insertInto(song, QStringLiteral("CVLModelEffectList")))
            (void)song.setObjectForKey(*key, list); // made in its context
    }
}

// Returns the ID to the registry before the song disappears. An ID of 0 means the song has none,
// so there is nothing to return.
void prepareForDeletion(Song &song)
{
    const qint64 id = integerValue(song, Keys::persistentID);
    if (id != 0)
        putPersistentID(id);
}

// ---- typed accessors ----

float tempoAsFloat(const Song &song)
{
    return paramValue(song, "tempo", 0);
}
void setTempoAsFloat(Song &song, float value)
{
    setParamValue(song, "tempo", value);
}
float pitchAsFloat(const Song &song)
{
    return paramValue(song, "pitch", 0);
}
void setPitchAsFloat(Song &song, float value)
{
    setParamValue(song, "pitch", value);
}
float audioFilePanAsFloat(const Song &song)
{
    return paramValue(song, "filePan", 0);
}
void setAudioFilePanAsFloat(Song &song, float value)
{
    setParamValue(song, "filePan", value);
}
float audioFileGainAsFloat(const Song &song)
{
    // The file gain falls back to 1.0, unlike the other parameters here, including the line gain,
    // which fall back to 0.
    return paramValue(song, "fileGain", 1.0f);
}
void setAudioFileGainAsFloat(Song &song, float value)
{
    setParamValue(song, "fileGain", value);
}
float linePanAsFloat(const Song &song)
{
    return paramValue(song, "linePan", 0);
}
void setLinePanAsFloat(Song &song, float value)
{
    setParamValue(song, "linePan", value);
}
float lineGainAsFloat(const Song &song)
{
    return paramValue(song, "lineGain", 0);
}
void setLineGainAsFloat(Song &song, float value)
{
    setParamValue(song, "lineGain", value);
}

bool segue(const Song &song)
{
    return boolValue(song, Keys::segueEnabled);
}

// Reports usage on the change from off to on only; storing true again or switching off records
// nothing.
void setSegue(Song &song, bool enabled)
{
    const bool wasOn = boolValue(song, Keys::segueEnabled);
    CVLStoredValues::setValue(song, Keys::segueEnabled, enabled);
    if (enabled && !wasOn) {
        UsageEventRecorder recorder;
        {
            std::lock_guard lock(g_recorderLock);
            // The recorder is copied under the lock and called after it is released, so a recorder
            // that itself calls setUsageEventRecorder does not block on this mutex.
            recorder = g_recorder;
        }
        if (recorder)
            recorder(QStringLiteral("segue.enabled"), {});
    }
}

quint64 segueUserParamFlagsAsBits(const Song &song)
{
    return unsigned32(song.primitiveValueForKey(Keys::segueUserParamFlags));
}
void setSegueUserParamFlagsAsBits(Song &song, quint64 bits)
{
    // setFlags keeps just the low 32 bits, so higher bits in the argument are lost.
    setSegueUserParamFlags(song, qint64(bits));
}
quint64 segueChangedParamFlagsAsBits(const Song &song)
{
    return unsigned32(song.primitiveValueForKey(Keys::segueChangedParamFlags));
}
void setSegueChangedParamFlagsAsBits(Song &song, quint64 bits)
{
    setSegueChangedParamFlags(song, qint64(bits));
}
bool isCurrentItem(const Song &song)
{
    return boolValue(song, Keys::isCurrentItemAsNumber);
}
void setIsCurrentItem(Song &song, bool current)
{
    setIsCurrentItemAsNumber(song, current);
}
qint64 track(const Song &song)
{
    return integerValue(song, Keys::trackNumber);
}
void setTrack(Song &song, qint64 value)
{
    CVLStoredValues::setValue(song, Keys::trackNumber, value);
}
bool lyricsUserEditedAsBool(const Song &song)
{
    return boolValue(song, Keys::lyricsUserEdited);
}
void setLyricsUserEditedAsBool(Song &song, bool edited)
{
    CVLStoredValues::setValue(song, Keys::lyricsUserEdited, edited);
}
unsigned mildTypeAsEnum(const Song &song)
{
    // A song without a stored type reads as 0, the value mildTypeAsString calls "Undefined".
    return unsigned(unsigned32(song.primitiveValueForKey(Keys::mildType)));
}
void setMildTypeAsEnum(Song &song, unsigned type)
{
    CVLStoredValues::setValue(song, Keys::mildType, qint64(type));
}

// ---- titles ----

void setTitle(Song &song, const QVariant &title)
{
    // A missing title is stored as an empty text, whereas a missing album title or artist stays
    // missing. Its section identifier is then "?".
    const QString value = isNil(title) ? QStringLiteral("") : title.toString();
    storeAnnounced(song, Keys::title, value);
    storeAnnounced(song, Keys::sectionIdentifier, sectionIdentifierFromTitle(value));
}

void setAlbumTitle(Song &song, const QVariant &albumTitle)
{
    const QString album = text(albumTitle);
    storeAnnounced(song, Keys::albumTitle, boxedText(album));
    // The new album is passed in directly and the artist is read from the song; setArtist does the
    // same the other way round. Either setter thus renews the combined text whichever of the two
    // is set last.
    setupAlbumArtistTitleWithAlbumTitle(song, album, text(song.primitiveValueForKey(Keys::artist)));
    storeAnnounced(song, Keys::albumTitleSectionId, sectionIdentifierFromTitle(album));
}

void setArtist(Song &song, const QVariant &artist)
{
    const QString name = text(artist);
    storeAnnounced(song, Keys::artist, boxedText(name));
    setupAlbumArtistTitleWithAlbumTitle(song, text(song.primitiveValueForKey(Keys::albumTitle)), name);
    storeAnnounced(song, Keys::artistSectionId, sectionIdentifierFromTitle(name));
}

// Returns a null string for an empty title as well, so callers can test for "no title" in one way.
// The album and artist getters below do the same.
QString itemTitle(const Song &song)
{
    const QString value = text(song.primitiveValueForKey(Keys::title));
    return value.isEmpty() ? QString() : value;
}

QString itemAlbumTitle(const Song &song)
{
    const QString value = text(song.primitiveValueForKey(Keys::albumTitle));
    return value.isEmpty() ? QString() : value;
}

QString itemArtist(const Song &song)
{
    const QString value = text(song.primitiveValueForKey(Keys::artist));
    return value.isEmpty() ? QString() : value;
}

void setupAlbumArtistTitleWithAlbumTitle(Song &song, const QString &albumTitle, const QString &artist)
{
    const QString album = albumTitle.trimmed();
    const QString name = artist.trimmed();
    QVariant result;
    // Both texts go into one arg call, which replaces the placeholders in a single pass. An album
    // whose title contains "%2" therefore keeps it; two chained calls would put the artist there.
    // " Blue " and "Ann" give "Blue - Ann".
    if (!album.isEmpty() && !name.isEmpty())
        result = QStringLiteral("%1 - %2").arg(album, name);
    else if (!album.isEmpty())
        result = album;
    else if (!name.isEmpty())
        result = name;
    // When both texts are blank the result is a missing value, not an empty text.
    storeAnnounced(song, Keys::albumArtistTitle, result);
}

// Gives the heading a title is filed under: an empty title gives "?", "abba" gives "A", "7 Rings"
// gives "#" and "Élan" gives "E".
QString sectionIdentifierFromTitle(const QString &title, const QLocale &locale)
{
    if (title.isEmpty())
        return QStringLiteral("?");
    // Most titles start with two ASCII characters: the first then stands
    // alone, and its letter upper-cased and folded is its ASCII capital in
    // every locale (a Turkish dotted capital I folds back to I). Every song
    // woken from the store asks three times, and the locale's casing of the
    // whole title was most of a library's opening.
    const char16_t head = title.front().unicode();
    // The second character is checked because it may be a combining mark that belongs to the
    // first. An e followed by U+0301 has an ASCII head but takes the slow path, which handles the
    // pair.
    if (head < 0x80 && (title.size() == 1 || title.at(1).unicode() < 0x80)) {
        if (head >= u'a' && head <= u'z')
            return QString(QChar(head - u'a' + u'A'));
        if (head >= u'A' && head <= u'Z')
            return QString(QChar(head));
        // Digits, punctuation and spaces all land here. The title is not trimmed, so " Abba" is
        // filed under "#".
        return QStringLiteral("#");
    }
    // Upper-casing comes before the cut because it can lengthen a text: ß becomes SS, which files
    // the title under "S".
    const QString upper = locale.toUpper(title);
    // The letter test needs a whole code point; half of a surrogate pair would not count as a
    // letter.
    const QList<uint> codePoints = upper.toUcs4();
    const bool startsWithLetter = !codePoints.isEmpty() && QChar::isLetter(char32_t(codePoints.first()));
    const QString first =
        startsWithLetter ? NSString_CVLDrawing::unicodeSafeSubstringToIndex(upper, 1) : QStringLiteral("#");
    return foldDiacritics(first);
}

QString sectionIdentifierFromTitle(const QString &title)
{
    return sectionIdentifierFromTitle(title, QLocale());
}

// Stores the identifier without announcing it, and only when it differs from the stored one, so
// waking an unchanged song writes nothing here. The title setters use storeAnnounced instead.
void updateSectionIDWithKey(Song &song, const QString &key, const QString &titleKey, const QLocale &locale)
{
    const QString identifier = sectionIdentifierFromTitle(text(song.primitiveValueForKey(titleKey)), locale);
    if (!NSString_CVLDrawing::string(identifier, text(song.primitiveValueForKey(key))))
        CVLStoredValues::setPrimitive(song, key, identifier);
}

// ---- marks ----

QList<pf::ManagedObjectRef> mutableSortedAudioMarkArrayAscending(Song &song, bool ascending)
{
    // The marks keep their own order and chain; the song asks them.
    QList<pf::ManagedObjectRef> sorted;
    for (const CVLAudioMarkRef &mark : CVLAudioMark::sortedAudioMarksOfSong(song, ascending))
        sorted.append(mark);
    return sorted;
}

QList<pf::ManagedObjectRef> sortedAudioMarkArrayAscending(Song &song, bool ascending)
{
    return mutableSortedAudioMarkArrayAscending(song, ascending);
}

// Stops at the first refusal and returns its status, without undoing the marks already added. If
// the second of three is refused, the first stays, the third is not tried, and the count still
// matches what the song holds.
pf::Status addAudioMark(Song &song, const QList<pf::ManagedObjectRef> &marks)
{
    pf::Status result;
    for (const pf::ManagedObjectRef &mark : marks)
        if (result = song.addObjectForKey(Keys::audioMark, mark); !result)
            break;
    // The count follows what the song holds, also after a refusal.
    mutableSortedAudioMarkArrayAscending(song, true);
    updateAudioMarkCount(song, quint64(song.objectsForKey(Keys::audioMark).size()));
    return result;
}

pf::Status addAudioMarkObject(Song &song, const pf::ManagedObjectRef &mark)
{
    return addAudioMark(song, {mark});
}

// Works like addAudioMark: marks removed before a refusal stay removed, and the count is taken
// from what is left.
pf::Status removeAudioMark(Song &song, const QList<pf::ManagedObjectRef> &marks)
{
    pf::Status result;
    for (const pf::ManagedObjectRef &mark : marks)
        if (result = song.removeObjectForKey(Keys::audioMark, mark); !result)
            break;
    mutableSortedAudioMarkArrayAscending(song, true);
    // The count is read back from the relation rather than reduced by the length of the list,
    // since the loop may have ended early.
    updateAudioMarkCount(song, quint64(song.objectsForKey(Keys::audioMark).size()));
    return result;
}

pf::Status removeAudioMarkObject(Song &song, const pf::ManagedObjectRef &mark)
{
    return removeAudioMark(song, {mark});
}

quint64 audioMarkCount(const Song &song)
{
    return song.primitiveAudioMarkCount();
}

void setAudioMarkCount(Song &song, const QVariant &count)
{
    const quint64 value = isNil(count) ? 0 : count.toULongLong();
    // An unchanged count ends here, with no announcement and no membership check.
    if (value == song.primitiveAudioMarkCount())
        return;
    song.willChangeValueForKey(kAudioMarkCount);
    song.setPrimitiveAudioMarkCount(value);
    // Runs between the two change calls, so the playlist already agrees with the new count when
    // the change is announced as done.
    checkMembershipInAllTunesWithMarks(song, allTunesWithMarks(song), value,
                                       boolValue(song, Keys::isCurrentItemAsNumber));
    song.didChangeValueForKey(kAudioMarkCount);
}

void updateAudioMarkCount(Song &song, quint64 count)
{
    setAudioMarkCount(song, count);
}

// ---- "All Tunes with Marks" ----

pf::ManagedObjectRef mediaPlaylistAllTunesOfType(const pf::ManagedObjectRef &configData, int playlistType)
{
    // A missing object, or one that is not a configuration, gives a null playlist, which the
    // membership check accepts.
    const auto config = std::dynamic_pointer_cast<CVLConfigData>(configData);
    return config ? config->mediaPlaylistAllTunesOfType(playlistType) : nullptr;
}

// A song belongs in the list while it has marks or is the current item. The result tells whether
// membership changed, not whether the song is a member. The caller passes count and current flag,
// so it can also ask with values other than the stored ones, as setConfigData does.
bool checkMembershipInAllTunesWithMarks(Song &song, const pf::ManagedObjectRef &playlist, quint64 count, bool current)
{
    if (!playlist)
        return false;
    const QString kMediaItems = QStringLiteral("mediaItems");
    // Requires the song to be owned by a shared_ptr; shared_from_this throws for one that is not.
    const auto self = std::static_pointer_cast<pf::ManagedObject>(song.shared_from_this());
    // The song's own few lists answer, not the list of every marked song:
    // run for each song of a large library, scanning that list is quadratic.
    const bool member = song.objectsForKey(Keys::playlists).contains(playlist);
    // A current song with no marks is added here; once it stops being current, the test below
    // removes it again. With marks it stays in either case.
    if (!member && (count > 0 || current)) {
        (void)playlist->addObjectForKey(kMediaItems, self); // both of one context
        return true;
    }
    if (member && count == 0 && !current) {
        (void)playlist->removeObjectForKey(kMediaItems, self); // a member
        return true;
    }
    return false;
}

bool checkMembershipInAllTunesWithMarks(Song &song, const pf::ManagedObjectRef &playlist)
{
    return checkMembershipInAllTunesWithMarks(song, playlist, song.primitiveAudioMarkCount(),
                                              boolValue(song, Keys::isCurrentItemAsNumber));
}

void setIsCurrentItemAsNumber(Song &song, const QVariant &current)
{
    const bool value = !isNil(current) && current.toBool();
    // A missing value counts as false, so clearing a flag that was never set announces nothing.
    if (value == boolValue(song, Keys::isCurrentItemAsNumber))
        return;
    song.willChangeValueForKey(Keys::isCurrentItemAsNumber);
    CVLStoredValues::setPrimitive(song, Keys::isCurrentItemAsNumber, value);
    checkMembershipInAllTunesWithMarks(song, allTunesWithMarks(song), song.primitiveAudioMarkCount(), value);
    song.didChangeValueForKey(Keys::isCurrentItemAsNumber);
}

void setConfigData(Song &song, const pf::ManagedObjectRef &configData)
{
    // The old configuration is read before the relation is changed, because the song is the only
    // way to it and to its playlist.
    const pf::ManagedObjectRef old = relatedObject(song, Keys::configData);
    // A count of 0 and "not current" are passed whatever the song really holds, which forces its
    // removal from the list of the configuration it is leaving.
    if (!configData && old)
        checkMembershipInAllTunesWithMarks(song, mediaPlaylistAllTunesOfType(old, kPlaylistTypeAllTunesWithMarks), 0,
                                           false);
    CVLMediaItemLocalData_Import::setConfigData(song, configData);
    // Done after the relation is set, since allTunesWithMarks finds the playlist through the
    // song's new configuration.
    if (configData)
        checkMembershipInAllTunesWithMarks(song, allTunesWithMarks(song));
}

// ---- persistent ID ----

void setPersistentID(Song &song, const QVariant &persistentID)
{
    const qint64 newID = isNil(persistentID) ? 0 : persistentID.toLongLong();
    const qint64 oldID = integerValue(song, Keys::persistentID);
    if (newID == oldID)
        return;
    // The notification is for one ID replacing another. Going from 0 to 42 posts nothing; going
    // from 42 to 77 posts once before the change and once after it, each time with both IDs.
    const bool notify = newID != 0 && oldID != 0;
    const auto post = [&](bool prior) {
        pf::NotificationCenter::defaultCenter().post(kPersistentIDChangeNotification, &song,
                                                     {{pf::kKeyValueChangeOldKey, oldID},
                                                      {pf::kKeyValueChangeNewKey, newID},
                                                      {pf::kKeyValueChangeNotificationIsPriorKey, prior}});
    };
    if (notify)
        post(true);
    // The change calls are made even for a request to remove the ID, so key observers see a change
    // cycle although the value stays the same.
    song.willChangeValueForKey(Keys::persistentID);
    if (newID == 0) {
        // A request to remove the ID: the song keeps it.
        song.didChangeValueForKey(Keys::persistentID);
        return;
    }
    // Frees the old ID for reuse. The new one is stored as given and not reserved here, so a
    // caller should have obtained it from the registry first, as getUniquePersistentID does.
    if (oldID != 0)
        putPersistentID(oldID);
    CVLStoredValues::setPrimitive(song, Keys::persistentID, newID);
    song.didChangeValueForKey(Keys::persistentID);
    if (notify)
        post(false);
}

// Without library services the suggestion comes back missing, which the setter reads as a removal
// request; the song then keeps the ID it had.
void getUniquePersistentID(Song &song)
{
    setPersistentID(song, getUniquePersitentIDForSuggestedPersistentID(QVariant()));
}

QVariant getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested)
{
    const auto services = CVLMediaItemLocalData_Files::libraryServices();
    return services ? services->getUniquePersitentIDForSuggestedPersistentID(suggested, kPersistentIDDomain)
                    : QVariant();
}

// Does nothing when no library services are present, so a song can be deleted without them.
void putPersistentID(const QVariant &persistentID)
{
    if (const auto services = CVLMediaItemLocalData_Files::libraryServices())
        services->putPersistentID(persistentID, kPersistentIDDomain);
}

// ---- Segue ----

void setSegueUserParamFlags(Song &song, const QVariant &flags)
{
    setFlags(song, Keys::segueUserParamFlags, flags, userMirrorKey);
}

void setSegueChangedParamFlags(Song &song, const QVariant &flags)
{
    setFlags(song, Keys::segueChangedParamFlags, flags, changedMirrorKey);
}

// Stores mirrors alone and leaves the flag word unchanged; setSegueUserParamFlags is the call that
// changes both.
void doSetSegueUserParamFlagBools(Song &song, quint64 mask, quint64 flags)
{
    storeMirrors(song, mask, flags, userMirrorKey, true);
}

void doSetSegueChangedParamFlagBools(Song &song, quint64 mask, quint64 flags)
{
    storeMirrors(song, mask, flags, changedMirrorKey, true);
}

void doSetSegueUserParamFlagBit(Song &song, quint64 bit, bool value)
{
    setFlagBit(song, Keys::segueUserParamFlags, bit, value, setSegueUserParamFlags);
}

void doSetSegueChangedParamFlagBit(Song &song, quint64 bit, bool value)
{
    setFlagBit(song, Keys::segueChangedParamFlags, bit, value, setSegueChangedParamFlags);
}

// ---- source type ----

void setupMildTypeFromUndefined(Song &song)
{
    // A type once determined is never overwritten here, so repeated calls are harmless.
    if (mildTypeAsEnum(song) != MildTypeUndefined)
        return;
    const QUrl source = CVLMediaItemLocalData_Files::assetURLasURL(song);
    unsigned type = MildTypeImport;
    // The address is tested first, so a song from the device library counts as iTunes even if its
    // album and artist match the recording names.
    if (source.scheme() == QLatin1String("ipod-library")) {
        type = MildTypeITunes;
    } else {
        const auto localized = [](const QString &key) {
            return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
        };
        // Both texts must equal the localized names for the song to count as a recording; a match
        // of just one leaves it an import.
        if (text(song.primitiveValueForKey(Keys::albumTitle)) == localized(QStringLiteral("Recordings")) &&
            text(song.primitiveValueForKey(Keys::artist)) == localized(QStringLiteral("Practyx")))
            type = MildTypeRecord;
    }
    setMildTypeAsEnum(song, type);
}

QString mildTypeAsString(const Song &song)
{
    // The position in the array is the type's number, so a new type must be added at its own
    // index, here and in iconNameForMILDType.
    static const char *const names[] = {"Undefined", "Import",  "iTunes",      "Record",
                                        "Download",  "Dropbox", "DragAndDrop", "AudioCopyPaste"};
    const unsigned type = mildTypeAsEnum(song);
    return type < std::size(names) ? QString::fromLatin1(names[type]) : QString();
}

QString iconNameForMILDType(unsigned type)
{
    static const char *const names[] = {"icon_tunes_import",    "icon_tunes_import",   "icon_tunes_ipod_mac",
                                        "icon_tunes_recording", "icon_tunes_download", "icon_tunes_dropbox",
                                        "icon_tunes_import",    "icn-clipboard"};
    // The bound check turns an unknown type, for instance one beyond the last name, into a null
    // string instead of a read past the array.
    return type < std::size(names) ? QString::fromLatin1(names[type]) : QString();
}

QImage iconImageForMILDType(unsigned type)
{
    const QString name = iconNameForMILDType(type);
    // An unknown type gives a null image without trying to load a file.
    return name.isEmpty() ? QImage() : QImage(QStringLiteral(":/images/%1.png").arg(name));
}

bool isITunesType(const Song &song)
{
    return mildTypeAsEnum(song) == MildTypeITunes;
}

// ---- last access ----

void setLastAccessedDateToNow(Song &song)
{
    // The date must be stored first, because the second call derives its number from the stored
    // date.
    CVLStoredValues::setValue(song, Keys::lastAccessedDate, QDateTime::currentDateTimeUtc());
    setLastAccessedDayFromLastAccessedDate(song);
}

void setLastAccessedDayFromLastAccessedDate(Song &song)
{
    const QDateTime date = song.primitiveValueForKey(Keys::lastAccessedDate).toDateTime();
    const double seconds = NSManagedObject_CVLAudioPlayer::secondsSinceReferenceDate(date);
    // Times at or before the reference date become 0, which also keeps a negative number away from
    // the unsigned conversion.
    const quint64 whole = seconds > 0 ? quint64(seconds) : 0;
    // Dividing by 3600 makes the stored number a count of whole hours since the reference date:
    // 90000 seconds give 25.
    CVLStoredValues::setValue(song, Keys::lastAccessedDay, qint64(whole / 3600));
}

void addMissingLastAccessedDates(Song &song)
{
    // The date says when the song last played: a song without one never did, and
    // stamping it now would date every such song to the day of the repair.
    if (hasValue(song, Keys::lastAccessedDate) && !hasValue(song, Keys::lastAccessedDay))
        setLastAccessedDayFromLastAccessedDate(song);
}

// ---- lyrics ----

namespace {

// Returns whether the song's lyrics equal the library's under the trimString comparison, and hands
// back the library text so the caller need not fetch it twice. Without library services that text
// is null.
bool lyricsMatchLibrary(Song &song, QString *libraryLyrics)
{
    const auto services = CVLMediaItemLocalData_Files::libraryServices();
    *libraryLyrics = services ? services->lyricsFromFileForMild(song) : QString();
    return NSString_CVLDrawing::trimString(text(song.primitiveValueForKey(Keys::lyrics)), *libraryLyrics);
}

} // namespace

void updateLyricsFromPXConfig(Song &song)
{
    if (!isITunesType(song))
        return;
    QString library;
    // Decides the flag afresh from the comparison, whatever it was before: 0 when the texts match,
    // 1 when they differ.
    CVLStoredValues::setValue(song, Keys::lyricsUserEdited, qint64(lyricsMatchLibrary(song, &library) ? 0 : 1));
}

void syncLyricsWithiTunes(Song &song)
{
    if (!isITunesType(song))
        return;
    QString library;
    const bool equal = lyricsMatchLibrary(song, &library);
    const bool edited = boolValue(song, Keys::lyricsUserEdited);
    // Of the four cases two change something. Equal texts clear a leftover edited flag, and
    // differing texts the user has not edited are replaced by the library's. Differing texts
    // marked as edited are kept, so the user's work is not overwritten.
    if (equal && edited)
        CVLStoredValues::setValue(song, Keys::lyricsUserEdited, false);
    else if (!equal && !edited)
        CVLStoredValues::setValue(song, Keys::lyrics, boxedText(library));
}

// ---- playlists, notifications ----

QList<pf::ManagedObjectRef> practyxPlaylistsForItem(Song &song)
{
    QList<pf::ManagedObjectRef> result;
    // The call waits for the block to finish, which is what allows the block to fill a local list
    // by reference.
    song.cvlPerformBlockAndWait([&] {
        for (const pf::ManagedObjectRef &playlist : song.objectsForKey(Keys::playlists))
            if (integerValue(*playlist, QStringLiteral("playlistType")) == kPlaylistTypeUser)
                result.append(playlist);
    });
    return result;
}

// Sends the song as a shared pointer in the notification's values, so the song must be owned by
// one.
void postMildChangedNotification(Song &song)
{
    pf::NotificationCenter::defaultCenter().post(
        kMildChangedNotification, &song, {{pf::kKeyValueChangeNewKey, QVariant::fromValue(song.shared_from_this())}});
}

// Replaces the recorder for later events; an event whose recorder has already been copied still
// goes to the old one. An empty recorder turns recording off.
void setUsageEventRecorder(UsageEventRecorder recorder)
{
    std::lock_guard lock(g_recorderLock);
    g_recorder = std::move(recorder);
}

} // namespace CVLMediaItemLocalData_Enhancements

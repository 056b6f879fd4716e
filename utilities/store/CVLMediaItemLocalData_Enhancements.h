#pragma once
// The song record's own rules: creation and the repairs made when a song is
// loaded, titles with their section letters and the album-artist title, the
// marks chain and mark count, membership of the "All Tunes with Marks" list,
// the persistent ID, the Segue bit sets and their mirrors, the source type,
// the last-access stamps and the lyrics flags.
//
// The setters named after an attribute are what key-value coding of the record
// runs for that attribute (`CVLMediaItemLocalData::keyTable`), so every writer
// of the record, the settings dictionary included, goes through them. They
// announce their own changes and store without a second announcement.
#include "ManagedObject.h"

#include <QImage>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class CVLMediaItemLocalData;
namespace pf {
class ManagedObjectContext;
}

namespace CVLMediaItemLocalData_Enhancements {

using Song = CVLMediaItemLocalData;

inline const QString kPersistentIDChangeNotification =
    QStringLiteral("CVLMediaItemLocalDataPersistentIDChangeNotification");
inline const QString kMildChangedNotification = QStringLiteral("mildChangedNotification");
inline const QString kPersistentIDDomain = QStringLiteral("CVLMediaItemLocalData");

enum MildType : unsigned {
    MildTypeUndefined = 0,
    MildTypeImport = 1,
    MildTypeITunes = 2,
    MildTypeRecord = 3,
    MildTypeDownload = 4,
    MildTypeDropbox = 5,
    MildTypeDragAndDrop = 6,
    MildTypeAudioCopyPaste = 7,
};

// Parameter bits of the Segue bit sets (and of the marks' change flags).
enum SegueParamBit : unsigned {
    SegueParamTempo = 1,
    SegueParamPitch = 2,
    SegueParamFilePan = 4,
    SegueParamFileGain = 8,
    SegueParamLinePan = 16,
    SegueParamLineGain = 32,
};

// Routes the attributes with rules below to their setters; `keysWithRules` are
// the keys those setters announce by hand.
void addKeyRules(pf::KeyTable &table);
QStringList keysWithRules();

// ---- creation, loading, deletion ----
std::shared_ptr<Song> createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);
void awakeFromFetch(Song &song);
// The relationships awakeFromFetch reads: a fetch of many songs prefetches
// them, so that waking each song reads nothing more from the store.
const QStringList &relationshipsReadOnWaking();
void prepareForDeletion(Song &song);

// ---- typed accessors ----
float tempoAsFloat(const Song &song);
void setTempoAsFloat(Song &song, float value);
float pitchAsFloat(const Song &song);
void setPitchAsFloat(Song &song, float value);
float audioFilePanAsFloat(const Song &song);
void setAudioFilePanAsFloat(Song &song, float value);
float audioFileGainAsFloat(const Song &song); // an absent gain reads 1.0
void setAudioFileGainAsFloat(Song &song, float value);
float linePanAsFloat(const Song &song);
void setLinePanAsFloat(Song &song, float value);
float lineGainAsFloat(const Song &song);
void setLineGainAsFloat(Song &song, float value);
bool segue(const Song &song);
void setSegue(Song &song, bool enabled); // switching on records a usage event
quint64 segueUserParamFlagsAsBits(const Song &song);
void setSegueUserParamFlagsAsBits(Song &song, quint64 bits);
quint64 segueChangedParamFlagsAsBits(const Song &song);
void setSegueChangedParamFlagsAsBits(Song &song, quint64 bits);
bool isCurrentItem(const Song &song);
void setIsCurrentItem(Song &song, bool current);
qint64 track(const Song &song);
void setTrack(Song &song, qint64 track);
bool lyricsUserEditedAsBool(const Song &song);
void setLyricsUserEditedAsBool(Song &song, bool edited);
unsigned mildTypeAsEnum(const Song &song);
void setMildTypeAsEnum(Song &song, unsigned type);

// ---- titles ----
void setTitle(Song &song, const QVariant &title); // nil stores ""
void setAlbumTitle(Song &song, const QVariant &albumTitle);
void setArtist(Song &song, const QVariant &artist);
// The text, or a null text when it is absent or "".
QString itemTitle(const Song &song);
QString itemAlbumTitle(const Song &song);
QString itemArtist(const Song &song);
void setupAlbumArtistTitleWithAlbumTitle(Song &song, const QString &albumTitle, const QString &artist);
// "?" for no text, "#" when the text does not start with a letter, else its
// first letter upper-cased and without diacritics in that locale.
QString sectionIdentifierFromTitle(const QString &title, const QLocale &locale);
QString sectionIdentifierFromTitle(const QString &title);
void updateSectionIDWithKey(Song &song, const QString &key, const QString &titleKey, const QLocale &locale);

// ---- marks ----
// The marks in time order, with `sortedIndex` 1..n and the previous/next chain
// rebuilt (the same indexes and chain in both directions).
QList<pf::ManagedObjectRef> mutableSortedAudioMarkArrayAscending(Song &song, bool ascending);
QList<pf::ManagedObjectRef> sortedAudioMarkArrayAscending(Song &song, bool ascending);
// The store's answer: the first mark it refuses ends the list.
pf::Status addAudioMarkObject(Song &song, const pf::ManagedObjectRef &mark);
pf::Status addAudioMark(Song &song, const QList<pf::ManagedObjectRef> &marks);
pf::Status removeAudioMarkObject(Song &song, const pf::ManagedObjectRef &mark);
pf::Status removeAudioMark(Song &song, const QList<pf::ManagedObjectRef> &marks);
quint64 audioMarkCount(const Song &song);
void setAudioMarkCount(Song &song, const QVariant &count);
void updateAudioMarkCount(Song &song, quint64 count);

// ---- "All Tunes with Marks" ----
// The configuration's list of that type under its song-list group, or null.
pf::ManagedObjectRef mediaPlaylistAllTunesOfType(const pf::ManagedObjectRef &configData, int playlistType);
bool checkMembershipInAllTunesWithMarks(Song &song, const pf::ManagedObjectRef &playlist, quint64 audioMarkCount,
                                        bool isCurrentItem);
bool checkMembershipInAllTunesWithMarks(Song &song, const pf::ManagedObjectRef &playlist);
void setIsCurrentItemAsNumber(Song &song, const QVariant &current);
void setConfigData(Song &song, const pf::ManagedObjectRef &configData);

// ---- persistent ID ----
// nil and 0 ask to remove the ID, which is announced and refused.
void setPersistentID(Song &song, const QVariant &persistentID);
void getUniquePersistentID(Song &song);
QVariant getUniquePersitentIDForSuggestedPersistentID(const QVariant &suggested);
void putPersistentID(const QVariant &persistentID);

// ---- Segue ----
void setSegueUserParamFlags(Song &song, const QVariant &flags);
void setSegueChangedParamFlags(Song &song, const QVariant &flags);
void doSetSegueUserParamFlagBools(Song &song, quint64 mask, quint64 flags);
void doSetSegueChangedParamFlagBools(Song &song, quint64 mask, quint64 flags);
void doSetSegueUserParamFlagBit(Song &song, quint64 bit, bool value);
void doSetSegueChangedParamFlagBit(Song &song, quint64 bit, bool value);

// ---- source type ----
void setupMildTypeFromUndefined(Song &song);
QString mildTypeAsString(const Song &song);
QString iconNameForMILDType(unsigned type); // empty for an unknown type
QImage iconImageForMILDType(unsigned type);
bool isITunesType(const Song &song);

// ---- last access ----
void setLastAccessedDateToNow(Song &song);
void setLastAccessedDayFromLastAccessedDate(Song &song);
void addMissingLastAccessedDates(Song &song);

// ---- lyrics (music-library songs only) ----
void updateLyricsFromPXConfig(Song &song);
void syncLyricsWithiTunes(Song &song);

// ---- playlists, notifications ----
// The song's user playlists, or an empty list.
QList<pf::ManagedObjectRef> practyxPlaylistsForItem(Song &song);
void postMildChangedNotification(Song &song);

// Where usage events go (the usage-statistics queue installs itself at start);
// without a recorder they are dropped.
using UsageEventRecorder = std::function<void(const QString &name, const QVariantMap &value)>;
void setUsageEventRecorder(UsageEventRecorder recorder);

} // namespace CVLMediaItemLocalData_Enhancements

#pragma once
// The song-settings dictionary: the portable form of everything the program
// keeps about one song (share files, settings exports, backups and imports
// carry it). Its values are numbers, texts, arrays and maps only, so it can be
// written as JSON or as a property list and read back into an equal song.
//
// Applying a dictionary never deletes a mark, never takes the song's playback
// range, file, import state or source from it, and never gives the song a
// persistent ID that another song of the library holds; an ID it does give is
// taken from the registry like any new one.
#include "ManagedObject.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class CVLMediaItemLocalData;

namespace CVLMediaItemLocalData_Dictionary {

using Song = CVLMediaItemLocalData;

inline const QString kMediaItemLocalDataUpdatedNotification = QStringLiteral("mediaItemLocalDataUpdated");

// The song attributes the dictionary carries, and the keys applied in a fixed
// order after them (effect chains before the presets that name their effects).
QStringList songAttributeKeys();
QStringList appliedKeyOrder();

QVariantMap asDictionary(const Song &song);
// Lets the configuration export carry every song's dictionary (done once when
// the program loads).
void installSongDictionaryProvider();
// Anything but a map is ignored. Numbers are checked as they enter: one that
// is not finite, or lies outside its attribute's range (times from 0 to
// 10^7 s, dates in the years 1 to 9999), is not applied and is named in
// `refused` ("playbackDuration", "audioMarks[3].time"); a mark whose time is
// refused is left out. The rest of the entry is applied.
void updateWithDictionary(Song &song, const QVariant &dictionary, QStringList *refused = nullptr);
// Presets named by "uuid" are updated, new ones made; presets the array does
// not name leave the song and the store.
void updatePresetsFromArrayOfDictionaries(Song &song, const QVariant &array);

// The song's mark at a place: by UUID, else the first mark within 0.1 s of
// `time` (a loop mark with a loop end within 0.1 s of `loopTime` when one is
// given, else a mark that is not a loop mark); null when there is none.
pf::ManagedObjectRef audioMarkFromMediaItemLocalData(Song &song, double time, const QVariant &loopTime,
                                                     const QString &uuid);
// That mark when `findExisting` (null when it exists and not `findExisting`),
// else a new mark there: the given UUID or a new one, type Loop with a loop
// end, else Position.
pf::ManagedObjectRef addAudioMarkToMediaItemLocalData(Song &song, double time, const QVariant &loopTime,
                                                      const QString &uuid, bool findExisting);

// Dictionary forms of the records the song dictionary nests, in the generic
// attribute form plus their own parts.
QVariantMap playbackParamsAsDictionary(const pf::ManagedObject &params);
void playbackParamsUpdateFromDictionary(pf::ManagedObject &params, const QVariant &dictionary);
QVariantMap audioMarkAsDictionary(const pf::ManagedObject &mark);
void audioMarkUpdateFromDictionary(pf::ManagedObject &mark, const QVariant &dictionary);

} // namespace CVLMediaItemLocalData_Dictionary

#include "CVLMediaItemLocalData.h"

#include "CVLAudioMark.h"
#include "CVLConfigData.h"
#include "CVLEntityKeyTable.h"
#include "CVLEqualizerData.h"
#include "CVLMediaPlaylist.h"
#include "CVLModelEffectList.h"
#include "CVLModelPractyxPreset.h"
#include "CVLPlaybackParams.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLStoredValues.h"


namespace {
// The configuration export carries the songs' settings from the start.
const bool g_songDictionaryProviderInstalled = (CVLMediaItemLocalData_Dictionary::installSongDictionaryProvider(), true);
} // namespace

const pf::KeyTable &CVLMediaItemLocalData::keyTable() const
{
    return CVLEntityKeyTable::ruledKeyTable<CVLMediaItemLocalData>(*this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
        CVLMediaItemLocalData_Loop::addKeyRules(t);
        CVLMediaItemLocalData_Import::addKeyRules(t);
        CVLMediaItemLocalData_Files::addKeyRules(t);
        CVLMediaItemLocalData_Enhancements::addKeyRules(t);
    });
}

bool CVLMediaItemLocalData::automaticallyNotifiesObserversForKey(const QString &key) const
{
    static const QStringList manual = CVLMediaItemLocalData_Loop::keysWithRules() +
                                      CVLMediaItemLocalData_Import::keysWithRules() +
                                      CVLMediaItemLocalData_Enhancements::keysWithRules();
    if (manual.contains(key))
        return false;
    return CVLManagedObject::automaticallyNotifiesObserversForKey(key);
}

QStringList CVLMediaItemLocalData::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == QLatin1String("uiKVOs"))
        return {QStringLiteral("playbackDuration"), QStringLiteral("audioMarkCount"), QStringLiteral("persistentID"),
                QStringLiteral("title"),            QStringLiteral("artist"),         QStringLiteral("albumTitle"),
                QStringLiteral("notes"),            QStringLiteral("importStatusNumber")};
    return CVLManagedObject::keyPathsForValuesAffectingValueForKey(key);
}

void CVLMediaItemLocalData::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    CVLMediaItemLocalData_Enhancements::awakeFromFetch(*this);
}

void CVLMediaItemLocalData::prepareForDeletion()
{
    CVLManagedObject::prepareForDeletion();
    CVLMediaItemLocalData_Enhancements::prepareForDeletion(*this);
}

QVariant CVLMediaItemLocalData::importStatus() const
{
    return QVariant(CVLMediaItemLocalData_Import::importStatus(*this));
}

QVariant CVLMediaItemLocalData::audioMarkCount() const
{
    return CVLStoredValues::number(*this, QStringLiteral("audioMarkCount"));
}

pf::Status CVLMediaItemLocalData::setAudioMarkCount(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("audioMarkCount"), value);
}

QVariant CVLMediaItemLocalData::persistentID() const
{
    return CVLStoredValues::number(*this, QStringLiteral("persistentID"));
}

pf::Status CVLMediaItemLocalData::setPersistentID(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("persistentID"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::mildType() const
{
    return CVLStoredValues::number(*this, QStringLiteral("mildType"));
}

pf::Status CVLMediaItemLocalData::setMildType(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("mildType"), CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::assetURL() const
{
    return CVLStoredValues::string(*this, QStringLiteral("assetURL"));
}

pf::Status CVLMediaItemLocalData::setAssetURL(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("assetURL"), CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::cachedAudioDataURL() const
{
    return CVLStoredValues::string(*this, QStringLiteral("cachedAudioDataURL"));
}

pf::Status CVLMediaItemLocalData::setCachedAudioDataURL(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("cachedAudioDataURL"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::cachedAudioDataFileSize() const
{
    return CVLStoredValues::number(*this, QStringLiteral("cachedAudioDataFileSize"));
}

pf::Status CVLMediaItemLocalData::setCachedAudioDataFileSize(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("cachedAudioDataFileSize"),
                                     CVLStoredValues::boxed(value));
}

QDateTime CVLMediaItemLocalData::dateAdded() const
{
    return CVLStoredValues::date(*this, QStringLiteral("dateAdded"));
}

pf::Status CVLMediaItemLocalData::setDateAdded(const QDateTime &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("dateAdded"), CVLStoredValues::boxed(value));
}

QDateTime CVLMediaItemLocalData::lastAccessedDate() const
{
    return CVLStoredValues::date(*this, QStringLiteral("lastAccessedDate"));
}

pf::Status CVLMediaItemLocalData::setLastAccessedDate(const QDateTime &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lastAccessedDate"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::lastAccessedDay() const
{
    return CVLStoredValues::number(*this, QStringLiteral("lastAccessedDay"));
}

pf::Status CVLMediaItemLocalData::setLastAccessedDay(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lastAccessedDay"), CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::shareOriginalFileName() const
{
    return CVLStoredValues::string(*this, QStringLiteral("shareOriginalFileName"));
}

pf::Status CVLMediaItemLocalData::setShareOriginalFileName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("shareOriginalFileName"),
                                     CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::shavuDavedFileName() const
{
    return CVLStoredValues::string(*this, QStringLiteral("shavuDavedFileName"));
}

pf::Status CVLMediaItemLocalData::setShavuDavedFileName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("shavuDavedFileName"),
                                     CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::title() const
{
    return CVLStoredValues::string(*this, QStringLiteral("title"));
}

pf::Status CVLMediaItemLocalData::setTitle(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("title"), CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::albumTitle() const
{
    return CVLStoredValues::string(*this, QStringLiteral("albumTitle"));
}

pf::Status CVLMediaItemLocalData::setAlbumTitle(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("albumTitle"), CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::artist() const
{
    return CVLStoredValues::string(*this, QStringLiteral("artist"));
}

pf::Status CVLMediaItemLocalData::setArtist(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("artist"), CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::albumArtistTitle() const
{
    return CVLStoredValues::string(*this, QStringLiteral("albumArtistTitle"));
}

pf::Status CVLMediaItemLocalData::setAlbumArtistTitle(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("albumArtistTitle"),
                                     CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::sectionIdentifier() const
{
    return CVLStoredValues::string(*this, QStringLiteral("sectionIdentifier"));
}

pf::Status CVLMediaItemLocalData::setSectionIdentifier(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("sectionIdentifier"),
                                     CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::albumTitleSectionId() const
{
    return CVLStoredValues::string(*this, QStringLiteral("albumTitleSectionId"));
}

pf::Status CVLMediaItemLocalData::setAlbumTitleSectionId(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("albumTitleSectionId"),
                                     CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::artistSectionId() const
{
    return CVLStoredValues::string(*this, QStringLiteral("artistSectionId"));
}

pf::Status CVLMediaItemLocalData::setArtistSectionId(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("artistSectionId"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::trackNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("trackNumber"));
}

pf::Status CVLMediaItemLocalData::setTrackNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("trackNumber"), CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::notes() const
{
    return CVLStoredValues::string(*this, QStringLiteral("notes"));
}

pf::Status CVLMediaItemLocalData::setNotes(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("notes"), CVLStoredValues::boxed(value));
}

QString CVLMediaItemLocalData::lyrics() const
{
    return CVLStoredValues::string(*this, QStringLiteral("lyrics"));
}

pf::Status CVLMediaItemLocalData::setLyrics(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lyrics"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::lyricsUserEdited() const
{
    return CVLStoredValues::number(*this, QStringLiteral("lyricsUserEdited"));
}

pf::Status CVLMediaItemLocalData::setLyricsUserEdited(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lyricsUserEdited"),
                                     CVLStoredValues::boxed(value));
}

QByteArray CVLMediaItemLocalData::lyricsAttributedString() const
{
    return CVLStoredValues::data(*this, QStringLiteral("lyricsAttributedString"));
}

pf::Status CVLMediaItemLocalData::setLyricsAttributedString(const QByteArray &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lyricsAttributedString"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::bpm() const
{
    return CVLStoredValues::number(*this, QStringLiteral("bpm"));
}

pf::Status CVLMediaItemLocalData::setBpm(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("bpm"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::beatStart() const
{
    return CVLStoredValues::number(*this, QStringLiteral("beatStart"));
}

pf::Status CVLMediaItemLocalData::setBeatStart(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("beatStart"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::keyIndex() const
{
    return CVLStoredValues::number(*this, QStringLiteral("keyIndex"));
}

pf::Status CVLMediaItemLocalData::setKeyIndex(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("keyIndex"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::importStatusNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("importStatusNumber"));
}

pf::Status CVLMediaItemLocalData::setImportStatusNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("importStatusNumber"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::importFailedReasonNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("importFailedReasonNumber"));
}

pf::Status CVLMediaItemLocalData::setImportFailedReasonNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("importFailedReasonNumber"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::importProgress() const
{
    return CVLStoredValues::number(*this, QStringLiteral("importProgress"));
}

pf::Status CVLMediaItemLocalData::setImportProgress(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("importProgress"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::isCurrentItemAsNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("isCurrentItemAsNumber"));
}

pf::Status CVLMediaItemLocalData::setIsCurrentItemAsNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("isCurrentItemAsNumber"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::playbackDuration() const
{
    return CVLStoredValues::number(*this, QStringLiteral("playbackDuration"));
}

pf::Status CVLMediaItemLocalData::setPlaybackDuration(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("playbackDuration"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::playbackStartTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("playbackStartTime"));
}

pf::Status CVLMediaItemLocalData::setPlaybackStartTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("playbackStartTime"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::playbackEndTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("playbackEndTime"));
}

pf::Status CVLMediaItemLocalData::setPlaybackEndTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("playbackEndTime"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::lastPlayedPosition() const
{
    return CVLStoredValues::number(*this, QStringLiteral("lastPlayedPosition"));
}

pf::Status CVLMediaItemLocalData::setLastPlayedPosition(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lastPlayedPosition"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopEnabled"));
}

pf::Status CVLMediaItemLocalData::setLoopEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopEnabled"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopType() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopType"));
}

pf::Status CVLMediaItemLocalData::setLoopType(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopType"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopPositionA() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopPositionA"));
}

pf::Status CVLMediaItemLocalData::setLoopPositionA(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopPositionA"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopPositionB() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopPositionB"));
}

pf::Status CVLMediaItemLocalData::setLoopPositionB(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopPositionB"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopDelayType() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopDelayType"));
}

pf::Status CVLMediaItemLocalData::setLoopDelayType(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopDelayType"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopDelayEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopDelayEnabled"));
}

pf::Status CVLMediaItemLocalData::setLoopDelayEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopDelayEnabled"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerStartTempo() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerStartTempo"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerStartTempo(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerStartTempo"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerEndTempo() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerEndTempo"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerEndTempo(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerEndTempo"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerStartPitch() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerStartPitch"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerStartPitch(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerStartPitch"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerEndPitch() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerEndPitch"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerEndPitch(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerEndPitch"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerNumLoops() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerNumLoops"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerNumLoops(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerNumLoops"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerRepeatStepAsNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerRepeatStepAsNumber"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerRepeatStepAsNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerRepeatStepAsNumber"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerRepetitionsAsNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerRepetitionsAsNumber"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerRepetitionsAsNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerRepetitionsAsNumber"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerTempoIncrementAsNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerTempoIncrementAsNumber"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerTempoIncrementAsNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerTempoIncrementAsNumber"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerPitchIncrement() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerPitchIncrement"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerPitchIncrement(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerPitchIncrement"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerTempoEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerTempoEnabled"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerTempoEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerTempoEnabled"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerPitchEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerPitchEnabled"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerPitchEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerPitchEnabled"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::loopTrainerEndAction() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopTrainerEndAction"));
}

pf::Status CVLMediaItemLocalData::setLoopTrainerEndAction(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopTrainerEndAction"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueEnabled"));
}

pf::Status CVLMediaItemLocalData::setSegueEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueEnabled"), CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueUserParamFlags() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueUserParamFlags"));
}

pf::Status CVLMediaItemLocalData::setSegueUserParamFlags(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueUserParamFlags"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueUserParamTempo() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueUserParamTempo"));
}

pf::Status CVLMediaItemLocalData::setSegueUserParamTempo(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueUserParamTempo"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueUserParamPitch() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueUserParamPitch"));
}

pf::Status CVLMediaItemLocalData::setSegueUserParamPitch(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueUserParamPitch"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueUserParamFilePan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueUserParamFilePan"));
}

pf::Status CVLMediaItemLocalData::setSegueUserParamFilePan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueUserParamFilePan"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueUserParamFileGain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueUserParamFileGain"));
}

pf::Status CVLMediaItemLocalData::setSegueUserParamFileGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueUserParamFileGain"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueUserParamLinePan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueUserParamLinePan"));
}

pf::Status CVLMediaItemLocalData::setSegueUserParamLinePan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueUserParamLinePan"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueUserParamLineGain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueUserParamLineGain"));
}

pf::Status CVLMediaItemLocalData::setSegueUserParamLineGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueUserParamLineGain"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueChangedParamFlags() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueChangedParamFlags"));
}

pf::Status CVLMediaItemLocalData::setSegueChangedParamFlags(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueChangedParamFlags"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueChangedParamTempo() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueChangedParamTempo"));
}

pf::Status CVLMediaItemLocalData::setSegueChangedParamTempo(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueChangedParamTempo"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueChangedParamPitch() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueChangedParamPitch"));
}

pf::Status CVLMediaItemLocalData::setSegueChangedParamPitch(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueChangedParamPitch"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueChangedParamFilePan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueChangedParamFilePan"));
}

pf::Status CVLMediaItemLocalData::setSegueChangedParamFilePan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueChangedParamFilePan"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueChangedParamFileGain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueChangedParamFileGain"));
}

pf::Status CVLMediaItemLocalData::setSegueChangedParamFileGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueChangedParamFileGain"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueChangedParamLinePan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueChangedParamLinePan"));
}

pf::Status CVLMediaItemLocalData::setSegueChangedParamLinePan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueChangedParamLinePan"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::segueChangedParamLineGain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("segueChangedParamLineGain"));
}

pf::Status CVLMediaItemLocalData::setSegueChangedParamLineGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("segueChangedParamLineGain"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLMediaItemLocalData::uiKVOs() const
{
    return CVLStoredValues::number(*this, QStringLiteral("uiKVOs"));
}

pf::Status CVLMediaItemLocalData::setUiKVOs(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("uiKVOs"), CVLStoredValues::boxed(value));
}

std::shared_ptr<CVLConfigData> CVLMediaItemLocalData::configData() const
{
    return CVLStoredValues::related<CVLConfigData>(*this, QStringLiteral("configData"));
}

pf::Status CVLMediaItemLocalData::setConfigData(const std::shared_ptr<CVLConfigData> &value)
{
    // Through key-value coding: joining or leaving a configuration moves the
    // import state and the marks list along.
    return setValueForKey(QStringLiteral("configData"),
                          value ? QVariant::fromValue<pf::ObjectRef>(value) : QVariant());
}

QList<std::shared_ptr<CVLAudioMark>> CVLMediaItemLocalData::audioMark() const
{
    return CVLStoredValues::relatedList<CVLAudioMark>(*this, QStringLiteral("audioMark"));
}

pf::Status CVLMediaItemLocalData::addAudioMarkObject(const std::shared_ptr<CVLAudioMark> &value)
{
    CVLMediaItemLocalData_Enhancements::addAudioMarkObject(*this, value);
    return {};
}

pf::Status CVLMediaItemLocalData::removeAudioMarkObject(const std::shared_ptr<CVLAudioMark> &value)
{
    CVLMediaItemLocalData_Enhancements::removeAudioMarkObject(*this, value);
    return {};
}

std::shared_ptr<CVLAudioMark> CVLMediaItemLocalData::loopAAudioMark() const
{
    return CVLStoredValues::related<CVLAudioMark>(*this, QStringLiteral("loopAAudioMark"));
}

pf::Status CVLMediaItemLocalData::setLoopAAudioMark(const std::shared_ptr<CVLAudioMark> &value)
{
    return setObjectForKey(QStringLiteral("loopAAudioMark"), value);
}

std::shared_ptr<CVLAudioMark> CVLMediaItemLocalData::loopBAudioMark() const
{
    return CVLStoredValues::related<CVLAudioMark>(*this, QStringLiteral("loopBAudioMark"));
}

pf::Status CVLMediaItemLocalData::setLoopBAudioMark(const std::shared_ptr<CVLAudioMark> &value)
{
    return setObjectForKey(QStringLiteral("loopBAudioMark"), value);
}

std::shared_ptr<CVLPlaybackParams> CVLMediaItemLocalData::playbackParams() const
{
    return CVLStoredValues::related<CVLPlaybackParams>(*this, QStringLiteral("playbackParams"));
}

pf::Status CVLMediaItemLocalData::setPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value)
{
    return setObjectForKey(QStringLiteral("playbackParams"), value);
}

std::shared_ptr<CVLPlaybackParams> CVLMediaItemLocalData::segueParams() const
{
    return CVLStoredValues::related<CVLPlaybackParams>(*this, QStringLiteral("segueParams"));
}

pf::Status CVLMediaItemLocalData::setSegueParams(const std::shared_ptr<CVLPlaybackParams> &value)
{
    return setObjectForKey(QStringLiteral("segueParams"), value);
}

std::shared_ptr<CVLEqualizerData> CVLMediaItemLocalData::playbackEQ() const
{
    return CVLStoredValues::related<CVLEqualizerData>(*this, QStringLiteral("playbackEQ"));
}

pf::Status CVLMediaItemLocalData::setPlaybackEQ(const std::shared_ptr<CVLEqualizerData> &value)
{
    return setObjectForKey(QStringLiteral("playbackEQ"), value);
}

std::shared_ptr<CVLEqualizerData> CVLMediaItemLocalData::lineEQ() const
{
    return CVLStoredValues::related<CVLEqualizerData>(*this, QStringLiteral("lineEQ"));
}

pf::Status CVLMediaItemLocalData::setLineEQ(const std::shared_ptr<CVLEqualizerData> &value)
{
    return setObjectForKey(QStringLiteral("lineEQ"), value);
}

std::shared_ptr<CVLModelEffectList> CVLMediaItemLocalData::mediaEffects() const
{
    return CVLStoredValues::related<CVLModelEffectList>(*this, QStringLiteral("mediaEffects"));
}

pf::Status CVLMediaItemLocalData::setMediaEffects(const std::shared_ptr<CVLModelEffectList> &value)
{
    return setObjectForKey(QStringLiteral("mediaEffects"), value);
}

std::shared_ptr<CVLModelEffectList> CVLMediaItemLocalData::inputEffects() const
{
    return CVLStoredValues::related<CVLModelEffectList>(*this, QStringLiteral("inputEffects"));
}

pf::Status CVLMediaItemLocalData::setInputEffects(const std::shared_ptr<CVLModelEffectList> &value)
{
    return setObjectForKey(QStringLiteral("inputEffects"), value);
}

QList<std::shared_ptr<CVLModelPractyxPreset>> CVLMediaItemLocalData::presets() const
{
    return CVLStoredValues::relatedList<CVLModelPractyxPreset>(*this, QStringLiteral("presets"));
}

pf::Status CVLMediaItemLocalData::addPresetsObject(const std::shared_ptr<CVLModelPractyxPreset> &value)
{
    return addObjectForKey(QStringLiteral("presets"), value);
}

pf::Status CVLMediaItemLocalData::removePresetsObject(const std::shared_ptr<CVLModelPractyxPreset> &value)
{
    return removeObjectForKey(QStringLiteral("presets"), value);
}

QList<std::shared_ptr<CVLMediaPlaylist>> CVLMediaItemLocalData::playlists() const
{
    return CVLStoredValues::relatedList<CVLMediaPlaylist>(*this, QStringLiteral("playlists"));
}

pf::Status CVLMediaItemLocalData::addPlaylistsObject(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return addObjectForKey(QStringLiteral("playlists"), value);
}

pf::Status CVLMediaItemLocalData::removePlaylistsObject(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return removeObjectForKey(QStringLiteral("playlists"), value);
}

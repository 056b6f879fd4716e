#pragma once
// One song of the library.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil. They go through
// key-value coding, whose table routes the attributes with rules to the
// record's categories (CVLMediaItemLocalData_Enhancements, _Loop, _Import,
// _Files), so every writer runs the same rules.
#include "CVLIMILD.h"
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class CVLAudioMark;
class CVLConfigData;
class CVLEqualizerData;
class CVLMediaPlaylist;
class CVLModelEffectList;
class CVLModelPractyxPreset;
class CVLPlaybackParams;

class CVLMediaItemLocalData : public CVLManagedObject, public CVLIMILD {
public:
    static inline const QString kEntityName = QStringLiteral("CVLMediaItemLocalData");

    const pf::KeyTable &keyTable() const override;
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;
    void awakeFromFetch() override;
    void prepareForDeletion() override;

    // The bridge's view of the song: its typed import status.
    QVariant importStatus() const override;

    // The number of marks, derived: kept in memory and recounted on every load.
    QVariant audioMarkCount() const;
    pf::Status setAudioMarkCount(const QVariant &value);
    quint64 primitiveAudioMarkCount() const { return m_audioMarkCount; }
    void setPrimitiveAudioMarkCount(quint64 count) { m_audioMarkCount = count; }

    QVariant persistentID() const;
    pf::Status setPersistentID(const QVariant &value);
    QVariant mildType() const;
    pf::Status setMildType(const QVariant &value);
    QString assetURL() const;
    pf::Status setAssetURL(const QString &value);
    QString cachedAudioDataURL() const;
    pf::Status setCachedAudioDataURL(const QString &value);
    QVariant cachedAudioDataFileSize() const;
    pf::Status setCachedAudioDataFileSize(const QVariant &value);
    QDateTime dateAdded() const;
    pf::Status setDateAdded(const QDateTime &value);
    QDateTime lastAccessedDate() const;
    pf::Status setLastAccessedDate(const QDateTime &value);
    QVariant lastAccessedDay() const;
    pf::Status setLastAccessedDay(const QVariant &value);
    QString shareOriginalFileName() const;
    pf::Status setShareOriginalFileName(const QString &value);
    QString shavuDavedFileName() const;
    pf::Status setShavuDavedFileName(const QString &value);
    QString title() const;
    pf::Status setTitle(const QString &value);
    QString albumTitle() const;
    pf::Status setAlbumTitle(const QString &value);
    QString artist() const;
    pf::Status setArtist(const QString &value);
    QString albumArtistTitle() const;
    pf::Status setAlbumArtistTitle(const QString &value);
    QString sectionIdentifier() const;
    pf::Status setSectionIdentifier(const QString &value);
    QString albumTitleSectionId() const;
    pf::Status setAlbumTitleSectionId(const QString &value);
    QString artistSectionId() const;
    pf::Status setArtistSectionId(const QString &value);
    QVariant trackNumber() const;
    pf::Status setTrackNumber(const QVariant &value);
    QString notes() const;
    pf::Status setNotes(const QString &value);
    QString lyrics() const;
    pf::Status setLyrics(const QString &value);
    QVariant lyricsUserEdited() const;
    pf::Status setLyricsUserEdited(const QVariant &value);
    QByteArray lyricsAttributedString() const;
    pf::Status setLyricsAttributedString(const QByteArray &value);
    QVariant bpm() const;
    pf::Status setBpm(const QVariant &value);
    QVariant beatStart() const;
    pf::Status setBeatStart(const QVariant &value);
    QVariant keyIndex() const;
    pf::Status setKeyIndex(const QVariant &value);
    QVariant importStatusNumber() const;
    pf::Status setImportStatusNumber(const QVariant &value);
    QVariant importFailedReasonNumber() const;
    pf::Status setImportFailedReasonNumber(const QVariant &value);
    QVariant importProgress() const;
    pf::Status setImportProgress(const QVariant &value);
    QVariant isCurrentItemAsNumber() const;
    pf::Status setIsCurrentItemAsNumber(const QVariant &value);
    QVariant playbackDuration() const;
    pf::Status setPlaybackDuration(const QVariant &value);
    QVariant playbackStartTime() const;
    pf::Status setPlaybackStartTime(const QVariant &value);
    QVariant playbackEndTime() const;
    pf::Status setPlaybackEndTime(const QVariant &value);
    QVariant lastPlayedPosition() const;
    pf::Status setLastPlayedPosition(const QVariant &value);
    QVariant loopEnabled() const;
    pf::Status setLoopEnabled(const QVariant &value);
    QVariant loopType() const;
    pf::Status setLoopType(const QVariant &value);
    QVariant loopPositionA() const;
    pf::Status setLoopPositionA(const QVariant &value);
    QVariant loopPositionB() const;
    pf::Status setLoopPositionB(const QVariant &value);
    QVariant loopDelayType() const;
    pf::Status setLoopDelayType(const QVariant &value);
    QVariant loopDelayEnabled() const;
    pf::Status setLoopDelayEnabled(const QVariant &value);
    QVariant loopTrainerStartTempo() const;
    pf::Status setLoopTrainerStartTempo(const QVariant &value);
    QVariant loopTrainerEndTempo() const;
    pf::Status setLoopTrainerEndTempo(const QVariant &value);
    QVariant loopTrainerStartPitch() const;
    pf::Status setLoopTrainerStartPitch(const QVariant &value);
    QVariant loopTrainerEndPitch() const;
    pf::Status setLoopTrainerEndPitch(const QVariant &value);
    QVariant loopTrainerNumLoops() const;
    pf::Status setLoopTrainerNumLoops(const QVariant &value);
    QVariant loopTrainerRepeatStepAsNumber() const;
    pf::Status setLoopTrainerRepeatStepAsNumber(const QVariant &value);
    QVariant loopTrainerRepetitionsAsNumber() const;
    pf::Status setLoopTrainerRepetitionsAsNumber(const QVariant &value);
    QVariant loopTrainerTempoIncrementAsNumber() const;
    pf::Status setLoopTrainerTempoIncrementAsNumber(const QVariant &value);
    QVariant loopTrainerPitchIncrement() const;
    pf::Status setLoopTrainerPitchIncrement(const QVariant &value);
    QVariant loopTrainerTempoEnabled() const;
    pf::Status setLoopTrainerTempoEnabled(const QVariant &value);
    QVariant loopTrainerPitchEnabled() const;
    pf::Status setLoopTrainerPitchEnabled(const QVariant &value);
    QVariant loopTrainerEndAction() const;
    pf::Status setLoopTrainerEndAction(const QVariant &value);
    QVariant segueEnabled() const;
    pf::Status setSegueEnabled(const QVariant &value);
    QVariant segueUserParamFlags() const;
    pf::Status setSegueUserParamFlags(const QVariant &value);
    QVariant segueUserParamTempo() const;
    pf::Status setSegueUserParamTempo(const QVariant &value);
    QVariant segueUserParamPitch() const;
    pf::Status setSegueUserParamPitch(const QVariant &value);
    QVariant segueUserParamFilePan() const;
    pf::Status setSegueUserParamFilePan(const QVariant &value);
    QVariant segueUserParamFileGain() const;
    pf::Status setSegueUserParamFileGain(const QVariant &value);
    QVariant segueUserParamLinePan() const;
    pf::Status setSegueUserParamLinePan(const QVariant &value);
    QVariant segueUserParamLineGain() const;
    pf::Status setSegueUserParamLineGain(const QVariant &value);
    QVariant segueChangedParamFlags() const;
    pf::Status setSegueChangedParamFlags(const QVariant &value);
    QVariant segueChangedParamTempo() const;
    pf::Status setSegueChangedParamTempo(const QVariant &value);
    QVariant segueChangedParamPitch() const;
    pf::Status setSegueChangedParamPitch(const QVariant &value);
    QVariant segueChangedParamFilePan() const;
    pf::Status setSegueChangedParamFilePan(const QVariant &value);
    QVariant segueChangedParamFileGain() const;
    pf::Status setSegueChangedParamFileGain(const QVariant &value);
    QVariant segueChangedParamLinePan() const;
    pf::Status setSegueChangedParamLinePan(const QVariant &value);
    QVariant segueChangedParamLineGain() const;
    pf::Status setSegueChangedParamLineGain(const QVariant &value);
    QVariant uiKVOs() const; // kept in memory only
    pf::Status setUiKVOs(const QVariant &value);

    std::shared_ptr<CVLConfigData> configData() const;
    pf::Status setConfigData(const std::shared_ptr<CVLConfigData> &value);
    QList<std::shared_ptr<CVLAudioMark>> audioMark() const;
    pf::Status addAudioMarkObject(const std::shared_ptr<CVLAudioMark> &value);
    pf::Status removeAudioMarkObject(const std::shared_ptr<CVLAudioMark> &value);
    std::shared_ptr<CVLAudioMark> loopAAudioMark() const;
    pf::Status setLoopAAudioMark(const std::shared_ptr<CVLAudioMark> &value);
    std::shared_ptr<CVLAudioMark> loopBAudioMark() const;
    pf::Status setLoopBAudioMark(const std::shared_ptr<CVLAudioMark> &value);
    std::shared_ptr<CVLPlaybackParams> playbackParams() const;
    pf::Status setPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value);
    std::shared_ptr<CVLPlaybackParams> segueParams() const;
    pf::Status setSegueParams(const std::shared_ptr<CVLPlaybackParams> &value);
    std::shared_ptr<CVLEqualizerData> playbackEQ() const;
    pf::Status setPlaybackEQ(const std::shared_ptr<CVLEqualizerData> &value);
    std::shared_ptr<CVLEqualizerData> lineEQ() const;
    pf::Status setLineEQ(const std::shared_ptr<CVLEqualizerData> &value);
    std::shared_ptr<CVLModelEffectList> mediaEffects() const;
    pf::Status setMediaEffects(const std::shared_ptr<CVLModelEffectList> &value);
    std::shared_ptr<CVLModelEffectList> inputEffects() const;
    pf::Status setInputEffects(const std::shared_ptr<CVLModelEffectList> &value);
    QList<std::shared_ptr<CVLModelPractyxPreset>> presets() const;
    pf::Status addPresetsObject(const std::shared_ptr<CVLModelPractyxPreset> &value);
    pf::Status removePresetsObject(const std::shared_ptr<CVLModelPractyxPreset> &value);
    QList<std::shared_ptr<CVLMediaPlaylist>> playlists() const;
    pf::Status addPlaylistsObject(const std::shared_ptr<CVLMediaPlaylist> &value);
    pf::Status removePlaylistsObject(const std::shared_ptr<CVLMediaPlaylist> &value);

private:
    quint64 m_audioMarkCount = 0;
};

using CVLMediaItemLocalDataRef = std::shared_ptr<CVLMediaItemLocalData>;

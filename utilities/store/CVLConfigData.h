#pragma once
// The single configuration object of a store: the song list, the playlist roots,
// the default and global settings.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class CVLAudioMarkLabel;
class CVLEqualizerData;
class CVLEqualizerPreset;
class CVLMediaItemLocalData;
class CVLMediaPlaylist;
class CVLPlaybackParams;

class CVLConfigData : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLConfigData");

    QString audioQuality() const;
    pf::Status setAudioQuality(const QString &value);
    QVariant delayedPlaybackEnabled() const;
    pf::Status setDelayedPlaybackEnabled(const QVariant &value);
    QVariant delayedPlaybackTime() const;
    pf::Status setDelayedPlaybackTime(const QVariant &value);
    QVariant displayAudioMarksDuringPlayback() const;
    pf::Status setDisplayAudioMarksDuringPlayback(const QVariant &value);
    QVariant displayAudioMarkDisplayTime() const;
    pf::Status setDisplayAudioMarkDisplayTime(const QVariant &value);
    QVariant displayAudioMarkLeadInTime() const;
    pf::Status setDisplayAudioMarkLeadInTime(const QVariant &value);
    QVariant fadeInEnabled() const;
    pf::Status setFadeInEnabled(const QVariant &value);
    QVariant fadeInTime() const;
    pf::Status setFadeInTime(const QVariant &value);
    QVariant fadeOutEnabled() const;
    pf::Status setFadeOutEnabled(const QVariant &value);
    QVariant fadeOutTime() const;
    pf::Status setFadeOutTime(const QVariant &value);
    QVariant globalTempoPitch() const;
    pf::Status setGlobalTempoPitch(const QVariant &value);
    QVariant globalPlaybackGainPan() const;
    pf::Status setGlobalPlaybackGainPan(const QVariant &value);
    QVariant globalPlaybackPanMode() const;
    pf::Status setGlobalPlaybackPanMode(const QVariant &value);
    QVariant globalGainPan() const;
    pf::Status setGlobalGainPan(const QVariant &value);
    QVariant globalLinePanMode() const;
    pf::Status setGlobalLinePanMode(const QVariant &value);
    QVariant globalPlaybackEQ() const;
    pf::Status setGlobalPlaybackEQ(const QVariant &value);
    QVariant globalLineEQ() const;
    pf::Status setGlobalLineEQ(const QVariant &value);
    QVariant jumpBackwardSeconds() const;
    pf::Status setJumpBackwardSeconds(const QVariant &value);
    QVariant jumpForwardSeconds() const;
    pf::Status setJumpForwardSeconds(const QVariant &value);
    QVariant loopDelaySeconds() const;
    pf::Status setLoopDelaySeconds(const QVariant &value);
    QString lyricColorScheme() const;
    pf::Status setLyricColorScheme(const QString &value);
    QVariant lyricFontSize() const;
    pf::Status setLyricFontSize(const QVariant &value);
    QVariant markSelectionMode() const;
    pf::Status setMarkSelectionMode(const QVariant &value);
    QVariant marksMediaViewPersistentID() const;
    pf::Status setMarksMediaViewPersistentID(const QVariant &value);
    QVariant megabytesOfDataToCache() const;
    pf::Status setMegabytesOfDataToCache(const QVariant &value);
    QVariant mixerOutputGain() const;
    pf::Status setMixerOutputGain(const QVariant &value);
    QVariant nextTrackAfterStopAtEndOfSong() const;
    pf::Status setNextTrackAfterStopAtEndOfSong(const QVariant &value);
    QVariant playbackSelectedModalView() const;
    pf::Status setPlaybackSelectedModalView(const QVariant &value);
    QVariant repeatPlaybackStartPointAsNumber() const;
    pf::Status setRepeatPlaybackStartPointAsNumber(const QVariant &value);
    QVariant restartPlaylistWhenReachEnd() const;
    pf::Status setRestartPlaylistWhenReachEnd(const QVariant &value);
    QVariant saveLastPlayedPosition() const;
    pf::Status setSaveLastPlayedPosition(const QVariant &value);
    QString sharingFileName() const;
    pf::Status setSharingFileName(const QString &value);
    QString skinName() const;
    pf::Status setSkinName(const QString &value);
    QVariant stopAtEndOfSong() const;
    pf::Status setStopAtEndOfSong(const QVariant &value);
    QVariant tunesSortOrder() const;
    pf::Status setTunesSortOrder(const QVariant &value);
    QVariant tunesSortOrderAscending() const;
    pf::Status setTunesSortOrderAscending(const QVariant &value);
    QVariant allowSleepDuringPlayback() const;
    pf::Status setAllowSleepDuringPlayback(const QVariant &value);
    QVariant updatedDefaultsModelVersion5() const;
    pf::Status setUpdatedDefaultsModelVersion5(const QVariant &value);
    QVariant updatedDefaultsModelVersion6() const;
    pf::Status setUpdatedDefaultsModelVersion6(const QVariant &value);
    QVariant updatedDefaultsModelVersion8() const;
    pf::Status setUpdatedDefaultsModelVersion8(const QVariant &value);
    QVariant updatedDefaultsModelVersion9() const;
    pf::Status setUpdatedDefaultsModelVersion9(const QVariant &value);
    QVariant updatedDefaultsModelVersion10() const;
    pf::Status setUpdatedDefaultsModelVersion10(const QVariant &value);
    QVariant updatedDefaultsModelVersion11() const;
    pf::Status setUpdatedDefaultsModelVersion11(const QVariant &value);
    QVariant updatedDefaultsModelVersion12() const;
    pf::Status setUpdatedDefaultsModelVersion12(const QVariant &value);
    QVariant didAddNewMarkLabelPresets() const;
    pf::Status setDidAddNewMarkLabelPresets(const QVariant &value);

    QList<std::shared_ptr<CVLMediaItemLocalData>> mediaItems() const; // in order
    pf::Status addMediaItemsObject(const std::shared_ptr<CVLMediaItemLocalData> &value);
    pf::Status removeMediaItemsObject(const std::shared_ptr<CVLMediaItemLocalData> &value);
    pf::Status insertObjectInMediaItemsAtIndex(const std::shared_ptr<CVLMediaItemLocalData> &value,
                                               qsizetype index);
    QList<std::shared_ptr<CVLAudioMarkLabel>> audioMarkLabels() const; // in order
    pf::Status addAudioMarkLabelsObject(const std::shared_ptr<CVLAudioMarkLabel> &value);
    pf::Status removeAudioMarkLabelsObject(const std::shared_ptr<CVLAudioMarkLabel> &value);
    pf::Status insertObjectInAudioMarkLabelsAtIndex(const std::shared_ptr<CVLAudioMarkLabel> &value,
                                                    qsizetype index);
    QList<std::shared_ptr<CVLEqualizerPreset>> equalizerPresets() const; // in order
    pf::Status addEqualizerPresetsObject(const std::shared_ptr<CVLEqualizerPreset> &value);
    pf::Status removeEqualizerPresetsObject(const std::shared_ptr<CVLEqualizerPreset> &value);
    pf::Status insertObjectInEqualizerPresetsAtIndex(const std::shared_ptr<CVLEqualizerPreset> &value,
                                                     qsizetype index);
    std::shared_ptr<CVLPlaybackParams> defaultPlaybackParams() const;
    pf::Status setDefaultPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value);
    std::shared_ptr<CVLPlaybackParams> globalPlaybackParams() const;
    pf::Status setGlobalPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value);
    std::shared_ptr<CVLEqualizerData> globalPlaybackEQData() const;
    pf::Status setGlobalPlaybackEQData(const std::shared_ptr<CVLEqualizerData> &value);
    std::shared_ptr<CVLEqualizerData> globalLineEQData() const;
    pf::Status setGlobalLineEQData(const std::shared_ptr<CVLEqualizerData> &value);
    std::shared_ptr<CVLMediaPlaylist> tunes() const;
    pf::Status setTunes(const std::shared_ptr<CVLMediaPlaylist> &value);
    std::shared_ptr<CVLMediaPlaylist> playlists() const;
    pf::Status setPlaylists(const std::shared_ptr<CVLMediaPlaylist> &value);
    std::shared_ptr<CVLMediaPlaylist> iTunesLists() const;
    pf::Status setITunesLists(const std::shared_ptr<CVLMediaPlaylist> &value);
};

using CVLConfigDataRef = std::shared_ptr<CVLConfigData>;

#include "CVLConfigData.h"

#include "CVLAudioMarkLabel.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CVLPlaybackParams.h"
#include "CVLStoredValues.h"

QString CVLConfigData::audioQuality() const
{
    return CVLStoredValues::string(*this, QStringLiteral("audioQuality"));
}

pf::Status CVLConfigData::setAudioQuality(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("audioQuality"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::delayedPlaybackEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("delayedPlaybackEnabled"));
}

pf::Status CVLConfigData::setDelayedPlaybackEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("delayedPlaybackEnabled"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::delayedPlaybackTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("delayedPlaybackTime"));
}

pf::Status CVLConfigData::setDelayedPlaybackTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("delayedPlaybackTime"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::displayAudioMarksDuringPlayback() const
{
    return CVLStoredValues::number(*this, QStringLiteral("displayAudioMarksDuringPlayback"));
}

pf::Status CVLConfigData::setDisplayAudioMarksDuringPlayback(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("displayAudioMarksDuringPlayback"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::displayAudioMarkDisplayTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("displayAudioMarkDisplayTime"));
}

pf::Status CVLConfigData::setDisplayAudioMarkDisplayTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("displayAudioMarkDisplayTime"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::displayAudioMarkLeadInTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("displayAudioMarkLeadInTime"));
}

pf::Status CVLConfigData::setDisplayAudioMarkLeadInTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("displayAudioMarkLeadInTime"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::fadeInEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fadeInEnabled"));
}

pf::Status CVLConfigData::setFadeInEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fadeInEnabled"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::fadeInTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fadeInTime"));
}

pf::Status CVLConfigData::setFadeInTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fadeInTime"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::fadeOutEnabled() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fadeOutEnabled"));
}

pf::Status CVLConfigData::setFadeOutEnabled(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fadeOutEnabled"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::fadeOutTime() const
{
    return CVLStoredValues::number(*this, QStringLiteral("fadeOutTime"));
}

pf::Status CVLConfigData::setFadeOutTime(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("fadeOutTime"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalTempoPitch() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalTempoPitch"));
}

pf::Status CVLConfigData::setGlobalTempoPitch(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalTempoPitch"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalPlaybackGainPan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalPlaybackGainPan"));
}

pf::Status CVLConfigData::setGlobalPlaybackGainPan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalPlaybackGainPan"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalPlaybackPanMode() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalPlaybackPanMode"));
}

pf::Status CVLConfigData::setGlobalPlaybackPanMode(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalPlaybackPanMode"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalGainPan() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalGainPan"));
}

pf::Status CVLConfigData::setGlobalGainPan(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalGainPan"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalLinePanMode() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalLinePanMode"));
}

pf::Status CVLConfigData::setGlobalLinePanMode(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalLinePanMode"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalPlaybackEQ() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalPlaybackEQ"));
}

pf::Status CVLConfigData::setGlobalPlaybackEQ(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalPlaybackEQ"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::globalLineEQ() const
{
    return CVLStoredValues::number(*this, QStringLiteral("globalLineEQ"));
}

pf::Status CVLConfigData::setGlobalLineEQ(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("globalLineEQ"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::jumpBackwardSeconds() const
{
    return CVLStoredValues::number(*this, QStringLiteral("jumpBackwardSeconds"));
}

pf::Status CVLConfigData::setJumpBackwardSeconds(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("jumpBackwardSeconds"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::jumpForwardSeconds() const
{
    return CVLStoredValues::number(*this, QStringLiteral("jumpForwardSeconds"));
}

pf::Status CVLConfigData::setJumpForwardSeconds(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("jumpForwardSeconds"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::loopDelaySeconds() const
{
    return CVLStoredValues::number(*this, QStringLiteral("loopDelaySeconds"));
}

pf::Status CVLConfigData::setLoopDelaySeconds(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("loopDelaySeconds"),
                                     CVLStoredValues::boxed(value));
}

QString CVLConfigData::lyricColorScheme() const
{
    return CVLStoredValues::string(*this, QStringLiteral("lyricColorScheme"));
}

pf::Status CVLConfigData::setLyricColorScheme(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lyricColorScheme"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::lyricFontSize() const
{
    return CVLStoredValues::number(*this, QStringLiteral("lyricFontSize"));
}

pf::Status CVLConfigData::setLyricFontSize(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("lyricFontSize"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::markSelectionMode() const
{
    return CVLStoredValues::number(*this, QStringLiteral("markSelectionMode"));
}

pf::Status CVLConfigData::setMarkSelectionMode(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("markSelectionMode"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::marksMediaViewPersistentID() const
{
    return CVLStoredValues::number(*this, QStringLiteral("marksMediaViewPersistentID"));
}

pf::Status CVLConfigData::setMarksMediaViewPersistentID(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("marksMediaViewPersistentID"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::megabytesOfDataToCache() const
{
    return CVLStoredValues::number(*this, QStringLiteral("megabytesOfDataToCache"));
}

pf::Status CVLConfigData::setMegabytesOfDataToCache(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("megabytesOfDataToCache"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::mixerOutputGain() const
{
    return CVLStoredValues::number(*this, QStringLiteral("mixerOutputGain"));
}

pf::Status CVLConfigData::setMixerOutputGain(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("mixerOutputGain"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::nextTrackAfterStopAtEndOfSong() const
{
    return CVLStoredValues::number(*this, QStringLiteral("nextTrackAfterStopAtEndOfSong"));
}

pf::Status CVLConfigData::setNextTrackAfterStopAtEndOfSong(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("nextTrackAfterStopAtEndOfSong"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::playbackSelectedModalView() const
{
    return CVLStoredValues::number(*this, QStringLiteral("playbackSelectedModalView"));
}

pf::Status CVLConfigData::setPlaybackSelectedModalView(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("playbackSelectedModalView"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::repeatPlaybackStartPointAsNumber() const
{
    return CVLStoredValues::number(*this, QStringLiteral("repeatPlaybackStartPointAsNumber"));
}

pf::Status CVLConfigData::setRepeatPlaybackStartPointAsNumber(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("repeatPlaybackStartPointAsNumber"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::restartPlaylistWhenReachEnd() const
{
    return CVLStoredValues::number(*this, QStringLiteral("restartPlaylistWhenReachEnd"));
}

pf::Status CVLConfigData::setRestartPlaylistWhenReachEnd(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("restartPlaylistWhenReachEnd"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::saveLastPlayedPosition() const
{
    return CVLStoredValues::number(*this, QStringLiteral("saveLastPlayedPosition"));
}

pf::Status CVLConfigData::setSaveLastPlayedPosition(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("saveLastPlayedPosition"),
                                     CVLStoredValues::boxed(value));
}

QString CVLConfigData::sharingFileName() const
{
    return CVLStoredValues::string(*this, QStringLiteral("sharingFileName"));
}

pf::Status CVLConfigData::setSharingFileName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("sharingFileName"), CVLStoredValues::boxed(value));
}

QString CVLConfigData::skinName() const
{
    return CVLStoredValues::string(*this, QStringLiteral("skinName"));
}

pf::Status CVLConfigData::setSkinName(const QString &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("skinName"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::stopAtEndOfSong() const
{
    return CVLStoredValues::number(*this, QStringLiteral("stopAtEndOfSong"));
}

pf::Status CVLConfigData::setStopAtEndOfSong(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("stopAtEndOfSong"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::tunesSortOrder() const
{
    return CVLStoredValues::number(*this, QStringLiteral("tunesSortOrder"));
}

pf::Status CVLConfigData::setTunesSortOrder(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("tunesSortOrder"), CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::tunesSortOrderAscending() const
{
    return CVLStoredValues::number(*this, QStringLiteral("tunesSortOrderAscending"));
}

pf::Status CVLConfigData::setTunesSortOrderAscending(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("tunesSortOrderAscending"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::allowSleepDuringPlayback() const
{
    return CVLStoredValues::number(*this, QStringLiteral("allowSleepDuringPlayback"));
}

pf::Status CVLConfigData::setAllowSleepDuringPlayback(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("allowSleepDuringPlayback"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion5() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion5"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion5(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion5"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion6() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion6"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion6(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion6"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion8() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion8"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion8(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion8"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion9() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion9"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion9(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion9"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion10() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion10"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion10(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion10"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion11() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion11"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion11(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion11"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::updatedDefaultsModelVersion12() const
{
    return CVLStoredValues::number(*this, QStringLiteral("updatedDefaultsModelVersion12"));
}

pf::Status CVLConfigData::setUpdatedDefaultsModelVersion12(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("updatedDefaultsModelVersion12"),
                                     CVLStoredValues::boxed(value));
}

QVariant CVLConfigData::didAddNewMarkLabelPresets() const
{
    return CVLStoredValues::number(*this, QStringLiteral("didAddNewMarkLabelPresets"));
}

pf::Status CVLConfigData::setDidAddNewMarkLabelPresets(const QVariant &value)
{
    return CVLStoredValues::setValue(*this, QStringLiteral("didAddNewMarkLabelPresets"),
                                     CVLStoredValues::boxed(value));
}

QList<std::shared_ptr<CVLMediaItemLocalData>> CVLConfigData::mediaItems() const
{
    return CVLStoredValues::relatedList<CVLMediaItemLocalData>(*this, QStringLiteral("mediaItems"));
}

pf::Status CVLConfigData::addMediaItemsObject(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return addObjectForKey(QStringLiteral("mediaItems"), value);
}

pf::Status CVLConfigData::removeMediaItemsObject(const std::shared_ptr<CVLMediaItemLocalData> &value)
{
    return removeObjectForKey(QStringLiteral("mediaItems"), value);
}

pf::Status CVLConfigData::insertObjectInMediaItemsAtIndex(const std::shared_ptr<CVLMediaItemLocalData> &value,
                                                          qsizetype index)
{
    return insertObjectForKey(QStringLiteral("mediaItems"), value, index);
}

QList<std::shared_ptr<CVLAudioMarkLabel>> CVLConfigData::audioMarkLabels() const
{
    return CVLStoredValues::relatedList<CVLAudioMarkLabel>(*this, QStringLiteral("audioMarkLabels"));
}

pf::Status CVLConfigData::addAudioMarkLabelsObject(const std::shared_ptr<CVLAudioMarkLabel> &value)
{
    return addObjectForKey(QStringLiteral("audioMarkLabels"), value);
}

pf::Status CVLConfigData::removeAudioMarkLabelsObject(const std::shared_ptr<CVLAudioMarkLabel> &value)
{
    return removeObjectForKey(QStringLiteral("audioMarkLabels"), value);
}

pf::Status
CVLConfigData::insertObjectInAudioMarkLabelsAtIndex(const std::shared_ptr<CVLAudioMarkLabel> &value,
                                                    qsizetype index)
{
    return insertObjectForKey(QStringLiteral("audioMarkLabels"), value, index);
}

QList<std::shared_ptr<CVLEqualizerPreset>> CVLConfigData::equalizerPresets() const
{
    return CVLStoredValues::relatedList<CVLEqualizerPreset>(*this, QStringLiteral("equalizerPresets"));
}

pf::Status CVLConfigData::addEqualizerPresetsObject(const std::shared_ptr<CVLEqualizerPreset> &value)
{
    return addObjectForKey(QStringLiteral("equalizerPresets"), value);
}

pf::Status CVLConfigData::removeEqualizerPresetsObject(const std::shared_ptr<CVLEqualizerPreset> &value)
{
    return removeObjectForKey(QStringLiteral("equalizerPresets"), value);
}

pf::Status
CVLConfigData::insertObjectInEqualizerPresetsAtIndex(const std::shared_ptr<CVLEqualizerPreset> &value,
                                                     qsizetype index)
{
    return insertObjectForKey(QStringLiteral("equalizerPresets"), value, index);
}

std::shared_ptr<CVLPlaybackParams> CVLConfigData::defaultPlaybackParams() const
{
    return CVLStoredValues::related<CVLPlaybackParams>(*this, QStringLiteral("defaultPlaybackParams"));
}

pf::Status CVLConfigData::setDefaultPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value)
{
    return setObjectForKey(QStringLiteral("defaultPlaybackParams"), value);
}

std::shared_ptr<CVLPlaybackParams> CVLConfigData::globalPlaybackParams() const
{
    return CVLStoredValues::related<CVLPlaybackParams>(*this, QStringLiteral("globalPlaybackParams"));
}

pf::Status CVLConfigData::setGlobalPlaybackParams(const std::shared_ptr<CVLPlaybackParams> &value)
{
    return setObjectForKey(QStringLiteral("globalPlaybackParams"), value);
}

std::shared_ptr<CVLEqualizerData> CVLConfigData::globalPlaybackEQData() const
{
    return CVLStoredValues::related<CVLEqualizerData>(*this, QStringLiteral("globalPlaybackEQData"));
}

pf::Status CVLConfigData::setGlobalPlaybackEQData(const std::shared_ptr<CVLEqualizerData> &value)
{
    return setObjectForKey(QStringLiteral("globalPlaybackEQData"), value);
}

std::shared_ptr<CVLEqualizerData> CVLConfigData::globalLineEQData() const
{
    return CVLStoredValues::related<CVLEqualizerData>(*this, QStringLiteral("globalLineEQData"));
}

pf::Status CVLConfigData::setGlobalLineEQData(const std::shared_ptr<CVLEqualizerData> &value)
{
    return setObjectForKey(QStringLiteral("globalLineEQData"), value);
}

std::shared_ptr<CVLMediaPlaylist> CVLConfigData::tunes() const
{
    return CVLStoredValues::related<CVLMediaPlaylist>(*this, QStringLiteral("tunes"));
}

pf::Status CVLConfigData::setTunes(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return setObjectForKey(QStringLiteral("tunes"), value);
}

std::shared_ptr<CVLMediaPlaylist> CVLConfigData::playlists() const
{
    return CVLStoredValues::related<CVLMediaPlaylist>(*this, QStringLiteral("playlists"));
}

pf::Status CVLConfigData::setPlaylists(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return setObjectForKey(QStringLiteral("playlists"), value);
}

std::shared_ptr<CVLMediaPlaylist> CVLConfigData::iTunesLists() const
{
    return CVLStoredValues::related<CVLMediaPlaylist>(*this, QStringLiteral("iTunesLists"));
}

pf::Status CVLConfigData::setITunesLists(const std::shared_ptr<CVLMediaPlaylist> &value)
{
    return setObjectForKey(QStringLiteral("iTunesLists"), value);
}

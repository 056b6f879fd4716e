#pragma once
// The single configuration object of a store: the song list, the playlist roots,
// the default and global settings, the mark-label and equalizer presets.
// Numbers are boxed (an invalid QVariant is nil), a null text is nil. The
// seconds settings are kept to a tenth of a second, also when set through
// key-value coding.
#include "CVLManagedObject.h"
#include "IndexSet.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class CVLAudioMarkLabel;
class CVLEqualizerData;
class CVLEqualizerPreset;
class CVLMediaItemLocalData;
class CVLMediaPlaylist;
class CVLPlaybackParams;

// Audio quality: the stored keys "Better" (0) and "Best" (1).
enum CVLAudioPlayerQuality : int {
    CVLAudioPlayerQualityPro = 0,
    CVLAudioPlayerQualityHQ = 1,
};

// Playback mode, derived from the two end-of-song switches.
enum CVLPlaybackMode : int {
    CVLPlaybackModeContinue = 0,
    CVLPlaybackModeRestartPlaylist = 1,
    CVLPlaybackModeStopAtEndOfSong = 2,
};

class CVLConfigData : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLConfigData");
    // Selecting a mark during playback queues it to play next.
    static constexpr quint64 kMarkSelectionModePlayNextBit = 2;
    static constexpr int kMaximumTunesSortOrder = 10;

    // The song-settings dictionary of a song (nil when it has none); the song
    // record installs it, since the configuration export carries the songs'
    // settings.
    using SongDictionaryProvider = std::function<QVariant(const CVLMediaItemLocalData &)>;
    static void setSongDictionaryProvider(SongDictionaryProvider provider);

    // ---- rounded seconds ----
    // Stores round(value / step) × step (halves away from zero; nil stores 0),
    // always announced.
    void setRoundedTimeValue(const QVariant &value, const QString &key, double step);

    // ---- typed accessors ----
    bool displayAudioMarksDuringPlaybackAsBool() const;
    void setDisplayAudioMarksDuringPlaybackAsBool(bool value);
    bool stopAtEndOfSongAsBool() const;
    void setStopAtEndOfSongAsBool(bool value);
    bool restartPlaylistWhenReachEndAsBool() const;
    void setRestartPlaylistWhenReachEndAsBool(bool value);
    bool saveLastPlayedPositionAsBool() const; // YES when unset
    void setSaveLastPlayedPositionAsBool(bool value);
    bool delayedPlaybackEnabledAsBool() const;
    void setDelayedPlaybackEnabledAsBool(bool value);
    bool globalLineGainPanAsBool() const;
    void setGlobalLineGainPanAsBool(bool value);
    bool globalLinePanModeAsBool() const;
    void setGlobalLinePanModeAsBool(bool value);
    bool globalPlaybackGainPanAsBool() const;
    void setGlobalPlaybackGainPanAsBool(bool value);
    bool globalPlaybackPanModeAsBool() const;
    void setGlobalPlaybackPanModeAsBool(bool value);
    bool globalTempoPitchAsBool() const;
    void setGlobalTempoPitchAsBool(bool value);
    bool globalPlaybackEQAsBool() const;
    void setGlobalPlaybackEQAsBool(bool value);
    bool globalLineEQAsBool() const;
    void setGlobalLineEQAsBool(bool value);
    bool repeatPlaybackStartPoint() const;
    void setRepeatPlaybackStartPoint(bool value);
    bool tunesSortOrderAscendingAsBool() const;
    void setTunesSortOrderAscendingAsBool(bool value);
    quint64 markSelectionModeAsEnum() const;
    void setMarkSelectionModeAsEnum(quint64 value);
    double delayedPlaybackTimeAsInterval() const; // 5 when unset
    void setDelayedPlaybackTimeAsInterval(double value);
    int playbackSelectedModalViewAsEnum() const;  // the low 8 bits
    void setPlaybackSelectedModalViewAsEnum(int value);
    int tunesSortOrderAsEnum() const;             // above 10 reads 1
    void setTunesSortOrderAsEnum(int value);      // above 10 is ignored
    int audioQualityAsEnum() const;
    void setAudioQualityAsEnum(int value);
    float mixerOutputGainAsFloat() const;         // 1.0 when unset
    void setMixerOutputGainAsFloat(float value);
    quint64 allowSleepAsEnum() const;
    void setAllowSleepAsEnum(quint64 value);
    int playbackMode() const;
    void setPlaybackMode(int mode);

    // ---- texts and images ----
    static QString localizedStringForMarkSelectionMode(quint64 mode);
    static QString localizedStringFromMediaFetchSort(int sortOrder);
    static QStringList localizedMediaFetchSortStrings();
    static QString tabBarNameForMediaItemViewType(int viewType);
    static QString keyForAudioPlayerQuality(int quality);
    static QString localizedStringForAudioPlayerQuality(int quality);
    static int audioPlayerQualityForKey(const QString &key);
    static QList<QImage> audioQualityStatusImages();
    // An empty list means the built-in one.
    static QImage imageForAudioQuality(int quality, const QList<QImage> &images);

    // ---- lists ----
    QStringList sortedAudioMarkLabelStringsArray() const;
    std::shared_ptr<CVLMediaPlaylist> mediaPlaylistAllTunesOfType(int type) const;
    std::shared_ptr<CVLMediaPlaylist> mediaPlaylistITunesOfType(int type) const;
    pf::Status moveMediaItemsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index);
    pf::Status addMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs);
    pf::Status insertMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs,
                                const pf::IndexSet &indexes);
    pf::Status removeMediaItems(const QList<std::shared_ptr<CVLMediaItemLocalData>> &songs);
    pf::Status moveAudioMarkLabelsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index);
    pf::Status moveEqualizerPresetsObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype index);

    // Rebuilds the songs' persistent-ID domain: music-library songs keep their
    // IDs first; a missing or duplicate ID among the rest is renumbered.
    void createPidCacheForMediaItemLocalData();

    // ---- dictionary forms ----
    QVariantMap asDictionary() const;
    void updateEqualizerPresetsFromDictionary(const QVariant &dictionary);
    // Adds "trackData", "configData", "playlists" and the All Tunes sort keys.
    void addConfigExportToDictionary(QVariantMap &dictionary) const;

    // ---- equalizer presets ----
    // The dictionaries (without images) of the modifiable presets, in list order.
    QVariantList equalizerUserDefinedPresetsAsPList() const;
    // Merges preset dictionaries by name; answers whether changes were left unsaved.
    bool equalizerLoadPresetsFromPList(const QVariant &presets, bool userDefined);
    // The predefined list of the program's resource "EqualizerPresets"; NO
    // when the resource or its list is missing.
    bool equalizerLoadPredefinedPresets();
    // The first preset of exactly that name; none for an empty or non-text name.
    std::shared_ptr<CVLEqualizerPreset> equalizerFindPresetNamed(const QVariant &name) const;
    // A preset made from the dictionary (whose "modifiable" wins over the flag) at the index.
    std::shared_ptr<CVLEqualizerPreset> equalizerCreatePresetFromPList(const QVariant &dictionary, qsizetype index,
                                                                       bool modifiable);
    // Where the predefined list is read from (a property-list file).
    static QString equalizerPredefinedPresetsPath();
    static void setEqualizerPredefinedPresetsPath(const QString &path);
    // Set once the first merge has run; from then on equal presets are left in place.
    static inline const QString kEqualizerPresetsMergedDefaultsKey =
        QStringLiteral("EqualizerPresetsUpdatedForPractyxBase1_0");

    // ---- stored object ----
    const pf::KeyTable &keyTable() const override;
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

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

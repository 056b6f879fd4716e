#pragma once
// The single configuration object of a store: the song list, the playlist roots,
// the default and global settings, the mark-label and equalizer presets.
// Numbers are boxed (an invalid QVariant is nil), a null text is nil. The
// seconds settings are kept to a tenth of a second, also when set through
// key-value coding.
#include "CVLConfigData_Keys.h"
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
    [[nodiscard]] bool displayAudioMarksDuringPlaybackAsBool() const;
    void setDisplayAudioMarksDuringPlaybackAsBool(bool value);
    [[nodiscard]] bool stopAtEndOfSongAsBool() const;
    void setStopAtEndOfSongAsBool(bool value);
    [[nodiscard]] bool restartPlaylistWhenReachEndAsBool() const;
    void setRestartPlaylistWhenReachEndAsBool(bool value);
    [[nodiscard]] bool saveLastPlayedPositionAsBool() const; // YES when unset
    void setSaveLastPlayedPositionAsBool(bool value);
    [[nodiscard]] bool delayedPlaybackEnabledAsBool() const;
    void setDelayedPlaybackEnabledAsBool(bool value);
    [[nodiscard]] bool globalLineGainPanAsBool() const;
    void setGlobalLineGainPanAsBool(bool value);
    [[nodiscard]] bool globalLinePanModeAsBool() const;
    void setGlobalLinePanModeAsBool(bool value);
    [[nodiscard]] bool globalPlaybackGainPanAsBool() const;
    void setGlobalPlaybackGainPanAsBool(bool value);
    [[nodiscard]] bool globalPlaybackPanModeAsBool() const;
    void setGlobalPlaybackPanModeAsBool(bool value);
    [[nodiscard]] bool globalTempoPitchAsBool() const;
    void setGlobalTempoPitchAsBool(bool value);
    [[nodiscard]] bool globalPlaybackEQAsBool() const;
    void setGlobalPlaybackEQAsBool(bool value);
    [[nodiscard]] bool globalLineEQAsBool() const;
    void setGlobalLineEQAsBool(bool value);
    [[nodiscard]] bool repeatPlaybackStartPoint() const;
    void setRepeatPlaybackStartPoint(bool value);
    [[nodiscard]] bool tunesSortOrderAscendingAsBool() const;
    void setTunesSortOrderAscendingAsBool(bool value);
    [[nodiscard]] quint64 markSelectionModeAsEnum() const;
    void setMarkSelectionModeAsEnum(quint64 value);
    [[nodiscard]] double delayedPlaybackTimeAsInterval() const; // 5 when unset
    void setDelayedPlaybackTimeAsInterval(double value);
    [[nodiscard]] int playbackSelectedModalViewAsEnum() const; // the low 8 bits
    void setPlaybackSelectedModalViewAsEnum(int value);
    [[nodiscard]] int tunesSortOrderAsEnum() const; // above 10 reads 1
    void setTunesSortOrderAsEnum(int value);        // above 10 is ignored
    [[nodiscard]] int audioQualityAsEnum() const;
    void setAudioQualityAsEnum(int value);
    [[nodiscard]] float mixerOutputGainAsFloat() const; // 1.0 when unset
    void setMixerOutputGainAsFloat(float value);
    [[nodiscard]] quint64 allowSleepAsEnum() const;
    void setAllowSleepAsEnum(quint64 value);
    [[nodiscard]] int playbackMode() const;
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
    [[nodiscard]] QStringList sortedAudioMarkLabelStringsArray() const;
    [[nodiscard]] std::shared_ptr<CVLMediaPlaylist> mediaPlaylistAllTunesOfType(int type) const;
    [[nodiscard]] std::shared_ptr<CVLMediaPlaylist> mediaPlaylistITunesOfType(int type) const;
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
    [[nodiscard]] QVariantMap asDictionary() const;
    void updateEqualizerPresetsFromDictionary(const QVariant &dictionary);
    // Adds "trackData", "configData", "playlists" and the All Tunes sort keys.
    void addConfigExportToDictionary(QVariantMap &dictionary) const;

    // ---- equalizer presets ----
    // The dictionaries (without images) of the modifiable presets, in list order.
    [[nodiscard]] QVariantList equalizerUserDefinedPresetsAsPList() const;
    // Merges preset dictionaries by name; answers whether changes were left unsaved.
    bool equalizerLoadPresetsFromPList(const QVariant &presets, bool userDefined);
    // The predefined list of the program's resource "EqualizerPresets"; NO
    // when the resource or its list is missing.
    bool equalizerLoadPredefinedPresets();
    // The first preset of exactly that name; none for an empty or non-text name.
    [[nodiscard]] std::shared_ptr<CVLEqualizerPreset> equalizerFindPresetNamed(const QVariant &name) const;
    // A preset made from the dictionary (whose "modifiable" wins over the flag) at the index.
    std::shared_ptr<CVLEqualizerPreset> equalizerCreatePresetFromPList(const QVariant &dictionary, qsizetype index,
                                                                       bool modifiable);
    // Every preset in list order as a predefined list (no images, all not
    // modifiable), as the text of an XML property list: the source of the
    // program's own list. equalizerDumpAllPresets prints it.
    [[nodiscard]] QString equalizerAllPresetsAsPropertyList() const;
    void equalizerDumpAllPresets() const;
    // Where the predefined list is read from (a property-list file).
    // An XML property list file as plain values; nil when it cannot be read.
    static QVariant propertyListFromFile(const QString &path);
    static QString equalizerPredefinedPresetsPath();
    static void setEqualizerPredefinedPresetsPath(const QString &path);
    // Set once the first merge has run; from then on equal presets are left in place.
    static inline const QString kEqualizerPresetsMergedDefaultsKey =
        QStringLiteral("EqualizerPresetsUpdatedForPractyxBase1_0");

    // ---- stored object ----
    [[nodiscard]] const pf::KeyTable &keyTable() const override;
    [[nodiscard]] bool automaticallyNotifiesObserversForKey(const QString &key) const override;

    CVL_STORED_KEYS(CVLConfigData_ATTRIBUTES, CVLConfigData_RELATIONSHIPS)
};

using CVLConfigDataRef = std::shared_ptr<CVLConfigData>;

#pragma once
// The run-time controller of one equalizer of at most nine bands. It mirrors a
// stored equalizer (or a stored preset) as an ordered list of live bands,
// keeps the fixed table of band entries that the audio thread walks without a
// lock, turns stored changes into band updates and notifications, answers
// the views as their data source, manages the preset list and renders preset
// pictures.
//
// Threads. The list, the interface-side table writes, the removed bands and
// the unit bookkeeping are guarded by `equalizerFiltersLock` (never held while
// posting a notification or waiting for a store queue). The audio thread
// reaches the table and the bypass flag through the controller pointer alone
// (equalizerProcessFilterEntries): entries are atomics, so it sees a band
// reference whole, old or new. While an audio thread may walk the table
// (`equalizerActive`, which the player sets while its graph runs the
// in-process path) every removal only marks the entry; the band, and any
// filter it replaced on a type change, is released once the walk has counted
// two passes past the removal, so no pass that could still hold the band is
// running. With no audio thread they go at once.
#include "AudioTypes.h"
#include "CVLEqualizerFilter.h"
#include "Error.h"
#include "Object.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CVLConfigData;
class CVLEqualizerData;
class CVLEqualizerFilterData;
class CVLEqualizerPreset;
class CVLKVOManager;
class CVLMediaItemLocalData;
class EqualizerController;
namespace pf {
class AudioUnit;
class ManagedObject;
struct Notification;
} // namespace pf

// Notifications, object the controller, posted on the thread of the change.
inline const QString kCVLEqualizerFilterChangeNotification = QStringLiteral("CVLEqualizerFilterChangeNotification");
inline const QString kCVLEqualizerFilterChangeBitsKey = QStringLiteral("CVLEqualizerFitlerChangeBits");
inline const QString kCVLEqualizerFilterListWillChangeNotification =
    QStringLiteral("CVLEqualizerFilterListWillChangeNotification");
inline const QString kCVLEqualizerFilterListDidChangeNotification =
    QStringLiteral("CVLEqualizerFilterListDidChangeNotification");
inline const QString kCVLEqualizerBypassChangedNotification = QStringLiteral("CVLEqualizerBypassChangedNotification");
inline const QString kCVLEqualizerPresetsChangeNotification = QStringLiteral("CVLEqualizerPresetsChangeNotification");
// A list change kind that marks a move (insertion and removal keep the key-value values 2 and 3).
inline constexpr int kCVLEqualizerListChangeMove = 4;

// Error domains of the preset operations; "reason" holds the sentence for the user.
inline const QString kCVLEqualizerPresetFatalError = QStringLiteral("CVLEqualizerPresetFatalError");
inline const QString kCVLEqualizerPresetWarningError = QStringLiteral("CVLEqualizerPresetWarningError");
inline const QString kCVLEqualizerPresetErrorReasonKey = QStringLiteral("reason");
inline const QString kCVLEqualizerPresetErrorPromptKey = QStringLiteral("prompt");
inline const QString kCVLEqualizerPresetErrorFlagsKey = QStringLiteral("flags");
enum CVLEqualizerPresetErrorCode : qint64 {
    CVLEqualizerPresetErrorNotModifiable = 1,
    CVLEqualizerPresetErrorBlankName = 2,
    CVLEqualizerPresetErrorNoFilterObject = 12,
    CVLEqualizerPresetErrorExists = 17, // a warning for a name, fatal for equal bands
    CVLEqualizerPresetErrorNoPreset = 22,
};
// Flag bit of the store and update operations: overwrite a preset of the same name.
inline constexpr quint64 kCVLEqualizerPresetFlagOverwrite = 1;

// One entry of the table the audio thread walks.
struct filter_entry {
    // Non-owning; null when the entry is free.
    std::atomic<CVLEqualizerFilter *> filter{nullptr};
    // The band has left the list: the audio thread drops the reference.
    std::atomic<bool> pendingRemoval{false};
    // The audio thread clears the band's filter state before it next runs it.
    std::atomic<bool> needsReset{false};
};

// What the migration needs of the playback controller: the song playing and
// its live controllers. Installed by the playback controller; without it every
// song is repaired through a short-lived controller.
class CVLEqualizerPlaybackSource {
public:
    virtual ~CVLEqualizerPlaybackSource() = default;
    virtual std::shared_ptr<CVLMediaItemLocalData> currentItemLocalData() const = 0;
    virtual std::shared_ptr<EqualizerController> mediaEqController() const = 0;
    virtual std::shared_ptr<EqualizerController> inputEqController() const = 0;
};

class EqualizerController : public pf::Object, public CVLEqualizerDataSource {
    PF_KEY_TABLE
public:
    static constexpr int kMaximumNumberOfFilters = 9;
    static constexpr double kMigrationGainFloor = -24.0;
    static inline const QSize kPresetImageSize{320, 240};
    using Block = std::function<void()>;

    // Use create(): the controller registers its observations with itself.
    EqualizerController();
    ~EqualizerController() override;
    static std::shared_ptr<EqualizerController> create(const QString &title = {});

    // ---- binding ----
    // Binds a stored equalizer (nil unbinds); the same one again does nothing.
    void setEqualizerData(const std::shared_ptr<CVLEqualizerData> &data);
    std::shared_ptr<CVLEqualizerData> equalizerData() const;
    // Binds a stored preset instead (short-lived controllers: images, migration).
    void setEqualizerPreset(const std::shared_ptr<CVLEqualizerPreset> &preset);
    std::shared_ptr<CVLEqualizerPreset> equalizerPreset() const;
    // The configuration whose preset list the controller uses.
    void setConfigData(const std::shared_ptr<CVLConfigData> &config);
    std::shared_ptr<CVLConfigData> configData() const;
    void setTitle(const QString &title);
    QString title() const;
    // Stored only: the unit path takes its unit as an argument.
    void setEqualizerAudioUnit(pf::AudioUnit *unit);
    pf::AudioUnit *equalizerAudioUnit() const;

    // ---- ranges (data source) ----
    void setSampleRate(double sampleRate);
    double sampleRate() const;
    double equalizerSampleRate() const override { return sampleRate(); }
    void setFrequencyRange(CVLRange range);
    CVLRange frequencyRange() const;
    CVLRange equalizerFrequencyRange() const override { return frequencyRange(); }
    double equalizerFrequencySize() const;
    void setGainRange(CVLRange range);
    CVLRange gainRange() const;
    CVLRange equalizerGainRange() const override { return gainRange(); }
    void setGainCenter(double gain);
    double gainCenter() const;
    double equalizerGainCenter() const { return gainCenter(); }
    double equalizerGainSizeAboveCenter() const;
    double equalizerGainSizeBelowCenter() const;
    // The whole range: a band may be dragged past its neighbours.
    CVLRange equalizerFrequencyOfNeighbors(const CVLEqualizerFilter &band) const override;
    // Fills each bin's response with the sum of every band's response in dB,
    // up to `responseSize` bytes of bins, the first bin of negative frequency or 1024
    // bins, whichever comes first (`responseSize` is in bytes).
    void equalizerFrequencyResponse(AudioUnitFrequencyResponseBin *bins, uint32_t responseSize) const;

    // ---- bands ----
    QList<std::shared_ptr<CVLEqualizerFilter>> equalizerFilters() const;
    int equalizerMaximumNumberOfFilters() const { return kMaximumNumberOfFilters; }
    bool equalizerCanAddMoreFilters() const;
    std::shared_ptr<CVLEqualizerFilter>
    equalizerFilterForFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data) const;
    // A new stored band in the bound object, frequency-sorted.
    void equalizerFilterAdd(int type, double frequency, double gain);
    void equalizerFilterRemove(const std::shared_ptr<CVLEqualizerFilter> &band);
    // The configuration's store queue; immediately without a configuration.
    void performBlock(Block block) const;
    void performBlockAndWait(const Block &block) const;

    // ---- bypass ----
    // Writes the stored flag; the controller follows through its observation.
    void setEqualizerBypassed(bool bypassed);
    bool equalizerBypassed() const override;
    QString equalizerBypassedAsString() const;

    // ---- filter table ----
    filter_entry *filterEntryForEqFilter(const CVLEqualizerFilter *band);
    void addFilterEntryForEqFilter(const CVLEqualizerFilter *band);
    void removeFilterEntryForEqFilter(const CVLEqualizerFilter *band);
    void cleanupFilterEntries();
    void removeAllFilterEntries();
    // Releases removed bands no entry names any more and replaced filters,
    // once the audio thread has passed far enough (at once without one).
    void releaseDeletedFilters();
    void resetFilters();
    void setEqualizerActive(bool active);
    bool equalizerActive() const { return m_equalizerActive.load(); }
    // Test view of the table: entry i's band, or null.
    const filter_entry &filterEntry(int i) const { return m_filterTable[i]; }
    // Passes the audio thread has completed.
    uint64_t filterTablePasses() const { return m_filterTableEpoch.load(); }
    // Removed bands still kept alive.
    int equalizerFiltersDeletedCount() const;

    // ---- unit path ----
    // Sends the band changes since the last update to the N-band unit: at
    // `offset`, ramped over `duration` frames when not 0. 0 on success.
    [[nodiscard]] pf::AudioStatus audioUnitFiltersApplyChanges(pf::AudioUnit *unit, int32_t offset, uint32_t duration);
    // The next update sends every parameter of every band.
    void audioUnitResetAllFilters();
    uint32_t auNumberOfBands() const;
    uint64_t auNumberOfFilters() const;
    // Tests: the room an update gets for the events it counted (0: the
    // allocation fails), to reach the paths of a writer that runs out of room.
    using EventRoom = std::function<uint64_t(uint64_t counted)>;
    static void setParameterEventRoomForTesting(EventRoom room);

    // ---- presets: reading ----
    QList<std::shared_ptr<CVLEqualizerPreset>> equalizerPresets() const;
    std::shared_ptr<CVLEqualizerPreset> equalizerFindPresetNamed(const QString &name) const;
    int equalizerPresetsCountNonModifiable() const;
    QString equalizerPresetNextUserDefinedName() const;
    static QList<QColor> equalizerPresetBackgroundGradientColors();
    std::shared_ptr<CVLEqualizerPreset> equalizerPresetBasis() const;
    bool equalizerPresetBasisModifiable() const;
    QString equalizerPresetBasisName() const;
    QString equalizerPresetBasisLocalizedName() const;
    bool equalizerPresetMatches() const;
    QString equalizerPresetAsString() const;
    bool equalizerPresetUnsaved() const;
    bool equalizerPresetSaveEnabled() const;

    // ---- presets: operations ----
    void equalizerLoadPresetNamed(const QString &name);
    [[nodiscard]] bool equalizerStorePresetNamed(const QString &name, const QString &description,
                                                 const std::shared_ptr<CVLEqualizerPreset> &existing, quint64 flags,
                                                 pf::Error *error);
    [[nodiscard]] bool equalizerCreateUserDefinedPresetFromCurrentFiltersError(pf::Error *error);
    [[nodiscard]] bool equalizerUpdatePresetBasisFromCurrentFiltersError(pf::Error *error, bool precheck);
    [[nodiscard]] bool equalizerUpdatePreset(const std::shared_ptr<CVLEqualizerPreset> &preset, const QString &name,
                                             const QString &description, quint64 flags, pf::Error *error);
    [[nodiscard]] bool equalizerPresetValidNewName(const std::shared_ptr<CVLEqualizerPreset> &preset,
                                                   const QString &name, pf::Error *error) const;
    void equalizerRemovePresetNamed(const QString &name);

    // ---- images ----
    // Renders the bound preset's picture and stores its PNG data (on the preset's queue).
    void updateEqualizerPresetImage();
    // The picture of a preset's band dictionaries.
    static QImage equalizerPresetImageForPListFilters(const QVariant &filters);
    // The picture of the current bands drawn with the preset colours.
    QImage presetImage() const;
    // Lets CVLEqualizerPreset::updateImage render through a short-lived controller.
    static void installPresetImageRenderer();

    // ---- gain migration ----
    using MigrationCountBlock = std::function<void(quint64 userPresets, quint64 songs, quint64 total)>;
    using PresetUpdatedBlock = std::function<void(const std::shared_ptr<CVLEqualizerPreset> &)>;
    using ProgressBlock = std::function<void(quint64 step)>;
    static void setPlaybackSource(std::shared_ptr<CVLEqualizerPlaybackSource> source);
    static std::shared_ptr<CVLEqualizerPlaybackSource> playbackSource();
    // Over the shared library's configuration, on its store queue.
    static void calculateNumberOfEQPresetsAndTunesLessThanMinus24dB(MigrationCountBlock block);
    static void adjustFiltersWithMinusLessThan24dbGainPresetUpdatedBlock(PresetUpdatedBlock updated,
                                                                         ProgressBlock progress, Block completion);
    // The same over a given configuration.
    static void calculateNumberOfEQPresetsAndTunesLessThanMinus24dB(const std::shared_ptr<CVLConfigData> &config,
                                                                    MigrationCountBlock block);
    static void adjustFiltersWithMinusLessThan24dbGain(const std::shared_ptr<CVLConfigData> &config,
                                                       PresetUpdatedBlock updated, ProgressBlock progress,
                                                       Block completion);

    // ---- notifications posted ----
    void equalizerFilterDidChange(const std::shared_ptr<CVLEqualizerFilter> &band, uint32_t changes);
    void equalizerWillChangeAllFilters();
    void equalizerDidChangeAllFilters();
    void equalizerWillRemoveFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype index);
    void equalizerDidRemoveFilterAtIndex(qsizetype index);
    void equalizerDidAddFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype index);
    void equalizerDidMoveFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype index);

private:
    friend void equalizerProcessFilterEntries(EqualizerController *controller, pf::AudioBufferList *list,
                                              uint32_t frames);
    friend class EqualizerControllerPresets;

    void setup();
    void unbindWithoutNotifications();
    void bind(const std::shared_ptr<CVLEqualizerData> &data, const std::shared_ptr<CVLEqualizerPreset> &preset);
    pf::ObjectRef boundObject() const;
    std::shared_ptr<pf::ManagedObject> boundManagedObject() const;
    QList<std::shared_ptr<CVLEqualizerFilterData>> storedBands() const;

    // list following
    void equalizerFiltersChanged(const QVariantMap &change);
    // `at`: the stored band's position in its list; -1 reads the band's stored index.
    void equalizerFiltersAddObjectForFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data, qsizetype at = -1);
    void equalizerFiltersRemoveObjectForFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data);
    void equalizerFiltersRemoveAllObjects();
    void updateCanAddMoreFilters();
    void equalizerFilterDataModified(const pf::Notification &notification);
    void doEqualizerFilterDataAdd(const std::shared_ptr<CVLEqualizerFilterData> &band);
    // Under the lock: a band leaves the list, its entry marked or cleared.
    void retireBand(const std::shared_ptr<CVLEqualizerFilter> &band);
    void doAddFilterEntry(const CVLEqualizerFilter *band);
    void doRemoveFilterEntry(const CVLEqualizerFilter *band);
    std::vector<std::shared_ptr<CVLEqualizerFilter>> collectReleasable();
    void scheduleRelease();
    void postListChange(const QString &name, int kind, qsizetype index,
                        const std::shared_ptr<CVLEqualizerFilter> &band);
    void post(const QString &name, const QVariantMap &userInfo = {});

    // bypass
    void equalizerBypassedChanged();
    void doSetEqualizerBypassed(bool bypassed);

    // presets (EqualizerController_Presets.cpp)
    void equalizerPresetBasisChanged();
    void equalizerPresetMatchesChanged();
    void setupEqualizerPresetAsString();
    void setupEqualizerPresetUnsaved();
    void setupEqualizerFilterPresetFilterData();
    void setEqualizerPresetBasis(const std::shared_ptr<CVLEqualizerPreset> &preset);
    void equalizerPresetCheckMatch();
    void doEqualizerPresetCheckMatchInEqualizerData();
    bool doEqualizerPresetBasisDelete();
    bool equalizerPresetBasisChange(const QString &name);
    void equalizerPresetBasisSet(const QString &name);
    void doEqualizerLoadPresetNamed(const QString &name);
    void doEqualizerLoadPreset(const std::shared_ptr<CVLEqualizerPreset> &preset);
    void doEqualizerDeleteAllFilters();
    void doUpdatePresetWithCurrentFiltersAndSetAsBasis(const std::shared_ptr<CVLEqualizerPreset> &preset, bool insert,
                                                       qsizetype index);
    void equalizerPresetUpdated(const std::shared_ptr<CVLEqualizerPreset> &preset);
    void doEqualizerRemovePreset(const std::shared_ptr<CVLEqualizerPreset> &preset);
    bool equalizerPresetModifiableCheck(const std::shared_ptr<CVLEqualizerPreset> &preset, bool newName,
                                        pf::Error *error) const;
    bool equalizerPresetBasicChecks(std::shared_ptr<CVLEqualizerPreset> found,
                                    const std::shared_ptr<CVLEqualizerPreset> &updated, const QString &name,
                                    quint64 flags, pf::Error *error) const;
    bool equalizerCompareCurrentItemFilterDataToAllPresets(const std::shared_ptr<CVLEqualizerPreset> &excluded,
                                                           pf::Error *error) const;
    void equalizerPresetsChangeNotification(const pf::Notification &notification);
    void equalizerPresetsListChanged(const QVariantMap &change);
    template <class T> void setState(T &field, const T &value, const char *key);

    // the audio thread's view
    filter_entry m_filterTable[kMaximumNumberOfFilters];
    std::atomic<bool> m_equalizerBypassed{false};
    std::atomic<bool> m_equalizerActive{false};
    // Passes of the table walk, advanced by the audio thread at each pass's end.
    std::atomic<uint64_t> m_filterTableEpoch{0};

    mutable std::mutex m_equalizerFiltersLock; // "equalizerFiltersLock"
    QList<std::shared_ptr<CVLEqualizerFilter>> m_equalizerFilters;
    struct Deleted {
        std::shared_ptr<CVLEqualizerFilter> band;
        uint64_t epoch; // the walk's pass count when the band left its entry
    };
    std::vector<Deleted> m_equalizerFiltersDeleted;
    // Bands whose filter a type change replaced, with the pass count then.
    std::vector<Deleted> m_filtersReplaced;
    std::atomic<bool> m_releaseScheduled{false};
    uint32_t m_auNumberOfBands = 0;
    uint64_t m_auNumberOfFilters = 0;
    std::weak_ptr<CVLEqualizerFilterData> m_filterDataMoved;

    // state for the views, guarded by m_stateLock
    mutable std::recursive_mutex m_stateLock;
    bool m_equalizerPresetMatches = false;
    bool m_equalizerPresetUnsaved = false;
    bool m_equalizerPresetBasisModifiable = false;
    bool m_equalizerPresetSaveEnabled = false;
    bool m_equalizerCanAddMoreFilters = false;
    QString m_title;
    std::shared_ptr<CVLConfigData> m_configData;
    std::shared_ptr<CVLEqualizerData> m_equalizerData;
    std::shared_ptr<CVLEqualizerPreset> m_equalizerPreset;
    pf::AudioUnit *m_equalizerAudioUnit = nullptr;
    double m_sampleRate = 44100;
    double m_gainCenter = 0;
    CVLRange m_frequencyRange{20, 22040};
    CVLRange m_gainRange{-96, 24};
    QString m_equalizerBypassedAsString;
    std::shared_ptr<CVLEqualizerPreset> m_equalizerPresetBasis;
    QString m_equalizerPresetBasisName;
    QString m_equalizerPresetBasisLocalizedName;
    QString m_equalizerPresetAsString;

    std::shared_ptr<CVLKVOManager> m_kvoManager;
    std::shared_ptr<CVLKVOManager> m_basisKvoManager;
    bool m_observingNotifications = false;
};

// Audio thread, in-process path: walks the table (drops removed entries,
// clears flagged filter states, also while bypassed), then runs every band in
// table order in place over the two non-interleaved float channels. No lock,
// no allocation, no messaging.
void equalizerProcessFilterEntries(EqualizerController *controller, pf::AudioBufferList *list, uint32_t frames);

#pragma once
// One audio device seen in one direction (its input side or its output side),
// or the system-default pseudo-device of a direction, which stands for the
// system's current default device there (a new object replaces it when the
// default changes). Static facts are read once; volume, buffer size, latency
// and stream format follow the device through listeners that run on the main
// thread and are removed when the object goes away.
//
// What Linux has no equivalent for answers as the platform does: no data
// sources (the lists stay empty, the index is "not found"), volumes read 1.0,
// the safety offset is 0.
#include "AudioHardware.h"
#include "Object.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

enum CVLAudioDeviceScope : int32_t {
    CVLAudioDeviceScopeNone = 0, // only in search keys
    CVLAudioDeviceScopeOutput = 1,
    CVLAudioDeviceScopeInput = 2,
    CVLAudioDeviceScopePlayThrough = 3,
};

// The UID every pseudo-device carries; a stored choice of it selects the
// pseudo-device again.
inline const QString kCVLAudioDeviceSystemDefaultUID = QStringLiteral("CVLAudioDeviceSytemDefault");
inline constexpr uint64_t kCVLAudioDeviceNotFound = uint64_t(INT64_MAX);
inline constexpr uint32_t kCVLAudioDeviceNoElement = 0xFFFFFFFFu;
inline constexpr uint32_t kCVLAudioDeviceNoDataSource = 0xFFFFFFFFu;

class CVLAudioDevice : public pf::Object {
    PF_KEY_TABLE
public:
    using Ref = std::shared_ptr<CVLAudioDevice>;

    // None when the device has no stream in that scope or its facts cannot be read.
    [[nodiscard]] static Ref audioDeviceWithID(pf::AudioObjectId devID, int32_t scope);
    // The pseudo-device of scope 1 or 2; none for other scopes or without a default.
    [[nodiscard]] static Ref defaultAudioDeviceForScope(int32_t scope);
    // A bare scope-0 device with only the UID set, to look devices up in lists.
    [[nodiscard]] static Ref audioDeviceSearchingForUID(const QString &uid);

    CVLAudioDevice();
    ~CVLAudioDevice() override;

    // Equality as the lists use it: devices of different scopes differ; two
    // pseudo-devices of one scope are equal when they stand for the same
    // device; otherwise (search keys included) the UIDs decide.
    [[nodiscard]] bool isEqual(const CVLAudioDevice &other) const;
    [[nodiscard]] bool isEqualToString(const QString &uid) const { return m_UID == uid; }
    [[nodiscard]] size_t hash() const;

    [[nodiscard]] bool scopeDefault() const { return m_scopeDefault; }
    [[nodiscard]] pf::AudioObjectId devID() const { return m_devID; }
    [[nodiscard]] int32_t scope() const { return m_scope; }
    [[nodiscard]] uint32_t dataSourceID() const { return m_dataSourceID; }
    [[nodiscard]] uint32_t bufferSizeFrames() const { return m_bufferSizeFrames; }
    [[nodiscard]] float safetyOffset() const { return m_safetyOffset; }
    [[nodiscard]] uint32_t latency() const { return m_latency; }
    [[nodiscard]] uint32_t streamLatency() const { return m_streamLatency; }
    [[nodiscard]] uint32_t channels() const { return m_channels; }
    [[nodiscard]] uint32_t hasChanged() const { return m_hasChanged; }
    [[nodiscard]] float volumeMaster() const { return m_volumeMaster; }
    [[nodiscard]] float volumeLeft() const { return m_volumeLeft; }
    [[nodiscard]] float volumeRight() const { return m_volumeRight; }
    [[nodiscard]] const QString &UID() const { return m_UID; }
    [[nodiscard]] const QString &displayName() const { return m_displayName; }
    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] const QString &manufacturer() const { return m_manufacturer; }
    [[nodiscard]] const QStringList &dataSourceNames() const { return m_dataSourceNames; }
    [[nodiscard]] uint64_t dataSourceIndex() const { return m_dataSourceIndex; }
    [[nodiscard]] const QString &dataSourceName() const { return m_dataSourceName; }
    [[nodiscard]] const pf::StreamDescription &format() const { return m_format; }
    [[nodiscard]] const std::vector<uint32_t> &dataSourceIDs() const { return m_dataSourceIDs; }
    [[nodiscard]] std::array<double, 2> bufferSizeRange() const { return {m_bufferSizeMin, m_bufferSizeMax}; }

    // Data sources by index or name (the fields follow through the listener).
    void setDataSourceIndex(uint64_t index);
    void setDataSourceName(const QString &name);
    // Clamped to the range and written; a clamped or refused size is re-read
    // at once (announced), an accepted one comes back through the listener.
    void setBufferSizeFrames(uint32_t frames);

    // The Core Audio scope code of `scope`.
    [[nodiscard]] uint32_t audioObjectScope() const;
    [[nodiscard]] QString stringFromScope() const { return stringFromCVLAudioDeviceScope(m_scope); }
    [[nodiscard]] static QString stringFromCVLAudioDeviceScope(int32_t scope);
    [[nodiscard]] QString deviceDescription() const;
    QString description() const override;
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

    // Reads of the changing facts; notify announces a real change.
    bool retrieveDeviceVolumeAndNotify(bool notify);
    bool retrieveBufferSizeAndNotify(bool notify);
    bool retrieveDeviceLatencyAndNotify(bool notify);
    bool retrieveStreamLatencyAndNotify(bool notify);
    bool retrieveStreamFormatAndNotify(bool notify);

private:
    bool commonInit(pf::AudioObjectId devID, int32_t scope);
    bool getDefaultDeviceIDForScope(int32_t scope, pf::AudioObjectId *devID);
    bool loadStaticProperties();
    bool loadDataSources();
    void changeDataSource();
    bool setupNotificationBlocks();
    void setupDisplayName();
    void setDisplayName(const QString &name);
    void doSetDataSourceName(const QString &name);
    void doSetDataSourceIndex(uint64_t index);
    void setDataSourceID(uint32_t id);
    void raiseHasChanged();
    // Stores `value` into `field` and announces it when it differs.
    template <class T> void storeAnnounced(const char *key, T &field, const T &value, bool notify);
    pf::AudioPropertyAddress address(uint32_t selector, uint32_t element = pf::kMasterElement) const;
    bool listen(uint32_t selector, uint32_t scope, uint32_t element, void (*run)(CVLAudioDevice &));

    std::array<uint32_t, 3> m_volumeElements{kCVLAudioDeviceNoElement, kCVLAudioDeviceNoElement,
                                             kCVLAudioDeviceNoElement};
    std::array<float, 3> m_volume{1.0f, 1.0f, 1.0f};
    bool m_scopeDefault = false;
    pf::AudioObjectId m_devID = pf::kAudioNoDevice;
    int32_t m_scope = CVLAudioDeviceScopeNone;
    uint32_t m_dataSourceID = kCVLAudioDeviceNoDataSource;
    uint32_t m_bufferSizeFrames = 0;
    float m_safetyOffset = 0;
    uint32_t m_latency = 0;
    uint32_t m_streamLatency = 0;
    uint32_t m_channels = 0;
    uint32_t m_hasChanged = 0;
    float m_volumeMaster = -1.0f;
    float m_volumeLeft = -1.0f;
    float m_volumeRight = -1.0f;
    QString m_UID;
    QString m_displayName;
    QString m_name;
    QString m_manufacturer;
    QStringList m_dataSourceNames;
    uint64_t m_dataSourceIndex = kCVLAudioDeviceNotFound;
    QString m_dataSourceName;
    pf::StreamDescription m_format;
    std::vector<uint32_t> m_dataSourceIDs;
    double m_bufferSizeMin = 0;
    double m_bufferSizeMax = 0;
    std::vector<pf::AudioHardware::ListenerId> m_listeners;
};

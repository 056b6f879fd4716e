#pragma once
// The system's input and output devices as two lists, each headed by its
// system-default pseudo-device, and the device selected in each direction.
// The user's choice is remembered by UID in the user defaults: while the
// chosen device is absent the pseudo-device stands in, and the choice wins
// again when the device returns. Lists are rebuilt when the system's device
// set or default devices change. Made and used on the main thread, where all
// its listeners (and those of its devices) run; it has no lock.
#include "CVLAudioDevice.h"
#include "Object.h"

#include <QList>
#include <QString>
#include <memory>

namespace pf {
class UserDefaults;
}

// The stored choices (strings, removed when there is no choice).
inline const QString kCVLAudioDeviceManagerUserSelectedInputDeviceUIDKey =
    QStringLiteral("CVLAudioDeviceManagerUserSelectedInputDeviceUID");
inline const QString kCVLAudioDeviceManagerUserSelectedOutputDeviceUIDKey =
    QStringLiteral("CVLAudioDeviceManagerUserSelectedOutputDeviceUID");

class CVLAudioDeviceManager : public pf::Object {
    PF_KEY_TABLE
public:
    // The observable keys, each spelled here only.
    struct Keys {
        static inline const QString inputDevices = QStringLiteral("inputDevices");
        static inline const QString outputDevices = QStringLiteral("outputDevices");
        static inline const QString selectedInputDevice = QStringLiteral("selectedInputDevice");
        static inline const QString selectedOutputDevice = QStringLiteral("selectedOutputDevice");
        static inline const QString selectedInputDeviceIndex = QStringLiteral("selectedInputDeviceIndex");
        static inline const QString selectedOutputDeviceIndex = QStringLiteral("selectedOutputDeviceIndex");
        static inline const QString userSelectedInputDeviceUID = QStringLiteral("userSelectedInputDeviceUID");
        static inline const QString userSelectedOutputDeviceUID = QStringLiteral("userSelectedOutputDeviceUID");
    };

    using Ref = std::shared_ptr<CVLAudioDeviceManager>;
    using DeviceList = QList<CVLAudioDevice::Ref>;

    // Reads the stored choices, builds both lists and selects a device in
    // each before anyone can observe it. Defaults: the standard ones.
    [[nodiscard]] static Ref init(std::shared_ptr<pf::UserDefaults> defaults = {});
    CVLAudioDeviceManager();
    ~CVLAudioDeviceManager() override;

    [[nodiscard]] const DeviceList &inputDevices() const { return m_inputDevices; }
    [[nodiscard]] const DeviceList &outputDevices() const { return m_outputDevices; }
    [[nodiscard]] const CVLAudioDevice::Ref &selectedInputDevice() const { return m_selectedInputDevice; }
    [[nodiscard]] const CVLAudioDevice::Ref &selectedOutputDevice() const { return m_selectedOutputDevice; }
    [[nodiscard]] uint64_t selectedInputDeviceIndex() const { return m_selectedInputDeviceIndex; }
    [[nodiscard]] uint64_t selectedOutputDeviceIndex() const { return m_selectedOutputDeviceIndex; }
    [[nodiscard]] const QString &userSelectedInputDeviceUID() const { return m_userSelectedInputDeviceUID; }
    [[nodiscard]] const QString &userSelectedOutputDeviceUID() const { return m_userSelectedOutputDeviceUID; }

    void loadUserDefaults();
    void updateDeviceLists();
    void setDevicesInput(const DeviceList &input, const DeviceList &output);
    void updateSelectedDevices();
    // The device of `uid` in `devices` is both the user's and the selected
    // device; without it, none and the list's pseudo-device (or none).
    static void fromDevices(const DeviceList &devices, const QString &uid, CVLAudioDevice::Ref *userSelected,
                            CVLAudioDevice::Ref *selected);

    // Selection by the program: the user's choice stays as it is.
    void setSelectedInputDevice(const CVLAudioDevice::Ref &device);
    void setSelectedOutputDevice(const CVLAudioDevice::Ref &device);
    // The user's choice from a menu: an index past the end is the first
    // entry; an empty list selects nothing.
    void setSelectedInputDeviceIndex(uint64_t index);
    void setSelectedOutputDeviceIndex(uint64_t index);
    // Stored and written to the defaults (removed for an empty text).
    void setUserSelectedInputDeviceUID(const QString &uid);
    void setUserSelectedOutputDeviceUID(const QString &uid);

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    struct Direction;
    Direction input();
    Direction output();
    void setSelectedDevice(const Direction &d, const CVLAudioDevice::Ref &device);
    void setSelectedDeviceIndex(const Direction &d, uint64_t index);
    void setUserSelectedDeviceUID(const Direction &d, const QString &uid);
    void setupNotificationBlocks();

    std::shared_ptr<pf::UserDefaults> m_defaults;
    DeviceList m_inputDevices;
    DeviceList m_outputDevices;
    CVLAudioDevice::Ref m_selectedInputDevice;
    CVLAudioDevice::Ref m_selectedOutputDevice;
    uint64_t m_selectedInputDeviceIndex = kCVLAudioDeviceNotFound;
    uint64_t m_selectedOutputDeviceIndex = kCVLAudioDeviceNotFound;
    // The live lists, updated in place: a device that stays keeps its object.
    struct Member {
        CVLAudioDevice::Ref device;
        bool operator==(const Member &other) const { return device->isEqual(*other.device); }
    };
    QList<Member> m_inputDeviceSet;
    QList<Member> m_outputDeviceSet;
    QString m_userSelectedInputDeviceUID;
    QString m_userSelectedOutputDeviceUID;
    std::vector<uint64_t> m_listeners;
};

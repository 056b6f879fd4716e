/*
 * Keeps one list of audio devices per direction in step with the system and works out which entry
 * is selected. Every rebuild takes the same path: updateDeviceLists reads the hardware,
 * setDevicesInput merges the result into the live lists and publishes copies, and
 * updateSelectedDevices resolves the stored UID against them. A choice by index runs the other
 * way, from list position to device to stored UID. Both directions share this code through
 * Direction, a bundle of pointers to one side's fields and keys. The stored UIDs must be loaded
 * before the first rebuild, because selection reads them.
 */
#include "CVLAudioDeviceManager.h"

#include "AudioProcessor.h"
#include "NSOrderedSet_CVLEnhancements.h"
#include "UserDefaults.h"

namespace HP = pf::HardwareProperty;

// What differs between the two directions: the fields and their keys.
struct CVLAudioDeviceManager::Direction {
    // Pointers and references into the manager's own fields, so a Direction must not outlive the
    // manager; input() and output() build a fresh one for each use.
    int32_t scope;
    // Merged in place on a rebuild, while published is a plain copy handed to observers. Both hold
    // the same devices in the same order, so one index serves either.
    QList<Member> *live;
    DeviceList *published;
    const QString &publishedKey;
    CVLAudioDevice::Ref *selected;
    const QString &selectedKey;
    uint64_t *index;
    const QString &indexKey;
    QString *userUID;
    const QString &userUIDKey;
    const QString *defaultsKey;
};

CVLAudioDeviceManager::Direction CVLAudioDeviceManager::input()
{
    return {CVLAudioDeviceScopeInput,
            &m_inputDeviceSet,
            &m_inputDevices,
            Keys::inputDevices,
            &m_selectedInputDevice,
            Keys::selectedInputDevice,
            &m_selectedInputDeviceIndex,
            Keys::selectedInputDeviceIndex,
            &m_userSelectedInputDeviceUID,
            Keys::userSelectedInputDeviceUID,
            &kCVLAudioDeviceManagerUserSelectedInputDeviceUIDKey};
}

CVLAudioDeviceManager::Direction CVLAudioDeviceManager::output()
{
    return {CVLAudioDeviceScopeOutput,
            &m_outputDeviceSet,
            &m_outputDevices,
            Keys::outputDevices,
            &m_selectedOutputDevice,
            Keys::selectedOutputDevice,
            &m_selectedOutputDeviceIndex,
            Keys::selectedOutputDeviceIndex,
            &m_userSelectedOutputDeviceUID,
            Keys::userSelectedOutputDeviceUID,
            &kCVLAudioDeviceManagerUserSelectedOutputDeviceUIDKey};
}

const pf::KeyTable &CVLAudioDeviceManager::classKeyTable()
{
    using M = CVLAudioDeviceManager;
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add(Keys::inputDevices, &M::inputDevices)
                                          .add(Keys::outputDevices, &M::outputDevices)
                                          .add(Keys::selectedInputDevice, &M::selectedInputDevice)
                                          .add(Keys::selectedOutputDevice, &M::selectedOutputDevice)
                                          .add(Keys::selectedInputDeviceIndex, &M::selectedInputDeviceIndex)
                                          .add(Keys::selectedOutputDeviceIndex, &M::selectedOutputDeviceIndex)
                                          .add(Keys::userSelectedInputDeviceUID, &M::userSelectedInputDeviceUID)
                                          .add(Keys::userSelectedOutputDeviceUID, &M::userSelectedOutputDeviceUID);
    return table;
}

// The selection and UID setters announce by hand with willChangeValueForKey and
// didChangeValueForKey, so automatic notification is off for their keys. The two list keys keep
// the base class's answer.
bool CVLAudioDeviceManager::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (key == Keys::inputDevices || key == Keys::outputDevices)
        return pf::Object::automaticallyNotifiesObserversForKey(key);
    return false;
}

CVLAudioDeviceManager::CVLAudioDeviceManager() = default;

CVLAudioDeviceManager::~CVLAudioDeviceManager()
{
    for (uint64_t id : m_listeners)
        pf::AudioHardware::shared().removeListener(id);
}

CVLAudioDeviceManager::Ref CVLAudioDeviceManager::init(std::shared_ptr<pf::UserDefaults> defaults)
{
    // Listener setup calls shared_from_this, which needs an owning shared_ptr, so this work cannot
    // move into the constructor.
    auto manager = std::make_shared<CVLAudioDeviceManager>();
    manager->m_defaults = defaults ? std::move(defaults) : pf::UserDefaults::standardUserDefaults();
    manager->loadUserDefaults();
    manager->updateDeviceLists();
    // Comes last, so a listener finds the stored choices loaded and the lists already built.
    manager->setupNotificationBlocks();
    return manager;
}

void CVLAudioDeviceManager::loadUserDefaults()
{
    for (const Direction &d : {input(), output()}) {
        // Writes the field directly instead of going through setUserSelectedDeviceUID, which would
        // write the value just read back to the defaults.
        willChangeValueForKey(d.userUIDKey);
        *d.userUID = m_defaults->stringForKey(*d.defaultsKey);
        didChangeValueForKey(d.userUIDKey);
    }
}

void CVLAudioDeviceManager::updateDeviceLists()
{
    pf::AudioHardware &hw = pf::AudioHardware::shared();
    const pf::AudioPropertyAddress devices{HP::Devices, pf::HardwareScope::Global, 0};
    uint32_t size = 0;
    std::vector<pf::AudioObjectId> ids;
    bool read = checkAudioStatus(hw.getPropertyDataSize(pf::kAudioSystemObject, devices, &size),
                                 QStringLiteral("AudioObjectGetPropertyDataSize (kAudioHardwarePropertyDevices)"));
    if (read) {
        ids.resize(size / sizeof(pf::AudioObjectId));
        read = checkAudioStatus(hw.getPropertyData(pf::kAudioSystemObject, devices, &size, ids.data()),
                                QStringLiteral("AudioObjectGetPropertyData (kAudioHardwarePropertyDevices)"));
        // The data call takes size as the room available and may lower it, so the vector is cut to
        // what was really delivered if the device set shrank between the two calls.
        ids.resize(size / sizeof(pf::AudioObjectId));
    }
    // When a read fails both lists stay empty and are still passed on.
    DeviceList inputs, outputs;
    if (read) {
        // Appended before the real devices so that, when a default exists, the pseudo-device sits
        // at index 0, the entry an index past the end falls back to.
        if (auto pseudo = CVLAudioDevice::defaultAudioDeviceForScope(CVLAudioDeviceScopeInput))
            inputs.append(pseudo);
        if (auto pseudo = CVLAudioDevice::defaultAudioDeviceForScope(CVLAudioDeviceScopeOutput))
            outputs.append(pseudo);
        // Each id is tried in both directions: a headset with microphone and speakers gives two
        // separate objects, one per list.
        for (pf::AudioObjectId id : ids) {
            if (auto device = CVLAudioDevice::audioDeviceWithID(id, CVLAudioDeviceScopeInput))
                inputs.append(device);
            if (auto device = CVLAudioDevice::audioDeviceWithID(id, CVLAudioDeviceScopeOutput))
                outputs.append(device);
        }
    }
    setDevicesInput(inputs, outputs);
}

void CVLAudioDeviceManager::setDevicesInput(const DeviceList &inputs, const DeviceList &outputs)
{
    const std::pair<Direction, const DeviceList *> lists[] = {{input(), &inputs}, {output(), &outputs}};
    for (const auto &[d, list] : lists) {
        QList<Member> next;
        for (const CVLAudioDevice::Ref &device : *list)
            next.append(Member{device});
        // Members compare with isEqual, so entries match by device and not by pointer. A false
        // result skips publishing for this direction only; the other one is still handled.
        if (!NSOrderedSet_CVLEnhancements::updateFromOrderedSet(*d.live, next))
            continue;
        DeviceList copy;
        for (const Member &m : *d.live)
            copy.append(m.device);
        changeValue(d.publishedKey, *d.published, copy);
    }
    // Runs even if neither list changed. It resolves from the stored UID, so a device set through
    // setSelectedInputDevice or setSelectedOutputDevice lasts only until the next rebuild, unless
    // the lookup gives the same one.
    updateSelectedDevices();
}

void CVLAudioDeviceManager::fromDevices(const DeviceList &devices, const QString &uid,
                                        CVLAudioDevice::Ref *userSelected, CVLAudioDevice::Ref *selected)
{
    // A linear search with a scope-0 key, for which isEqual goes by UID alone; the first match
    // wins and no match gives null.
    auto find = [&](const QString &key) -> CVLAudioDevice::Ref {
        const CVLAudioDevice::Ref search = CVLAudioDevice::audioDeviceSearchingForUID(key);
        for (const CVLAudioDevice::Ref &device : devices)
            if (search->isEqual(*device))
                return device;
        return nullptr;
    };
    CVLAudioDevice::Ref chosen = uid.isEmpty() ? nullptr : find(uid);
    *userSelected = chosen;
    *selected = chosen ? chosen : find(kCVLAudioDeviceSystemDefaultUID);
}

void CVLAudioDeviceManager::updateSelectedDevices()
{
    for (const Direction &d : {input(), output()}) {
        CVLAudioDevice::Ref userSelected, selected;
        // The user's device is not needed here, and the stored UID is left alone even when nothing
        // matches it.
        fromDevices(*d.published, *d.userUID, &userSelected, &selected);
        setSelectedDevice(d, selected);
    }
}

void CVLAudioDeviceManager::setSelectedDevice(const Direction &d, const CVLAudioDevice::Ref &device)
{
    // Compares pointers, not isEqual, so a new object replacing an equal-looking one is still
    // announced.
    if (device != *d.selected) {
        willChangeValueForKey(d.selectedKey);
        *d.selected = device;
        didChangeValueForKey(d.selectedKey);
    }
    // A device that stays selected may have moved in a rebuilt list: menus
    // show the index, so it follows.
    uint64_t index = kCVLAudioDeviceNotFound;
    // indexOf also compares pointers: null, or a device object that is not in the published list,
    // ends as kCVLAudioDeviceNotFound.
    const qsizetype i = device ? d.published->indexOf(device) : -1;
    if (i >= 0)
        index = uint64_t(i);
    if (index != *d.index) {
        willChangeValueForKey(d.indexKey);
        *d.index = index;
        didChangeValueForKey(d.indexKey);
    }
}

void CVLAudioDeviceManager::setSelectedInputDevice(const CVLAudioDevice::Ref &device)
{
    setSelectedDevice(input(), device);
}

void CVLAudioDeviceManager::setSelectedOutputDevice(const CVLAudioDevice::Ref &device)
{
    setSelectedDevice(output(), device);
}

void CVLAudioDeviceManager::setSelectedDeviceIndex(const Direction &d, uint64_t index)
{
    // The empty check also guards the at() call below, which needs at least one entry.
    if (index == *d.index || d.live->isEmpty())
        return;
    // With three devices, index 7 becomes 0. kCVLAudioDeviceNotFound is larger than any list, so
    // it lands on 0 too.
    if (index >= uint64_t(d.live->size()))
        index = 0;
    // The index is announced before the device here, the reverse of setSelectedDevice; between the
    // two announcements an observer sees the new index with the old device.
    willChangeValueForKey(d.indexKey);
    *d.index = index;
    didChangeValueForKey(d.indexKey);
    const CVLAudioDevice::Ref device = d.live->at(qsizetype(index)).device;
    if (device != *d.selected) {
        willChangeValueForKey(d.selectedKey);
        *d.selected = device;
        didChangeValueForKey(d.selectedKey);
    }
    setUserSelectedDeviceUID(d, device->UID());
}

void CVLAudioDeviceManager::setSelectedInputDeviceIndex(uint64_t index)
{
    setSelectedDeviceIndex(input(), index);
}

void CVLAudioDeviceManager::setSelectedOutputDeviceIndex(uint64_t index)
{
    setSelectedDeviceIndex(output(), index);
}

// Only records the choice. The selected device does not move until updateSelectedDevices next
// runs.
void CVLAudioDeviceManager::setUserSelectedDeviceUID(const Direction &d, const QString &uid)
{
    if (uid == *d.userUID || (uid.isEmpty() && d.userUID->isEmpty()))
        return;
    willChangeValueForKey(d.userUIDKey);
    *d.userUID = uid;
    didChangeValueForKey(d.userUIDKey);
    if (uid.isEmpty())
        m_defaults->removeObjectForKey(*d.defaultsKey);
    else
        m_defaults->setObject(uid, *d.defaultsKey);
}

void CVLAudioDeviceManager::setUserSelectedInputDeviceUID(const QString &uid)
{
    setUserSelectedDeviceUID(input(), uid);
}

void CVLAudioDeviceManager::setUserSelectedOutputDeviceUID(const QString &uid)
{
    setUserSelectedDeviceUID(output(), uid);
}

void CVLAudioDeviceManager::setupNotificationBlocks()
{
    // A strong pointer in the listener would keep the manager alive, and its destructor, which
    // removes the listeners, would never run.
    std::weak_ptr<CVLAudioDeviceManager> weak = std::static_pointer_cast<CVLAudioDeviceManager>(shared_from_this());
    // A changed default needs a rebuild as well, since the pseudo-device stands for one particular
    // device; all three events run the same full update.
    for (uint32_t selector : {HP::Devices, HP::DefaultInputDevice, HP::DefaultOutputDevice})
        m_listeners.push_back(pf::AudioHardware::shared().addListener(pf::kAudioSystemObject,
                                                                      {selector, pf::HardwareScope::Global, 0}, [weak] {
                                                                          if (const Ref manager = weak.lock())
                                                                              manager->updateDeviceLists();
                                                                      }));
}

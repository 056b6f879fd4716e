/*
 * Presents one audio device of the hardware layer as an observable object: its identity, channel
 * count, latency, buffer size, stream format, volumes and data source are held in fields and
 * announced to observers when they change. The factories create the object and run commonInit,
 * which reads the fixed facts, the data sources and the display name, adds hardware listeners and
 * then reads the changeable facts silently. After that, control comes from the listeners: each
 * callback reads its property again and stores it through a will/did pair. The data source and
 * buffer size setters write to the hardware and leave the fields to a later re-read. An object
 * must be owned by a shared pointer before set-up, because the listeners hold it weakly.
 */
#include "CVLAudioDevice.h"

#include "AudioProcessor.h"
#include "CVLBundleStrings.h"
#include "Format.h"

#include <QHash>
#include <cstring>

namespace HP = pf::HardwareProperty;

namespace {

// Positions in m_volumeElements (the hardware element of each control) and m_volume (the value
// last read from it), which must use the same order.
constexpr int kLeft = 0, kRight = 1, kMaster = 2;

QString localized(const QString &key, const QString &english)
{
    return CVLBundleStrings::localizedString(key, english, QStringLiteral("Localizable"));
}

// A string property, trimmed; false when it cannot be read.
bool readString(pf::AudioObjectId object, const pf::AudioPropertyAddress &a, const QString &what, QString *out)
{
    // The hardware layer writes straight into this QString, so the selector must name a string
    // property; any other type would overwrite the object's own representation.
    QString value;
    uint32_t size = sizeof value;
    if (!checkAudioStatus(pf::AudioHardware::shared().getPropertyData(object, a, &size, &value), what))
        return false;
    *out = value.trimmed();
    return true;
}

// Answers the raw status and logs nothing, so a caller may use it as a quiet probe or wrap it in
// checkAudioStatus for a log line. T must match the property's type exactly, since its size is the
// size offered to the hardware layer.
template <class T> pf::AudioStatus readValue(pf::AudioObjectId object, const pf::AudioPropertyAddress &a, T *out)
{
    uint32_t size = sizeof(T);
    return pf::AudioHardware::shared().getPropertyData(object, a, &size, out);
}

} // namespace

const pf::KeyTable &CVLAudioDevice::classKeyTable()
{
    using D = CVLAudioDevice;
    // Built once, on the first call, and shared by all instances; the keys of pf::Object stay
    // reachable because the table extends its parent's.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("scopeDefault"), &D::scopeDefault)
            .add(QStringLiteral("devID"), &D::devID)
            .add(QStringLiteral("scope"), &D::scope)
            .add(QStringLiteral("dataSourceID"), &D::dataSourceID)
            .add(QStringLiteral("bufferSizeFrames"), &D::bufferSizeFrames)
            .add(QStringLiteral("safetyOffset"), &D::safetyOffset)
            .add(QStringLiteral("latency"), &D::latency)
            .add(QStringLiteral("streamLatency"), &D::streamLatency)
            .add(QStringLiteral("channels"), &D::channels)
            .add(QStringLiteral("hasChanged"), &D::hasChanged)
            .add(QStringLiteral("volumeMaster"), &D::volumeMaster)
            .add(QStringLiteral("volumeLeft"), &D::volumeLeft)
            .add(QStringLiteral("volumeRight"), &D::volumeRight)
            .add(QStringLiteral("UID"), &D::UID)
            .add(QStringLiteral("displayName"), &D::displayName)
            .add(QStringLiteral("name"), &D::name)
            .add(QStringLiteral("manufacturer"), &D::manufacturer)
            .add(QStringLiteral("dataSourceNames"), &D::dataSourceNames)
            .add(QStringLiteral("dataSourceIndex"), &D::dataSourceIndex)
            .add(QStringLiteral("dataSourceName"), &D::dataSourceName)
            .add<D>(QStringLiteral("format"), [](const D &d) {
                // The description is handed out as a copy of its raw bytes, so a reader must turn
                // them back into a pf::StreamDescription of the same layout.
                return QByteArray(reinterpret_cast<const char *>(&d.format()), sizeof(pf::StreamDescription));
            });
    return table;
}

// The listed keys are announced by hand with willChangeValueForKey and didChangeValueForKey, so
// automatic notices are turned off for them. A new field stored through storeAnnounced belongs in
// this list too; other keys follow the parent's answer.
bool CVLAudioDevice::automaticallyNotifiesObserversForKey(const QString &key) const
{
    static const QStringList manual{QStringLiteral("latency"),          QStringLiteral("streamLatency"),
                                    QStringLiteral("dataSourceName"),   QStringLiteral("dataSourceIndex"),
                                    QStringLiteral("dataSourceID"),     QStringLiteral("volumeMaster"),
                                    QStringLiteral("volumeLeft"),       QStringLiteral("volumeRight"),
                                    QStringLiteral("bufferSizeFrames"), QStringLiteral("format")};
    return !manual.contains(key) && pf::Object::automaticallyNotifiesObserversForKey(key);
}

CVLAudioDevice::CVLAudioDevice() = default;

// Also runs when commonInit fails part way, so listeners added before the failure are removed as
// well.
CVLAudioDevice::~CVLAudioDevice()
{
    for (pf::AudioHardware::ListenerId id : m_listeners)
        pf::AudioHardware::shared().removeListener(id);
}

// The shared pointer has to exist before commonInit runs, because listen calls shared_from_this.
// That is why set-up is not done in the constructor.
CVLAudioDevice::Ref CVLAudioDevice::audioDeviceWithID(pf::AudioObjectId devID, int32_t scope)
{
    auto device = std::make_shared<CVLAudioDevice>();
    return device->commonInit(devID, scope) ? device : nullptr;
}

CVLAudioDevice::Ref CVLAudioDevice::defaultAudioDeviceForScope(int32_t scope)
{
    auto device = std::make_shared<CVLAudioDevice>();
    pf::AudioObjectId devID = pf::kAudioNoDevice;
    // Must come before commonInit: it sets m_scopeDefault, which decides the UID, the display name
    // and whether the data source is listened to.
    if (!device->getDefaultDeviceIDForScope(scope, &devID))
        return nullptr;
    return device->commonInit(devID, scope) ? device : nullptr;
}

// Reads nothing from the hardware and adds no listener. The object carries just a UID, the field
// hash uses and isEqual falls back to.
CVLAudioDevice::Ref CVLAudioDevice::audioDeviceSearchingForUID(const QString &uid)
{
    auto device = std::make_shared<CVLAudioDevice>();
    device->m_UID = uid;
    return device;
}

// Only the output and input scopes have a default device; any other scope answers false without
// asking the hardware. The system object is asked, not a device, hence the global scope.
bool CVLAudioDevice::getDefaultDeviceIDForScope(int32_t scope, pf::AudioObjectId *devID)
{
    m_scopeDefault = true;
    uint32_t selector;
    if (scope == CVLAudioDeviceScopeOutput)
        selector = HP::DefaultOutputDevice;
    else if (scope == CVLAudioDeviceScopeInput)
        selector = HP::DefaultInputDevice;
    else
        return false;
    return checkAudioStatus(readValue(pf::kAudioSystemObject, {selector, pf::HardwareScope::Global, 0}, devID),
                            QStringLiteral("get default device"));
}

bool CVLAudioDevice::commonInit(pf::AudioObjectId devID, int32_t scope)
{
    m_devID = devID;
    m_scope = scope;
    // No scalar volume is negative, so the first volume read finds all three fields changed and
    // stores them.
    m_volumeMaster = m_volumeLeft = m_volumeRight = -1.0f;
    if (!loadStaticProperties())
        return false;
    (void)loadDataSources(); // always succeeds; no sources is a valid answer
    // Needs m_name and the data source name, so it follows both loads, and it precedes the
    // listeners because their log lines quote the display name. loadDataSources rebuilds the name
    // only when a source name changed, so a device without one depends on this call.
    setupDisplayName();
    // Listening starts before the values are read, so a change that arrives between the two steps
    // still causes a re-read.
    if (!setupNotificationBlocks())
        return false;
    // Set-up reads are silent: nobody observes a device before it exists. A
    // fact that cannot be read keeps its initial value.
    (void)retrieveDeviceVolumeAndNotify(false);
    (void)retrieveBufferSizeAndNotify(false);
    (void)retrieveDeviceLatencyAndNotify(false);
    (void)retrieveStreamFormatAndNotify(false);
    (void)retrieveStreamLatencyAndNotify(false);
    return true;
}

pf::AudioPropertyAddress CVLAudioDevice::address(uint32_t selector, uint32_t element) const
{
    return {selector, audioObjectScope(), element};
}

// Translates the class's own scope numbers to the hardware layer's; an unknown number is addressed
// as global.
uint32_t CVLAudioDevice::audioObjectScope() const
{
    switch (m_scope) {
    case CVLAudioDeviceScopeOutput:
        return pf::HardwareScope::Output;
    case CVLAudioDeviceScopeInput:
        return pf::HardwareScope::Input;
    case CVLAudioDeviceScopePlayThrough:
        return pf::HardwareScope::PlayThrough;
    default:
        return pf::HardwareScope::Global;
    }
}

// Reads the facts that set-up cannot do without and answers false at the first one missing. Fields
// are stored as they are read, so a failure part way keeps the new values already stored and
// leaves the later ones as they were. changeDataSource runs this again on a live device and
// ignores the answer.
bool CVLAudioDevice::loadStaticProperties()
{
    if (m_devID == pf::kAudioNoDevice)
        return false;
    pf::AudioHardware &hw = pf::AudioHardware::shared();
    uint32_t offset = 0;
    if (!checkAudioStatus(readValue(m_devID, address(HP::SafetyOffset), &offset),
                          QStringLiteral("get Audio Object safey offset")))
        return false;
    m_safetyOffset = float(offset);

    uint32_t size = 0;
    if (!checkAudioStatus(hw.getPropertyDataSize(m_devID, address(HP::StreamConfiguration), &size),
                          QStringLiteral("get Audio Device stream configuration size")))
        return false;
    pf::AudioBufferList config;
    size = sizeof config;
    if (!checkAudioStatus(hw.getPropertyData(m_devID, address(HP::StreamConfiguration), &size, &config),
                          QStringLiteral("get Audio Device stream configuration")))
        return false;
    if (config.count == 0)
        return false; // no stream in this scope
    m_channels = 0;
    // Channels add up over the streams of this scope: a stereo buffer and a mono buffer give 2 + 1
    // = 3. The second bound keeps the loop inside the fixed array even if the reported count is
    // larger.
    for (uint32_t i = 0; i < config.count && i < pf::AudioBufferList::kCapacity; ++i)
        m_channels += config.buffers[i].channels;

    double range[2] = {};
    size = sizeof range;
    if (!checkAudioStatus(hw.getPropertyData(m_devID, address(HP::BufferFrameSizeRange), &size, range),
                          QStringLiteral("get Audio Object buffer size range")))
        return false;
    m_bufferSizeMin = range[0];
    m_bufferSizeMax = range[1];

    // A default device takes a fixed UID instead of that of the device behind it, so isEqual tells
    // "system default" apart from the same hardware chosen by name.
    if (m_scopeDefault)
        m_UID = kCVLAudioDeviceSystemDefaultUID;
    else if (!readString(m_devID, address(HP::DeviceUID), QStringLiteral("get Audio Object uid"), &m_UID))
        return false;
    if (!readString(m_devID, address(HP::Name), QStringLiteral("get Audio Object name"), &m_name))
        return false;
    // The manufacturer is optional: a failed read leaves it empty and set-up goes on.
    if (!readString(m_devID, address(HP::Manufacturer), QStringLiteral("get Audio Object manufacturer"),
                    &m_manufacturer))
        m_manufacturer.clear();

    uint32_t stereo[2] = {};
    size = sizeof stereo;
    // Not every system names a stereo pair; only a failure to read one it has is worth a line.
    const bool haveStereo =
        hw.hasProperty(m_devID, address(HP::PreferredChannelsForStereo)) &&
        checkAudioStatus(hw.getPropertyData(m_devID, address(HP::PreferredChannelsForStereo), &size, stereo),
                         QStringLiteral("get Audio Device stereo channels"));
    // Separate left and right controls are used for output only; the other scopes rely on the
    // master element alone.
    if (haveStereo && m_scope == CVLAudioDeviceScopeOutput) {
        m_volumeElements[kLeft] = stereo[0];
        m_volumeElements[kRight] = stereo[1];
    } else {
        m_volumeElements[kLeft] = m_volumeElements[kRight] = kCVLAudioDeviceNoElement;
    }
    m_volumeElements[kMaster] = pf::kMasterElement;
    // Each candidate element is tried once, and one whose volume cannot be read is marked as
    // absent. The read is not logged, since a device without some of these controls is normal.
    // Later code takes any other element number as a working control.
    for (uint32_t &element : m_volumeElements) {
        float volume = 0;
        if (element != kCVLAudioDeviceNoElement && readValue(m_devID, address(HP::VolumeScalar, element), &volume) != 0)
            element = kCVLAudioDeviceNoElement;
    }
    return true;
}

// Collects everything in locals first and stores it at the end, so a failure at any step leaves a
// consistent, possibly empty, result instead of a mix of old and new sources.
bool CVLAudioDevice::loadDataSources()
{
    pf::AudioHardware &hw = pf::AudioHardware::shared();
    uint32_t current = kCVLAudioDeviceNoDataSource;
    bool haveCurrent = false;
    QStringList names;
    std::vector<uint32_t> ids;
    uint64_t index = kCVLAudioDeviceNotFound;
    QString currentName;
    if (hw.hasProperty(m_devID, address(HP::DataSource)) &&
        checkAudioStatus(readValue(m_devID, address(HP::DataSource), &current), QStringLiteral("data source"))) {
        haveCurrent = true;
        uint32_t size = 0;
        if (checkAudioStatus(hw.getPropertyDataSize(m_devID, address(HP::DataSources), &size),
                             QStringLiteral("get dataSources size"))) {
            std::vector<uint32_t> all(size / sizeof(uint32_t));
            if (!all.empty() &&
                checkAudioStatus(hw.getPropertyData(m_devID, address(HP::DataSources), &size, all.data()),
                                 QStringLiteral("get list of data sources"))) {
                // The read may return fewer bytes than the size asked for beforehand; the surplus
                // zero entries must not be taken for source IDs.
                all.resize(size / sizeof(uint32_t));
                for (uint32_t id : all) {
                    pf::DataSourceNameTranslation translation{id, {}};
                    uint32_t tsize = sizeof translation;
                    // A name that cannot be read ends the list. IDs and names are appended
                    // together further down, so the two lists always match position by position.
                    if (!checkAudioStatus(
                            hw.getPropertyData(m_devID, address(HP::DataSourceNameForID), &tsize, &translation),
                            pf::format("data source name for id: %lu", (unsigned long)id)))
                        break;
                    const QString sourceName = translation.name.trimmed();
                    if (id == current) {
                        // The size before appending is the position this name is about to get:
                        // with sources 7 and 9 and 9 current, one name is already held when 9
                        // comes up, so the index is 1.
                        index = uint64_t(names.size());
                        currentName = sourceName;
                    }
                    names.append(sourceName);
                    ids.push_back(id);
                }
            }
        }
    }
    setDataSourceID(haveCurrent ? current : kCVLAudioDeviceNoDataSource);
    // A single source offers no choice, so the lists are emptied, while its name is kept for the
    // display name. With empty lists setDataSourceIndex does nothing and changeDataSource goes to
    // the full reload.
    if (names.size() < 2) {
        names.clear();
        ids.clear();
    }
    m_dataSourceNames = names;
    m_dataSourceIDs = ids;
    m_dataSourceIndex = index;
    doSetDataSourceName(currentName);
    return true;
}

// Runs from the data source listener. A known source only moves the ID, name and index; an unknown
// one means the cached list is out of date, so the whole list is loaded again.
void CVLAudioDevice::changeDataSource()
{
    uint32_t current = 0;
    if (!checkAudioStatus(readValue(m_devID, address(HP::DataSource), &current), QStringLiteral("data source")))
        return;
    const auto it = std::find(m_dataSourceIDs.begin(), m_dataSourceIDs.end(), current);
    if (it == m_dataSourceIDs.end()) {
        // always succeeds; no sources is a valid answer
        (void)loadDataSources();
        return;
    }
    const uint64_t index = uint64_t(it - m_dataSourceIDs.begin());
    setDataSourceID(current);
    doSetDataSourceName(m_dataSourceNames.value(qsizetype(index)));
    doSetDataSourceIndex(index);
    // Another source may be another device behind the same name: read it all
    // again. A fact that cannot be read keeps its value, as at set-up.
    (void)loadStaticProperties();
    (void)retrieveDeviceVolumeAndNotify(true);
    (void)retrieveBufferSizeAndNotify(true);
    (void)retrieveDeviceLatencyAndNotify(true);
    (void)retrieveStreamFormatAndNotify(true);
    (void)retrieveStreamLatencyAndNotify(true);
}

// An equal value is dropped without notice, so observers hear of real changes only. The store sits
// between will and did, so the old value can still be read at the first and the new one at the
// second. Without notify the value is stored silently, as set-up needs.
template <class T> void CVLAudioDevice::storeAnnounced(const char *key, T &field, const T &value, bool notify)
{
    if (field == value)
        return;
    if (notify)
        willChangeValueForKey(key);
    field = value;
    if (notify)
        didChangeValueForKey(key);
}

// Records the source already in force and sends nothing to the hardware; setDataSourceIndex is the
// one that switches it.
void CVLAudioDevice::setDataSourceID(uint32_t id)
{
    storeAnnounced("dataSourceID", m_dataSourceID, id, true);
}

void CVLAudioDevice::doSetDataSourceIndex(uint64_t index)
{
    storeAnnounced("dataSourceIndex", m_dataSourceIndex, index, true);
}

void CVLAudioDevice::doSetDataSourceName(const QString &name)
{
    // Two missing names are equal (a null and an empty text alike).
    if (m_dataSourceName.isEmpty() && name.isEmpty())
        return;
    if (m_dataSourceName == name)
        return;
    willChangeValueForKey("dataSourceName");
    m_dataSourceName = name;
    didChangeValueForKey("dataSourceName");
    // The display name of a device that is not the default contains the source name, so it is
    // rebuilt after the store.
    setupDisplayName();
}

// Asks the hardware to switch and stores nothing here; on a device that is not the default, the
// data source listener brings the fields up to date through changeDataSource. An index outside the
// list is ignored.
void CVLAudioDevice::setDataSourceIndex(uint64_t index)
{
    if (index >= m_dataSourceIDs.size())
        return;
    const uint32_t id = m_dataSourceIDs[size_t(index)];
    // logged there
    (void)checkAudioStatus(
        pf::AudioHardware::shared().setPropertyData(m_devID, address(HP::DataSource), sizeof id, &id),
        QStringLiteral("set audio device data source"));
}

// With duplicate names the first one wins, and an unknown name does nothing.
void CVLAudioDevice::setDataSourceName(const QString &name)
{
    const qsizetype i = m_dataSourceNames.indexOf(name);
    if (i >= 0)
        setDataSourceIndex(uint64_t(i));
}

void CVLAudioDevice::setupDisplayName()
{
    QString display;
    if (m_scopeDefault) {
        if (m_scope == CVLAudioDeviceScopeOutput)
            display =
                localized(QStringLiteral("System default audio output"), QStringLiteral("System default audio output"));
        else if (m_scope == CVLAudioDeviceScopeInput)
            display =
                localized(QStringLiteral("System default audio input"), QStringLiteral("System default audio input"));
    } else {
        // A device "Built-in" with the source "Headphones" shows as "Built-in (Headphones)";
        // without a source name the brackets are left out.
        display = m_name + (m_dataSourceName.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_dataSourceName));
    }
    setDisplayName(display);
}

void CVLAudioDevice::setDisplayName(const QString &name)
{
    if (name != m_displayName)
        changeValue("displayName", m_displayName, name);
}

// The number only counts events. Raising it makes every event a change of value, so observers are
// told even when no other field moved.
void CVLAudioDevice::raiseHasChanged()
{
    changeValue("hasChanged", m_hasChanged, m_hasChanged + 1);
}

// The callback holds a weak pointer, so a listener does not keep the device alive, and a late call
// after its end does nothing. While `run` works, the locked pointer keeps the device from being
// destroyed. `run` is a plain function pointer, so callers cannot capture a bare `this` by
// mistake.
bool CVLAudioDevice::listen(uint32_t selector, uint32_t scope, uint32_t element, void (*run)(CVLAudioDevice &))
{
    std::weak_ptr<CVLAudioDevice> weak = std::static_pointer_cast<CVLAudioDevice>(shared_from_this());
    const auto id = pf::AudioHardware::shared().addListener(m_devID, {selector, scope, element}, [weak, run] {
        if (const Ref device = weak.lock())
            run(*device);
    });
    m_listeners.push_back(id);
    // The hardware layer answers 0 when the listener could not be added.
    return id != 0;
}

// Adds a listener for each property the device offers. A false answer makes commonInit fail, and
// the destructor then removes those already added.
bool CVLAudioDevice::setupNotificationBlocks()
{
    pf::AudioHardware &hw = pf::AudioHardware::shared();
    const uint32_t scope = audioObjectScope();
    if (!m_scopeDefault && hw.hasProperty(m_devID, address(HP::DataSource)) &&
        !listen(HP::DataSource, scope, 0, [](CVLAudioDevice &d) { d.changeDataSource(); })) {
        // logged there
        (void)checkAudioStatus(pf::AudioError::HardwareUnspecified,
                               pf::format("%@: add property listener block for dataSource.", m_displayName));
        return false;
    }
    const int order[] = {kLeft, kRight, kMaster};
    // Absent elements are skipped. Each callback reads all three volumes again, because the
    // missing ones are derived from the others.
    for (int which : order) {
        const uint32_t element = m_volumeElements[size_t(which)];
        if (element == kCVLAudioDeviceNoElement)
            continue;
        if (!listen(HP::VolumeScalar, scope, element,
                    // a fact that cannot be read on a change keeps its last value
                    [](CVLAudioDevice &d) { (void)d.retrieveDeviceVolumeAndNotify(true); })) {
            // logged there
            (void)checkAudioStatus(pf::AudioError::HardwareUnspecified,
                                   pf::format("%@: add property listener block for volume element %lu", m_displayName,
                                              (unsigned long)element));
            return false;
        }
    }
    if (hw.hasProperty(m_devID, address(HP::StreamFormat)) &&
        // a fact that cannot be read on a change keeps its last value
        !listen(HP::StreamFormat, scope, 0, [](CVLAudioDevice &d) { (void)d.retrieveStreamFormatAndNotify(true); })) {
        // logged there
        (void)checkAudioStatus(pf::AudioError::HardwareUnspecified,
                               pf::format("%@: add property listener block for stream format.", m_displayName));
        return false;
    }
    if (hw.hasProperty(m_devID, address(HP::Latency)) &&
        // a fact that cannot be read on a change keeps its last value
        !listen(HP::Latency, scope, 0, [](CVLAudioDevice &d) { (void)d.retrieveStreamLatencyAndNotify(true); })) {
        // logged there
        (void)checkAudioStatus(pf::AudioError::HardwareUnspecified,
                               pf::format("%@: add property listener block for stream latency.", m_displayName));
        return false;
    }
    // From here on a listener that cannot be added is only logged and set-up continues, whereas
    // the ones above abort it.
    const pf::AudioPropertyAddress bufferSize{HP::BufferSize, pf::HardwareScope::Global, 0};
    if (hw.hasProperty(m_devID, bufferSize) &&
        !listen(HP::BufferSize, pf::HardwareScope::Global, 0,
                // a fact that cannot be read on a change keeps its last value
                [](CVLAudioDevice &d) { (void)d.retrieveBufferSizeAndNotify(true); }))
        // logged there
        (void)checkAudioStatus(pf::AudioError::HardwareUnspecified,
                               pf::format("%@: add property listener block for buffer size", m_displayName));
    if (hw.hasProperty(m_devID, address(HP::DeviceHasChanged)) &&
        !listen(HP::DeviceHasChanged, scope, 0, [](CVLAudioDevice &d) { d.raiseHasChanged(); }))
        // logged there
        (void)checkAudioStatus(pf::AudioError::HardwareUnspecified,
                               pf::format("%@: add property listener block for buffer size", m_displayName));
    return true;
}

// Reads the volume elements, fills in the missing controls from those present and announces what
// changed. Answers true when at least one element was read.
bool CVLAudioDevice::retrieveDeviceVolumeAndNotify(bool notify)
{
    bool anyRead = false;
    for (int which : {kLeft, kRight, kMaster}) {
        const uint32_t element = m_volumeElements[size_t(which)];
        // An absent or unreadable element counts as full volume, so a device without any volume
        // control ends up with 1.0 for all three.
        float volume = 1.0f;
        if (element != kCVLAudioDeviceNoElement && m_devID != pf::kAudioNoDevice) {
            if (checkAudioStatus(readValue(m_devID, address(HP::VolumeScalar, element), &volume),
                                 pf::format("get %@ element %lu volume", m_displayName, (unsigned long)element)))
                anyRead = true;
            else
                volume = 1.0f;
        }
        m_volume[size_t(which)] = volume;
    }
    // Without a master control the master is the mean of the sides: 0.4 and 0.8 give 0.6. With a
    // master but not both sides, both sides take the master's value, even if one of them was read.
    if (m_volumeElements[kMaster] == kCVLAudioDeviceNoElement)
        m_volume[kMaster] = (m_volume[kLeft] + m_volume[kRight]) * 0.5f;
    else if (m_volumeElements[kLeft] == kCVLAudioDeviceNoElement ||
             m_volumeElements[kRight] == kCVLAudioDeviceNoElement)
        m_volume[kLeft] = m_volume[kRight] = m_volume[kMaster];

    // Observers see the three change together: all wills, the stores, all dids.
    struct Published {
        const char *key;
        float *field;
        float value;
        bool changed;
    } published[] = {{"volumeLeft", &m_volumeLeft, m_volume[kLeft], false},
                     {"volumeRight", &m_volumeRight, m_volume[kRight], false},
                     {"volumeMaster", &m_volumeMaster, m_volume[kMaster], false}};
    for (Published &p : published) {
        // The outcome is kept in `changed` because after the store the field equals the value, and
        // the last loop could no longer tell which keys need their did.
        p.changed = *p.field != p.value;
        if (p.changed && notify)
            willChangeValueForKey(p.key);
    }
    for (Published &p : published)
        if (p.changed)
            *p.field = p.value;
    for (Published &p : published)
        if (p.changed && notify)
            didChangeValueForKey(p.key);
    return anyRead;
}

// This method and the three after it share a pattern: an absent property answers false without a
// log line, a failed read is logged, and in both cases the held value stays.
bool CVLAudioDevice::retrieveDeviceLatencyAndNotify(bool notify)
{
    if (!pf::AudioHardware::shared().hasProperty(m_devID, address(HP::Latency)))
        return false;
    uint32_t frames = 0;
    if (!checkAudioStatus(readValue(m_devID, address(HP::Latency), &frames),
                          pf::format("%@: get Audio Object latency", m_displayName)))
        return false;
    storeAnnounced("latency", m_latency, frames, notify);
    return true;
}

bool CVLAudioDevice::retrieveStreamLatencyAndNotify(bool notify)
{
    if (!pf::AudioHardware::shared().hasProperty(m_devID, address(HP::Latency)))
        return false;
    uint32_t frames = 0;
    if (!checkAudioStatus(readValue(m_devID, address(HP::Latency), &frames),
                          pf::format("%@: get Audio Object stream latency", m_displayName)))
        return false;
    storeAnnounced("streamLatency", m_streamLatency, frames, notify);
    return true;
}

bool CVLAudioDevice::retrieveBufferSizeAndNotify(bool notify)
{
    if (!pf::AudioHardware::shared().hasProperty(m_devID, address(HP::BufferFrameSize)))
        return false;
    uint32_t frames = 0;
    if (!checkAudioStatus(readValue(m_devID, address(HP::BufferFrameSize), &frames),
                          pf::format("%@: get Buffer size frames", m_displayName)))
        return false;
    storeAnnounced("bufferSizeFrames", m_bufferSizeFrames, frames, notify);
    return true;
}

bool CVLAudioDevice::retrieveStreamFormatAndNotify(bool notify)
{
    if (!pf::AudioHardware::shared().hasProperty(m_devID, address(HP::StreamFormat)))
        return false;
    pf::StreamDescription format;
    if (!checkAudioStatus(readValue(m_devID, address(HP::StreamFormat), &format),
                          pf::format("%@: get audio stream format", m_displayName)))
        return false;
    storeAnnounced("format", m_format, format, notify);
    return true;
}

// Limits the request to the range read by loadStaticProperties and writes it to the hardware. If
// the write succeeds with the size as asked, the field is left to the buffer size listener.
void CVLAudioDevice::setBufferSizeFrames(uint32_t frames)
{
    uint32_t n = frames;
    if (double(n) < m_bufferSizeMin)
        n = uint32_t(m_bufferSizeMin);
    else if (double(n) > m_bufferSizeMax)
        n = uint32_t(m_bufferSizeMax);
    // With a range of 64 to 4096, a request for 32 writes 64. If 64 was already held, nothing
    // would look changed and the caller would go on showing 32, so a clamped request takes the
    // forced re-read below, as does a failed write.
    const bool clamped = n != frames;
    const bool written = checkAudioStatus(
        pf::AudioHardware::shared().setPropertyData(m_devID, address(HP::BufferFrameSize), sizeof n, &n),
        pf::format("%@: set buffer size to %lu", m_displayName, (unsigned long)n));
    if (clamped || !written) {
        // The size in force may equal the one held: clear it so that the
        // re-read always announces.
        m_bufferSizeFrames = 0;
        (void)retrieveBufferSizeAndNotify(true); // unreadable: the cleared size stays
    }
}

bool CVLAudioDevice::isEqual(const CVLAudioDevice &other) const
{
    // Scope 0 matches any scope, so an object that has none is compared by UID alone. Two defaults
    // of the same scope share one fixed UID, so the device behind them decides; a default and a
    // plain device differ by UID.
    if (m_scope != 0 && other.m_scope != 0) {
        if (m_scope != other.m_scope)
            return false;
        if (m_scopeDefault && other.m_scopeDefault)
            return m_devID == other.m_devID;
    }
    return m_UID == other.m_UID;
}

// Depends on the UID alone so that equal devices hash alike: isEqual may ignore the scope, and the
// defaults it compares by device ID all carry the same UID.
size_t CVLAudioDevice::hash() const
{
    return qHash(m_UID);
}

QString CVLAudioDevice::stringFromCVLAudioDeviceScope(int32_t scope)
{
    QString key;
    switch (scope) {
    case CVLAudioDeviceScopeOutput:
        key = QStringLiteral("Audio Device:Output");
        break;
    case CVLAudioDeviceScopeInput:
        key = QStringLiteral("Audio Device:Input");
        break;
    case CVLAudioDeviceScopePlayThrough:
        key = QStringLiteral("Audio Device:Play Through");
        break;
    default:
        key = QStringLiteral("Audio Device:Unknown");
        break;
    }
    // The key also serves as the English text.
    return localized(key, key);
}

QString CVLAudioDevice::deviceDescription() const
{
    QString pseudo;
    // The display name of a default device is generic, so the name of the hardware behind it is
    // added, as in " [Built-in (Headphones)]".
    if (m_scopeDefault)
        pseudo = pf::format(" [%@%@]", m_name,
                            m_dataSourceName.isEmpty() ? QString() : pf::format(" (%@)", m_dataSourceName));
    return pf::format("%@: %lu: %@%@:  UID: '%@'  Channels: %lu", stringFromScope(), (unsigned long)m_devID,
                      m_displayName, pseudo, m_UID, (unsigned long)m_channels);
}

QString CVLAudioDevice::description() const
{
    return pf::format("<%@ :%p>: %@", className(), static_cast<const void *>(this), deviceDescription());
}

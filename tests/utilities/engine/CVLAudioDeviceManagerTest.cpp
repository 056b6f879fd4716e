// Devices are plugged, unplugged and made default through the platform's
// virtual devices, which announce like the system's own cards do.
#include "CVLAudioDeviceManager.h"

#include "TestSupport.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using pf::AudioHardware;

// Counts announcements per key and keeps the last new value.
class Recorder : public pf::Object {
public:
    // The observed object and the context are ignored, so one recorder may watch several keys, but
    // two objects announcing the same key would be counted together.
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &change, void *) override
    {
        ++counts[keyPath];
        // A QVariantMap yields an invalid QVariant for a key it lacks, so the tests that read this
        // entry add their observer with KeyValueObservingOptionNew.
        last[keyPath] = change.value(pf::kKeyValueChangeNewKey);
    }
    // Reading with value() gives 0 for a key that was never announced, so silence can be asserted
    // without a prior entry.
    QHash<QString, int> counts;
    QHash<QString, QVariant> last;
};

// Describes a device by its UID and its channel counts. A count of 0 means no streams in that
// direction, which is how the fixture gets a device that belongs in one list only.
pf::AudioDeviceInfo virtualDevice(const char *uid, uint32_t in, uint32_t out)
{
    pf::AudioDeviceInfo info;
    info.uid = QString::fromLatin1(uid);
    info.name = QStringLiteral("  Test %1 ").arg(info.uid); // names are trimmed
    info.manufacturer = QStringLiteral("Tests");
    info.inputChannels = in;
    info.outputChannels = out;
    // The clamping test and the bufferSizeRange() checks expect exactly these limits: asking for 1
    // frame must give 15, and asking for 100000 must give 4096.
    info.bufferMin = 15;
    info.bufferMax = 4096;
    return info;
}

// Gives the first match or -1. Index 0 belongs to the pseudo-device, so callers looking for a real
// device test for a result above 0.
qsizetype indexOfUID(const CVLAudioDeviceManager::DeviceList &list, const QString &uid)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i]->UID() == uid)
            return i;
    return -1;
}

// Each test gets its own defaults file and three devices: one for input, one for output and one
// for both. The hardware object is shared by the whole process, so whatever a test changes there
// has to be undone in TearDown().
class DeviceManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file lies in a fresh temporary directory, so a choice stored by one test is not read
        // by the next.
        defaults = pf::UserDefaults::create(dir.filePath(QStringLiteral("defaults.plist")));
        inOnly = hw().addVirtualDevice(virtualDevice("test:in-only", 2, 0));
        outOnly = hw().addVirtualDevice(virtualDevice("test:out-only", 0, 2));
        duplex = hw().addVirtualDevice(virtualDevice("test:duplex", 1, 2));
        // Handles the events already queued before a test builds its manager and starts counting
        // announcements.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // One test makes the duplex device the default output, so that setting is withdrawn while
        // the device still exists. The false stands for the output direction.
        hw().setVirtualDefaultDevice(false, pf::kAudioNoDevice);
        for (pf::AudioObjectId id : {inOnly, outOnly, duplex})
            hw().removeVirtualDevice(id);
        QCoreApplication::processEvents();
    }
    static AudioHardware &hw() { return AudioHardware::shared(); }

    // Members are destroyed in reverse order, so the fixture lets go of the defaults before the
    // directory is deleted.
    QTemporaryDir dir;
    std::shared_ptr<pf::UserDefaults> defaults;
    pf::AudioObjectId inOnly = 0, outOnly = 0, duplex = 0;
};

// Both lists pass through the same checks of their head entry, then a table looks up each UID in
// both, and last the two entries of the duplex device are read in detail.
TEST_F(DeviceManager, ListsAreHeadedByThePseudoDevicesAndHoldEachDeviceInItsDirections)
{
    const auto manager = CVLAudioDeviceManager::init(defaults);
    const auto &inputs = manager->inputDevices();
    const auto &outputs = manager->outputDevices();
    // These two stop the test on failure, because first() must not be called on an empty list.
    ASSERT_FALSE(inputs.isEmpty());
    ASSERT_FALSE(outputs.isEmpty());
    // Range-for over a braced list needs elements of one type, and both tuples deduce to list
    // pointer, scope and const char pointer. Pointers also avoid copying the lists.
    for (const auto &[list, scope, name] :
         {std::tuple{&inputs, CVLAudioDeviceScopeInput, "System default audio input"},
          std::tuple{&outputs, CVLAudioDeviceScopeOutput, "System default audio output"}}) {
        SCOPED_TRACE(name);
        const CVLAudioDevice::Ref &head = list->first();
        EXPECT_TRUE(head->scopeDefault());
        EXPECT_EQ(head->UID(), QStringLiteral("CVLAudioDeviceSytemDefault"));
        EXPECT_EQ(head->displayName(), QString::fromLatin1(name));
        EXPECT_EQ(head->scope(), scope);
        // The pseudo-device carries the ID of whatever device is the default in its direction;
        // defaultDevice() takes true for input.
        EXPECT_EQ(head->devID(), hw().defaultDevice(scope == CVLAudioDeviceScopeInput));
    }
    // Nothing chosen yet: the pseudo-devices are selected.
    EXPECT_EQ(manager->selectedOutputDevice(), outputs.first());
    EXPECT_EQ(manager->selectedOutputDeviceIndex(), 0u);
    EXPECT_EQ(manager->selectedInputDevice(), inputs.first());

    // The first row's device is not added by the fixture, so it has to be listed by the hardware
    // on its own, and for output only.
    struct Row {
        const char *uid;
        bool input, output;
    } rows[] = {{"PractyxNullOutput", false, true},
                {"test:in-only", true, false},
                {"test:out-only", false, true},
                {"test:duplex", true, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.uid);
        // Comparing the lookup with a bool checks absence as well as presence: -1 gives false and
        // any real entry gives true.
        EXPECT_EQ(indexOfUID(inputs, QString::fromLatin1(row.uid)) > 0, row.input);
        EXPECT_EQ(indexOfUID(outputs, QString::fromLatin1(row.uid)) > 0, row.output);
    }

    // What a device reads of itself, Linux's missing facts answering as the platform does.
    const CVLAudioDevice::Ref duplexIn = inputs[indexOfUID(inputs, QStringLiteral("test:duplex"))];
    const CVLAudioDevice::Ref duplexOut = outputs[indexOfUID(outputs, QStringLiteral("test:duplex"))];
    // The device was added with 1 input and 2 output channels, so the differing counts show that
    // each entry reads its own direction.
    EXPECT_EQ(duplexIn->channels(), 1u);
    EXPECT_EQ(duplexOut->channels(), 2u);
    EXPECT_EQ(duplexOut->name(), QStringLiteral("Test test:duplex"));
    EXPECT_EQ(duplexOut->displayName(), duplexOut->name());
    EXPECT_EQ(duplexOut->manufacturer(), QStringLiteral("Tests"));
    EXPECT_EQ(duplexOut->bufferSizeRange()[0], 15.0);
    EXPECT_EQ(duplexOut->bufferSizeRange()[1], 4096.0);
    // The fixture sets no sample rate, volume or data source, so these expectations rest on
    // default answers and not on values from virtualDevice().
    EXPECT_EQ(duplexOut->format().sampleRate, 44100.0);
    EXPECT_EQ(duplexOut->volumeMaster(), 1.0f);
    EXPECT_EQ(duplexOut->volumeLeft(), 1.0f);
    EXPECT_TRUE(duplexOut->dataSourceNames().isEmpty());
    EXPECT_EQ(duplexOut->dataSourceIndex(), kCVLAudioDeviceNotFound);
    EXPECT_EQ(duplexOut->safetyOffset(), 0.0f);
    // Both sides of one device are different entries; a search key finds either.
    EXPECT_FALSE(duplexIn->isEqual(*duplexOut));
    // The search object is made from the UID alone, with no scope given, yet it has to equal an
    // entry that has one.
    EXPECT_TRUE(CVLAudioDevice::audioDeviceSearchingForUID(QStringLiteral("test:duplex"))->isEqual(*duplexOut));
    EXPECT_TRUE(duplexOut->isEqualToString(QStringLiteral("test:duplex")));
}

// Runs one choice through its whole life: stored by a first manager, read by a second, dropped to
// the pseudo-device on unplugging and taken up again when a device with the same UID returns.
TEST_F(DeviceManager, TheChoiceIsStoredAndFollowsItsDeviceOutAndBackIn)
{
    // Declared outside the block so that it can be asked once the test's only strong reference has
    // gone.
    std::weak_ptr<CVLAudioDeviceManager> gone;
    {
        const auto manager = CVLAudioDeviceManager::init(defaults);
        const qsizetype index = indexOfUID(manager->outputDevices(), QStringLiteral("test:out-only"));
        // An index of 0 would choose the pseudo-device, and -1 would turn into a huge number in
        // the cast below.
        ASSERT_GT(index, 0);
        manager->setSelectedOutputDeviceIndex(uint64_t(index));
        EXPECT_EQ(manager->selectedOutputDevice()->UID(), QStringLiteral("test:out-only"));
        EXPECT_EQ(manager->userSelectedOutputDeviceUID(), QStringLiteral("test:out-only"));
        EXPECT_EQ(defaults->stringForKey(kCVLAudioDeviceManagerUserSelectedOutputDeviceUIDKey),
                  QStringLiteral("test:out-only"));
        // The two directions are stored under separate keys, so choosing an output must leave the
        // input key unset.
        EXPECT_TRUE(defaults->objectForKey(kCVLAudioDeviceManagerUserSelectedInputDeviceUIDKey).isNull());
        gone = manager;
    }
    EXPECT_TRUE(gone.expired()); // nothing the manager set up keeps it alive

    // A new manager reads the choice.
    const auto manager = CVLAudioDeviceManager::init(defaults);
    ASSERT_TRUE(manager->selectedOutputDevice());
    EXPECT_EQ(manager->selectedOutputDevice()->UID(), QStringLiteral("test:out-only"));
    // Held weakly, since a strong reference here would itself keep the object alive and defeat the
    // expiry check after unplugging.
    std::weak_ptr<CVLAudioDevice> unplugged = manager->selectedOutputDevice();

    auto recorder = std::make_shared<Recorder>();
    ASSERT_OK(
        manager->addObserver(recorder.get(), QStringLiteral("selectedOutputDevice"), pf::KeyValueObservingOptionNew));
    hw().removeVirtualDevice(outOnly);
    ASSERT_TRUE(pftest::spinUntil([&] { return manager->selectedOutputDevice()->scopeDefault(); }));
    // Falling back is one change for observers, with no step in between. The return of the device
    // brings the count to 2.
    EXPECT_EQ(recorder->counts.value(QStringLiteral("selectedOutputDevice")), 1);
    EXPECT_EQ(manager->selectedOutputDeviceIndex(), 0u);
    EXPECT_EQ(manager->userSelectedOutputDeviceUID(), QStringLiteral("test:out-only")); // not forgotten
    EXPECT_EQ(indexOfUID(manager->outputDevices(), QStringLiteral("test:out-only")), -1);
    EXPECT_TRUE(unplugged.expired()); // the unplugged device's object (and its listeners) went away

    // The new ID goes into the fixture's member so that TearDown() removes the returned device.
    // The UID is the same as before, and the stored choice is matched by it.
    outOnly = hw().addVirtualDevice(virtualDevice("test:out-only", 0, 2));
    ASSERT_TRUE(pftest::spinUntil([&] { return !manager->selectedOutputDevice()->scopeDefault(); }));
    EXPECT_EQ(manager->selectedOutputDevice()->UID(), QStringLiteral("test:out-only"));
    EXPECT_EQ(manager->selectedOutputDeviceIndex(),
              uint64_t(indexOfUID(manager->outputDevices(), QStringLiteral("test:out-only"))));
    EXPECT_EQ(recorder->counts.value(QStringLiteral("selectedOutputDevice")), 2);
    manager->removeObserver(recorder.get(), QStringLiteral("selectedOutputDevice"));
}

// With nothing chosen, the selection follows the system default. The pseudo-device is replaced by
// a new object when the default moves, while entries for other devices keep theirs.
TEST_F(DeviceManager, ANewDefaultReplacesTheSelectedPseudoDeviceObject)
{
    const auto manager = CVLAudioDeviceManager::init(defaults);
    // The strong reference keeps the old object alive, so a new one cannot get the same address
    // and upset the inequality check below.
    const CVLAudioDevice::Ref before = manager->selectedOutputDevice();
    ASSERT_TRUE(before && before->scopeDefault());
    // Another device of the list stays the same object across the rebuild.
    const CVLAudioDevice::Ref stays =
        manager->outputDevices()[indexOfUID(manager->outputDevices(), QStringLiteral("test:out-only"))];
    auto recorder = std::make_shared<Recorder>();
    ASSERT_OK(
        manager->addObserver(recorder.get(), QStringLiteral("selectedOutputDevice"), pf::KeyValueObservingOptionNew));

    hw().setVirtualDefaultDevice(false, duplex);
    // Waits on the device ID because the old and the new pseudo-device are alike in UID and
    // scopeDefault().
    ASSERT_TRUE(pftest::spinUntil([&] { return manager->selectedOutputDevice()->devID() == duplex; }));
    EXPECT_NE(manager->selectedOutputDevice(), before);
    EXPECT_TRUE(manager->selectedOutputDevice()->scopeDefault());
    EXPECT_EQ(manager->outputDevices().first(), manager->selectedOutputDevice());
    EXPECT_EQ(recorder->counts.value(QStringLiteral("selectedOutputDevice")), 1);
    // The announcement must carry the new object itself, so the variant is unpacked and compared
    // by identity.
    EXPECT_EQ(pf::objectFromVariant<CVLAudioDevice>(recorder->last.value(QStringLiteral("selectedOutputDevice"))),
              manager->selectedOutputDevice());
    EXPECT_EQ(manager->outputDevices()[indexOfUID(manager->outputDevices(), QStringLiteral("test:out-only"))], stays);
    // Following the default is not a choice by the user, so nothing may be stored for it.
    EXPECT_TRUE(manager->userSelectedOutputDeviceUID().isEmpty());
    manager->removeObserver(recorder.get(), QStringLiteral("selectedOutputDevice"));
}

// The rows share one manager and run in order. Each row past the end follows one that selected a
// real device, so the fall back to entry 0 is a visible change.
TEST_F(DeviceManager, MenuChoicesByIndex)
{
    const auto manager = CVLAudioDeviceManager::init(defaults);
    const qsizetype count = manager->inputDevices().size();
    const qsizetype inOnlyIndex = indexOfUID(manager->inputDevices(), QStringLiteral("test:in-only"));
    ASSERT_GT(inOnlyIndex, 0);
    // With 6 entries the valid indexes are 0 to 5, so the rows ask for 11 and for 6, the first
    // index that is out of range.
    struct Row {
        const char *what;
        uint64_t index;
        uint64_t expectedIndex;
        const char *expectedUID;
    } rows[] = {
        {"a device", uint64_t(inOnlyIndex), uint64_t(inOnlyIndex), "test:in-only"},
        {"past the end: the first entry", uint64_t(count) + 5, 0, "CVLAudioDeviceSytemDefault"},
        {"the device again", uint64_t(inOnlyIndex), uint64_t(inOnlyIndex), "test:in-only"},
        {"the last index past", uint64_t(count), 0, "CVLAudioDeviceSytemDefault"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        manager->setSelectedInputDeviceIndex(row.index);
        EXPECT_EQ(manager->selectedInputDeviceIndex(), row.expectedIndex);
        ASSERT_TRUE(manager->selectedInputDevice());
        EXPECT_EQ(manager->selectedInputDevice()->UID(), QString::fromLatin1(row.expectedUID));
        // Falling back counts as a choice: the pseudo-device's UID is stored, not an empty string
        // as when nothing was ever chosen.
        EXPECT_EQ(manager->userSelectedInputDeviceUID(), QString::fromLatin1(row.expectedUID));
        EXPECT_EQ(defaults->stringForKey(kCVLAudioDeviceManagerUserSelectedInputDeviceUIDKey),
                  QString::fromLatin1(row.expectedUID));
    }
    // The stored pseudo-device choice selects the pseudo-device in a new manager.
    EXPECT_TRUE(CVLAudioDeviceManager::init(defaults)->selectedInputDevice()->scopeDefault());

    // Choosing the current index announces nothing.
    auto recorder = std::make_shared<Recorder>();
    ASSERT_OK(manager->addObserver(recorder.get(), QStringLiteral("selectedInputDevice")));
    // The last row of the table left index 0 selected, so this call asks for what is already in
    // force.
    manager->setSelectedInputDeviceIndex(0);
    EXPECT_EQ(recorder->counts.value(QStringLiteral("selectedInputDevice")), 0);

    // With nothing listed there is nothing to choose.
    manager->setDevicesInput({}, {});
    // An emptied list leaves no selection at all, not even the pseudo-device, and the index
    // becomes the not-found value.
    EXPECT_FALSE(manager->selectedInputDevice());
    EXPECT_EQ(manager->selectedInputDeviceIndex(), kCVLAudioDeviceNotFound);
    manager->setSelectedInputDeviceIndex(3);
    EXPECT_FALSE(manager->selectedInputDevice());
    EXPECT_EQ(manager->selectedInputDeviceIndex(), kCVLAudioDeviceNotFound);
    // Neither emptying the list nor asking for index 3 in it may overwrite the stored choice.
    EXPECT_EQ(manager->userSelectedInputDeviceUID(), QStringLiteral("CVLAudioDeviceSytemDefault"));
    manager->removeObserver(recorder.get(), QStringLiteral("selectedInputDevice"));
}

// Uses a device without any manager and compares three views of its buffer size: what the hardware
// holds, what the device reports and what observers are told.
TEST_F(DeviceManager, BufferSizesAreClampedWrittenAndReReadWithTheirAnnouncement)
{
    const CVLAudioDevice::Ref device = CVLAudioDevice::audioDeviceWithID(outOnly, CVLAudioDeviceScopeOutput);
    ASSERT_TRUE(device);
    EXPECT_FALSE(CVLAudioDevice::audioDeviceWithID(outOnly, CVLAudioDeviceScopeInput)); // no input streams
    auto recorder = std::make_shared<Recorder>();
    ASSERT_OK(device->addObserver(recorder.get(), QStringLiteral("bufferSizeFrames"), pf::KeyValueObservingOptionNew));
    // Asks the hardware directly instead of the device object, so a size that was only remembered
    // and never written would show up.
    auto written = [&] {
        pf::AudioDeviceInfo info;
        // Must be an EXPECT, as googletest's fatal assertions cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(hw().deviceInfo(outOnly, &info));
        return info.bufferFrames;
    };
    struct Row {
        uint32_t asked, inForce;
    } clamped[] = {{1, 15}, {100000, 4096}};
    for (const Row &row : clamped) {
        SCOPED_TRACE(row.asked);
        // Cleared per row so that the second row cannot pass on the first row's announcement.
        recorder->counts.clear();
        device->setBufferSizeFrames(row.asked);
        // Known at once, announced with the size in force.
        EXPECT_EQ(written(), row.inForce);
        EXPECT_EQ(device->bufferSizeFrames(), row.inForce);
        // At least one announcement is required; further ones are tolerated, so the test does not
        // depend on how often a clamped size is reported.
        EXPECT_GE(recorder->counts.value(QStringLiteral("bufferSizeFrames")), 1);
        EXPECT_EQ(recorder->last.value(QStringLiteral("bufferSizeFrames")).toUInt(), row.inForce);
    }
    // An accepted size comes back through the device's listener.
    device->setBufferSizeFrames(256);
    EXPECT_EQ(written(), 256u);
    EXPECT_TRUE(pftest::spinUntil([&] { return device->bufferSizeFrames() == 256; }));
    // The last row left 4096 here, so 256 can only come from a new announcement.
    EXPECT_EQ(recorder->last.value(QStringLiteral("bufferSizeFrames")).toUInt(), 256u);
    device->removeObserver(recorder.get(), QStringLiteral("bufferSizeFrames"));
}

} // namespace

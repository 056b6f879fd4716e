// Fusebox: the mode switch, its status notification, the input latency the
// input device supports, the silence mode and the refresh on becoming visible.
#include "PlaybackControllerFixture.h"

#include "AudioHardware.h"
#include "CVLAudioDevice.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLTimeStretchAudioPlayer.h"

#include <QCoreApplication>

using namespace playbacktest;

namespace {

// Collects the user info of the Fusebox notifications posted during its lifetime, in order of
// arrival. Its handler captures this, so the observer is registered in the constructor and removed
// in the destructor, before the vector it writes to is gone.
struct FuseboxNotes {
    FuseboxNotes()
    {
        pf::NotificationCenter::defaultCenter().addObserver(
            &token, [this](const pf::Notification &n) { infos.push_back(n.userInfo); },
            AudioPlaybackController::kFuseboxStatusChangedNotification);
    }
    ~FuseboxNotes() { pf::NotificationCenter::defaultCenter().removeObserver(&token); }
    pf::Object token;
    std::vector<QVariantMap> infos;
};

// Tells a key that carries a null marker from a key that is absent. QVariantMap::value gives an
// invalid variant for an absent key, and the first test rejects that, so a forgotten key fails the
// expectation instead of passing as null.
bool isNullMarker(const QVariant &value)
{
    return value.isValid() && pf::isNilOrNull(value);
}

// Queues a marker block on the main queue and spins until it has run. Blocks queued there earlier
// have been started by then, so a notification still pending from previous steps cannot slip into
// an observer created afterwards.
void drainMainQueue()
{
    bool done = false;
    pf::DispatchQueue::main()->async([&] { done = true; });
    EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
}

// A virtual input device of the platform, with a buffer-size range of its own.
struct VirtualInput {
    explicit VirtualInput(double bufferMin, double bufferMax)
    {
        pf::AudioDeviceInfo info;
        info.uid = QStringLiteral("test:fusebox-input");
        info.name = QStringLiteral("Fusebox Test Input");
        info.manufacturer = QStringLiteral("Tests");
        info.inputChannels = 2;
        info.bufferMin = bufferMin;
        info.bufferMax = bufferMax;
        id = pf::AudioHardware::shared().addVirtualDevice(info);
        // Lets events posted by the addition be handled before the device is looked up by its id.
        QCoreApplication::processEvents();
        device = CVLAudioDevice::audioDeviceWithID(id, CVLAudioDeviceScopeInput);
    }
    ~VirtualInput()
    {
        // The reference is dropped first, so this struct holds no device object while the platform
        // device behind it is removed.
        device.reset();
        pf::AudioHardware::shared().removeVirtualDevice(id);
        QCoreApplication::processEvents();
    }
    pf::AudioObjectId id = 0;
    CVLAudioDevice::Ref device;
};

} // namespace

TEST(PlaybackInput, FuseboxSwitchAsksThePlayerByTheMirroredMode)
{
    struct Row {
        int mode;
        bool on;
        int requested; // -1: nothing asked of the player
    };
    // Switching on asks for 3 from mode 0 and for 2 from mode 1; switching off undoes this, 3 to 0
    // and 2 to 1. A mode already on the wanted side asks for nothing, and modes 4 and 5 ask for
    // nothing either way.
    const Row rows[] = {{0, true, 3},  {0, false, -1}, {1, true, 2},  {1, false, -1}, {2, false, 1}, {2, true, -1},
                        {3, false, 0}, {3, true, -1},  {4, true, -1}, {4, false, -1}, {5, true, -1}, {5, false, -1}};
    for (const Row &row : rows) {
        // The player starts from each of its two everyday modes, so that a
        // request and its absence tell apart.
        for (int start : {0, 3}) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << row.mode << (row.on ? " on" : " off") << ", player in " << start);
            ControllerFixture f;
            const auto player = f.controller->audioPlayer();
            // The player's mode and the mode mirrored by the controller are set apart on purpose:
            // the switch must decide by the mirrored one, whatever the player is in.
            player->setMode(CVLPlayerMode(start));
            f.controller->doSetMode(CVLPlayerMode(row.mode));
            f.controller->setFuseboxEnabled(row.on);
            // The player takes 1 as 0 and 2 as 3.
            const int expected = row.requested < 0    ? start
                                 : row.requested == 1 ? 0
                                 : row.requested == 2 ? 3
                                                      : row.requested;
            // Mode 1 switched on requests 2, which the player takes as 3, so both starts end in 3.
            // Mode 1 switched off requests nothing, so a player started in 0 stays in 0 and one
            // started in 3 stays in 3.
            EXPECT_EQ(toStored(player->mode()), expected);
            player->setMode(CVLPlayerMode::Playback);
        }
    }
}

TEST(PlaybackInput, EveryModeReportPostsTheStatusWithNullMarkers)
{
    ControllerFixture f;
    // The report made at construction is posted first.
    drainMainQueue();
    // Observing starts after the drain, so the report made at construction is not counted with
    // those of the rows.
    FuseboxNotes notes;
    auto announced = recordtest::Announcements::watch(f.controller, {"mode", "fuseboxEnabled"});
    struct Row {
        int mode;
        bool fusebox;
        int fuseboxFlips;
    };
    int flips = 0;
    // Modes 2 and 3 count as Fusebox on, 0 and 5 as off. The last column is 1 where that truth
    // value differs from the row before: 0 to 3 switches it on, 2 to 5 switches it off, which
    // makes two announcements over the six reports.
    const Row rows[] = {{0, false, 0}, {3, true, 1}, {2, true, 0}, {2, true, 0}, {5, false, 1}, {0, false, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        f.controller->doSetMode(CVLPlayerMode(row.mode));
        flips += row.fuseboxFlips;
        EXPECT_EQ(toStored(f.controller->mode()), row.mode);
        EXPECT_EQ(f.controller->fuseboxEnabled(), row.fusebox);
        EXPECT_EQ(announced->count("fuseboxEnabled"), flips);
    }
    EXPECT_EQ(announced->count("mode"), int(std::size(rows))) << "every report is announced, a repeated one too";
    // Posted later on the main queue, once per report, also while Fusebox stays off.
    EXPECT_TRUE(notes.infos.empty());
    ASSERT_TRUE(pftest::spinUntil([&] { return notes.infos.size() >= std::size(rows); }));
    // The wait ends at six or more notes, so this exact comparison is what catches a surplus one.
    EXPECT_EQ(notes.infos.size(), std::size(rows));
    for (const QVariantMap &info : notes.infos) {
        QStringList keys = info.keys();
        keys.sort();
        EXPECT_EQ(keys, (QStringList{"DeviceName", "Enabled", "Settings", "SourceName"}));
        // The player's own mode is what is reported (it stayed 0 here).
        EXPECT_EQ(info.value("Enabled"), QVariant(false));
        // No input device here has data sources.
        EXPECT_TRUE(isNullMarker(info.value("SourceName")));
        // A summary that is a null string must arrive as the null marker, any other as its text.
        const QString summary = f.controller->settingsSummary()->inputSettingsSummary();
        if (summary.isNull()) {
            EXPECT_TRUE(isNullMarker(info.value("Settings")));
        } else {
            EXPECT_EQ(info.value("Settings").toString(), summary);
        }
    }
}

TEST(PlaybackInput, TheStatusNamesTheInputDeviceAndTheLiveInputState)
{
    VirtualInput input(64, 4096);
    ASSERT_TRUE(input.device);
    ControllerFixture f;
    const auto player = f.controller->audioPlayer();
    struct Row {
        const char *name;
        bool withDevice;
        int playerMode;
    };
    // Each row sets both the device and the player's mode, so no row depends on what the one
    // before left behind.
    for (const Row &row :
         {Row{"no device, off", false, 0}, Row{"device, live input", true, 3}, Row{"device, off", true, 0}}) {
        SCOPED_TRACE(row.name);
        // Notifications caused by the previous row are flushed before the new observer exists.
        drainMainQueue();
        FuseboxNotes notes;
        player->setInputDevice(row.withDevice ? input.device : nullptr);
        player->setMode(CVLPlayerMode(row.playerMode));
        f.controller->postFuseboxStatusChangeNotification();
        ASSERT_TRUE(pftest::spinUntil([&] { return !notes.infos.empty(); }));
        // More than one note may have come in, since the device and the mode were changed too, so
        // the newest received is read.
        const QVariantMap &info = notes.infos.back();
        EXPECT_EQ(info.value("Enabled").toBool(), row.playerMode == 3);
        if (row.withDevice) {
            EXPECT_EQ(info.value("DeviceName").toString(), input.device->displayName());
        } else {
            EXPECT_TRUE(isNullMarker(info.value("DeviceName")));
        }
        EXPECT_TRUE(isNullMarker(info.value("SourceName")));
    }
    player->setMode(CVLPlayerMode::Playback);
    // The player lets go of the device before the locals are torn down. They go in reverse order
    // of declaration: the controller first, the virtual device last.
    player->setInputDevice(nullptr);
}

TEST(PlaybackInput, LatencySupportFollowsTheInputDevicesBufferRange)
{
    struct Row {
        double min, max;
        bool supported[3]; // 128, 256 and 512 frames
    };
    // A choice is supported when its frame count lies within the device's range, both ends
    // included. The range 200..600 refuses 128 but takes 256 and 512; 128..256 takes both of its
    // limits and refuses 512; 512..512 leaves a single choice.
    const Row rows[] = {{64, 4096, {true, true, true}},
                        {200, 600, {false, true, true}},
                        {128, 256, {true, true, false}},
                        {512, 512, {false, false, true}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "range " << row.min << ".." << row.max);
        VirtualInput input(row.min, row.max);
        ASSERT_TRUE(input.device);
        ControllerFixture f;
        f.controller->audioPlayer()->setInputDevice(input.device);
        for (int choice = 0; choice < 3; ++choice) {
            SCOPED_TRACE(choice);
            EXPECT_EQ(f.controller->inputLatencySupported(choice), row.supported[choice]);
        }
        f.controller->audioPlayer()->setInputDevice(nullptr);
        // Without an input device no choice is supported.
        EXPECT_FALSE(f.controller->inputLatencySupported(1));
    }
}

TEST(PlaybackInput, SilenceModeIsOnWhilePlayingAskedForOrCountingDown)
{
    // The three bits run through all eight combinations of the conditions. With bits at 5, playing
    // and countdown are set: silence stays on when playing ends and when the request is withdrawn,
    // and goes off with the countdown.
    for (int bits = 0; bits < 8; ++bits) {
        const bool playing = bits & 1, asked = bits & 2, countdown = bits & 4;
        SCOPED_TRACE(testing::Message() << "playing " << playing << " asked " << asked << " countdown " << countdown);
        ControllerFixture f;
        f.controller->silenceReachesPlayer = true;
        const auto player = f.controller->audioPlayer();
        f.controller->setIsPlaying(playing);
        f.controller->setSilenceMode(asked);
        f.controller->setDelayedPlaybackSilence(countdown);
        EXPECT_EQ(player->silenceMode(), playing || asked || countdown);
        // Each one switched off on its own reaches the player too.
        f.controller->setIsPlaying(false);
        EXPECT_EQ(player->silenceMode(), asked || countdown);
        f.controller->setSilenceMode(false);
        EXPECT_EQ(player->silenceMode(), countdown);
        f.controller->setDelayedPlaybackSilence(false);
        EXPECT_FALSE(player->silenceMode());
    }
    // The request is announced on a change of its truth value only.
    ControllerFixture f;
    auto announced = recordtest::Announcements::watch(f.controller, {"silenceMode"});
    // The request starts out off, so the first true and the first false are changes and the two
    // repeats are not, which gives two announcements.
    for (bool on : {true, true, false, false})
        f.controller->setSilenceMode(on);
    EXPECT_EQ(announced->count("silenceMode"), 2);
}

TEST(PlaybackInput, BecomingVisibleRefreshesTheNextAndPreviousStates)
{
    QueueFixture f;
    f.install({1, 2, 3}, 2);
    ASSERT_FALSE(f.controller->nextItemExists());
    // Visibility is kept per owner, told apart by a pointer. Here the controller's own entry is
    // withdrawn, which leaves nobody showing the interface.
    f.controller->setUiIsVisible(false, f.controller.get());
    ASSERT_FALSE(f.controller->uiIsVisible());
    // A change the flags do not follow by themselves while nothing shows them.
    f.controller->doSetRestartPlaylistWhenReachEnd(true);
    // Moving the position while hidden must leave the flag stale, although restarting at the end
    // of the playlist now gives the last item a successor.
    f.setPosition(5.0);
    EXPECT_FALSE(f.controller->nextItemExists());
    // Just the address matters, as the owner's identity; the value is not used.
    const int view = 0;
    f.controller->setUiIsVisible(true, &view);
    EXPECT_TRUE(f.controller->uiIsVisible());
    EXPECT_TRUE(f.controller->nextItemExists());
    // The entry is withdrawn while the variable still exists, because view is destroyed before the
    // controller.
    f.controller->setUiIsVisible(false, &view);
}

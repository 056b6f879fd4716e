// The player's graph control: modes and their restarts, starting with a
// retry over rebuilt graphs, silence mode, effect-chain changes, latency
// choices, song gain and pan, and the live-input graph with its converter.
// Most tests put devices of their own in the graphs: they report running
// without a thread, refuse to start on demand and capture what they are
// handed, so that everything here happens on the test's thread.
#include "CVLTimeStretchAudioPlayer.h"

#include "CVLFXList.h"
#include "CVLPlaybackAudioGraph.h"
#include "DeviceUnit.h"
#include "DispatchQueue.h"
#include "EngineTestFiles.h"
#include "EqualizerController.h"
#include "Log.h"
#include "PanPathRows.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// What the test's devices did.
struct DeviceLog {
    // Counts constructions. A playback graph opening makes an output and an input device, so two
    // of these stand for one rebuild.
    int made = 0;
    // Counts attempts, refused ones included. A start turned away for want of initialization is
    // not counted.
    int outputStarts = 0;
    int inputStarts = 0;
    int refusals = 0;           // output starts still to refuse
    double inputRate = 44100.0; // the capture side's rate
};

// A device without a thread: it runs when told to, and captures what the test hands it.
class TestDevice : public pf::DeviceUnit {
public:
    // The log is held by reference, so it must outlive the device. In the fixture it is declared
    // before the player and is therefore destroyed after it.
    explicit TestDevice(DeviceLog &log) : m_log(log) { ++log.made; }

    // An attempt is counted before it may be refused, so one refusal followed by a successful
    // retry reads as two starts. After a refusal the running state is left as it was.
    pf::AudioStatus start() override
    {
        if (!isInitialized())
            return pf::AudioError::Uninitialized;
        // One class plays both parts, so the role is asked of the unit's own I/O switches at each
        // start. Refusals touch output devices alone.
        if (isInput()) {
            ++m_log.inputStarts;
        } else {
            ++m_log.outputStarts;
            if (m_log.refusals > 0) {
                // Each refused attempt uses up one refusal: with 1 the first start fails and the
                // retry passes, with 2 both fail.
                --m_log.refusals;
                return pf::AudioError::HardwareNotRunning;
            }
        }
        m_running = true;
        return pf::AudioError::None;
    }
    pf::AudioStatus stop() override
    {
        m_running = false;
        return pf::AudioError::None;
    }
    bool isRunning() const override { return m_running; }

    // Replaces one answer: the stream format on the input scope of element 1, which is the
    // hardware side of the capture. The client side of the same element (output scope) is answered
    // by the base class, as is a query with no data pointer or with too little room.
    pf::AudioStatus getProperty(pf::AudioPropertyId id, pf::AudioScope scope, uint32_t element, void *data,
                                uint32_t *size) override
    {
        if (id == pf::UnitProperty::StreamFormat && scope == pf::Scope::Input && element == 1 && data && size &&
            *size >= sizeof(pf::StreamDescription)) {
            // The rate is read from the log at each query, so a test can change it on a living
            // device and have it seen at the next query.
            const auto device = pf::StreamDescription::floatNonInterleaved(m_log.inputRate, 2);
            std::memcpy(data, &device, sizeof(device));
            *size = sizeof(device);
            return pf::AudioError::None;
        }
        return pf::DeviceUnit::getProperty(id, scope, element, data, size);
    }
    pf::AudioStatus setProperty(pf::AudioPropertyId id, pf::AudioScope scope, uint32_t element, const void *data,
                                uint32_t size) override
    {
        // A copy of the callback is kept so that capture() can call it directly. The call still
        // goes on to the base class, which keeps its own view of the property.
        if (id == pf::UnitProperty::SetInputCallback && data && size == sizeof(m_callback))
            std::memcpy(&m_callback, data, sizeof(m_callback));
        return pf::DeviceUnit::setProperty(id, scope, element, data, size);
    }

    // One captured buffer, handed to the input callback as a device would.
    pf::AudioStatus capture(const std::vector<float> &left, const std::vector<float> &right)
    {
        // The callback receives no buffer list, so it has to fetch the samples by rendering bus 1.
        // These pointers are what renderBus copies from, and the caller's vectors need to live
        // only for the length of this call.
        m_left = &left;
        m_right = &right;
        pf::AudioTimeStamp ts;
        pf::AudioRenderFlags flags = 0;
        const pf::AudioStatus status =
            m_callback.proc(m_callback.reference, &flags, &ts, 1, uint32_t(left.size()), nullptr);
        // Without a capture under way a render of bus 1 falls through to the base class instead of
        // reading vectors that may be gone.
        m_left = m_right = nullptr;
        return status;
    }

    // Reads the input switch of element 1 through the base class by name, so this class's own
    // getProperty is not involved. A failed query counts as not being an input.
    bool isInput()
    {
        uint32_t enabled = 0, size = sizeof(enabled);
        return pf::DeviceUnit::getProperty(pf::UnitProperty::EnableIO, pf::Scope::Input, 1, &enabled, &size) == 0 &&
               enabled;
    }

protected:
    // Copies the captured samples into the first two buffers of the list. It relies on two buffers
    // with room for the frames asked, and on no more frames being asked than capture() announced,
    // which is the size of the left vector. Both vectors must therefore be equally long.
    pf::AudioStatus renderBus(pf::AudioRenderFlags *flags, const pf::AudioTimeStamp *timeStamp, uint32_t bus,
                              uint32_t frames, pf::AudioBufferList *data) override
    {
        if (bus != 1 || !m_left)
            return pf::DeviceUnit::renderBus(flags, timeStamp, bus, frames, data);
        std::memcpy(data->buffers[0].data, m_left->data(), frames * sizeof(float));
        std::memcpy(data->buffers[1].data, m_right->data(), frames * sizeof(float));
        return pf::AudioError::None;
    }

private:
    DeviceLog &m_log;
    bool m_running = false;
    pf::RenderCallbackInfo m_callback;
    // Null except during capture().
    const std::vector<float> *m_left = nullptr, *m_right = nullptr;
};

// Keeps the session calls in order, so tests can compare the whole sequence as well as count it.
class RecordingDelegate : public CVLTimeStretchAudioPlayerDelegate {
public:
    std::vector<bool> session;
    void cvlTimeStretchAudioPlayerSetAudioSessionActive(bool active) override { session.push_back(active); }
    void playOrStop() override {}
    void jumpBackward() override {}
    // A restart shows as one activation. A rebuild that takes the session down and up, false then
    // true, also counts as one.
    int restarts() const { return int(std::count(session.begin(), session.end(), true)); }
};

class KeyCounter : public pf::Object {
public:
    // Reading a key that was never notified gives 0, because the map inserts a zero for it.
    std::map<QString, int> counts;
    void observeValueForKeyPath(const QString &keyPath, pf::Object *, const QVariantMap &change, void *) override
    {
        // A notification sent ahead of a change is skipped, so one change counts once even for an
        // observer that asked for both.
        if (!change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool())
            ++counts[keyPath];
    }
};

// A missing graph and a failed query both read as not running, so a false result does not prove
// that a graph exists.
bool running(pf::AudioGraph *graph)
{
    bool on = false;
    return graph && graph->isRunning(&on) == 0 && on;
}

// Holds a player whose device units are TestDevices while its other units are the library's own.
// Each test starts with freshly built graphs and cleared counts.
class GraphControlTest : public testing::Test {
protected:
    void SetUp() override
    {
        pf::setLogToStderr(false);
        // The sink captures the fixture, so TearDown has to take it out before the fixture goes.
        pf::setLogSink([this](const QString &line) { m_logLines.push_back(line); });
        m_player = CVLTimeStretchAudioPlayer::init();
        ASSERT_TRUE(m_player);
        m_player->setDelegate(m_delegate);
        // The maker can be set only once the player exists, and by then init() has run without it.
        // That is why the reset below is needed before any count or device cast means something.
        m_player->setAudioUnitMaker([this](const pf::ComponentDescription &d, pf::AudioStatus *status) {
            if (d.type == pf::ComponentType::Output && d.subType == pf::ComponentSubType::DeviceOutput) {
                *status = pf::AudioError::None;
                return std::unique_ptr<pf::AudioUnit>(std::make_unique<TestDevice>(m_devices));
            }
            return pf::AudioUnit::create(d, status);
        });
        // Rebuilt with the test's devices.
        m_player->reset();
        ASSERT_TRUE(m_player->playbackAudioGraph() && m_player->playbackAudioGraph()->graph());
        // Drops the devices, session calls and log lines of the set-up itself, so a test counts
        // from zero.
        forget();
    }
    // The order matters. The player goes first, then the main queue is run so that blocks left
    // there find the fixture still alive, and the log sink goes last because lines logged until
    // then are written into a member.
    void TearDown() override
    {
        m_player.reset();
        drainMain();
        pf::setLogSink({});
        pf::setLogToStderr(true);
    }
    static void drainMain()
    {
        // Posts a block of its own and pumps until it has run.
        bool done = false;
        pf::DispatchQueue::main()->async([&done] { done = true; });
        pftest::spinUntil([&done] { return done; });
    }
    // Clears what was recorded but keeps the settings: pending refusals and the capture rate
    // survive, so they can be set before or after this call.
    void forget()
    {
        m_devices.outputStarts = m_devices.inputStarts = m_devices.made = 0;
        m_delegate->session.clear();
        m_logLines.clear();
    }
    // Openings of the playback graph since the last forget (each makes an output and an input device).
    int rebuilds() const { return m_devices.made / 2; }
    bool playbackRuns() const { return running(m_player->playbackAudioGraph()->graph()); }
    bool inputRuns() const { return running(m_player->inputGraph()); }
    // Null when the unit is missing or is not one of the test's devices. A rebuild makes new
    // devices, so a pointer from before it must not be used afterwards.
    TestDevice *inputDevice() const { return dynamic_cast<TestDevice *>(m_player->inputUnit()); }
    // The counter is registered by address, so the test has to remove it under the same key before
    // it is destroyed.
    void observe(KeyCounter &counter, const QString &key)
    {
        EXPECT_OK(m_player->addObserver(&counter, key, pf::KeyValueObservingOptionNew, nullptr));
    }

    // Writes a song under a new name on each call and hands it to the player. A failed assertion
    // in here ends this helper, not the test that called it.
    void openSong()
    {
        const QString path = m_dir.filePath(enginetest::uniqueSongName(QStringLiteral("song.wav")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(enginetest::wavBytes(44100, 44100));
        // Closed before the player opens it, so that the whole file has been written out.
        file.close();
        ASSERT_EQ(m_player->replaceCurrentItemWithURL(QUrl::fromLocalFile(path)), 0);
    }
    // A song playing: the thread fills the ring, which nobody drains here.
    void openAndPlay()
    {
        openSong();
        m_player->play();
        ASSERT_TRUE(m_player->isPlaying());
    }

    QTemporaryDir m_dir;
    // Stands before the player in declaration order: members are destroyed in reverse, and the
    // devices refer to this log.
    DeviceLog m_devices;
    std::vector<QString> m_logLines;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<CVLTimeStretchAudioPlayer> m_player;
};

} // namespace

// Each row first brings the player into the starting mode, clears the records, and then measures
// the second mode change by itself.
TEST_F(GraphControlTest, ModeChangesRestartWhereTheGraphsMustChange)
{
    struct Row {
        const char *name;
        int from, to;
        bool silence;
        int mode;       // the mode that results
        // A restart does not imply that the graph runs afterwards. Going from 3 to 0 without
        // silence activates the session once and still leaves the playback graph stopped.
        bool restarted; // stopped, session made active, started as the mode needs
        bool playback, input;
    };
    // The numbers are raw mode values. Asking for 2 gives 3 and asking for 1 gives 0, so 3 to 2
    // and 0 to 1 end where they began and need no restart. Mode 4 keeps the playback graph stopped
    // even in silence mode.
    const Row rows[] = {
        {"live input on", 0, 3, false, 3, true, true, true},
        {"the second live form becomes the first", 0, 2, false, 3, true, true, true},
        {"live input off, idle", 3, 0, false, 0, true, false, false},
        {"live input off in silence", 3, 0, true, 0, true, true, false},
        {"1 is asked as 0", 0, 1, true, 0, false, true, false},
        {"2 is asked as 3", 3, 2, false, 3, false, true, true},
        {"into 5", 0, 5, true, 5, true, true, false},
        {"out of 5", 5, 0, false, 0, true, false, false},
        {"live input into 5", 3, 5, false, 5, true, false, false},
        {"export", 0, 4, true, 4, true, false, false},
        {"export to live input", 4, 3, false, 3, true, true, true},
        {"back from export in silence", 4, 0, true, 0, true, true, false},
        {"no such mode", 0, 7, false, 0, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Silence is set before the starting mode is entered, so whatever it starts or stops is
        // over before the records are cleared.
        m_player->setSilenceMode(row.silence);
        m_player->setMode(CVLPlayerMode(row.from));
        // If the starting mode were not reached, the expectations below would describe a different
        // change.
        ASSERT_EQ(toStored(m_player->mode()), row.from);
        forget();
        auto counter = std::make_shared<KeyCounter>();
        observe(*counter, QStringLiteral("mode"));
        m_player->setMode(CVLPlayerMode(row.to));
        m_player->removeObserver(counter.get(), QStringLiteral("mode"), nullptr);
        EXPECT_EQ(toStored(m_player->mode()), row.mode);
        // The key is notified once even when the resulting mode equals the old one, as for 0 asked
        // as 1. Only the value outside the known modes, 7, is dropped without a notification.
        EXPECT_EQ(counter->counts[QStringLiteral("mode")], row.to == 7 ? 0 : 1);
        EXPECT_EQ(m_delegate->restarts(), row.restarted ? 1 : 0);
        EXPECT_EQ(rebuilds(), 0) << "a mode change never needs new graphs";
        EXPECT_EQ(playbackRuns(), row.playback);
        EXPECT_EQ(inputRuns(), row.input);
        const bool exporting = row.mode == 4;
        // The current graph follows the mode: the export graph in mode 4, the playback graph in
        // all the other rows.
        EXPECT_EQ(m_player->currentAudioGraph(),
                  exporting ? m_player->exportAudioGraph() : m_player->playbackAudioGraph());
        EXPECT_EQ(m_player->exportAudioGraph() && m_player->exportAudioGraph()->graph(), exporting)
            << "the export graph lives only in export mode";
    }
}

TEST_F(GraphControlTest, SilenceKeepsModesZeroAndFiveRunningWhileTheSongDoesNotPlay)
{
    struct Row {
        int mode;
        bool silence;
        bool runs;
    };
    for (const Row row : {Row{0, false, false}, Row{0, true, true}, Row{5, false, false}, Row{5, true, true},
                          Row{3, false, true}, Row{3, true, true}}) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " silence " << row.silence);
        // Silence first gets the opposite value, so that the call after the mode change is a real
        // change made inside that mode. For mode 5 with silence, the graph enters the mode stopped
        // and is started by the switch alone.
        m_player->setSilenceMode(!row.silence);
        m_player->setMode(CVLPlayerMode(row.mode));
        m_player->setSilenceMode(row.silence);
        EXPECT_EQ(playbackRuns(), row.runs);
    }

    // Pausing stops the graph only where the song alone keeps it running: in
    // mode 3 the live input stays audible.
    m_player->setSilenceMode(false);
    m_player->setMode(CVLPlayerMode::Playback);
    openAndPlay();
    EXPECT_TRUE(playbackRuns());
    m_player->pause();
    EXPECT_FALSE(playbackRuns());
    // The song is still paused here. Play and pause are then repeated in mode 3, where the same
    // pause must leave both graphs running.
    m_player->setMode(CVLPlayerMode::Fusebox);
    m_player->play();
    m_player->pause();
    EXPECT_TRUE(playbackRuns());
    EXPECT_TRUE(inputRuns());
}

// Drives startAuGraph with a set number of refusals and reads the path taken from the device
// counts and the session calls.
TEST_F(GraphControlTest, AFailedStartIsTriedOnceMoreWithRebuiltGraphs)
{
    struct Row {
        int refusals;
        bool started;
        int starts;
        int rebuilds;
        std::vector<bool> session;
    };
    // With 1 refusal the first start fails, the rebuild makes two devices (one rebuild) and the
    // second start succeeds, which gives two starts. With 2 the second start fails as well and
    // there is no third.
    const Row rows[] = {
        {0, true, 1, 0, {}},
        // The rebuild takes the session down and up again.
        {1, true, 2, 1, {false, true}},
        // Both attempts fail: the session goes down for good.
        {2, false, 2, 1, {false, true, false}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.refusals);
        // Every row begins from a stopped graph, and the records are cleared afterwards so that
        // the stop does not show in the session list.
        m_player->stopAuGraph();
        forget();
        m_devices.refusals = row.refusals;
        EXPECT_EQ(m_player->startAuGraph(), row.started);
        EXPECT_EQ(m_devices.outputStarts, row.starts);
        EXPECT_EQ(rebuilds(), row.rebuilds);
        EXPECT_EQ(m_delegate->session, row.session);
        EXPECT_EQ(playbackRuns(), row.started);
        // The failure is logged when the retry has failed too. A first failure that the retry
        // mends leaves no such line.
        const bool logged = std::any_of(m_logLines.begin(), m_logLines.end(), [](const QString &line) {
            return line.contains(QLatin1String("auGraphRestartFailed: AUGraphStart failed with: "));
        });
        EXPECT_EQ(logged, !row.started);
    }

    // Play with a device that will not start ends stopped.
    m_player->stopAuGraph();
    // Two refusals use up both the first start and its retry, so play() has no running graph to go
    // on with.
    m_devices.refusals = 2;
    openSong();
    m_player->play();
    EXPECT_EQ(m_player->status(), CVLAudioPlayerStatusStopped);
    EXPECT_FALSE(playbackRuns());
    // The graphs are whole again for the next try.
    m_devices.refusals = 0;
    // The song stays loaded after the failed attempt, so a second play() is enough and nothing has
    // to be reopened.
    m_player->play();
    EXPECT_EQ(m_player->status(), CVLAudioPlayerStatusPlaying);
    EXPECT_TRUE(playbackRuns());
    m_player->stop();
}

// The first change of a burst is applied inside the call and starts a timer. Changes made while it
// runs are gathered and applied together when it fires, with a rebuild only if an audio-unit
// effect is among them.
TEST_F(GraphControlTest, EffectChangesApplyFirstAtOnceAndTheRestTogetherAtTheTimer)
{
    // Factories rather than two shared objects, because every addition needs an effect of its own.
    const auto kit = [] { return CVLFXBase::createEffectOfType(CVLFXTypeReverb, 44100.0f); };
    const auto unit = [] { return CVLFXBase::createEffectOfType(CVLFXTypeDistortion, 44100.0f); };
    ASSERT_TRUE(kit() && unit());
    // The rebuild counts below rest on this effect being of the audio-unit kind. An in-process
    // effect needs a restart but no new graphs.
    ASSERT_EQ(unit()->baseType(), CVLFXBase::AudioUnitEffect);
    // Restarts start the graph again only while it is meant to run.
    m_player->setSilenceMode(true);

    struct Row {
        const char *name;
        std::function<void(CVLFXList &media, CVLFXList &input)> burst;
        // Restarts are counted by session activations, so a rebuild raises both numbers: an
        // audio-unit effect that comes first gives 1 and 1.
        int restartsAtOnce, rebuildsAtOnce;   // the first change
        int restartsAtTimer, rebuildsAtTimer; // the rest, together
    };
    // Rows build on one another, as no effect is taken out again. In the second row the first
    // addition restarts at once and the other two share one restart at the timer, so three changes
    // cost two restarts.
    const Row rows[] = {
        {"one in-process effect", [&](CVLFXList &m, CVLFXList &) { m.addEffect(kit()); }, 1, 0, 0, 0},
        {"in-process effects only",
         [&](CVLFXList &m, CVLFXList &i) {
             m.addEffect(kit());
             i.addEffect(kit());
             m.addEffect(kit());
         },
         1, 0, 1, 0},
        {"an audio-unit effect among the later ones",
         [&](CVLFXList &m, CVLFXList &i) {
             m.addEffect(kit());
             i.addEffect(unit());
             m.addEffect(kit());
         },
         1, 0, 1, 1},
        {"an audio-unit effect on the song first", [&](CVLFXList &m, CVLFXList &) { m.addEffect(unit()); }, 1, 1, 0, 0},
        {"a move is one change", [&](CVLFXList &m, CVLFXList &) { m.moveEffectsAtIndexes(pf::IndexSet(0), m.count()); },
         1, 0, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // With a timer still running, the first change of this row would be gathered as a later
        // one and the counts at once would be 0.
        ASSERT_FALSE(m_player->effectsChangeTimerRunning());
        forget();
        row.burst(*m_player->mediaEffects(), *m_player->inputEffects());
        EXPECT_EQ(m_delegate->restarts(), row.restartsAtOnce);
        EXPECT_EQ(rebuilds(), row.rebuildsAtOnce);
        // The timer runs even after a single change. When nothing more arrives it ends without a
        // restart.
        EXPECT_TRUE(m_player->effectsChangeTimerRunning());
        // Cleared between the two phases, so the numbers at the timer do not include the change
        // applied at once.
        forget();
        ASSERT_TRUE(pftest::spinUntil([&] { return !m_player->effectsChangeTimerRunning(); }));
        EXPECT_EQ(m_delegate->restarts(), row.restartsAtTimer);
        EXPECT_EQ(rebuilds(), row.rebuildsAtTimer);
        EXPECT_TRUE(playbackRuns());
    }
    // The rebuilt graphs hold a unit for each audio-unit effect of either chain.
    EXPECT_EQ(m_player->playbackAudioGraph()->mediaEffectUnits().size(), 2u) << "the song's effect and its equalizer";
    // After all rows the song's chain holds five in-process effects and one audio-unit effect, the
    // input's chain one of each. Only the audio-unit effects get a unit in the graph, so each side
    // has one beside its equalizer.
    EXPECT_EQ(m_player->playbackAudioGraph()->inputEffectUnits().size(), 2u) << "the input's effect and its equalizer";
}

TEST_F(GraphControlTest, LatencyChoicesAndFramesMapBothWays)
{
    struct Choice {
        int choice;
        uint32_t frames;
    };
    // A choice outside 0 to 4 falls back to 256 frames, the same as choice 1.
    for (const Choice c : {Choice{0, 128}, Choice{1, 256}, Choice{2, 512}, Choice{3, 1024}, Choice{4, 4096},
                           Choice{-1, 256}, Choice{5, 256}}) {
        SCOPED_TRACE(c.choice);
        EXPECT_EQ(CVLTimeStretchAudioPlayer::framesForLatency(c.choice), c.frames);
    }
    struct Frames {
        uint32_t frames;
        int choice;
    };
    // A frame count maps to the smallest choice that covers it: 128 is still choice 0, while 129
    // needs the 256 of choice 1. Anything above 4096 stays at choice 4.
    for (const Frames f : {Frames{0, 0}, Frames{128, 0}, Frames{129, 1}, Frames{256, 1}, Frames{257, 2}, Frames{512, 2},
                           Frames{513, 3}, Frames{1024, 3}, Frames{1025, 4}, Frames{4096, 4}, Frames{100000, 4}}) {
        SCOPED_TRACE(f.frames);
        EXPECT_EQ(CVLTimeStretchAudioPlayer::latencyForFrames(f.frames), f.choice);
    }
}

// A new value either takes effect inside the setter or is queued as two segments and becomes
// audible later. Which one depends on the status, the segue flags and the setter used.
TEST_F(GraphControlTest, SongGainAndPanApplyAtOnceOrTravelAsTwoSegments)
{
    // A new player's song is centred and at full gain, as its setters start from.
    EXPECT_EQ(m_player->mixerCurrentMediaPan(), m_player->mixerAudioFileInputPan());
    EXPECT_EQ(m_player->mixerCurrentMediaGain(), m_player->mixerAudioFileInputGain());

    // Plain passes the value alone, Async uses the setter of that name, and Forced passes true for
    // both extra arguments.
    enum Form { Plain, Async, Forced };
    struct Row {
        const char *name;
        bool pan;
        bool playing;
        uint64_t segueFlags;
        Form form;
        bool segments;
    };
    // Flag 8 belongs to gain and 4 to pan, and each has no effect on the other. The asynchronous
    // setter queues segments without a flag, but only while playing. A forced call applies at once
    // even when its flag is set.
    const Row rows[] = {
        {"gain while idle", false, false, 8, Async, false},
        {"gain while playing", false, true, 0, Plain, false},
        {"gain while playing with its segue flag", false, true, 8, Plain, true},
        {"gain while playing, the pan's flag", false, true, 4, Plain, false},
        {"gain asked as asynchronous", false, true, 0, Async, true},
        {"gain forced", false, true, 8, Forced, false},
        {"pan while playing with its segue flag", true, true, 4, Plain, true},
        {"pan while playing, the gain's flag", true, true, 8, Plain, false},
        {"pan asked as asynchronous", true, true, 0, Async, true},
        {"pan while idle", true, false, 0, Plain, false},
    };
    // Goes up by 0.125 per row, from 0.375 to 1.5, so no setter meets the value it already has.
    // These steps are exact in binary, which lets floats and the segments' doubles be compared for
    // equality.
    float value = 0.25f;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Playing without a song: nothing takes the segments away.
        m_player->setStatus(row.playing ? CVLAudioPlayerStatusPlaying : CVLAudioPlayerStatusReady);
        m_player->setSegueChangedParamFlags(row.segueFlags);
        value += 0.125f;
        // Read before the setter runs, because the queued case has to show that this value did not
        // move.
        const float heardBefore = row.pan ? m_player->mixerCurrentMediaPan() : m_player->mixerCurrentMediaGain();
        const QString key =
            row.pan ? QStringLiteral("mixerAudioFileInputPan") : QStringLiteral("mixerAudioFileInputGain");
        auto counter = std::make_shared<KeyCounter>();
        observe(*counter, key);
        const QString output = row.pan ? QStringLiteral("outputFilePan") : QStringLiteral("outputFileGain");
        observe(*counter, output);
        if (row.pan) {
            row.form == Plain   ? m_player->setMixerAudioFileInputPan(value)
            : row.form == Async ? m_player->setMixerAudioFileInputPanAsync(value)
                                : m_player->setMixerAudioFileInputPan(value, true, true);
        } else {
            row.form == Plain   ? m_player->setMixerAudioFileInputGain(value)
            : row.form == Async ? m_player->setMixerAudioFileInputGainAsync(value)
                                : m_player->setMixerAudioFileInputGain(value, true, true);
        }
        m_player->removeObserver(counter.get(), key, nullptr);
        m_player->removeObserver(counter.get(), output, nullptr);
        // The property itself changes and notifies once in both cases. What differs is when the
        // heard and the published values follow.
        EXPECT_EQ(counter->counts[key], 1);
        EXPECT_EQ(row.pan ? m_player->mixerAudioFileInputPan() : m_player->mixerAudioFileInputGain(), value);

        std::vector<std::pair<int, int>> queued; // type, param
        std::vector<double> values;
        {
            // The queue is emptied under the player's processing lock. Taking the nodes out does
            // not apply them, and it leaves the queue empty for the next row.
            std::lock_guard lock(m_player->audioProcessLock());
            while (auto node = m_player->playbackSegmentsToProcess()->popNode()) {
                const CVLAudioSegment *s = segmentNode(node)->segment();
                queued.emplace_back(s->type, s->param);
                values.push_back(s->value);
            }
        }
        const float heard = row.pan ? m_player->mixerCurrentMediaPan() : m_player->mixerCurrentMediaGain();
        const float published = row.pan ? m_player->outputFilePan() : m_player->outputFileGain();
        const int param = row.pan ? CVLAudioSegmentParamPan : CVLAudioSegmentParamGain;
        if (row.segments) {
            // The order counts: the segment of the processing type comes before the one of the
            // audio-unit type, both with the same parameter and value.
            EXPECT_EQ(queued, (std::vector<std::pair<int, int>>{{CVLAudioSegmentTypeProParam, param},
                                                                {CVLAudioSegmentTypeAUParam, param}}));
            EXPECT_EQ(values, (std::vector<double>{value, value}));
            EXPECT_EQ(heard, heardBefore) << "heard only when its ring position is rendered";
            EXPECT_NE(published, value);
            // The published value is held back as well, so its observers hear nothing at the time
            // of the call.
            EXPECT_EQ(counter->counts[output], 0);
        } else {
            EXPECT_TRUE(queued.empty());
            EXPECT_EQ(heard, value);
            EXPECT_EQ(published, value);
            EXPECT_EQ(counter->counts[output], 1);
        }
    }

    // The same value again changes nothing unless forced.
    m_player->setStatus(CVLAudioPlayerStatusReady);
    auto counter = std::make_shared<KeyCounter>();
    observe(*counter, QStringLiteral("mixerAudioFileInputGain"));
    m_player->setMixerAudioFileInputGain(m_player->mixerAudioFileInputGain());
    EXPECT_EQ(counter->counts[QStringLiteral("mixerAudioFileInputGain")], 0);
    // The second argument by itself is enough to let an unchanged value through and notify again.
    m_player->setMixerAudioFileInputGain(m_player->mixerAudioFileInputGain(), true, false);
    EXPECT_EQ(counter->counts[QStringLiteral("mixerAudioFileInputGain")], 1);
    m_player->removeObserver(counter.get(), QStringLiteral("mixerAudioFileInputGain"), nullptr);

    observe(*counter, QStringLiteral("audioFilePanMode"));
    m_player->setAudioFilePanMode(2);
    m_player->setAudioFilePanMode(2);
    EXPECT_EQ(m_player->audioFilePanMode(), 2);
    // Two calls with the same mode make one notification: the second finds nothing to change.
    EXPECT_EQ(counter->counts[QStringLiteral("audioFilePanMode")], 1);
    m_player->removeObserver(counter.get(), QStringLiteral("audioFilePanMode"), nullptr);
}

namespace {

// Frequency of the left channel from its rising zero crossings (interpolated).
double frequencyOf(const std::vector<float> &samples, double rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        // Testing below zero against zero or above counts a crossing once, even when a sample is
        // exactly zero.
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // Places the crossing on the straight line between the two samples. For -0.2 followed
            // by 0.6 it lies 0.25 of a sample after the first one.
            const double at = double(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    // The first crossing only marks the start, so the count is of whole periods: 10 periods over
    // 441 samples at 44100 give 1000 Hz. Fewer than two crossings give 0, which no tone check
    // accepts.
    return crossings > 0 ? rate * crossings / (last - first) : 0.0;
}

} // namespace

// Feeds a tone in through the capture callback and pulls it out through the mixer's callback, both
// on the test's thread, to see that its pitch survives the change of rate.
TEST_F(GraphControlTest, LiveInputReachesTheMixerAtThePlayersRate)
{
    // The input graph: a device with its output off, its input on and the player's callback.
    TestDevice *device = inputDevice();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->isInput());
    // Preset to 1, so a query that succeeds without writing anything would fail the check for 0.
    uint32_t output = 1, size = sizeof(output);
    ASSERT_EQ(device->getProperty(pf::UnitProperty::EnableIO, pf::Scope::Output, 0, &output, &size), 0);
    EXPECT_EQ(output, 0u);

    constexpr double kTone = 1000.0;
    struct Row {
        double deviceRate;
    };
    // The order covers converting, not converting, converting from another rate, and a return to a
    // rate used earlier.
    for (const Row row : {Row{48000.0}, Row{44100.0}, Row{22050.0}, Row{48000.0}}) {
        SCOPED_TRACE(row.deviceRate);
        // The new rate has to be in place before the mode changes, because the format is taken
        // over when live input is entered.
        m_devices.inputRate = row.deviceRate;
        // Alignment at the restart into live input takes the device's rate.
        m_player->setMode(CVLPlayerMode::Playback);
        m_player->setMode(CVLPlayerMode::Fusebox);
        ASSERT_TRUE(inputRuns());
        // Fetched again after the mode changes instead of relying on the pointer taken before
        // them.
        device = inputDevice();
        ASSERT_TRUE(device);
        EXPECT_EQ(m_player->inputAudioBufferFormat().sampleRate, row.deviceRate);
        pf::StreamDescription client;
        size = sizeof(client);
        ASSERT_EQ(device->getProperty(pf::UnitProperty::StreamFormat, pf::Scope::Output, 1, &client, &size), 0);
        EXPECT_EQ(client.sampleRate, row.deviceRate) << "captured audio comes at the device's rate";
        // At 44100 the device already matches the player, so no converter may exist and the ratio
        // is 1. At 48000 the ratio is about 1.088 device frames for each player frame.
        const bool converts = row.deviceRate != 44100.0;
        ASSERT_EQ(m_player->inputAudioConverter() != nullptr, converts);
        EXPECT_DOUBLE_EQ(m_player->inputConversionRatio(), converts ? row.deviceRate / 44100.0 : 1.0);

        // A tone captured at the device's rate comes out of the input mixer's bus as the same tone.
        std::vector<float> left(512), right(512), heard;
        std::vector<float> outLeft(441), outRight(441);
        double phase = 0;
        // One second at 48000 takes about 94 captures of 512 frames, so the limit of 400 leaves
        // ample room for the backlog and the converter's start.
        int captures = 0;
        while (heard.size() < 44100 && captures < 400) {
            // Keep the backlog short, as a device that runs in step would.
            if (m_player->inputAudioBuffer()->framesQueued() < 2048) {
                for (size_t k = 0; k < left.size(); ++k) {
                    left[k] = right[k] = float(0.5 * std::sin(phase));
                    // The phase runs on from one capture to the next. Starting every buffer at
                    // zero would put jumps into the tone and spoil the count of crossings.
                    phase += 2 * kPi * kTone / row.deviceRate;
                }
                ASSERT_EQ(device->capture(left, right), 0);
                ++captures;
                // Goes on capturing until 2048 frames are queued before the next render is asked
                // for.
                continue;
            }
            pf::AudioBufferList list;
            list.count = 2;
            // One channel per buffer, with the size in bytes: 441 frames of 4 bytes are 1764.
            list.buffers[0] = {1, uint32_t(outLeft.size() * 4), outLeft.data()};
            list.buffers[1] = {1, uint32_t(outRight.size() * 4), outRight.data()};
            pf::AudioRenderFlags flags = 0;
            pf::AudioTimeStamp ts;
            // Called directly, as the mixer would for its bus. Samples are kept only from calls
            // that succeed, and the one other answer accepted is that there is no data yet.
            const pf::AudioStatus status = CVLTimeStretchAudioPlayer::inputMixerRenderCallback(
                m_player.get(), &flags, &ts, 0, uint32_t(outLeft.size()), &list);
            if (status == 0)
                heard.insert(heard.end(), outLeft.begin(), outLeft.end());
            else
                EXPECT_EQ(status, pf::AudioError::NoDataYet);
        }
        ASSERT_GE(heard.size(), 44100u);
        // The converter's start-up is left out.
        heard.erase(heard.begin(), heard.begin() + 4410);
        // Audio from 48000 played on without conversion would come out at about 919 Hz, and from
        // 22050 at 2000 Hz, both far outside the tolerance of 2 Hz.
        EXPECT_NEAR(frequencyOf(heard, 44100.0), kTone, 2.0);
    }

    // A converter whose formats still fit is kept over a restart.
    const pf::ConverterUnit *converter = m_player->inputAudioConverter();
    // The last row ran at 48000, so a converter exists here and the comparison of pointers shows
    // that the restart did not replace it.
    m_player->restart();
    EXPECT_EQ(m_player->inputAudioConverter(), converter);

    // Outside live input the bus is silent and the input graph stopped.
    m_player->setMode(CVLPlayerMode::Playback);
    EXPECT_FALSE(inputRuns());
    // Filled with ones, so that zeros afterwards prove that the callback wrote silence and did not
    // just return.
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    pf::AudioBufferList list;
    list.count = 2;
    list.buffers[0] = {1, 256, l.data()};
    list.buffers[1] = {1, 256, r.data()};
    EXPECT_EQ(CVLTimeStretchAudioPlayer::inputMixerRenderCallback(m_player.get(), nullptr, nullptr, 0, 64, &list), 0);
    EXPECT_EQ(l, std::vector<float>(64, 0.0f));
}

// Sends constant levels through the live input for each row of the shared pan table and compares
// what the mixer's callback delivers.
TEST_F(GraphControlTest, TheInputPanModeAndPanShapeTheLiveInput)
{
    // The device runs at the player's rate, so no converter stands in the way and the output
    // depends on the pan settings alone.
    m_devices.inputRate = 44100.0;
    m_player->setMode(CVLPlayerMode::Fusebox);
    TestDevice *device = inputDevice();
    ASSERT_TRUE(device);
    ASSERT_FALSE(m_player->inputAudioConverter());
    const std::vector<float> left(512, enginetest::kPanPathLeft), right(512, enginetest::kPanPathRight);
    std::vector<float> outLeft(512), outRight(512);
    pf::AudioBufferList list;
    list.count = 2;
    list.buffers[0] = {1, 512 * 4, outLeft.data()};
    list.buffers[1] = {1, 512 * 4, outRight.data()};
    for (const enginetest::PanPathRow &row : enginetest::kPanPathRows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " pan " << row.pan);
        m_player->setLineInputPanMode(row.mode);
        m_player->setMixerLineInputPan(row.pan);
        // Each row captures as many frames as it then renders, so that no samples of one row are
        // left for the next.
        ASSERT_EQ(device->capture(left, right), 0);
        EXPECT_EQ(CVLTimeStretchAudioPlayer::inputMixerRenderCallback(m_player.get(), nullptr, nullptr, 0, 512, &list),
                  0);
        // The last sample is compared, so a change that takes some samples to settle at the start
        // of the buffer does not matter.
        EXPECT_FLOAT_EQ(outLeft[511], row.left);
        EXPECT_FLOAT_EQ(outRight[511], row.right);
    }
    // The setters keep what they were given, so these are the mode and pan of the table's last
    // row.
    EXPECT_EQ(m_player->lineInputPanMode(), 7);
    EXPECT_EQ(m_player->mixerLineInputPan(), 1.0f);
}

// Calls the backlog rule on a ring of its own, without a device, asking for 512 frames with a
// device buffer of 1024.
TEST_F(GraphControlTest, ALongInputBacklogIsCutToOneDeviceBuffer)
{
    pf::BlockRing ring(131072, 2);
    std::vector<float> block(256, 0.25f);
    // Queues blocks of 256 frames, 1024 bytes per channel. A block counts only after commit, so
    // the samples are copied in between reserve and commit.
    auto queue = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            pf::AudioBufferList list;
            ASSERT_TRUE(ring.reserve(256, &list));
            std::memcpy(list.buffers[0].data, block.data(), 1024);
            std::memcpy(list.buffers[1].data, block.data(), 1024);
            ring.commit(nullptr);
        }
    };
    struct Row {
        const char *name;
        int blocks;
        // A countdown the function changes: above zero it is lowered by one and nothing is cut, at
        // zero the backlog is looked at and the countdown goes back to 40.
        int check;
        double ratio;
        // The answer is the smaller of the 512 frames asked for and what is queued, so one block
        // of 256 answers 256.
        uint32_t answer;
        uint32_t left;
        int checkAfter;
    };
    // Five blocks are 1280 frames, 256 over the device buffer and within the threshold of 512.
    // Twelve blocks are 2048 over, which would be cut at ratio 1 but stays while converting, where
    // two scaled device buffers are added to the threshold.
    const Row rows[] = {
        // Between checks only what is there counts.
        {"between checks", 40, 3, 1.0, 512, 10240, 2},
        {"short of a buffer", 1, 0, 1.0, 256, 256, 40},
        // 10240 queued, device 1024: 9216 over it is beyond the threshold of 512.
        {"a backlog is cut", 40, 0, 1.0, 512, 1024, 40},
        {"within the threshold", 5, 0, 1.0, 512, 1280, 40},
        // Converting: the threshold grows by two device buffers at the ratio.
        {"converting, within", 12, 0, 48000.0 / 44100.0, 512, 3072, 40},
        {"converting, beyond", 40, 0, 48000.0 / 44100.0, 512, 1024, 40},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ring.clear();
        queue(row.blocks);
        // A copy for each row, since the function writes the new countdown back through it.
        int check = row.check;
        EXPECT_EQ(CVLTimeStretchAudioPlayer::inputRingFramesAvailable(ring, 512, 1024, check, row.ratio), row.answer);
        EXPECT_EQ(ring.framesQueued(), row.left);
        EXPECT_EQ(check, row.checkAfter);
    }
}

// Switching the units off rebuilds the graph once without them and ends the thread that carries
// band changes to them. Switching them on again brings both back.
TEST_F(GraphControlTest, TheEqualizerUnitsCanBeLeftOutOfTheGraph)
{
    EXPECT_TRUE(m_player->equalizerUseNBandEQAudioUnit());
    ASSERT_TRUE(m_player->playbackAudioGraph()->mediaEqUnit());
    EXPECT_TRUE(m_player->equalizerChangeThreadRunning()) << "band changes are carried to the units";
    m_player->setEqualizerUseNBandEQAudioUnit(false);
    EXPECT_FALSE(m_player->equalizerUseNBandEQAudioUnit());
    EXPECT_EQ(rebuilds(), 1);
    EXPECT_EQ(m_player->playbackAudioGraph()->mediaEqUnit(), nullptr);
    EXPECT_EQ(m_player->playbackAudioGraph()->inputEqUnit(), nullptr);
    EXPECT_FALSE(m_player->equalizerChangeThreadRunning()) << "the bands run in process";
    m_player->setEqualizerUseNBandEQAudioUnit(true);
    EXPECT_TRUE(m_player->playbackAudioGraph()->mediaEqUnit());
    EXPECT_TRUE(m_player->equalizerChangeThreadRunning());
}

// A controller is marked active exactly while the graph runs and the bands are worked in process.
// With units in the graph the controllers hold those units instead and stay inactive.
TEST_F(GraphControlTest, WhileTheBandsRunInProcessTheEqualizersKnowTheAudioThreadWalksThem)
{
    const auto media = EqualizerController::create(), input = EqualizerController::create();
    m_player->setEqualizerControllerForMediaEQ(media);
    m_player->setEqualizerControllerForInputEQ(input);
    EXPECT_EQ(media->equalizerAudioUnit(), m_player->playbackAudioGraph()->mediaEqUnit());
    EXPECT_EQ(input->equalizerAudioUnit(), m_player->playbackAudioGraph()->inputEqUnit());
    std::vector<float> l(256, 0.5f), r(256, 0.5f);
    pf::AudioBufferList list;
    list.count = 2;
    list.buffers[0] = {1, 256 * 4, l.data()};
    list.buffers[1] = {1, 256 * 4, r.data()};
    // Runs the song's chain once on the test's thread, so that passes over the band table can be
    // counted.
    const auto renderSongChain = [&] {
        return CVLTimeStretchAudioPlayer::mediaConverterRenderCallback(m_player.get(), nullptr, nullptr, 0, 256, &list);
    };

    struct Row {
        const char *what;
        bool units, running, active;
    } rows[] = {{"units, stopped", true, false, false},
                {"units, running", true, true, false},
                {"in process, running", false, true, true},
                {"in process, stopped", false, false, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The setter is called only when the path has to change. The rows are ordered so that this
        // happens once.
        if (m_player->equalizerUseNBandEQAudioUnit() != row.units)
            m_player->setEqualizerUseNBandEQAudioUnit(row.units);
        // Silence mode serves as the switch for the graph, which runs in mode 0 without a song for
        // as long as it is on.
        m_player->setSilenceMode(row.running);
        ASSERT_EQ(playbackRuns(), row.running);
        EXPECT_EQ(media->equalizerActive(), row.active);
        EXPECT_EQ(input->equalizerActive(), row.active);
        // The song chain walks the band table only on the in-process path.
        const uint64_t passes = media->filterTablePasses();
        EXPECT_EQ(renderSongChain(), 0);
        // Counted as a difference, since passes add up over the rows. The callback is called
        // directly, so the in-process path makes its pass even in the row where the graph is
        // stopped.
        EXPECT_EQ(media->filterTablePasses() - passes, row.units ? 0u : 1u);
        EXPECT_EQ(media->equalizerAudioUnit() != nullptr, row.units);
    }

    // Another controller while the bands run in process: the graph stops
    // around the hand-over, so the old one is let go while nothing walks it.
    m_player->setSilenceMode(true);
    ASSERT_TRUE(media->equalizerActive());
    // The restarts of the earlier rows are still in the record, so the hand-over is measured as a
    // difference.
    const int restartsBefore = m_delegate->restarts();
    const auto other = EqualizerController::create();
    m_player->setEqualizerControllerForMediaEQ(other);
    EXPECT_EQ(m_delegate->restarts() - restartsBefore, 1);
    EXPECT_TRUE(playbackRuns());
    // The old controller is released and the new one marked within the same call, while the
    // input's controller is active again after the restart.
    EXPECT_FALSE(media->equalizerActive());
    EXPECT_TRUE(other->equalizerActive());
    EXPECT_TRUE(input->equalizerActive());
    m_player->setSilenceMode(false);
    EXPECT_FALSE(other->equalizerActive());
    // Takes both controllers out of the player before the test ends.
    m_player->setEqualizerControllerForMediaEQ(nullptr);
    m_player->setEqualizerControllerForInputEQ(nullptr);
}

// On the system's devices, with their threads: the graphs run, stop and are
// rebuilt under the device threads' feet (the thread sanitizer's case).
TEST(GraphControlDevices, ModesRunOnTheSystemDevices)
{
    // This test does without the fixture, so it turns the log output off and on again by itself.
    pf::setLogToStderr(false);
    auto player = CVLTimeStretchAudioPlayer::init();
    ASSERT_TRUE(player);
    ASSERT_TRUE(player->playbackAudioGraph() && player->playbackAudioGraph()->graph());
    // Taken as the general device type, because frames played are needed to see that a real device
    // thread is at work.
    auto *output = dynamic_cast<pf::DeviceUnit *>(player->playbackAudioGraph()->ioUnit());
    ASSERT_TRUE(output);
    player->setSilenceMode(true);
    ASSERT_TRUE(running(player->playbackAudioGraph()->graph()));
    // Waits until the device has asked for audio, so that the mode changes below meet a graph in
    // use and not one that has only been started.
    ASSERT_TRUE(pftest::spinUntil([&] { return output->framesPlayed() > 0; }));
    // Silence mode is on throughout, so the playback graph runs in every listed mode except 4, and
    // the input graph in mode 3 alone.
    for (int mode : {3, 0, 3, 5, 4, 0}) {
        SCOPED_TRACE(mode);
        player->setMode(CVLPlayerMode(mode));
        EXPECT_EQ(running(player->playbackAudioGraph()->graph()), mode != 4);
        EXPECT_EQ(running(player->inputGraph()), mode == 3);
        // Gives the device threads time to render in this mode before the next change pulls the
        // graphs about.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Rebuilds the graphs while the device is running. Silence mode still holds, so the new graph
    // has to be running on return.
    player->reset();
    EXPECT_TRUE(running(player->playbackAudioGraph()->graph()));
    // The player is destroyed with its graph still running, and before log output is turned back
    // on.
    player.reset();
    pf::setLogToStderr(true);
}

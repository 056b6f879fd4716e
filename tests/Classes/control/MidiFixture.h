#pragma once
// A MIDI controller over a playback controller with a stand-in player and a
// sixty-second song with five marks (at 10, 20, … 50 s), its own defaults
// file and keyboard actions, and the MIDI kit on the in-process backend with
// one source, "Pad", that stands for a system's MIDI.
#include "AudioPlaybackController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "DispatchQueue.h"
#include "MidiBus.h"
#include "PlaybackControllerFixture.h"
#include "PractyxKeyboardActionController.h"
#include "PractyxMidiController.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QTemporaryDir>

namespace midifixture {

struct MidiFixture : playbacktest::BasicControllerFixture<playbacktest::StandInPlayerController> {
    QTemporaryDir dir;
    std::shared_ptr<pf::UserDefaults> defaults =
        pf::UserDefaults::create(dir.filePath(QStringLiteral("defaults.plist")));
    std::shared_ptr<pf::midi::VirtualMidiBackend> backend = std::make_shared<pf::midi::VirtualMidiBackend>(true);
    std::shared_ptr<PractyxKeyboardActionController> actions = std::make_shared<PractyxKeyboardActionController>();
    playbacktest::ManualTimers timers;
    std::shared_ptr<CVLMediaItemLocalData> song;
    std::shared_ptr<PractyxMidiController> midi;
    bool cleanExit = true;
    QStringList usageEvents;

    explicit MidiFixture(bool make = true)
    {
        PractyxMidiController::resetProcessStateForTesting();
        pf::midi::MidiBusClient::setBackend(backend);
        backend->addPort(QStringLiteral("Pad"));
        PractyxKeyboardActionController::setUsageEventLogger([this](const QString &name) { usageEvents << name; });
        controller->setTimerSource(timers.source());
        QList<playbacktest::MarkSpec> marks;
        for (int i = 1; i <= 5; ++i)
            marks << playbacktest::MarkSpec{10.0 * i};
        song = playbacktest::loadSong(*this, 60, marks);
        actions->setAudioPlaybackController(controller);
        drain();
        controller->heardAt(25);
        drain();
        controller->commands.clear();
        if (make)
            makeMidi();
    }
    ~MidiFixture()
    {
        if (midi)
            midi->cancelControllerLearning();
        drain();
        midi.reset();
        PractyxKeyboardActionController::setUsageEventLogger({});
        PractyxMidiController::resetProcessStateForTesting();
        actions.reset();
    }
    void makeMidi()
    {
        PractyxMidiController::Services services;
        services.defaults = defaults;
        services.playback = controller;
        services.actions = actions;
        services.previousRunExitedCleanly = [this] { return cleanExit; };
        midi = PractyxMidiController::create(services);
    }
    // Switches MIDI on and waits for the kit's first scan and the set-up it brings.
    void switchOn(uint16_t channel = 1)
    {
        midi->setEnabled(true);
        ASSERT_TRUE(pftest::spinUntil([&] { return padEnabled(); }));
        drain(); // the first scan's set-up, which switches MIDI on once more
        midi->setMidiChannel(channel);
    }
    bool padEnabled() const
    {
        for (const auto &i : pf::midi::MidiBusInterfaceQuery(31).getInterfaces())
            if (i.name == QLatin1String("Pad"))
                return i.enabled;
        return false;
    }
    // Sends bytes from the pad and runs the main queue until they and what they queued have run.
    void send(const QByteArray &hex)
    {
        // Refused while MIDI is off: some tests send then on purpose.
        (void)backend->send(QStringLiteral("Pad"), QByteArray::fromHex(hex));
        drain();
    }
    // Runs the main queue until what was queued so far, and what that queued, has run.
    void drain(int rounds = 6)
    {
        for (int i = 0; i < rounds; ++i) {
            bool done = false;
            pf::DispatchQueue::main()->async([&] { done = true; });
            EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        }
    }
    PractyxMidiController::Command command(const QString &title)
    {
        for (const auto &c : midi->midiCommands())
            if (c->title() == title)
                return c;
        ADD_FAILURE() << "no command " << title.toStdString();
        return nullptr;
    }
    float pitch() const { return song->playbackParams()->pitchAsFloat(); }
    double position() const { return controller->time; }
};

} // namespace midifixture

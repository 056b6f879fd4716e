#pragma once
// MIDI input driving playback. The controller starts the MIDI kit (once per
// process), keeps the switch and the channel the user chose, and turns the
// control changes and note ons of that channel into MIDI commands: the first
// command of the table, in table order, whose assigned controller matches
// runs. Pitch bend bends the current song's pitch by up to six semitones
// around the pitch it had when the wheel left the centre; start, continue and
// stop play and pause.
//
// It also runs the learn mode (the next controller that arrives is assigned
// to the chosen command), finds controllers several commands share, and
// gives the preferences pane its labels.
//
// Value actions (volume, tempo, pitch, mark, track, bend) run on a later
// turn of the main queue; each keeps one pending turn, a newer value
// replacing the waiting one, so a fast fader ends where it stopped without
// queueing every step.
//
// Main thread only; the kit delivers on the main queue.
#include "MidiBus.h"
#include "Object.h"
#include "PractyxMIDICommand.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class AudioPlaybackController;
class CVLMediaItemLocalData;
class PractyxKeyboardActionController;
namespace pf {
class UserDefaults;
}

class PractyxMidiController : public pf::Object, public pf::midi::MidiBusClientDelegate {
    PF_KEY_TABLE
public:
    static inline const QString kEnabledKey = QStringLiteral("com.corvellasoft.practyx.midi.enabled");
    static inline const QString kChannelKey = QStringLiteral("com.corvellasoft.practyx.midi.channel");
    static inline const QString kEnableBackgroundAudioKey =
        QStringLiteral("com.corvellasoft.practyx.midi.enableBackgroundAudio");
    // The name the program's own MIDI destination and clients carry.
    static inline const QString kClientName = QStringLiteral("Practyx");
    static inline const QString kMidiEnabledEvent = QStringLiteral("Midi Enabled");

    enum class Status : qint64 { NotStarted = 0, Starting = 1, Running = 2 };
    enum class LearningStatus : qint64 { Learned = 0, Refused = 1, Cancelled = 2 };
    using Command = std::shared_ptr<PractyxMIDICommand>;
    using LearningCompletion = std::function<void(const Command &command, LearningStatus status)>;

    struct Services {
        std::shared_ptr<pf::UserDefaults> defaults;               // none: the standard defaults
        std::shared_ptr<AudioPlaybackController> playback;        // none: the shared one, on first use
        std::function<bool()> previousRunExitedCleanly;           // none: the exit-state record
        std::shared_ptr<PractyxKeyboardActionController> actions; // none: the shared ones
    };

    // The controller of the process, made on first call and never destroyed.
    [[nodiscard]] static std::shared_ptr<PractyxMidiController> sharedPractyxMidiController();
    // A controller over these services; it starts the kit when
    // shouldInitializeOnStartup says so.
    [[nodiscard]] static std::shared_ptr<PractyxMidiController> create(Services services = {});
    // MIDI was on and the previous run ended cleanly.
    [[nodiscard]] static bool shouldInitializeOnStartup(const std::shared_ptr<pf::UserDefaults> &defaults,
                                                        bool previousRunExitedCleanly);
    // The index of the program's own virtual interface, 255 when the kit lists none.
    [[nodiscard]] static uint8_t getMidiBusOwnInterfaceIndex();
    // Forgets the client-started and first-run flags and stops the kit (tests).
    static void resetProcessStateForTesting();
    // The mask of a channel value (0 and 1: channel 1, 17: all, above: none).
    [[nodiscard]] static uint16_t channelMaskForChannel(uint16_t channel);

    ~PractyxMidiController() override;
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;
    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                void *context) override;

    void startMIDIClient();
    void doFirstRunSetup();
    void updateInterfaceStates();

    [[nodiscard]] bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    [[nodiscard]] uint16_t midiChannel() const { return m_midiChannel; }
    void setMidiChannel(uint16_t channel);
    void doSetMidiChannel(uint16_t channel);
    [[nodiscard]] uint16_t midiChannelLabelIndex() const { return m_midiChannelLabelIndex; }
    void setMidiChannelLabelIndex(uint16_t index);
    void doSetMidiChannelLabelIndex(uint16_t index);
    [[nodiscard]] uint16_t midiChannelMap() const { return m_midiChannelMap; }
    void setMidiChannelMap(uint16_t mask);
    [[nodiscard]] bool requiresBackgroundAudio() const { return m_requiresBackgroundAudio; }
    void setRequiresBackgroundAudio(bool required);
    [[nodiscard]] QVariant enableBackgroundAudio();
    void setEnableBackgroundAudio(const QVariant &value);
    [[nodiscard]] Status midiControllerStatus() const { return m_status.load(); }
    [[nodiscard]] const std::optional<pf::midi::MidiBusInterfaceQuery> &allInterfaces() const
    {
        return m_allInterfaces;
    }
    [[nodiscard]] uint8_t myVirtualIndex() const { return m_myVirtualIndex; }
    [[nodiscard]] uint8_t networkIndex() const { return m_networkIndex; }

    // The 62 commands, built on first read.
    [[nodiscard]] const QList<Command> &midiCommands();
    [[nodiscard]] std::shared_ptr<AudioPlaybackController> audioPlaybackController();
    void setAudioPlaybackController(std::shared_ptr<AudioPlaybackController> playback);
    [[nodiscard]] const Command &learningCommand() const { return m_learningCommand; }
    [[nodiscard]] const QStringList &midiChannelViewLabels();
    [[nodiscard]] const QStringList &midiControllerLabels();
    [[nodiscard]] QDateTime lastCommandReceivedDate() const;
    [[nodiscard]] const std::shared_ptr<pf::UserDefaults> &defaults() const { return m_defaults; }

    // The kit's calls.
    void receivedMidiBusClientEvent(const pf::midi::MidiEvent &event) override;
    void handleMidiBusClientNotification(uint8_t code) override;
    [[nodiscard]] int32_t virtualMidiBusMode() override { return 1; }

    // Whether the message was handled (a command, a bend, the transport).
    [[nodiscard]] bool handleControlMessage(const pf::midi::MidiEvent &event);
    [[nodiscard]] bool handleNoteOnMessage(const pf::midi::MidiEvent &event);
    [[nodiscard]] bool handlePitchBendMessage(const pf::midi::MidiEvent &event);
    [[nodiscard]] bool handleStartMessage();
    [[nodiscard]] bool handleContinueMessage();
    [[nodiscard]] bool handleStopMessage();
    // Learns or dispatches a controller (0–127 control changes, 128–255 notes).
    [[nodiscard]] bool handleMidiEventWithControlValue(uint16_t controller, uint16_t value);

    void doVolumeChange(uint8_t value);
    void doSetTempo(uint8_t value);
    void doSetPitch(uint8_t value);
    void doMoveToMarkNumber(uint8_t value);
    void doMoveToTrackNumber(uint8_t value);
    void doPitchBendChange(int16_t bend);
    void selectMarkNumber(int32_t markIndex);

    void resetChannelCommandsToDefaults();
    void resetMidiCommandToDefault(const Command &command);
    [[nodiscard]] bool canLearnMidiCommands() const;
    void learnControllerForMidiCommand(const Command &command, LearningCompletion completion);
    void cancelControllerLearning();
    // Every read also refreshes every command's conflict flag.
    QSet<int> conflictedMidiControllers();
    [[nodiscard]] bool isControllerInConflictForCommand(PractyxMIDICommand &command);

private:
    explicit PractyxMidiController(Services services);
    enum class ValueAction { Volume, Tempo, Pitch, Mark, Track, Bend, Count };
    void scheduleValueAction(ValueAction action, int value);
    void runValueAction(ValueAction action, int value);
    void applyPitchBend(int bend);
    void restoreBentSong();
    void rebuildDispatchTable();
    QList<Command> buildCommandTable();

    std::shared_ptr<pf::UserDefaults> m_defaults;
    std::shared_ptr<AudioPlaybackController> m_playback;
    std::function<bool()> m_exitedCleanly;
    std::shared_ptr<PractyxKeyboardActionController> m_actions;
    bool m_enabled = false;
    uint16_t m_midiChannel = 0, m_midiChannelLabelIndex = 0xFFFF, m_midiChannelMap = 0;
    bool m_requiresBackgroundAudio = false;
    QVariant m_enableBackgroundAudio;
    std::atomic<Status> m_status{Status::NotStarted};
    std::optional<pf::midi::MidiBusInterfaceQuery> m_allInterfaces;
    uint8_t m_myVirtualIndex = pf::midi::kNoInterface, m_networkIndex = 0;
    std::optional<QList<Command>> m_commands;
    Command m_learningCommand;
    LearningCompletion m_learningCompletion;
    std::optional<QStringList> m_channelLabels, m_controllerLabels;
    qint64 m_lastEventMs = 0; // wall clock, coarse: only an activity light reads it

    // The first command of each controller number (0–255), -1 for none.
    std::array<int8_t, 256> m_dispatch{};
    bool m_dispatchStale = true;
    std::array<std::optional<int>, size_t(ValueAction::Count)> m_pendingValues;

    // The bend in force: the song it bends and the pitch it had before.
    std::weak_ptr<CVLMediaItemLocalData> m_bentSong;
    std::optional<float> m_pitchBeforeBend;
    std::weak_ptr<AudioPlaybackController> m_bendObserved;
};

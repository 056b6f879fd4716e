/*
 * Turns incoming MIDI messages into player commands and keeps the on/off switch and the channel
 * that decide which messages count. Starting the client is a one-time step for the process; the
 * kit's first notification then runs the first-run set-up, which restores the stored channel and
 * switches input on. Changes of switch or channel both end in setEnabled(), which works out the
 * channel mask and hands it on to the kit. An event passes through the handler of its type to a
 * shared lookup by controller number. A waiting learn takes it there first; otherwise a 256-entry
 * table, rebuilt after the conflict search marks it stale, names the command.
 */
#include "PractyxMidiController.h"

#include "Assert.h"
#include "AudioPlaybackController.h"
#include "CVLApplicationExitState.h"
#include "CVLBundleStrings.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "PractyxKeyboardActionController.h"
#include "UserDefaults.h"

#include <QLocale>
#include <QTimeZone>

#include <ctime>
#include <mutex>

using pf::midi::MidiBusClient;
using pf::midi::MidiBusInterfaceQuery;
using pf::midi::MidiEvent;
using pf::midi::MidiMessageClass;
using pf::midi::MidiMessageType;

namespace midicontroller {

// Process-wide, as the kit is: one start, one first-run set-up.
std::atomic<bool> g_clientStarted{false};
std::atomic<bool> g_firstRunDone{false};
std::optional<MidiBusInterfaceQuery> g_ownQuery;

qint64 coarseNowMs()
{
    // A coarse clock costs a few nanoseconds; the activity light needs no better.
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Whole seconds and the nanosecond rest are joined as milliseconds: 12 s and 345678901 ns give
    // 12345.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// An integer stored under a key; none for absent or a value that is no number.
std::optional<qint64> storedInteger(const QVariant &value)
{
    // A Bool is not counted as a number here, so callers that also accept a stored switch test for
    // Bool themselves.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
        // The fraction is cut off towards zero, so 2.9 reads as 2 and 0.5 as 0.
        return qint64(value.toDouble());
    default:
        return std::nullopt;
    }
}

} // namespace midicontroller

// The last two keys are added with a getter alone; the mask is derived from channel and switch,
// and the date from the event path. A new observable property needs its entry here, and one in
// automaticallyNotifiesObserversForKey() if its setter announces the change itself.
const pf::KeyTable &PractyxMidiController::classKeyTable()
{
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add(QStringLiteral("enabled"), &PractyxMidiController::enabled, &PractyxMidiController::setEnabled)
            .add(QStringLiteral("midiChannel"), &PractyxMidiController::midiChannel,
                 &PractyxMidiController::setMidiChannel)
            .add(QStringLiteral("midiChannelLabelIndex"), &PractyxMidiController::midiChannelLabelIndex,
                 &PractyxMidiController::setMidiChannelLabelIndex)
            .add(QStringLiteral("midiChannelMap"), &PractyxMidiController::midiChannelMap)
            .add(QStringLiteral("lastCommandReceivedDate"), &PractyxMidiController::lastCommandReceivedDate);
    return table;
}

std::shared_ptr<PractyxMidiController> PractyxMidiController::sharedPractyxMidiController()
{
    // Nothing that create() runs may call back into this function, because re-entering the
    // initialisation of a function static is undefined.
    static const auto shared = create();
    return shared;
}

std::shared_ptr<PractyxMidiController> PractyxMidiController::create(Services services)
{
    // The constructor is private, which rules out make_shared. The client start has to wait until
    // the shared pointer exists, since startMIDIClient() calls shared_from_this().
    auto controller = std::shared_ptr<PractyxMidiController>(new PractyxMidiController(std::move(services)));
    const bool cleanly = controller->m_exitedCleanly ? controller->m_exitedCleanly() : true;
    if (shouldInitializeOnStartup(controller->m_defaults, cleanly))
        controller->startMIDIClient();
    return controller;
}

// Each service left empty gets its default here, except the player, which
// audioPlaybackController() fetches on first use.
PractyxMidiController::PractyxMidiController(Services services)
    : m_defaults(services.defaults ? std::move(services.defaults) : pf::UserDefaults::standardUserDefaults()),
      m_playback(std::move(services.playback)), m_exitedCleanly(std::move(services.previousRunExitedCleanly)),
      m_actions(services.actions ? std::move(services.actions)
                                 : PractyxKeyboardActionController::sharedKeyboardActionController())
{
    if (!m_exitedCleanly)
        m_exitedCleanly = [] {
            return CVLApplicationExitState::sharedApplicationExitState()->applicationDidExitCleanly();
        };
    // The array starts zero-filled, and zero would mean the first command of the table; -1 is the
    // mark for no command.
    m_dispatch.fill(-1);
}

PractyxMidiController::~PractyxMidiController() = default;

bool PractyxMidiController::shouldInitializeOnStartup(const std::shared_ptr<pf::UserDefaults> &defaults,
                                                      bool previousRunExitedCleanly)
{
    // A Bool is taken as it is and a number counts as on when it is not zero; an absent value,
    // another type or missing defaults read as off.
    const QVariant stored = defaults ? defaults->objectForKey(kEnabledKey) : QVariant();
    const bool on =
        stored.typeId() == QMetaType::Bool ? stored.toBool() : midicontroller::storedInteger(stored).value_or(0) != 0;
    return previousRunExitedCleanly && on;
}

uint8_t PractyxMidiController::getMidiBusOwnInterfaceIndex()
{
    // The query object is made once and kept for the process, but the interface list is asked for
    // anew on each call, so an interface that appears later is found.
    if (!midicontroller::g_ownQuery)
        midicontroller::g_ownQuery.emplace(pf::midi::InterfaceFilter::Own);
    const auto interfaces = midicontroller::g_ownQuery->getInterfaces();
    return interfaces.empty() ? pf::midi::kNoInterface : interfaces.front().index;
}

// This clears the process-wide state only. A controller made earlier keeps its own status,
// interface query and settings.
void PractyxMidiController::resetProcessStateForTesting()
{
    MidiBusClient::resetForTesting();
    midicontroller::g_clientStarted = false;
    midicontroller::g_firstRunDone = false;
    midicontroller::g_ownQuery.reset();
}

uint16_t PractyxMidiController::channelMaskForChannel(uint16_t channel)
{
    // Zero is caught first because the shift below would otherwise be by -1, which is undefined.
    if (channel == 0)
        return 0x0001;
    // One bit for each channel, lowest first: channel 1 gives 0x0001, channel 10 gives 0x0200 and
    // channel 16 gives 0x8000.
    if (channel <= 16)
        return uint16_t(1u << (channel - 1));
    return channel == 17 ? 0xFFFF : 0;
}

// The setters of these three keys send the will-change and did-change calls by hand, around the
// moment the member changes, so the automatic notice is turned off for them.
bool PractyxMidiController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (key == QLatin1String("midiChannel") || key == QLatin1String("enabled") ||
        key == QLatin1String("midiChannelLabelIndex"))
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

// ---- the kit ----

void PractyxMidiController::startMIDIClient()
{
    // The exchange tests and sets the flag in one step, so one caller in the process gets past it.
    // Any later call, from this controller or another, leaves m_status and m_allInterfaces as they
    // are.
    if (midicontroller::g_clientStarted.exchange(true))
        return;
    m_status = Status::Starting;
    // The answer is not checked: a kit that did not start lists no interfaces.
    (void)MidiBusClient::startWithApp(kClientName, std::static_pointer_cast<PractyxMidiController>(shared_from_this()));
    m_allInterfaces.emplace(pf::midi::InterfaceFilter::Source | pf::midi::InterfaceFilter::Destination |
                            pf::midi::InterfaceFilter::Physical | pf::midi::InterfaceFilter::Network |
                            pf::midi::InterfaceFilter::Virtual);
    // Running is set last, once the interface query exists. From here on setMidiChannelMap()
    // passes masks to the kit and canLearnMidiCommands() can answer yes.
    m_status = Status::Running;
}

void PractyxMidiController::handleMidiBusClientNotification(uint8_t)
{
    // The work moves to a later turn of the main queue, so a notification sent while
    // startMIDIClient() is still running there does not meet a half-started controller. The weak
    // pointer lets the controller go away before that turn comes.
    std::weak_ptr<PractyxMidiController> weak = std::static_pointer_cast<PractyxMidiController>(shared_from_this());
    pf::DispatchQueue::main()->async([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        // The flag belongs to the process, so later notifications skip the set-up and only refresh
        // the interfaces. Running the set-up again would overrule a user who has since switched
        // MIDI off, as it ends by switching it on.
        if (!midicontroller::g_firstRunDone.load()) {
            self->doFirstRunSetup();
            midicontroller::g_firstRunDone = true;
        }
        self->updateInterfaceStates();
    });
}

void PractyxMidiController::doFirstRunSetup()
{
    m_myVirtualIndex = getMidiBusOwnInterfaceIndex();
    const auto network =
        MidiBusInterfaceQuery(pf::midi::InterfaceFilter::Source | pf::midi::InterfaceFilter::Network).getInterfaces();
    // With no network source listed, m_networkIndex keeps its former value, which is 0 at first.
    if (!network.empty())
        m_networkIndex = network.front().index;
    // Nothing stored reads as 0, which setMidiChannel() turns into channel 1.
    const qint64 stored = midicontroller::storedInteger(m_defaults->objectForKey(kChannelKey)).value_or(0);
    // A stored channel beyond the 16-bit range reads as one no table entry has.
    setMidiChannel(stored < 0 || stored > 0xFFFF ? 0xFFFF : uint16_t(stored));
    // The channel comes first so that switching on uses the right mask. With 5 stored and MIDI
    // still off, setMidiChannel(5) leaves the mask at 0, and this call then sets 0x0010.
    setEnabled(true);
}

void PractyxMidiController::updateInterfaceStates()
{
    // Before this controller has started the client there is no query, so an early call from
    // setRequiresBackgroundAudio() has nothing to do.
    if (!m_allInterfaces)
        return;
    // An interface that cannot be enabled is logged and the loop goes on to the others.
    for (const auto &interface : m_allInterfaces->getInterfaces())
        if (!MidiBusClient::enableMidiBusInterface(interface.index, m_requiresBackgroundAudio))
            pf::log("updateInterfaceStates", QStringLiteral("interface %1 went away").arg(interface.name));
}

// ---- settings ----

void PractyxMidiController::setEnabled(bool enabled)
{
    // Off the main thread the call is dropped with the switch, the mask and the defaults
    // unchanged.
    if (!PF_ASSERT(pf::DispatchQueue::isMainThread(), "MIDI is switched on the main thread"))
        return;
    // The mask stays 0 when switching off, so no channel is selected while the client itself keeps
    // running.
    uint16_t mask = 0;
    if (enabled) {
        mask = channelMaskForChannel(m_midiChannel);
        // The client is started before the mask is set below, because setMidiChannelMap() passes
        // it on only when the status is Running.
        if (m_status.load() != Status::Running) {
            startMIDIClient();
            PractyxKeyboardActionController::logUsageEvent(kMidiEnabledEvent);
        }
    }
    // Only a real change is announced and stored. The steps after this block run even for an
    // unchanged switch, since doSetMidiChannel() calls with the current value just to have the
    // mask worked out again.
    if (enabled != m_enabled) {
        willChangeValueForKey(QStringLiteral("enabled"));
        m_enabled = enabled;
        m_defaults->setBool(enabled, kEnabledKey);
        if (!m_defaults->synchronize())
            pf::log("setEnabled", QStringLiteral("the defaults were not written"));
        didChangeValueForKey(QStringLiteral("enabled"));
    }
    setRequiresBackgroundAudio(enabled);
    setMidiChannelMap(mask);
}

void PractyxMidiController::setMidiChannel(uint16_t channel)
{
    // Zero means no choice and becomes channel 1. As m_midiChannel itself starts at 0, the first
    // call gets past the comparison below whatever the channel.
    if (channel == 0)
        channel = 1;
    if (channel == m_midiChannel)
        return;
    // Channel and label index are two views of one setting. Each public setter calls both inner
    // setters, never the other public one, so they cannot call each other in a circle. The index
    // is one lower: channel 1 is index 0, and 17, all channels, is index 16.
    doSetMidiChannel(channel);
    doSetMidiChannelLabelIndex(uint16_t(channel - 1));
}

void PractyxMidiController::doSetMidiChannel(uint16_t channel)
{
    // There is no check for an equal value here; the public setters make that comparison. The
    // value is stored before observers hear of the change.
    willChangeValueForKey(QStringLiteral("midiChannel"));
    m_midiChannel = channel;
    m_defaults->setInteger(channel, kChannelKey);
    if (!m_defaults->synchronize())
        pf::log("doSetMidiChannel", QStringLiteral("the defaults were not written"));
    didChangeValueForKey(QStringLiteral("midiChannel"));
    // The mask depends on the channel, so it is worked out again with the switch unchanged:
    // channel 3 gives 0x0004 when on, and 0 when off.
    setEnabled(m_enabled);
}

void PractyxMidiController::setMidiChannelLabelIndex(uint16_t index)
{
    if (index == m_midiChannelLabelIndex)
        return;
    doSetMidiChannelLabelIndex(index);
    doSetMidiChannel(uint16_t(index + 1));
}

// The index is not stored in the defaults, because setMidiChannel() derives it from the stored
// channel at set-up.
void PractyxMidiController::doSetMidiChannelLabelIndex(uint16_t index)
{
    willChangeValueForKey(QStringLiteral("midiChannelLabelIndex"));
    m_midiChannelLabelIndex = index;
    didChangeValueForKey(QStringLiteral("midiChannelLabelIndex"));
}

void PractyxMidiController::setMidiChannelMap(uint16_t mask)
{
    // The mask is kept and announced even when the client is not running; it then goes no further
    // than this member.
    changeValue(QStringLiteral("midiChannelMap"), m_midiChannelMap, mask);
    if (m_status.load() == Status::Running)
        MidiBusClient::setMidiBusChannels(mask);
}

void PractyxMidiController::setRequiresBackgroundAudio(bool required)
{
    m_requiresBackgroundAudio = required;
    // The flag takes effect when it is passed along with each interface, so the interfaces are
    // enabled again on every call, even if the flag is the same.
    updateInterfaceStates();
}

QVariant PractyxMidiController::enableBackgroundAudio()
{
    // The setting is read from the defaults once and then kept. Bool is tested apart because
    // storedInteger() turns it down; a stored false therefore stays false, while nothing stored
    // gives true.
    if (!m_enableBackgroundAudio.isValid()) {
        const QVariant stored = m_defaults->objectForKey(kEnableBackgroundAudioKey);
        // A value that is no number reads as none stored.
        const bool number = stored.typeId() == QMetaType::Bool || midicontroller::storedInteger(stored).has_value();
        m_enableBackgroundAudio = number ? stored : QVariant(true);
    }
    return m_enableBackgroundAudio;
}

void PractyxMidiController::setEnableBackgroundAudio(const QVariant &value)
{
    // The comparison is with the effective value, so setting true while nothing is stored writes
    // nothing.
    if (value == enableBackgroundAudio())
        return;
    m_enableBackgroundAudio = value;
    setRequiresBackgroundAudio(m_requiresBackgroundAudio);
    m_defaults->setObject(value, kEnableBackgroundAudioKey);
}

// The position in the list is the label index: entry 0 is channel 1, entry 15 is channel 16 and
// entry 16 is all channels. Reordering the list would make a choice by index set the wrong
// channel.
const QStringList &PractyxMidiController::midiChannelViewLabels()
{
    if (!m_channelLabels) {
        QStringList labels;
        const QString format = CVLBundleStrings::localizedString(
            QStringLiteral("MIDI Channel #"), QStringLiteral("Channel %d"), QStringLiteral("Localizable"));
        // The number replaces the text %d as it stands, written in the user's locale, so a
        // translation has to contain exactly %d.
        for (int n = 1; n <= 16; ++n)
            labels << QString(format).replace(QStringLiteral("%d"), QLocale().toString(n));
        labels << CVLBundleStrings::localizedString(QStringLiteral("OMNI"), QStringLiteral("OMNI (All Channels)"),
                                                    QStringLiteral("Localizable"));
        m_channelLabels = labels;
    }
    return *m_channelLabels;
}

const QStringList &PractyxMidiController::midiControllerLabels()
{
    if (!m_controllerLabels)
        m_controllerLabels = PractyxMIDICommand::midiCommandLabels();
    return *m_controllerLabels;
}

QDateTime PractyxMidiController::lastCommandReceivedDate() const
{
    // Zero means that no event has arrived yet and gives an invalid date.
    return m_lastEventMs ? QDateTime::fromMSecsSinceEpoch(m_lastEventMs, Qt::UTC) : QDateTime();
}

std::shared_ptr<AudioPlaybackController> PractyxMidiController::audioPlaybackController()
{
    if (!m_playback)
        m_playback = AudioPlaybackController::sharedAudioPlaybackController();
    return m_playback;
}

void PractyxMidiController::setAudioPlaybackController(std::shared_ptr<AudioPlaybackController> playback)
{
    // Setting none makes the next audioPlaybackController() call fetch the shared player again. A
    // bend in force still holds the former player in m_bendObserved and takes its observer off
    // there.
    m_playback = std::move(playback);
}

// ---- the event path ----

void PractyxMidiController::receivedMidiBusClientEvent(const MidiEvent &event)
{
    // A message whose length differs from what its type calls for is not dispatched, so the
    // handlers can read the data bytes of their type. It still counts for the time of the last
    // event below.
    if (event.length == event.identity.expectedLength) {
        switch (event.identity.type) {
        case MidiMessageType::NoteOn:
            (void)handleNoteOnMessage(event); // an unassigned note is no fault
            break;
        case MidiMessageType::ControlChange:
            (void)handleControlMessage(event); // an unassigned controller is no fault
            break;
        case MidiMessageType::PitchBend:
            (void)handlePitchBendMessage(event); // answers YES in its class
            break;
        case MidiMessageType::Start:
            (void)handleStartMessage(); // always YES
            break;
        case MidiMessageType::Continue:
            (void)handleContinueMessage(); // always YES
            break;
        case MidiMessageType::Stop:
            (void)handleStopMessage(); // always YES
            break;
        default:
            break;
        }
    }
    // The time is noted for every event, including types the switch passes over; an event without
    // an arrival time gets the current one.
    m_lastEventMs = event.arrivalMs ? event.arrivalMs : midicontroller::coarseNowMs();
}

bool PractyxMidiController::handleControlMessage(const MidiEvent &event)
{
    if (event.identity.messageClass != MidiMessageClass::Controller)
        return false;
    return handleMidiEventWithControlValue(event.bytes[1], event.bytes[2]);
}

bool PractyxMidiController::handleNoteOnMessage(const MidiEvent &event)
{
    if (event.identity.messageClass != MidiMessageClass::Note)
        return false;
    // Notes are moved up by 128 to share one number range with control changes: note 60 becomes
    // 188, while control change 60 stays 60.
    return handleMidiEventWithControlValue(uint16_t(event.bytes[1] + 128), event.bytes[2]);
}

bool PractyxMidiController::handlePitchBendMessage(const MidiEvent &event)
{
    if (event.identity.messageClass != MidiMessageClass::Controller)
        return false;
    // The two data bytes form a 14-bit number, low seven bits first, moved so that the centre is
    // 0. Bytes 0 and 64 give 0, 127 and 127 give 8191, and 0 and 0 give -8192.
    doPitchBendChange(int16_t(event.bytes[1] + event.bytes[2] * 128 - 8192));
    return true;
}

// Playback starts on a later turn of the main queue, and the weak pointer lets the player go away
// meanwhile. The message counts as handled either way.
bool PractyxMidiController::handleStartMessage()
{
    std::weak_ptr<AudioPlaybackController> weak = audioPlaybackController();
    pf::DispatchQueue::main()->async([weak] {
        if (const auto playback = weak.lock())
            playback->play();
    });
    return true;
}

bool PractyxMidiController::handleContinueMessage()
{
    // Start does not move the playhead itself, so both messages come down to the same play() call.
    return handleStartMessage();
}

bool PractyxMidiController::handleStopMessage()
{
    std::weak_ptr<AudioPlaybackController> weak = audioPlaybackController();
    pf::DispatchQueue::main()->async([weak] {
        if (const auto playback = weak.lock())
            playback->pause();
    });
    return true;
}

bool PractyxMidiController::handleMidiEventWithControlValue(uint16_t controller, uint16_t value)
{
    // A waiting learn uses up the event: the controller is assigned and no command runs for it.
    // Both fields are emptied first, so one learn takes exactly one event.
    if (m_learningCommand) {
        const Command command = std::exchange(m_learningCommand, nullptr);
        LearningCompletion completion = std::exchange(m_learningCompletion, nullptr);
        command->setController(int16_t(controller));
        if (completion)
            pf::DispatchQueue::main()->async([completion, command] { completion(command, LearningStatus::Learned); });
        return true;
    }
    // The table is fetched before the stale flag is tested, because building it on first use runs
    // the conflict search, which sets that flag.
    const QList<Command> &commands = midiCommands();
    if (m_dispatchStale)
        rebuildDispatchTable();
    // Numbers of 256 and above have no entry and are treated like an unassigned controller.
    const int position = controller < m_dispatch.size() ? m_dispatch[controller] : -1;
    if (position < 0)
        return false;
    const Command &command = commands[position];
    // A command without a block still counts as handled.
    if (const auto &block = command->midiCommandRecievedBlock())
        block(*command, value);
    return true;
}

void PractyxMidiController::rebuildDispatchTable()
{
    m_dispatch.fill(-1);
    const QList<Command> &commands = midiCommands();
    // Going from the last command to the first lets the earliest one win. If positions 2 and 7
    // both use controller 20, 7 is written first and 2 then replaces it. Positions are kept in an
    // int8_t, so the table must not grow beyond 128 commands.
    for (qsizetype i = commands.size() - 1; i >= 0; --i) {
        // Compared as the kit's unsigned 16-bit number: stored values outside 0–255 match nothing.
        const uint16_t number = uint16_t(commands[i]->peekController());
        if (number < m_dispatch.size())
            m_dispatch[number] = int8_t(i);
    }
    m_dispatchStale = false;
}

// ---- learning and conflicts ----

void PractyxMidiController::resetChannelCommandsToDefaults()
{
    for (const Command &command : midiCommands())
        command->setController(command->defaultController());
}

void PractyxMidiController::resetMidiCommandToDefault(const Command &command)
{
    if (command)
        command->setController(command->defaultController());
}

bool PractyxMidiController::canLearnMidiCommands() const
{
    // The channel is 0 until one has been set. Callers are expected to ask here first, since
    // learnControllerForMidiCommand() does not check these conditions itself.
    return m_midiChannel != 0 && m_status.load() == Status::Running && m_enabled;
}

void PractyxMidiController::learnControllerForMidiCommand(const Command &command, LearningCompletion completion)
{
    // A learn already waiting is cancelled so that its caller hears of it; one without a
    // completion is simply replaced.
    if (m_learningCommand && m_learningCompletion)
        cancelControllerLearning();
    if (command && command->allowsCustomization()) {
        m_learningCommand = command;
        m_learningCompletion = std::move(completion);
        return;
    }
    m_learningCommand = nullptr;
    m_learningCompletion = nullptr;
    // A refusal is reported at once, inside this call, and the command passed may be null. Learned
    // and Cancelled are reported on a later turn of the main queue.
    if (completion)
        completion(command, LearningStatus::Refused);
}

void PractyxMidiController::cancelControllerLearning()
{
    const Command command = std::exchange(m_learningCommand, nullptr);
    LearningCompletion completion = std::exchange(m_learningCompletion, nullptr);
    // The fields are already empty when the completion runs, so it may start a new learn. With
    // nothing being learned, no one is called.
    if (command && completion)
        pf::DispatchQueue::main()->async([completion, command] { completion(command, LearningStatus::Cancelled); });
}

QSet<int> PractyxMidiController::conflictedMidiControllers()
{
    const QList<Command> &commands = midiCommands();
    QSet<int> seen, conflicted;
    // Controllers 7, 9 and 7 put 7 in the conflicted set when the third command is reached. The
    // flags need a second pass because only then is it known that the first command shares its
    // number.
    for (const Command &command : commands) {
        const int number = command->peekController();
        if (seen.contains(number))
            conflicted.insert(number);
        else
            seen.insert(number);
    }
    for (const Command &command : commands)
        command->setInConflict(conflicted.contains(command->peekController()));
    // Called after every assignment: the dispatch follows it.
    m_dispatchStale = true;
    return conflicted;
}

bool PractyxMidiController::isControllerInConflictForCommand(PractyxMIDICommand &command)
{
    // Without this test the search would call midiCommands(), which would begin a second build
    // inside the first.
    if (!m_commands)
        return false; // the table is still being built; its end refreshes every flag
    return conflictedMidiControllers().contains(command.peekController());
}

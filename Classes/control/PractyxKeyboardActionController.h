#pragma once
// The single owner of the keyboard-action table and of every operation an
// action names. Hot keys and MIDI commands perform an action by its
// operation's name ("playOrStop:") with themselves as the sender; the
// operations drive the playback controller. Most hand their work to the main
// queue once more and return at once ("main"); a few work at once ("in
// place"). Every read of a value and the write that inverts it happen in the
// same piece of work, so an inverting action inverts what holds when it runs.
//
// Main thread only: the table is built lazily, without a lock, on first read.
#include "Object.h"
#include "PractyxKeyboardAction.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class AudioPlaybackController;

class PractyxKeyboardActionController : public pf::Object {
public:
    using Action = std::shared_ptr<PractyxKeyboardAction>;
    // How an operation does its work.
    enum class Runs { OnMainQueue, InPlace };

    // The controller of the process, made on first call and never destroyed.
    [[nodiscard]] static std::shared_ptr<PractyxKeyboardActionController> sharedKeyboardActionController();
    PractyxKeyboardActionController();

    // The playback model; the shared one, kept, when none was set.
    [[nodiscard]] std::shared_ptr<AudioPlaybackController> audioPlaybackController();
    void setAudioPlaybackController(std::shared_ptr<AudioPlaybackController> controller);

    // The 63 actions in listing order (not identifier order); built once on
    // first read, in the language in force then.
    [[nodiscard]] const QList<Action> &availableKeyboardActions();
    void setAvailableKeyboardActions(const QList<Action> &actions) { m_actions = actions; }
    // The first action with that identifier; none for an identifier no action has.
    [[nodiscard]] Action keyboardActionForIdentifier(qint64 identifier);

    // Whether an operation has that name, and how it runs (none: no such operation).
    [[nodiscard]] static std::optional<Runs> operationRuns(const QString &selector);
    // Performs the named operation with `sender` as its one argument; false
    // (and nothing done) for a name no operation has.
    [[nodiscard]] bool performSelector(const QString &selector, const QVariant &sender);

    // Jumps to mark n (1 for the first) of the current song's sorted marks,
    // with auto-play and up-next; nothing when the song has fewer marks.
    void selectMarkNumber(qint64 n);

    // Where usage events go ("Play Next Enabled"); the shell installs the
    // crash reporter's breadcrumbs. None: dropped.
    using UsageEventLogger = std::function<void(const QString &name)>;
    static void setUsageEventLogger(UsageEventLogger logger);
    static void logUsageEvent(const QString &name);

    // Asks whether to delete the mark (the loop mark) deletable at the
    // playhead and deletes the one deletable when the user answers; nothing
    // is asked without one.
    void deleteMarkAsLoopMark(bool loop);

private:
    std::shared_ptr<AudioPlaybackController> m_player;
    bool m_playerSet = false;
    QList<Action> m_actions;
};

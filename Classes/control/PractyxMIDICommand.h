#pragma once
// One thing a MIDI controller can trigger: a default controller number, a
// title and a help text for the preferences, whether the user may assign
// another controller, and the block that runs when its controller arrives.
// Controller numbers 0–127 are control changes, 128–255 notes (note + 128).
//
// The assigned controller is stored under
// "com.corvellasoft.practyx.midi.channel.command.<default controller>" and
// read on first use; a stored value that is no number reads as absent. Only
// commands that allow customization read or write their key. Every
// assignment refreshes the derived values (default or not, note or not, the
// label) and, through the owning MIDI controller, every command's conflict
// flag.
//
// Main thread only.
#include "Object.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class PractyxKeyboardAction;
class PractyxKeyboardActionController;
class PractyxMidiController;
namespace pf {
class UserDefaults;
}

class PractyxMIDICommand : public pf::Object {
    PF_KEY_TABLE
public:
    using Block = std::function<void(PractyxMIDICommand &command, uint16_t value)>;

    static inline const QString kUserDefaultsKeyFormat =
        QStringLiteral("com.corvellasoft.practyx.midi.channel.command.%1");

    PractyxMIDICommand(int16_t defaultController, bool allowsCustomization, QString title, QString description,
                       std::shared_ptr<PractyxKeyboardAction> keyboardAction, Block block);

    // A value command: no keyboard action.
    [[nodiscard]] static std::shared_ptr<PractyxMIDICommand>
    midiCommandWithDefaultController(int16_t defaultController, bool allowsCustomization, const QString &title,
                                     const QString &description, Block block);
    // A command that runs the keyboard action with that identifier of these
    // actions (none: the shared ones) and takes its title; none when no
    // action has the identifier.
    [[nodiscard]] static std::shared_ptr<PractyxMIDICommand>
    midiCommandWithDefaultControllerForKeyboardAction(int16_t defaultController, bool allowsCustomization,
                                                      const QString &description, qint64 keyboardActionId,
                                                      std::shared_ptr<PractyxKeyboardActionController> actions = {});

    // The value commands; each takes the block the MIDI controller gives.
    [[nodiscard]] static std::shared_ptr<PractyxMIDICommand> midiCommandForSetTempoValueWithBlock(Block block);
    [[nodiscard]] static std::shared_ptr<PractyxMIDICommand> midiCommandForSetPitchValueWithBlock(Block block);
    [[nodiscard]] static std::shared_ptr<PractyxMIDICommand> midiCommandForMoveToMarkNumberWithBlock(Block block);
    [[nodiscard]] static std::shared_ptr<PractyxMIDICommand> midiCommandForMoveToTrackNumberWithBlock(Block block);
    [[nodiscard]] static std::shared_ptr<PractyxMIDICommand> midiCommandForVolumeWithBlock(Block block);
    // Select Mark 1 to 9 (default controllers 111 to 119), all with the same block.
    [[nodiscard]] static QList<std::shared_ptr<PractyxMIDICommand>>
    midiCommandsForSelectMarkNumberWithBlock(Block block);

    // The 256 controller labels: "0"–"127", then the note names "C-2" … "G8".
    [[nodiscard]] static QStringList midiCommandLabels();
    // The small picture of a default controller's function; none for a number without one.
    [[nodiscard]] static QImage imageForControllerType(uint16_t type);

    [[nodiscard]] int16_t defaultController() const { return m_defaultController; }
    [[nodiscard]] bool allowsCustomization() const { return m_allowsCustomization; }
    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] const QString &commandDescription() const { return m_description; }
    [[nodiscard]] const std::shared_ptr<PractyxKeyboardAction> &keyboardAction() const { return m_keyboardAction; }
    [[nodiscard]] const Block &midiCommandRecievedBlock() const { return m_block; }
    [[nodiscard]] QImage controllerTypeImage() const { return m_image; }

    // The assigned controller; read from the defaults on first use.
    [[nodiscard]] int16_t controller() const;
    // The same without refreshing the derived values (the conflict walk reads every command so).
    [[nodiscard]] int16_t peekController() const;
    // Ignored when the command allows no customization; none means the default.
    void setController(std::optional<int16_t> controller);
    [[nodiscard]] bool isNoteOn() const;
    [[nodiscard]] bool isDefaultValue() const;
    [[nodiscard]] QString label() const;
    [[nodiscard]] bool inConflict() const { return m_inConflict; }
    void setInConflict(bool inConflict);
    // Red while in conflict, the palette's text colour otherwise.
    [[nodiscard]] QColor titleDisplayColor() const;
    [[nodiscard]] const QString &userDefaultsKey() const;
    void updateControllerDependentReadOnlyValues();

    // Where the command's key lives and whose conflicts it follows (the MIDI
    // controller that built it sets both; none: the standard defaults and
    // the shared MIDI controller).
    void setOwner(const std::weak_ptr<PractyxMidiController> &owner, std::shared_ptr<pf::UserDefaults> defaults);

private:
    [[nodiscard]] std::shared_ptr<pf::UserDefaults> defaults() const;

    int16_t m_defaultController;
    bool m_allowsCustomization;
    QString m_title, m_description;
    std::shared_ptr<PractyxKeyboardAction> m_keyboardAction;
    Block m_block;
    QImage m_image;
    // Read lazily, also by the const readers: a cache of the stored assignment.
    mutable std::optional<int16_t> m_controller;
    mutable bool m_derivedStale = true;
    bool m_isNoteOn = false, m_isDefaultValue = true, m_inConflict = false;
    std::optional<QString> m_label;
    mutable QString m_userDefaultsKey;
    std::weak_ptr<PractyxMidiController> m_owner;
    bool m_ownerSet = false;
    std::shared_ptr<pf::UserDefaults> m_defaults;
};

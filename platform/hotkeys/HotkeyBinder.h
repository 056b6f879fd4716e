#pragma once
// The binder of system-wide shortcuts. A user-defaults key is bound to a
// block; from then on, whenever the shortcut stored under that key is pressed
// anywhere on the desktop, the block runs on the main thread. The binding
// follows the stored value: a shortcut recorded, changed or cleared later
// takes effect at once, without binding again. Breaking the binding leaves
// the stored value alone.
//
// A backend grabs combinations from the system; a grab the system refuses
// (another program holds the combination) is kept per key as InUse. Where no
// backend can reach the keyboard (no X11 session, or the connection lost) the
// binder is unavailable: it keeps the bindings and grabs nothing.
//
// Main thread only; a change of the stored value on another thread is taken
// over on the main thread.
#include "Object.h"
#include "Shortcut.h"
#include "UserDefaults.h"

#include <QHash>
#include <QKeyCombination>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace pf::hotkeys {

// What became of one bound key's shortcut.
enum class HotkeyState {
    Unbound,    // no block bound to the key
    NoShortcut, // bound; nothing stored under the key
    Pending,    // asked for; the system has not answered yet
    Active,     // pressing it runs the block
    InUse,      // the system refused it: another program holds it
    Invalid,    // the stored value names no usable combination
    Unavailable // bound, but the binder reaches no keyboard
};

// The kind of session the program runs in, as far as global shortcuts go.
enum class HotkeySession {
    X11,      // an X11 desktop: shortcuts reach the program whatever is in front
    XWayland, // an X11 connection inside a Wayland session: only while an X11 window is in front
    None      // no X11 connection at all
};

class HotkeyBinder : public pf::Object {
public:
    using Block = std::function<void()>;

    // Posted on the main thread, with the binder as sender, after a key's
    // state or the binder's availability changed.
    static inline const QString kStatesChangedNotification = QStringLiteral("HotkeyBinderStatesChanged");

    // The binder of the process: the installed one, else made on first call:
    // the X11 binder on Qt's own connection when the Qt platform is "xcb",
    // else an unavailable one.
    [[nodiscard]] static std::shared_ptr<HotkeyBinder> sharedBinder();
    // Replaces the binder of the process (tests); nullptr makes the next
    // sharedBinder() call build the default again.
    static void setSharedBinder(std::shared_ptr<HotkeyBinder> binder);
    [[nodiscard]] static HotkeySession currentSession();

    ~HotkeyBinder() override;

    [[nodiscard]] virtual bool isAvailable() const = 0;

    // Binds the key to the block, replacing an earlier block of that key.
    void bindShortcutWithDefaultsKey(const QString &defaultsKey, Block block);
    // The shortcut under the key runs nothing from now on.
    void breakBindingWithDefaultsKey(const QString &defaultsKey);

    [[nodiscard]] HotkeyState stateForDefaultsKey(const QString &defaultsKey) const;
    // The combination the key's shortcut is bound as (none when not Active, Pending or InUse).
    [[nodiscard]] std::optional<QKeyCombination> combinationForDefaultsKey(const QString &defaultsKey) const;
    [[nodiscard]] QStringList boundDefaultsKeys() const { return m_bindings.keys(); }
    [[nodiscard]] const std::shared_ptr<pf::UserDefaults> &defaults() const { return m_defaults; }

    void observeValueForKeyPath(const QString &keyPath, pf::Object *object, const QVariantMap &change,
                                void *context) override;

protected:
    explicit HotkeyBinder(std::shared_ptr<pf::UserDefaults> defaults);

    // Refused: another program holds it; NoSuchKey: no key of this keyboard
    // makes it; Pending: the backend answers later through grabAnswered.
    enum class GrabAnswer { Granted, Refused, NoSuchKey, Pending };
    // Takes the combination from the system.
    [[nodiscard]] virtual GrabAnswer grab(QKeyCombination combination) = 0;
    virtual void ungrab(QKeyCombination combination) = 0;

    // A backend's later answer to a Pending grab (ignored when no key waits for it any more).
    void grabAnswered(QKeyCombination combination, bool granted);
    // The combination was pressed: every block bound to it runs.
    void combinationPressed(QKeyCombination combination);
    // The backend lost the keyboard for good: every binding turns Unavailable.
    void backendLost();
    // Availability came (back): every binding is applied again.
    void reapplyAll();

private:
    struct Binding {
        Block block;
        std::optional<QKeyCombination> combination; // what this key asked the system for
        HotkeyState state = HotkeyState::NoShortcut;
    };
    // Reads the stored value again and grabs or releases to match it.
    void apply(const QString &defaultsKey);
    void release(const QString &defaultsKey, Binding &binding);
    void setState(Binding &binding, HotkeyState state);
    void announce();

    std::shared_ptr<pf::UserDefaults> m_defaults;
    QHash<QString, Binding> m_bindings;
    // The keys sharing each combination the system was asked for, and its answer.
    struct Grab {
        QSet<QString> keys;
        HotkeyState state = HotkeyState::Pending;
    };
    QHash<int, Grab> m_grabs;
    bool m_announcing = false;
};

// A binder that keeps its grabs in memory: the tests' keyboard, and the
// binder of a session that offers no way to grab keys (then unavailable).
class MemoryHotkeyBinder : public HotkeyBinder {
public:
    [[nodiscard]] static std::shared_ptr<MemoryHotkeyBinder>
    create(bool available = true,
           std::shared_ptr<pf::UserDefaults> defaults = pf::UserDefaults::standardUserDefaults());

    [[nodiscard]] bool isAvailable() const override { return m_available; }
    // Loses or regains the keyboard.
    void setAvailable(bool available);
    // Combinations another program holds: grabbing them is refused.
    void setTakenByOthers(const QSet<int> &combined) { m_taken = combined; }
    // Presses a combination: runs what is bound to it when it is grabbed;
    // answers whether it was.
    [[nodiscard]] bool press(QKeyCombination combination);
    [[nodiscard]] const QSet<int> &grabbed() const { return m_grabbed; }
    // Every grab and release asked for, in order ("+Ctrl+Alt+P", "-Ctrl+Alt+P").
    [[nodiscard]] const QStringList &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

protected:
    using HotkeyBinder::HotkeyBinder;
    GrabAnswer grab(QKeyCombination combination) override;
    void ungrab(QKeyCombination combination) override;

private:
    bool m_available = true;
    QSet<int> m_taken, m_grabbed;
    QStringList m_requests;
};

} // namespace pf::hotkeys

#pragma once

// The responder chain: actions are named after the commands they stand for
// ("scrollLyricsOnePageUp:", "moveLeft:") and go to the first object along the
// chain that handles them. The chain starts at the focus widget of the active
// window and runs through every widget above it that is a responder and every
// view controller whose view it passes, then the window's controller, then the
// application controller and last the application delegate (the last two are
// registered by the program's shell). Menu validation asks the same chain.
//
// Everything here runs on the main thread.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace pf::ui {

class Responder {
public:
    using Handler = std::function<void(const QVariant &sender)>;
    // Whether the action may be chosen now; `item` is the menu item or control asking.
    using Validator = std::function<bool(const QVariant &item)>;

    Responder();
    virtual ~Responder();
    Responder(const Responder &) = delete;
    Responder &operator=(const Responder &) = delete;

    // An explicit link to the responder after this one (none by default); it is
    // held without ownership and reads as none once that responder is gone.
    Responder *nextResponder() const;
    void setNextResponder(Responder *next);

    // Whether this responder handles the action itself.
    virtual bool respondsToAction(const QString &action) const;
    // Runs the action here when this responder handles it, else hands it along
    // the explicit nextResponder links; answers whether anyone handled it.
    [[nodiscard]] bool tryToPerform(const QString &action, const QVariant &sender);
    // Asked only of the responder that handles the action. Without a validator
    // a handled action is enabled.
    virtual bool validateAction(const QString &action, const QVariant &item) const;

protected:
    // Declares an action this responder handles. A later declaration of the
    // same action replaces the earlier one.
    void setActionHandler(const QString &action, Handler handler, Validator validator = {});
    void removeActionHandler(const QString &action);
    // Runs an action that respondsToAction answered yes for; the default runs
    // the handler declared with setActionHandler.
    virtual void performAction(const QString &action, const QVariant &sender);

private:
    struct Entry {
        Handler handler;
        Validator validator;
    };
    const Entry *entry(const QString &action) const;
    void forgetLastLookup();

    // Asked at every key press and for every item of an opening menu, of
    // responders that handle a hundred actions: a hash, not a list.
    QHash<QString, Entry> m_actions;
    // The last action found and its entry: the chain asks whether this
    // responder handles an action and then validates it, and a key asks for
    // the same action string each time. Held as a copy, so its text cannot
    // be freed and reused while it is compared by address; cleared whenever
    // the table changes.
    mutable QString m_lastAction;
    mutable const Entry *m_lastEntry = nullptr;
    // Points at this responder while it lives; links to it hold it weakly.
    std::shared_ptr<Responder *> m_self;
    std::weak_ptr<Responder *> m_next;
};

// The responders an action looks at, in order, starting at `start` (none: the
// focus widget of the active window, or the active window itself). Each
// responder's explicit nextResponder links join right after it. No responder
// appears twice.
std::vector<Responder *> responderChain(QWidget *start = nullptr);

// The responder that would handle the action: `target` itself when given
// (whether or not it handles the action), else the first one along the chain.
Responder *targetForAction(const QString &action, Responder *target = nullptr, QWidget *start = nullptr);

// Sends the action to the target, or along the chain when there is none.
// Answers whether a responder handled it; without one nothing happens.
[[nodiscard]] bool sendAction(const QString &action, Responder *target, const QVariant &sender,
                              QWidget *start = nullptr);

// Whether a menu item or control sending the action is enabled: the handling
// responder's answer; false when nobody handles it.
[[nodiscard]] bool validate(const QString &action, const QVariant &item, Responder *target = nullptr,
                            QWidget *start = nullptr);

// The application-level responders after every window's chain. The shell
// registers them; none unregisters. They are not owned here.
void setApplicationController(Responder *controller);
Responder *applicationController();
void setApplicationDelegate(Responder *delegate);
Responder *applicationDelegate();

} // namespace pf::ui

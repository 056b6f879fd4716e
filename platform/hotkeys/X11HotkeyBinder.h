#pragma once
// The binder's X11 backend: root-window key grabs through xcb. Each bound
// combination is grabbed with the Lock, NumLock and ScrollLock variants, so
// it works whatever those locks are. The server's answers are taken on the
// next turn of the event loop, all at once; a grab it refuses (another client
// holds the combination) is reported as InUse. A key held down runs its block
// once: the server is asked for detectable auto-repeat, and without it a
// release and press with the same time stamp count as a repeat.
#include "HotkeyBinder.h"

#include <QAbstractNativeEventFilter>

#include <memory>

namespace pf::hotkeys {

class X11HotkeyBinder : public HotkeyBinder, public QAbstractNativeEventFilter {
public:
    // On Qt's own X11 connection, presses read by a native event filter;
    // nullptr when the application has no X11 connection.
    [[nodiscard]] static std::shared_ptr<X11HotkeyBinder>
    createOnApplicationConnection(std::shared_ptr<pf::UserDefaults> defaults);
    // On a connection of its own to `display` (empty: $DISPLAY), read on the
    // main thread as it arrives; nullptr when the display cannot be reached.
    [[nodiscard]] static std::shared_ptr<X11HotkeyBinder>
    createOnOwnConnection(const QString &display, std::shared_ptr<pf::UserDefaults> defaults);
    ~X11HotkeyBinder() override;

    [[nodiscard]] bool isAvailable() const override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // Takes the server's answers to the grabs asked for so far now, rather
    // than on the next turn of the event loop.
    void settle();
    // Whether the server sends a held key as presses only.
    [[nodiscard]] bool detectableAutoRepeat() const;

protected:
    GrabAnswer grab(QKeyCombination combination) override;
    void ungrab(QKeyCombination combination) override;

private:
    struct Impl;
    explicit X11HotkeyBinder(std::shared_ptr<pf::UserDefaults> defaults);
    bool handleEvent(const void *event);
    void readOwnConnection();
    void connectionLost();
    void scheduleSettle();

    std::unique_ptr<Impl> d;
};

// The X keysym of a Qt key (0 when X has none for it); public for tests.
[[nodiscard]] quint32 keysymForQtKey(int key);

} // namespace pf::hotkeys

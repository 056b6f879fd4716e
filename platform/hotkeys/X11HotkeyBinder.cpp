/*
 * Grabs key combinations on the X root window and turns the key events that follow into calls of
 * the base class. A grab translates the Qt key to a keysym and then to keycodes, sends checked
 * requests and notes them in two places: the table events are matched against, and the list of
 * answers still awaited. Settling empties that list and reports each outcome to the base class.
 * Events arrive through Qt's native filter or from a private connection, and both ways end in the
 * same handler. Once the connection is lost, the tables are emptied and settling and releasing do
 * nothing.
 */
#include "X11HotkeyBinder.h"

#include "DispatchQueue.h"
#include "Log.h"

#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QSocketNotifier>

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace pf::hotkeys {

namespace {

// The keyboard extension, asked by name: its headers are not among ours, and
// two of its requests are all this needs.
xcb_extension_t g_keyboardExtension = {"XKEYBOARD", 0};
constexpr uint8_t kUseExtension = 0;
constexpr uint8_t kPerClientFlags = 21;
constexpr uint16_t kCoreKeyboard = 0x100;
constexpr uint32_t kDetectableAutoRepeat = 1;
// The X error code for a key grab that another client already holds.
constexpr uint8_t kBadAccess = 10;

// The modifiers a combination can ask for. Event states are cut down to these, which drops lock
// and mouse button bits before the comparison.
constexpr uint16_t kModifierMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Alt is taken as Mod1 and Super as Mod4 without asking the server. A bit added here must be in
// kModifierMask too, or events would not match the grab.
uint16_t xModifiers(Qt::KeyboardModifiers mods)
{
    uint16_t x = 0;
    if (mods & Qt::ShiftModifier)
        x |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::ControlModifier)
        x |= XCB_MOD_MASK_CONTROL;
    if (mods & Qt::AltModifier)
        x |= XCB_MOD_MASK_1;
    if (mods & Qt::MetaModifier)
        x |= XCB_MOD_MASK_4;
    return x;
}

// Sends one request of the keyboard extension and waits for its reply.
void *keyboardRequest(xcb_connection_t *conn, uint8_t opcode, void *body, size_t size)
{
    const xcb_protocol_request_t request = {2, &g_keyboardExtension, opcode, 0};
    // xcb uses the two entries before the pointer it is given for itself, so the request's own
    // parts start at index 2. It also fills in the opcodes and the length, which is why callers
    // leave those fields zero.
    struct iovec parts[4];
    parts[2].iov_base = body;
    parts[2].iov_len = size;
    parts[3].iov_base = nullptr;
    // Requests are padded to a multiple of four bytes: a body of 10 gets 2 more, one of 28 gets
    // none.
    parts[3].iov_len = (-size) & 3;
    const unsigned sequence = xcb_send_request(conn, XCB_REQUEST_CHECKED, parts + 2, &request);
    xcb_generic_error_t *error = nullptr;
    void *reply = xcb_wait_for_reply(conn, sequence, &error);
    // An error is dropped here and shows only as a null reply. The caller frees the reply.
    std::free(error);
    return reply;
}

// Asks the server to send a held key as presses only; answers whether it will.
bool askForDetectableAutoRepeat(xcb_connection_t *conn, bool initialize)
{
    // This record belongs to the connection and must not be freed.
    const xcb_query_extension_reply_t *present = xcb_get_extension_data(conn, &g_keyboardExtension);
    if (!present || !present->present)
        return false;
    // The server wants the extension's version agreed on before a connection's other keyboard
    // requests, so this step comes first on a new connection.
    if (initialize) {
        struct {
            uint8_t major, minor;
            uint16_t length, wantedMajor, wantedMinor;
        } use = {0, 0, 0, 1, 0};
        std::free(keyboardRequest(conn, kUseExtension, &use, sizeof use));
    }
    // The first mask says which flags to touch and the second their new setting, so the client's
    // other flags stay as they are.
    struct {
        uint8_t major, minor;
        uint16_t length, deviceSpec, pad;
        uint32_t change, value, ctrlsToChange, autoCtrls, autoCtrlValues;
    } flags = {0, 0, 0, kCoreKeyboard, 0, kDetectableAutoRepeat, kDetectableAutoRepeat, 0, 0, 0};
    auto *reply = static_cast<uint8_t *>(keyboardRequest(conn, kPerClientFlags, &flags, sizeof flags));
    if (!reply)
        return false;
    uint32_t value = 0;
    // The value follows the 8-byte reply header and a 4-byte word of supported flags, hence offset
    // 12.
    std::memcpy(&value, reply + 12, sizeof value);
    std::free(reply);
    return value & kDetectableAutoRepeat;
}

// The modifier bit a lock key sets (0 when no modifier carries it).
uint16_t modifierOfKeysym(xcb_connection_t *conn, xcb_key_symbols_t *symbols, xcb_keysym_t keysym)
{
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes)
        return 0;
    uint16_t mask = 0;
    auto *reply = xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr);
    if (reply) {
        const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        // The map has eight rows, one per modifier bit, each with perModifier keycodes. NumLock
        // found in row 4 gives 1 << 4 = 0x10. Unused entries are zero and match nothing, as zero
        // ends the list of codes.
        for (int modifier = 0; modifier < 8 && !mask; ++modifier)
            for (int i = 0; i < perModifier && !mask; ++i)
                for (const xcb_keycode_t *c = codes; *c != XCB_NO_SYMBOL; ++c)
                    if (map[modifier * perModifier + i] == *c)
                        mask = uint16_t(1u << modifier);
        std::free(reply);
    }
    std::free(codes);
    return mask;
}

} // namespace

quint32 keysymForQtKey(int key)
{
    // Letters come before the Latin-1 range below, which contains them, because they map to the
    // lower-case keysym: Key_P (0x50) becomes 'p' (0x70).
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint32('a' + (key - Qt::Key_A));
    // Both sides number the function keys without gaps, so F13 gives 0xffbe + 12 = 0xffca.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbe + quint32(key - Qt::Key_F1);
    if (key >= 0x20 && key <= 0xff)
        return quint32(key);
    static const QHash<int, quint32> special = {
        {Qt::Key_Escape, 0xff1b},
        {Qt::Key_Tab, 0xff09},
        {Qt::Key_Backspace, 0xff08},
        {Qt::Key_Return, 0xff0d},
        {Qt::Key_Enter, 0xff8d},
        {Qt::Key_Insert, 0xff63},
        {Qt::Key_Delete, 0xffff},
        {Qt::Key_Pause, 0xff13},
        {Qt::Key_Print, 0xff61},
        {Qt::Key_Home, 0xff50},
        {Qt::Key_End, 0xff57},
        {Qt::Key_Left, 0xff51},
        {Qt::Key_Up, 0xff52},
        {Qt::Key_Right, 0xff53},
        {Qt::Key_Down, 0xff54},
        {Qt::Key_PageUp, 0xff55},
        {Qt::Key_PageDown, 0xff56},
        {Qt::Key_VolumeDown, 0x1008ff11},
        {Qt::Key_VolumeMute, 0x1008ff12},
        {Qt::Key_VolumeUp, 0x1008ff13},
        {Qt::Key_MediaPlay, 0x1008ff14},
        {Qt::Key_MediaStop, 0x1008ff15},
        {Qt::Key_MediaPrevious, 0x1008ff16},
        {Qt::Key_MediaNext, 0x1008ff17},
        {Qt::Key_MediaPause, 0x1008ff31},
    };
    // A key outside the table gives 0, which grab answers with NoSuchKey.
    return special.value(key, 0);
}

struct X11HotkeyBinder::Impl {
    xcb_connection_t *conn = nullptr;
    bool ownConnection = false;
    // Set by connectionLost and not cleared again.
    bool lost = false;
    bool detectable = false;
    xcb_window_t root = 0;
    xcb_key_symbols_t *symbols = nullptr;
    std::vector<uint16_t> lockVariants; // every combination of Lock, NumLock and ScrollLock
    QSocketNotifier *notifier = nullptr;
    // What ungrabCodes needs to undo a grab. The modifiers are kept without lock bits, so they
    // compare directly with a masked event state.
    struct Grabbed {
        std::vector<xcb_keycode_t> codes;
        uint16_t modifiers = 0;
    };
    QHash<int, Grabbed> grabbed; // by combination
    struct Asked {
        QKeyCombination combination;
        std::vector<xcb_void_cookie_t> cookies;
    };
    // Requests whose answers have not been collected. Each cookie must be either checked or
    // discarded, or xcb keeps its answer.
    std::vector<Asked> asked;
    bool settleScheduled = false;
    // Keycodes seen pressed and not yet released, by which a repeat is told from a new press.
    QSet<xcb_keycode_t> held;
    xcb_keycode_t lastReleased = 0;
    xcb_timestamp_t lastReleaseTime = 0;

    ~Impl()
    {
        // The notifier watches the connection's socket and must go before the disconnect closes
        // it. This runs after the binder's destructor body, so the releases sent there are already
        // out.
        delete notifier;
        if (symbols)
            xcb_key_symbols_free(symbols);
        if (ownConnection && conn)
            xcb_disconnect(conn);
    }
    // Needs conn to be set, and must run before the first grab. Grabs go to the root window of the
    // display's first screen.
    void setUp()
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        symbols = xcb_key_symbols_alloc(conn);
        const uint16_t numLock = modifierOfKeysym(conn, symbols, 0xff7f);
        const uint16_t scrollLock = modifierOfKeysym(conn, symbols, 0xff14);
        const uint16_t locks[] = {XCB_MOD_MASK_LOCK, numLock, scrollLock};
        // Each lock doubles the list. With Lock at 0x02, NumLock at 0x10 and no ScrollLock key it
        // becomes 0, 0x02, 0x10, 0x12.
        lockVariants = {0};
        for (uint16_t lock : locks) {
            if (!lock)
                continue;
            // The size is taken beforehand because the loop appends to the list it reads.
            const size_t n = lockVariants.size();
            for (size_t i = 0; i < n; ++i)
                lockVariants.push_back(uint16_t(lockVariants[i] | lock));
        }
    }
    // Must walk the same codes and variants as grab does. It only queues the requests; the caller
    // flushes.
    void ungrabCodes(const Grabbed &g)
    {
        for (xcb_keycode_t code : g.codes)
            for (uint16_t variant : lockVariants)
                xcb_ungrab_key(conn, code, root, uint16_t(g.modifiers | variant));
    }
};

X11HotkeyBinder::X11HotkeyBinder(std::shared_ptr<pf::UserDefaults> defaults)
    : HotkeyBinder(std::move(defaults)), d(std::make_unique<Impl>())
{
}

X11HotkeyBinder::~X11HotkeyBinder()
{
    if (!d->ownConnection) {
        // Qt's connection goes with the application: once that is gone (a
        // binder kept to the end of the process), the connection is too.
        if (!qGuiApp)
            return;
        qGuiApp->removeNativeEventFilter(this);
    }
    // Discarding the awaited answers keeps xcb from storing them on a connection that may live on
    // as Qt's.
    if (d->conn && !d->lost && !xcb_connection_has_error(d->conn)) {
        for (const auto &asked : d->asked)
            for (const auto &cookie : asked.cookies)
                xcb_discard_reply(d->conn, cookie.sequence);
        for (const auto &g : std::as_const(d->grabbed))
            d->ungrabCodes(g);
        xcb_flush(d->conn);
    }
}

std::shared_ptr<X11HotkeyBinder>
X11HotkeyBinder::createOnApplicationConnection(std::shared_ptr<pf::UserDefaults> defaults)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    auto binder = std::shared_ptr<X11HotkeyBinder>(new X11HotkeyBinder(std::move(defaults)));
    binder->d->conn = x11->connection();
    binder->d->setUp();
    // Qt has set up the keyboard extension on its connection already.
    binder->d->detectable = askForDetectableAutoRepeat(binder->d->conn, false);
    qGuiApp->installNativeEventFilter(binder.get());
    return binder;
}

std::shared_ptr<X11HotkeyBinder> X11HotkeyBinder::createOnOwnConnection(const QString &display,
                                                                        std::shared_ptr<pf::UserDefaults> defaults)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t *conn = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    if (!conn || xcb_connection_has_error(conn)) {
        // A failed connect still returns an object that has to be disconnected to free it.
        if (conn)
            xcb_disconnect(conn);
        return nullptr;
    }
    auto binder = std::shared_ptr<X11HotkeyBinder>(new X11HotkeyBinder(std::move(defaults)));
    binder->d->conn = conn;
    binder->d->ownConnection = true;
    binder->d->setUp();
    binder->d->detectable = askForDetectableAutoRepeat(conn, true);
    binder->d->notifier = new QSocketNotifier(xcb_get_file_descriptor(conn), QSocketNotifier::Read);
    // The notifier belongs to the binder, so a strong reference here would keep the binder alive
    // for good. The lock holds it for the length of one read.
    std::weak_ptr<pf::Object> weak = binder;
    QObject::connect(binder->d->notifier, &QSocketNotifier::activated, [weak] {
        if (const auto self = weak.lock())
            static_cast<X11HotkeyBinder &>(*self).readOwnConnection();
    });
    return binder;
}

bool X11HotkeyBinder::isAvailable() const
{
    return d->conn && !d->lost;
}

bool X11HotkeyBinder::detectableAutoRepeat() const
{
    return d->detectable;
}

HotkeyBinder::GrabAnswer X11HotkeyBinder::grab(QKeyCombination combination)
{
    const xcb_keysym_t keysym = keysymForQtKey(int(combination.key()));
    xcb_keycode_t *codes = keysym ? xcb_key_symbols_get_keycode(d->symbols, keysym) : nullptr;
    if (!codes || *codes == XCB_NO_SYMBOL) {
        std::free(codes);
        return GrabAnswer::NoSuchKey;
    }
    // Ctrl+Alt gives 0x0c. With one keycode and the variants 0, 0x02, 0x10 and 0x12, four requests
    // go out, for 0x0c, 0x0e, 0x1c and 0x1e.
    Impl::Grabbed g;
    g.modifiers = xModifiers(combination.keyboardModifiers());
    for (const xcb_keycode_t *c = codes; *c != XCB_NO_SYMBOL; ++c)
        g.codes.push_back(*c);
    std::free(codes);
    Impl::Asked asked{combination, {}};
    // The zero argument has events reported against the root window, which handleEvent relies on.
    // Checked requests tie an error to its cookie rather than putting it among the events.
    for (xcb_keycode_t code : g.codes)
        for (uint16_t variant : d->lockVariants)
            asked.cookies.push_back(xcb_grab_key_checked(d->conn, 0, d->root, uint16_t(g.modifiers | variant), code,
                                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    // Entered before the server has answered; a refusal takes it out again in settle.
    d->grabbed.insert(combination.toCombined(), std::move(g));
    d->asked.push_back(std::move(asked));
    scheduleSettle();
    return GrabAnswer::Pending;
}

void X11HotkeyBinder::ungrab(QKeyCombination combination)
{
    if (d->lost)
        return;
    // An answer still to come for this combination no longer matters.
    std::erase_if(d->asked, [&](const Impl::Asked &asked) {
        if (asked.combination != combination)
            return false;
        for (const auto &cookie : asked.cookies)
            xcb_discard_reply(d->conn, cookie.sequence);
        return true;
    });
    // After a refusal the entry is already gone, take gives an empty one, and nothing is sent.
    if (const auto g = d->grabbed.take(combination.toCombined()); !g.codes.empty())
        d->ungrabCodes(g);
    xcb_flush(d->conn);
}

void X11HotkeyBinder::scheduleSettle()
{
    // Many grabs in one turn share one queued call. If settle is called directly in between, the
    // queued call simply finds the list empty.
    if (d->settleScheduled)
        return;
    d->settleScheduled = true;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak] {
        if (const auto self = weak.lock())
            static_cast<X11HotkeyBinder &>(*self).settle();
    });
}

void X11HotkeyBinder::settle()
{
    d->settleScheduled = false;
    if (d->lost)
        return;
    if (xcb_connection_has_error(d->conn)) {
        connectionLost();
        return;
    }
    // The list is moved out first, so a grab asked for while answers are being passed on goes into
    // a fresh list and not into the one being walked.
    std::vector<Impl::Asked> asked;
    asked.swap(d->asked);
    // The first check waits for the server once; the later answers are in by then.
    for (const Impl::Asked &a : asked) {
        bool refused = false;
        // One refused variant refuses the whole combination, yet the loop goes on, since the
        // remaining cookies must be checked as well.
        for (const auto &cookie : a.cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(d->conn, cookie)) {
                if (error->error_code != kBadAccess)
                    pf::log("settle", QStringLiteral("the server refused a grab of %1 with error %2")
                                          .arg(storedTextForShortcut(a.combination))
                                          .arg(error->error_code));
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            pf::log("settle",
                    QStringLiteral("%1 is held by another program").arg(storedTextForShortcut(a.combination)));
            // Releases the variants that were granted. Releasing one that another client holds has
            // no effect on that client.
            if (const auto g = d->grabbed.take(a.combination.toCombined()); !g.codes.empty())
                d->ungrabCodes(g);
        }
        grabAnswered(a.combination, !refused);
    }
    xcb_flush(d->conn);
    // While waiting for answers xcb may have taken key events off the socket into its queue, where
    // the notifier would not report them.
    if (d->ownConnection)
        readOwnConnection();
}

bool X11HotkeyBinder::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    // True keeps the event from Qt, so a grabbed press does not reach the program's own windows as
    // well.
    return handleEvent(message);
}

bool X11HotkeyBinder::handleEvent(const void *message)
{
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks an event sent by a client; the rest is the type.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    // Key events addressed to the program's own windows pass on untouched.
    if (key->event != d->root)
        return false;
    // With NumLock on, Ctrl+Alt arrives as 0x1c and is cut to 0x0c, the value stored with the
    // grab.
    const uint16_t modifiers = key->state & kModifierMask;
    std::optional<QKeyCombination> found;
    for (auto it = d->grabbed.cbegin(); it != d->grabbed.cend() && !found; ++it)
        if (it->modifiers == modifiers && std::find(it->codes.begin(), it->codes.end(), key->detail) != it->codes.end())
            found = QKeyCombination::fromCombined(it.key());
    if (type == XCB_KEY_RELEASE) {
        // Done whether or not a grab matched: if Ctrl is let go before P, the release of P no
        // longer matches, but P must still count as up.
        d->held.remove(key->detail);
        d->lastReleased = key->detail;
        // For servers that repeat with release and press: after a release stamped 5000, a press of
        // that key stamped 5000 is a repeat, one stamped 5120 is new.
        d->lastReleaseTime = key->time;
        return found.has_value();
    }
    // A held key: with detectable auto-repeat only presses repeat; without
    // it each repeat is a release and a press of the same moment.
    const bool repeat = d->held.contains(key->detail) ||
                        (!d->detectable && d->lastReleased == key->detail && d->lastReleaseTime == key->time);
    // Must follow the repeat test, which would otherwise find each key already held.
    d->held.insert(key->detail);
    if (!found)
        return false;
    // The block may bind or break shortcuts and so change the grab table; found is a copy, and the
    // table is not read after this call. A repeat runs nothing but is still swallowed below.
    if (!repeat)
        combinationPressed(*found);
    return true;
}

void X11HotkeyBinder::readOwnConnection()
{
    // Reads until the queue is empty, because one notifier signal can stand for several events.
    // Polling also gives null on a broken connection, hence the check after the loop.
    while (xcb_generic_event_t *event = xcb_poll_for_event(d->conn)) {
        (void)handleEvent(event); // our own connection: nobody else reads its events
        std::free(event);
    }
    if (xcb_connection_has_error(d->conn))
        connectionLost();
}

void X11HotkeyBinder::connectionLost()
{
    if (d->lost)
        return;
    // Set before backendLost, so that a release asked for from there returns without using the
    // dead connection, and a second call ends above.
    d->lost = true;
    // A closed socket stays readable and would keep signalling.
    if (d->notifier)
        d->notifier->setEnabled(false);
    d->asked.clear();
    d->grabbed.clear();
    d->held.clear();
    pf::log("connectionLost", QStringLiteral("the X11 connection is gone; global shortcuts are off"));
    backendLost();
}

} // namespace pf::hotkeys

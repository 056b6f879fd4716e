// Switching the global hot keys on, on a virtual display of its own: the
// hot-key controller binds all 63 actions' shortcuts (every one recorded,
// each grabbed with its Lock, NumLock and ScrollLock variants) until the
// server has answered every grab. Beside it, in the same run and on the same
// server, bare xcb calls do the same work: the keycodes looked up, each
// combination grabbed with the same variants, every answer checked. Both
// read the keyboard map and the lock modifiers once, before timing.
// Goal: at most 1.5 times the bare calls, and within one 60 Hz frame.
#include "HotkeyBinder.h"
#include "MacGlobalHotkeysController.h"
#include "PractyxKeyboardActionController.h"
#include "X11HotkeyBinder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using pf::hotkeys::HotkeyBinder;
using pf::hotkeys::HotkeyState;
using pf::hotkeys::X11HotkeyBinder;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QProcess *g_server = nullptr;
QString g_display;
QTemporaryDir *g_dir = nullptr;
std::shared_ptr<pf::UserDefaults> g_defaults;
std::vector<QKeyCombination> g_combinations;

// A display of its own; the server picks its number.
void startServer()
{
    g_server = new QProcess;
    g_server->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!g_server->waitForStarted(5000)) {
        std::fprintf(stderr, "Xvfb is missing\n");
        std::exit(0);
    }
    QByteArray number;
    while (!number.contains('\n') && g_server->waitForReadyRead(20000))
        number += g_server->readAllStandardOutput();
    if (number.trimmed().isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        std::abort();
    }
    g_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

// Every action's shortcut recorded: 63 distinct combinations.
void recordShortcuts(PractyxKeyboardActionController &actions)
{
    const Qt::KeyboardModifiers sets[] = {Qt::ControlModifier | Qt::AltModifier,
                                          Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier,
                                          Qt::ControlModifier | Qt::MetaModifier};
    int next = 0;
    for (const auto &action : actions.availableKeyboardActions()) {
        const QKeyCombination combination(sets[next / 26], Qt::Key(Qt::Key_A + next % 26));
        ++next;
        g_combinations.push_back(combination);
        g_defaults->setObject(pf::hotkeys::storedTextForShortcut(combination),
                              MacGlobalHotkeysController::userDefaultsKeyForIdentifier(action->identifier()));
    }
}

// The bare side's lock variants, read from the same modifier map the binder reads.
std::vector<uint16_t> lockVariants(xcb_connection_t *conn, xcb_key_symbols_t *symbols)
{
    const auto modifierOf = [&](xcb_keysym_t keysym) -> uint16_t {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        auto *reply = xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr);
        uint16_t mask = 0;
        if (codes && reply) {
            const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(reply);
            for (int m = 0; m < 8 * reply->keycodes_per_modifier && !mask; ++m)
                for (const xcb_keycode_t *c = codes; *c; ++c)
                    if (map[m] == *c)
                        mask = uint16_t(1u << (m / reply->keycodes_per_modifier));
        }
        std::free(codes);
        std::free(reply);
        return mask;
    };
    std::vector<uint16_t> variants = {0};
    for (uint16_t lock : {uint16_t(XCB_MOD_MASK_LOCK), modifierOf(0xff7f), modifierOf(0xff14)}) {
        if (!lock)
            continue;
        const size_t n = variants.size();
        for (size_t i = 0; i < n; ++i)
            variants.push_back(uint16_t(variants[i] | lock));
    }
    return variants;
}

uint16_t xModifiers(Qt::KeyboardModifiers mods)
{
    return uint16_t(((mods & Qt::ShiftModifier) ? XCB_MOD_MASK_SHIFT : 0) |
                    ((mods & Qt::ControlModifier) ? XCB_MOD_MASK_CONTROL : 0) |
                    ((mods & Qt::AltModifier) ? XCB_MOD_MASK_1 : 0) | ((mods & Qt::MetaModifier) ? XCB_MOD_MASK_4 : 0));
}

void BM_EnablingAgainstBareGrabs(benchmark::State &state)
{
    const auto binder = X11HotkeyBinder::createOnOwnConnection(g_display, g_defaults);
    if (!binder) {
        state.SkipWithError("no connection to the display");
        return;
    }
    HotkeyBinder::setSharedBinder(binder);
    const auto actions = std::make_shared<PractyxKeyboardActionController>();
    const auto hotkeys = MacGlobalHotkeysController::create(actions, g_defaults);
    xcb_connection_t *bare = xcb_connect(g_display.toLatin1().constData(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(bare)).data->root;
    const QString lastKey = MacGlobalHotkeysController::userDefaultsKeyForIdentifier(
        actions->availableKeyboardActions().back()->identifier());
    // Both sides read the keyboard map and the lock modifiers once, before timing.
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(bare);
    const std::vector<uint16_t> variants = lockVariants(bare, symbols);
    double ours = 0, theirs = 0, worst = 0;
    size_t grabs = 0;
    for (auto _ : state) {
        // Ours: the switch, until the server has answered every grab.
        double start = now();
        hotkeys->setEnableGlobalHotkeys(true);
        binder->settle();
        const double took = now() - start;
        ours += took;
        worst = std::max(worst, took);
        if (binder->stateForDefaultsKey(lastKey) != HotkeyState::Active) {
            state.SkipWithError("a grab was not granted");
            break;
        }
        state.PauseTiming();
        hotkeys->setEnableGlobalHotkeys(false);
        state.ResumeTiming();

        // Bare: the same keycodes looked up, the same grabs, every answer checked.
        start = now();
        std::vector<xcb_void_cookie_t> cookies;
        std::vector<std::pair<xcb_keycode_t, uint16_t>> taken;
        for (const QKeyCombination &combination : g_combinations) {
            const xcb_keysym_t keysym = pf::hotkeys::keysymForQtKey(int(combination.key()));
            xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
            const uint16_t mods = xModifiers(combination.keyboardModifiers());
            for (const xcb_keycode_t *c = codes; c && *c; ++c)
                for (uint16_t variant : variants) {
                    cookies.push_back(xcb_grab_key_checked(bare, 0, root, uint16_t(mods | variant), *c,
                                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                    taken.emplace_back(*c, uint16_t(mods | variant));
                }
            std::free(codes);
        }
        for (const auto &cookie : cookies)
            std::free(xcb_request_check(bare, cookie));
        theirs += now() - start;
        grabs = cookies.size();

        state.PauseTiming();
        for (const auto &[code, mods] : taken)
            xcb_ungrab_key(bare, code, root, mods);
        std::free(xcb_get_input_focus_reply(bare, xcb_get_input_focus(bare), nullptr)); // the ungrabs are done
        state.ResumeTiming();
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(bare);
    HotkeyBinder::setSharedBinder(nullptr);
    const double n = double(state.iterations());
    state.counters["grabs"] = double(grabs);
    state.counters["enable_ms"] = ours / n * 1e3;
    state.counters["bare_ms"] = theirs / n * 1e3;
    state.counters["ratio_goal_1.5"] = ours / theirs;
    state.counters["worst_enable_ms_goal_16.7"] = worst * 1e3;
    std::printf(
        "enabling %zu grabs: %.3f ms, bare xcb %.3f ms, ratio %.2f (goal <= 1.5), worst %.3f ms (goal <= 16.7)\n",
        grabs, ours / n * 1e3, theirs / n * 1e3, ours / theirs, worst * 1e3);
}

} // namespace

BENCHMARK(BM_EnablingAgainstBareGrabs)->Iterations(50)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    startServer();
    g_dir = new QTemporaryDir;
    g_defaults = pf::UserDefaults::create(g_dir->filePath(QStringLiteral("defaults.plist")));
    {
        PractyxKeyboardActionController table;
        recordShortcuts(table);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_server->kill();
    g_server->waitForFinished(5000);
    return 0;
}

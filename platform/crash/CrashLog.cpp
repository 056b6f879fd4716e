/*
 * Keeps the latest log lines in static memory and writes them to a report, with the signal and a
 * backtrace, when a fatal signal arrives. install() prepares what the handler needs: the folder
 * and user in fixed buffers, the log sink that feeds addLine(), and the signal actions. Threads
 * that add or list lines share a mutex, but the handler reads the ring without it, since the
 * interrupted thread may be holding it. Numbers, dates and paths are put together by hand to keep
 * allocation and C formatting out of the handler.
 */
#include "CrashLog.h"

#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace pf::crash {

namespace {

constexpr size_t kLineBytes = 512;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Fixed storage the handler can read without taking a lock or allocating:
// a torn line at worst, never a crash inside the crash.
struct Ring {
    std::array<std::array<char, kLineBytes>, kKeptLines> lines{};
    std::array<std::atomic<size_t>, kKeptLines> lengths{};
    // Counts on past the ring's size and is reduced to a slot where it is used; count below stops
    // at kKeptLines.
    std::atomic<unsigned> next{0};
    std::atomic<unsigned> count{0};
};
Ring g_ring;
std::mutex g_ringWriters;

char g_folder[4096] = {};
char g_user[64] = {};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_inHandler{false};

void put(int fd, const char *text, size_t length)
{
    while (length > 0) {
        // write() may take only part of the text, so the loop goes on from where it stopped. An
        // error ends it, as there is nobody to report it to.
        const ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

void put(int fd, const char *text)
{
    put(fd, text, std::strlen(text));
}

// Decimal digits without the C library's formatting.
void putNumber(int fd, long value, int width = 0)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Negated as unsigned, because the lowest long has no positive counterpart.
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        // Digits come out lowest first and are reversed below: 42 is collected as 2, 4. Zeros
        // added up to the width end up in front, so 7 with width 2 becomes 07.
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 20);
    while (n < width && n < 20)
        digits[n++] = '0';
    if (negative)
        put(fd, "-");
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    put(fd, out, size_t(n));
}

// UTC civil time from seconds since 1970 (days to date after H. Hinnant).
struct Civil {
    long year;
    int month, day, hour, minute, second;
};
Civil civilFrom(long seconds)
{
    long days = seconds / 86400;
    long rest = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need a step back: -1 gives day 0 and
    // rest -1, corrected to day -1 and 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from 1 March of year 0. With years starting in March the leap day comes last and
    // does not shift the other months.
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months from March = 0. Second 0 gives day 306 of the March year and mp 10, hence January,
    // day 1.
    const long mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March year begun before them, hence the extra 1: 369 + 4
    // * 400 + 1 = 1970.
    const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

// "crash-YYYY-MM-DDTHH-MM-SSZ.log" in the folder, made into `path`.
void reportPath(char *path, size_t size, const char *suffix)
{
    const Civil c = civilFrom(long(::time(nullptr)));
    char name[64];
    size_t n = 0;
    auto add = [&](long value, int width) {
        char digits[24];
        int d = 0;
        unsigned long v = static_cast<unsigned long>(value < 0 ? 0 : value);
        do {
            digits[d++] = char('0' + v % 10);
            v /= 10;
        } while (v > 0 && d < 20);
        while (d < width)
            digits[d++] = '0';
        while (d > 0 && n + 1 < sizeof name)
            name[n++] = digits[--d];
    };
    auto addText = [&](const char *t) {
        while (*t && n + 1 < sizeof name)
            name[n++] = *t++;
    };
    addText("crash-");
    add(c.year, 4);
    addText("-");
    add(c.month, 2);
    addText("-");
    add(c.day, 2);
    addText("T");
    add(c.hour, 2);
    addText("-");
    add(c.minute, 2);
    addText("-");
    add(c.second, 2);
    addText("Z");
    addText(suffix);
    addText(".log");
    name[n] = '\0';
    const size_t folder = std::strlen(g_folder);
    // Room for folder, slash, name and terminator: a folder of 10 and a name of 30 need 42 bytes.
    // If it does not fit, the empty path tells the caller to write nothing.
    if (folder + 1 + n + 1 > size) {
        path[0] = '\0';
        return;
    }
    std::memcpy(path, g_folder, folder);
    path[folder] = '/';
    std::memcpy(path + folder + 1, name, n + 1);
}

void writeReport(int fd, int signal, bool test)
{
    put(fd, test ? "Practyx crash report (test)\n" : "Practyx crash report\n");
    put(fd, "User: ");
    put(fd, g_user);
    put(fd, "\nSignal: ");
    putNumber(fd, signal);
    put(fd, "\n\nLast log lines:\n");
    const unsigned count = g_ring.count.load(std::memory_order_acquire);
    const unsigned next = g_ring.next.load(std::memory_order_acquire);
    // Until the ring is full the oldest line is in slot 0; after that it is in the slot to be
    // overwritten next. With 4 slots and 6 lines added, next is 6 and the order is 2, 3, 0, 1.
    const unsigned first = count < unsigned(kKeptLines) ? 0 : next % kKeptLines;
    for (unsigned i = 0; i < count && i < unsigned(kKeptLines); ++i) {
        const unsigned slot = (first + i) % kKeptLines;
        const size_t length = std::min(g_ring.lengths[slot].load(std::memory_order_acquire), kLineBytes);
        put(fd, g_ring.lines[slot].data(), length);
        put(fd, "\n");
    }
    put(fd, "\nBacktrace:\n");
    void *frames[64];
    const int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, fd);
}

extern "C" void onFatalSignal(int signal)
{
    // A fault inside the handler goes straight to the default action.
    if (!g_inHandler.exchange(true)) {
        char path[4200];
        reportPath(path, sizeof path, "");
        if (path[0]) {
            // O_EXCL keeps an existing report of the same second from being overwritten. The file
            // is private to the user, as it holds log lines.
            const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                writeReport(fd, signal, false);
                ::close(fd);
            }
        }
    }
    // The handler was installed to run once: the signal now ends the process.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Cuts what does not fit and always terminates; size must be at least 1. A user name in 64 bytes
// keeps its first 63.
void copyInto(char *target, size_t size, const QByteArray &bytes)
{
    const size_t n = std::min(size - 1, size_t(bytes.size()));
    std::memcpy(target, bytes.constData(), n);
    target[n] = '\0';
}

} // namespace

void addLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::lock_guard lock(g_ringWriters);
    const unsigned slot = g_ring.next.load(std::memory_order_relaxed) % kKeptLines;
    const size_t n = std::min(kLineBytes, size_t(bytes.size()));
    // The length is zero while the text is replaced, so a crash during the copy shows an empty
    // line, not a mix of old and new.
    g_ring.lengths[slot].store(0, std::memory_order_release);
    std::memcpy(g_ring.lines[slot].data(), bytes.constData(), n);
    g_ring.lengths[slot].store(n, std::memory_order_release);
    // A separate load and store are enough, because writers hold the mutex; the atomics are there
    // for the handler.
    g_ring.next.store(g_ring.next.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (g_ring.count.load(std::memory_order_relaxed) < unsigned(kKeptLines))
        g_ring.count.fetch_add(1, std::memory_order_release);
}

QStringList recentLines()
{
    std::lock_guard lock(g_ringWriters);
    QStringList lines;
    const unsigned count = g_ring.count.load();
    const unsigned first = count < unsigned(kKeptLines) ? 0 : g_ring.next.load() % kKeptLines;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned slot = (first + i) % kKeptLines;
        lines.append(QString::fromUtf8(g_ring.lines[slot].data(), qsizetype(g_ring.lengths[slot].load())));
    }
    return lines;
}

void install(const QString &crashFolder, const QString &userIdentifier)
{
    // Runs on every call, so the user can change later. The rest runs once, and a later call's
    // folder is ignored.
    copyInto(g_user, sizeof g_user, userIdentifier.toUtf8());
    if (g_installed.exchange(true))
        return;
    QDir().mkpath(crashFolder);
    // Made absolute and encoded now, so the handler needs no Qt and a later change of working
    // directory does no harm.
    copyInto(g_folder, sizeof g_folder, QFile::encodeName(QDir(crashFolder).absolutePath()));
    pf::setLogSink([](const QString &line) { addLine(line); });
    // The first backtrace loads the unwinder; in a handler that would allocate.
    void *warm[4];
    (void)::backtrace(warm, 4); // loads the unwinder before a crash needs it
    struct sigaction action = {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action on entry. SA_NODEFER leaves the signal unblocked,
    // so the raise() at the handler's end acts at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

bool isInstalled()
{
    return g_installed.load();
}

QString writeTestReport()
{
    char path[4200];
    reportPath(path, sizeof path, "-test");
    if (!path[0])
        return {};
    // Unlike in the handler, a second test within the same second replaces the first.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    writeReport(fd, 0, true);
    ::close(fd);
    return QFile::decodeName(path);
}

QStringList reports(const QString &crashFolder)
{
    QDir dir(crashFolder);
    // Zero-padded fields from year down to second make name order the order of time, oldest first.
    // Test reports match the pattern too.
    QStringList names = dir.entryList({QStringLiteral("crash-*.log")}, QDir::Files, QDir::Name);
    QStringList paths;
    for (const QString &name : names)
        paths.append(dir.filePath(name));
    return paths;
}

} // namespace pf::crash

// The waveforms following playback, frame by frame, as the 60 Hz animation
// drives them: a 10-minute song at tempo +100 % (2 s of song a second, so
// 3.7 points of the zoomed view a frame), both waveforms in a window of
// 1,600 × 400 points at ratio 2 over a real playback controller.
//
// One frame: the zoomed view's origin moves one step (the scroll, Qt's move
// of the waveform's pixels and the repaint of the exposed strip), the ruler
// is drawn again at its new origin, the playhead line goes back to the
// middle, the overview's playhead moves and its two time fields get their
// new texts, and the window's pending repaints are flushed. The controller's
// own report (notification, observation) is not the views' work and stays
// out.
//
// Bare, the same work with QPainter straight into an image of the window's
// size at ratio 2: the zoomed area's pixels moved by the same whole points,
// the exposed strip filled and its display values drawn as lines, the whole
// ruler with its second and tenth ticks and its labels, the playhead line
// over the columns it left and where it is, the overview's playhead moved,
// and both time texts formatted and drawn.
//
// Both sides are timed with the thread's CPU clock in the same run. Then the
// allocations of 600 more frames are counted by replacing the global operator
// new, and every one is named by its call stack: grouped by the stack, the
// groups are printed with their count per frame.
#include "AudioPlaybackController.h"
#include "BenchWorld.h"
#include "CVLConfigData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLTimeIntervalFormatter.h"
#include "MacScrubberWaveformViewController.h"
#include "MacZoomedWaveformViewController.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStaticText>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <execinfo.h>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
thread_local bool t_inHook = false;
constexpr int kDepth = 14;
struct Stack {
    void *frames[kDepth];
    int depth;
};
// Reserved before counting starts, so that recording allocates nothing.
std::vector<Stack> g_stacks;

void noteAllocation()
{
    if (!g_counting.load(std::memory_order_relaxed) || t_inHook)
        return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_stacks.size() < g_stacks.capacity()) {
        t_inHook = true;
        Stack stack{};
        stack.depth = backtrace(stack.frames, kDepth);
        g_stacks.push_back(stack);
        t_inHook = false;
    }
}

} // namespace

void *operator new(std::size_t size)
{
    noteAllocation();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

constexpr double kSongSeconds = 600;
constexpr double kTempoRate = 2.0; // +100 %
constexpr double kFrameRate = 60;
constexpr int kWidth = 1600;
constexpr int kWarmUp = 120;
constexpr int kFrames = 600;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

QByteArray songPeaks()
{
    const int count =
        int(kSongSeconds * WaveFormScrollViewHelper::kPeakSampleRate / WaveFormScrollViewHelper::kFramesPerPeak);
    QByteArray bytes(count * 2, Qt::Uninitialized);
    auto *peaks = reinterpret_cast<quint16 *>(bytes.data());
    quint32 noise = 11;
    for (int i = 0; i < count; ++i) {
        noise = noise * 1103515245u + 12345u;
        const double envelope = 0.3 + 0.6 * std::pow(std::sin(double(i) / count * 3.14159 * 40), 2);
        peaks[i] = quint16(65535 * envelope * (0.6 + 0.4 * ((noise >> 16) % 1000) / 1000.0));
    }
    return bytes;
}

// A frame's readable name: the demangled function of a backtrace line.
std::string frameName(const char *line)
{
    const char *open = std::strchr(line, '(');
    const char *plus = open ? std::strchr(open, '+') : nullptr;
    std::string name = open && plus ? std::string(open + 1, plus) : std::string(line);
    if (name.empty())
        return "?";
    int ok = -1;
    char *readable = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &ok);
    if (ok == 0 && readable)
        name = readable;
    std::free(readable);
    if (name.size() > 110)
        name = name.substr(0, 107) + "...";
    return name;
}

// Every counted allocation, grouped by its call stack, largest groups first.
void reportAllocations(int frames)
{
    std::unordered_map<std::string, long> groups;
    for (const Stack &stack : g_stacks) {
        char **symbols = backtrace_symbols(stack.frames, stack.depth);
        std::string key;
        int named = 0;
        // Frame 0 is the hook, 1 operator new; the allocator's own frames say nothing.
        for (int k = 2; k < stack.depth && named < 5; ++k) {
            const std::string name = frameName(symbols ? symbols[k] : "?");
            if (name == "?" || name.rfind("QArrayData::", 0) == 0 || name.rfind("QtPrivate::", 0) == 0 ||
                name.find("allocat") != std::string::npos)
                continue;
            key += "\n      " + name;
            ++named;
        }
        std::free(symbols);
        ++groups[key];
    }
    std::vector<std::pair<std::string, long>> sorted(groups.begin(), groups.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    for (const auto &[key, count] : sorted)
        std::printf("    %.2f a frame from:%s\n", double(count) / frames, key.c_str());
}

} // namespace

// One scenario read top to bottom: the song, both views, the followed and the
// bare frame share its locals, which a split would have to pass around.
int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchworld::Store store(QStringLiteral("Follow.sqlite"));
    auto playback = store.makeController();
    auto song = store.makeSong(kSongSeconds);
    playback->setCurrentItemLocalData(song, false);
    playback->setMediaItemDuration(kSongSeconds);

    {
        auto overview = std::make_shared<MacScrubberWaveformViewController>(playback);
        auto zoomed = std::make_shared<MacZoomedWaveformViewController>(playback);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(overview->view());
        layout->addWidget(zoomed->view(), 1);
        window.resize(kWidth, 400);
        window.show();
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        // Loading the song reads its (absent) waveform file and clears the
        // peaks: they are handed over again once it has settled.
        playback->setCurrentItemWaveFormData(songPeaks());
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        if (zoomed->helper()->numSamplesForDisplay() == 0 || zoomed->waveFormView()->width() <= kWidth) {
            std::fprintf(stderr, "the zoomed waveform holds no song to follow\n");
            return 1;
        }
        // The animation owns the origin while playing: no timer or animation of its own here.
        zoomed->disableDisplayUpdates();

        const double step = kTempoRate / kFrameRate / WaveFormScrollViewHelper::kInitialSecondsPerPoint;
        double position = 30;
        double origin = position / WaveFormScrollViewHelper::kInitialSecondsPerPoint;
        // The overview's part of a position report: the playhead placed by
        // time and the two time fields, as its position views set them.
        const auto formatter = CVLTimeIntervalFormatter::marksAndPlayback();
        QLabel *current = overview->currentTimeTextField();
        QLabel *remaining = overview->remainingTimeTextField();
        const auto frame = [&] {
            position += kTempoRate / kFrameRate;
            origin += step;
            zoomed->scrollView()->setOriginX(origin);
            overview->waveFormControl()->setCurrentValue(double(float(position)));
            current->setText(formatter->stringForTimeInterval(position));
            remaining->setText(formatter->stringForTimeInterval(kSongSeconds - position, true));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };

        // Bare: the same work drawn straight into an image.
        const int rulerHeight = zoomed->rulerView()->height();
        const QPoint zoomedTop = zoomed->scrollView()->viewport()->mapTo(&window, QPoint());
        const QSize zoomedSize = zoomed->scrollView()->viewport()->size();
        const QRect rulerRect(zoomed->rulerView()->mapTo(&window, QPoint()), zoomed->rulerView()->size());
        const QRect currentRect(current->mapTo(&window, QPoint()), current->size());
        const QRect remainingRect(remaining->mapTo(&window, QPoint()), remaining->size());
        const QPoint overviewTop = overview->waveFormView()->mapTo(&window, QPoint());
        const int overviewHeight = overview->waveFormView()->height();
        QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QColor(40, 40, 40));
        quint64 count = 0;
        const QByteArray values = zoomed->helper()->dataForWaveFormDisplay(&count);
        const auto *v = reinterpret_cast<const quint16 *>(values.constData());
        quint64 overviewCount = 0;
        const QByteArray overviewValues = overview->helper()->dataForWaveFormDisplay(&overviewCount);
        const auto *ov = reinterpret_cast<const quint16 *>(overviewValues.constData());
        std::vector<QLineF> lines;
        lines.reserve(64);
        const QColor stroke = QColor::fromRgbF(0.75f, 0.75f, 0.75f, 0.85f);
        const QColor line = QColor(215, 25, 25);
        const QBrush background(QColor(40, 40, 40));
        const QFont labelFont = zoomed->rulerView()->labelFont();
        const QFont fieldFont = current->font();
        // The ruler's labels laid out once, as the ruler keeps them.
        std::vector<QStaticText> labels(size_t(kSongSeconds) + 1);
        for (size_t second = 0; second < labels.size(); ++second) {
            labels[second].setText(formatter->stringForTimeInterval(double(second)));
            labels[second].prepare(QTransform(), labelFont);
        }
        const double pointsPerSecond = 1 / WaveFormScrollViewHelper::kInitialSecondsPerPoint;
        const double halfWidth = std::ceil(zoomedSize.width() / 2.0);
        double bareOrigin = origin, barePosition = position;
        double bareMoveSeconds = 0;
        long shownOrigin = std::lround(bareOrigin);
        const auto drawColumns = [&](QPainter &painter, int left, int right) {
            painter.fillRect(QRect(zoomedTop.x() + left, zoomedTop.y(), right - left, zoomedSize.height()), background);
            lines.clear();
            const double mid = zoomedTop.y() + zoomedSize.height() / 2.0;
            for (int x = left; x < right; ++x) {
                const qint64 i = qint64(shownOrigin) + x - qint64(halfWidth);
                const double h = (i >= 0 && quint64(i) < count ? v[i] : 0) / 65535.0 * zoomedSize.height() / 2;
                lines.emplace_back(zoomedTop.x() + x + 0.5, mid - h, zoomedTop.x() + x + 0.5, mid + h);
            }
            painter.setPen(QPen(stroke, 1));
            painter.drawLines(lines.data(), int(lines.size()));
        };
        const auto bare = [&] {
            barePosition += kTempoRate / kFrameRate;
            bareOrigin += step;
            const long now = std::lround(bareOrigin);
            const int dx = int(now - shownOrigin);
            shownOrigin = now;
            // The pixels move left by the step, as a scroll moves them.
            const double moveStart = threadSeconds();
            const int rowBytes = int(zoomedSize.width() * 2 - dx * 2) * 4;
            for (int y = zoomedTop.y() * 2; y < (zoomedTop.y() + zoomedSize.height()) * 2; ++y) {
                uchar *row = image.scanLine(y) + zoomedTop.x() * 2 * 4;
                std::memmove(row, row + dx * 2 * 4, size_t(std::max(0, rowBytes)));
            }
            bareMoveSeconds += threadSeconds() - moveStart;
            QPainter painter(&image);
            // The exposed strip, and the columns the playhead line left.
            drawColumns(painter, zoomedSize.width() - dx - 1, zoomedSize.width());
            drawColumns(painter, int(halfWidth) - 4 - dx, int(halfWidth) + 5 - dx);
            painter.setPen(QPen(line, 1));
            painter.drawLine(QPointF(zoomedTop.x() + halfWidth + 0.5, rulerRect.top()),
                             QPointF(zoomedTop.x() + halfWidth + 0.5, zoomedTop.y() + zoomedSize.height()));
            // The whole ruler at its new origin.
            painter.fillRect(rulerRect, background);
            const double firstX = rulerRect.left() + halfWidth - bareOrigin;
            painter.setFont(labelFont);
            painter.setPen(Qt::white);
            for (long second = std::max(0L, long(bareOrigin / pointsPerSecond) - 9);
                 second < long(labels.size()) && firstX + second * pointsPerSecond < rulerRect.right(); ++second) {
                painter.drawStaticText(
                    QPointF(std::round(firstX + second * pointsPerSecond) + 2.5, rulerRect.top() - 1),
                    labels[size_t(second)]);
            }
            painter.setPen(QPen(QColor(51, 51, 51), 1));
            for (long tenth = std::max(0L, long(bareOrigin / pointsPerSecond * 10) - 90);
                 firstX + tenth * pointsPerSecond / 10 < rulerRect.right(); ++tenth) {
                const double x = std::round(firstX + tenth * pointsPerSecond / 10) - 0.5;
                painter.drawLine(QPointF(x, rulerRect.top() + (tenth % 10 ? 0.85 : 0.2) * rulerHeight),
                                 QPointF(x, rulerRect.bottom() + 1));
            }
            // The overview's playhead: the columns where it was drawn again, then it where it is.
            const double playheadX = overviewTop.x() + 25 + barePosition / kSongSeconds * (kWidth - 50);
            const QRectF playheadArea(playheadX - 15, overviewTop.y(), 30, overviewHeight);
            painter.fillRect(playheadArea, background);
            lines.clear();
            for (int x = int(playheadArea.left()); x < int(playheadArea.right()); ++x) {
                const qint64 i = x - overviewTop.x() - 25;
                const double h = (i >= 0 && quint64(i) < overviewCount ? ov[i] : 0) / 65535.0 * overviewHeight / 2;
                lines.emplace_back(x + 0.5, overviewTop.y() + overviewHeight / 2.0 - h, x + 0.5,
                                   overviewTop.y() + overviewHeight / 2.0 + h);
            }
            painter.setPen(QPen(stroke, 1));
            painter.drawLines(lines.data(), int(lines.size()));
            painter.fillRect(QRectF(playheadX - 12, overviewTop.y(), 25, 27), QColor(215, 25, 25, 51));
            // Both time texts.
            painter.setFont(fieldFont);
            painter.setPen(Qt::white);
            painter.fillRect(currentRect, background);
            painter.drawText(currentRect, Qt::AlignLeft | Qt::AlignVCenter,
                             formatter->stringForTimeInterval(barePosition));
            painter.fillRect(remainingRect, background);
            painter.drawText(remainingRect, Qt::AlignRight | Qt::AlignVCenter,
                             formatter->stringForTimeInterval(kSongSeconds - barePosition, true));
        };

        for (int i = 0; i < kWarmUp; ++i) {
            frame();
            bare();
        }
        // Frame by frame in turn, so that a busy machine slows both sides alike.
        double followedSeconds = 0, bareSeconds = 0;
        bareMoveSeconds = 0;
        for (int i = 0; i < kFrames; ++i) {
            const double t0 = threadSeconds();
            frame();
            const double t1 = threadSeconds();
            bare();
            followedSeconds += t1 - t0;
            bareSeconds += threadSeconds() - t1;
        }
        // The counting run, apart from the timed one: naming every allocation costs time.
        g_stacks.reserve(size_t(kFrames) * 400);
        {
            void *probe[2];
            (void)backtrace(probe, 2); // loads the unwinder before counting
        }
        g_counting = true;
        for (int i = 0; i < kFrames; ++i)
            frame();
        g_counting = false;
        const long allocations = g_allocations.load();

        const double followed = followedSeconds / kFrames, bareFrame = bareSeconds / kFrames;
        std::printf("Following playback at 60 Hz, ratio 2, %d × 400 points, tempo +100 %% (%.2f points a frame):\n",
                    kWidth, step);
        std::printf("  followed frame %.3f ms (goal within a 60 Hz frame, 16.7 ms)\n", followed * 1e3);
        std::printf(
            "  bare frame     %.3f ms (moving the pixels %.3f ms, drawing %.3f ms), ratio %.2f (goal at most 1.5)\n",
            bareFrame * 1e3, bareMoveSeconds / kFrames * 1e3, (bareSeconds - bareMoveSeconds) / kFrames * 1e3,
            followed / bareFrame);
        std::printf("  allocations over %d frames after warm-up: %ld, %.1f a frame (goal 0); by call stack:\n", kFrames,
                    allocations, double(allocations) / kFrames);
        reportAllocations(kFrames);
    }
    playback->teardown();
    return 0;
}

// The waveforms following playback, frame by frame, as the 60 Hz animation
// drives them: a 10-minute song at tempo +100 % (2 s of song a second, so
// 3.7 points of the zoomed view a frame), both waveforms in a window of
// 1,600 × 400 points at ratio 2 over a real playback controller.
//
// One frame: the zoomed view's origin moves one step (the scroll, Qt's blit
// and the repaint of the exposed strip under the ruler and the playhead
// line), the overview's playhead moves and its two time fields get their new
// texts, and the window's pending repaints are flushed. The controller's own
// report (notification, observation) is not the views' work and stays out.
// Bare: QPainter draws the same exposed strip (its display values as lines,
// the ruler's strip) and the overview's two playhead rectangles into an image
// of the window's size at ratio 2.
//
// Both sides are timed with the thread's CPU clock in the same run. The
// allocations of 600 frames after warm-up are counted by replacing the
// global operator new; the first few are named from their call stacks.
#include "AudioPlaybackController.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParams.h"
#include "CVLTimeIntervalFormatter.h"
#include "MacScrubberWaveformViewController.h"
#include "MacZoomedWaveformViewController.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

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
#include <vector>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
thread_local bool t_inHook = false;
constexpr int kNamed = 6;
void *g_stacks[kNamed][12];
int g_depths[kNamed];
std::atomic<int> g_namedCount{0};

void noteAllocation()
{
    if (!g_counting.load(std::memory_order_relaxed) || t_inHook)
        return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const int slot = g_namedCount.load(std::memory_order_relaxed);
    if (slot < kNamed) {
        t_inHook = true;
        g_depths[slot] = backtrace(g_stacks[slot], 12);
        g_namedCount.store(slot + 1, std::memory_order_relaxed);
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

class FollowController : public AudioPlaybackController {
public:
    static std::shared_ptr<FollowController> make(const std::shared_ptr<CVLConfigData> &config)
    {
        auto c = std::make_shared<FollowController>();
        c->construct(config);
        return c;
    }
};

} // namespace

// One scenario read top to bottom: the song, both views, the followed and the
// bare frame share its locals, which a split would have to pass around.
int main(int argc, char **argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    auto coordinator = pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    if (!coordinator->addStore(dir.filePath(QStringLiteral("Follow.sqlite"))).ok())
        return 1;
    auto context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
    auto config =
        std::dynamic_pointer_cast<CVLConfigData>(context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
    (void)config->setDefaultPlaybackParams(CVLPlaybackParams::createInContext(context));
    auto playback = FollowController::make(config);
    auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
        context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    (void)song->setPlaybackParams(CVLPlaybackParams::createInContext(context));
    (void)song->setConfigData(config);
    (void)song->setImportStatusNumber(7);
    CVLMediaItemLocalData_Loop::setPlaybackDuration(*song, kSongSeconds);
    CVLMediaItemLocalData_Loop::setPlaybackEndTime(*song, kSongSeconds);
    playback->setCurrentItemLocalData(song, false);
    playback->setMediaItemDuration(kSongSeconds);
    playback->setCurrentItemWaveFormData(songPeaks());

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

        // Bare: the same strip and the overview's playhead drawn straight into an image.
        const QSize zoomedSize = zoomed->scrollView()->viewport()->size();
        const int rulerHeight = zoomed->rulerView()->height();
        QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::black);
        quint64 count = 0;
        const QByteArray values = zoomed->helper()->dataForWaveFormDisplay(&count);
        const auto *v = reinterpret_cast<const quint16 *>(values.constData());
        std::vector<QLineF> lines;
        lines.reserve(16);
        double bareOrigin = origin;
        const QColor stroke = QColor::fromRgbF(0.75f, 0.75f, 0.75f, 0.85f);
        const auto bare = [&] {
            bareOrigin += step;
            QPainter painter(&image);
            const int top = overview->view()->height();
            const QRectF strip(zoomedSize.width() - std::ceil(step) - 1, top, std::ceil(step) + 1,
                               rulerHeight + zoomedSize.height());
            painter.fillRect(strip, QColor(40, 40, 40));
            lines.clear();
            const double mid = top + rulerHeight + zoomedSize.height() / 2.0;
            for (int x = int(strip.left()); x < int(strip.right()); ++x) {
                const qint64 i = qint64(bareOrigin) + x;
                const double h = (i >= 0 && quint64(i) < count ? v[i] : 0) / 65535.0 * zoomedSize.height() / 2;
                lines.emplace_back(x + 0.5, mid - h, x + 0.5, mid + h);
            }
            painter.setPen(QPen(stroke, 1));
            painter.drawLines(lines.data(), int(lines.size()));
            // The overview's playhead: cleared where it was, drawn where it is.
            painter.fillRect(QRectF(100, 0, 27, 30), QColor(40, 40, 40));
            painter.fillRect(QRectF(101, 0, 25, 27), QColor(215, 25, 25, 51));
        };

        for (int i = 0; i < kWarmUp; ++i) {
            frame();
            bare();
        }
        g_counting = true;
        const double t0 = threadSeconds();
        for (int i = 0; i < kFrames; ++i)
            frame();
        const double t1 = threadSeconds();
        g_counting = false;
        const long allocations = g_allocations.load();
        const double b0 = threadSeconds();
        for (int i = 0; i < kFrames; ++i)
            bare();
        const double b1 = threadSeconds();

        const double followed = (t1 - t0) / kFrames, bareFrame = (b1 - b0) / kFrames;
        std::printf("Following playback at 60 Hz, ratio 2, %d × 400 points, tempo +100 %% (%.2f points a frame):\n",
                    kWidth, step);
        std::printf("  followed frame %.3f ms (goal within a 60 Hz frame, 16.7 ms)\n", followed * 1e3);
        std::printf("  bare frame     %.3f ms, ratio %.2f (goal at most 1.5)\n", bareFrame * 1e3, followed / bareFrame);
        std::printf("  allocations over %d frames after warm-up: %ld (goal 0)\n", kFrames, allocations);
        for (int n = 0; n < g_namedCount.load(); ++n) {
            char **symbols = backtrace_symbols(g_stacks[n], g_depths[n]);
            std::printf("  allocation %d from:", n + 1);
            for (int k = 1; k < g_depths[n] && k < 8; ++k) {
                const char *line = symbols ? symbols[k] : "?";
                const char *open = std::strchr(line, '(');
                const char *plus = open ? std::strchr(open, '+') : nullptr;
                std::string name = open && plus ? std::string(open + 1, plus) : std::string(line);
                int ok = -1;
                char *readable = name.empty() ? nullptr : abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &ok);
                std::printf("\n    %s", ok == 0 && readable ? readable : name.c_str());
                std::free(readable);
            }
            std::printf("\n");
            std::free(symbols);
        }
    }
    playback->teardown();
    return 0;
}

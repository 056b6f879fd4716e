// The main area's three costs, each against the bare library doing the same
// work in the same run:
// (a) a mode switch at ratio 2: every frame of the push from the lyrics to
//     the equalizer pane (the animation's step and the stage repainted),
//     against a bare QPropertyAnimation group moving the same two widgets the
//     same way over the same 0.2 s; goal: each frame within 1/60 s;
// (b) 1,000 tempo changes on a song its settings summary watches, then one
//     read of the summary, against the same 1,000 changes on a song nobody
//     watches with the tempo text formatted at each and the text composed once;
//     goal: at most twice the time;
// (c) one position report scrolling 5,000 lines of lyrics (through the
//     controller's bridge), against the same report to a controller nobody
//     listens to and the scroll bar set to the same place; goal: under 0.5 ms.
#include "AudioPlaybackController.h"
#include "BenchWorld.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemSettingsSummary.h"
#include "CVLPlaybackParams.h"
#include "MacLyricsViewController.h"
#include "MacPractyxModeViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QParallelAnimationGroup>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

// What the window controller holds for the mode view.
class ModeSource : public pf::Object {
    PF_KEY_TABLE
public:
    int mode = 3;
    int appMode() const { return mode; }
    bool no() const { return false; }
};

const pf::KeyTable &ModeSource::classKeyTable()
{
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add("appMode", &ModeSource::appMode)
                                          .add("showTunesList", &ModeSource::no)
                                          .add("forceShowTunesList", &ModeSource::no);
    return table;
}

QString lines(int count)
{
    QStringList all;
    for (int i = 0; i < count; ++i)
        all << QStringLiteral("Line %1: over the hills the morning comes").arg(i + 1);
    return all.join(u'\n');
}

struct World {
    benchworld::Store store;
    const std::shared_ptr<CVLConfigData> &config = store.config;
    std::shared_ptr<benchworld::Controller> playback = store.makeController(), quiet = store.makeController();
    std::shared_ptr<CVLMediaItemLocalData> song, quietSong, reportedSong, summarySong;

    // A song with both equalizers and 5,000 lines of lyrics.
    std::shared_ptr<CVLMediaItemLocalData> makeSong()
    {
        auto s = store.makeSong(300);
        benchworld::require(s->setPlaybackEQ(CVLEqualizerData::createInContext(store.context)), "the song's equalizer");
        benchworld::require(s->setLineEQ(CVLEqualizerData::createInContext(store.context)), "the input equalizer");
        s->setLyrics(lines(5000));
        return s;
    }

    World()
    {
        song = makeSong();
        quietSong = makeSong();
        reportedSong = makeSong();
        summarySong = makeSong();
        playback->setCurrentItemLocalData(song, false);
        quiet->setCurrentItemLocalData(reportedSong, false);
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }
    ~World()
    {
        playback->teardown();
        quiet->teardown();
    }
};

std::unique_ptr<World> &worldHolder()
{
    static std::unique_ptr<World> w;
    return w;
}

World &world()
{
    if (!worldHolder())
        worldHolder() = std::make_unique<World>();
    return *worldHolder();
}

std::map<std::string, double> &results()
{
    static std::map<std::string, double> r;
    return r;
}

// The calling thread's processor time, so that a busy machine stretches both
// sides of a comparison alike.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- (a) a mode switch, frame by frame ----

// Runs the event loop until `done`, timing each pass that moved `moving`
// (a frame: the animation's step, the layout and the paint) into `frames`.
void timeFrames(QWidget *stage, QWidget *moving, const std::function<bool()> &done, std::vector<double> &frames)
{
    QPoint last = moving->pos();
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 2000) {
        const auto start = std::chrono::steady_clock::now();
        QApplication::processEvents();
        if (moving->pos() != last) {
            stage->repaint();
            frames.push_back(seconds(start));
            last = moving->pos();
        }
    }
}

// The longest frame and the median one.
void keepFrames(benchmark::State &state, const char *name, std::vector<double> frames)
{
    if (frames.empty())
        return;
    std::sort(frames.begin(), frames.end());
    state.counters["longest_frame_ms"] = frames.back() * 1e3;
    state.counters["median_frame_ms"] = frames[frames.size() / 2] * 1e3;
    results()[std::string(name) + " longest"] = frames.back();
    results()[std::string(name) + " median"] = frames[frames.size() / 2];
}

void BM_ModeSwitchFrames(benchmark::State &state)
{
    World &w = world();
    auto source = std::make_shared<ModeSource>();
    auto mode = std::make_shared<MacPractyxModeViewController>(w.playback);
    mode->setModeSource(source);
    QWidget *view = mode->view();
    view->resize(800, 480);
    view->show();
    QApplication::processEvents();
    QWidget *lyrics = mode->modalViewForAppMode(3);
    QWidget *equalizer = mode->modalViewForAppMode(1);
    QWidget *stage = lyrics->parentWidget();
    std::vector<double> frames;
    int target = 1;
    for (auto _ : state) {
        QWidget *from = target == 1 ? lyrics : equalizer;
        QWidget *to = target == 1 ? equalizer : lyrics;
        mode->setAppMode(target);
        timeFrames(
            stage, to, [from] { return from->parentWidget() == nullptr; }, frames);
        target = target == 1 ? 3 : 1;
    }
    keepFrames(state, "mode", frames);
    view->hide();
}

void BM_BarePropertyAnimationFrames(benchmark::State &state)
{
    QWidget stage;
    stage.resize(800, 480);
    World &w = world();
    // The same two widgets the mode view moves: a lyrics page and an equalizer pane.
    auto lyrics = std::make_shared<MacLyricsViewController>(w.playback);
    auto mode = std::make_shared<MacPractyxModeViewController>(w.playback);
    auto equalizerPane = mode->equalizerChoiceViewController();
    QWidget *a = lyrics->view();
    QWidget *b = equalizerPane->modeView();
    a->setParent(&stage);
    b->setParent(&stage);
    a->setGeometry(stage.rect());
    b->setGeometry(stage.rect());
    stage.show();
    QApplication::processEvents();
    std::vector<double> frames;
    bool forward = true;
    for (auto _ : state) {
        QWidget *from = forward ? a : b;
        QWidget *to = forward ? b : a;
        to->move(800, 0);
        to->show();
        auto *group = new QParallelAnimationGroup(&stage);
        auto *in = new QPropertyAnimation(to, "pos", group);
        in->setDuration(200);
        in->setEndValue(QPoint(0, 0));
        auto *out = new QPropertyAnimation(from, "pos", group);
        out->setDuration(200);
        out->setEndValue(QPoint(-800, 0));
        bool finished = false;
        QObject::connect(group, &QAbstractAnimation::finished, group, [&finished] { finished = true; });
        group->start(QAbstractAnimation::DeleteWhenStopped);
        timeFrames(
            &stage, to, [&finished] { return finished; }, frames);
        from->hide();
        from->move(0, 0);
        forward = !forward;
    }
    keepFrames(state, "bare", frames);
    a->setParent(nullptr);
    b->setParent(nullptr);
}

// ---- (b) tempo changes and one read of the summary ----

// A song that is not playing (as in the Get Info window), so that only the
// summary reacts to its changes; the other side's song has no watcher at all.
void BM_SummaryAfterTempoChanges(benchmark::State &state)
{
    World &w = world();
    auto summary = std::make_shared<CVLMediaItemSettingsSummary>();
    summary->setPlaybackController(w.playback);
    summary->setConfigData(w.config);
    summary->setMild(w.summarySong);
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    const auto params = w.summarySong->playbackParams();
    double total = 0;
    int round = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        for (int i = 0; i < 1000; ++i)
            params->setTempoAsFloat(float((i + round) % 80) - 40);
        benchmark::DoNotOptimize(summary->settingsSummary()->plainText());
        total += threadSeconds() - start;
        ++round;
    }
    results()["summary"] = total / double(state.iterations());
    summary->setPlaybackController(nullptr);
    summary->setConfigData(nullptr);
}

void BM_TempoChangesFormattedDirectly(benchmark::State &state)
{
    World &w = world();
    const auto params = w.quietSong->playbackParams();
    double total = 0;
    int round = 0;
    for (auto _ : state) {
        const double start = threadSeconds();
        QString tempo;
        for (int i = 0; i < 1000; ++i) {
            params->setTempoAsFloat(float((i + round) % 80) - 40);
            tempo = CVLPlaybackParams::stringForParamType(0, params->tempoAsFloat(), false, 0, CVLUnitsStyleFull, 0);
        }
        // The summary's text, composed once from the same values.
        const QString text =
            QStringLiteral("Music: \tTempo: ") + tempo + QStringLiteral(", Pitch: ") +
            CVLPlaybackParams::stringForParamType(1, params->pitchAsFloat(), false, 0, CVLUnitsStyleFull, 0) +
            QStringLiteral("\nGain: ") +
            CVLPlaybackParams::stringForParamType(8, params->fileGainDbAsFloat(), false, 0, CVLUnitsStyleFull, 0) +
            QStringLiteral(", Balance: ") +
            CVLPlaybackParams::stringForParamType(3, params->filePanAsFloat(), false, 0, CVLUnitsStyleFull, 0);
        benchmark::DoNotOptimize(text);
        total += threadSeconds() - start;
        ++round;
    }
    results()["direct"] = total / double(state.iterations());
}

// ---- (c) lyrics auto-scroll ----

struct LyricsPage {
    std::shared_ptr<MacLyricsViewController> lyrics;
    explicit LyricsPage(World &w)
    {
        lyrics = std::make_shared<MacLyricsViewController>(w.playback);
        lyrics->view()->resize(800, 480);
        lyrics->view()->show();
        QApplication::processEvents();
    }
};

void report(AudioPlaybackController &c, double time)
{
    pf::Notification n;
    n.userInfo.insert(QStringLiteral("currentTime"), time);
    c.handleAudioPlayerCurrentTimeChanged(n);
}

void BM_LyricsScrollPerPositionReport(benchmark::State &state)
{
    World &w = world();
    LyricsPage page(w);
    double t = 0, total = 0;
    for (auto _ : state) {
        t = t >= 299 ? 0 : t + 0.05;
        const auto start = std::chrono::steady_clock::now();
        report(*w.playback, t);
        total += seconds(start);
    }
    results()["scroll"] = total / double(state.iterations());
    benchmark::DoNotOptimize(page.lyrics->lyricsTextView()->verticalScrollBar()->value());
}

void BM_ScrollBarSetDirectly(benchmark::State &state)
{
    World &w = world();
    LyricsPage page(w);
    QScrollBar *bar = page.lyrics->lyricsTextView()->verticalScrollBar();
    double t = 0, total = 0;
    for (auto _ : state) {
        t = t >= 299 ? 0 : t + 0.05;
        const auto start = std::chrono::steady_clock::now();
        // The same report to a controller nobody listens to, then the scroll.
        report(*w.quiet, t);
        bar->setValue(int(t / w.quiet->mediaItemDuration() * bar->maximum()));
        total += seconds(start);
    }
    results()["bare scroll"] = total / double(state.iterations());
}

BENCHMARK(BM_ModeSwitchFrames)->Iterations(10);
BENCHMARK(BM_BarePropertyAnimationFrames)->Iterations(10);
BENCHMARK(BM_SummaryAfterTempoChanges)->Iterations(20);
BENCHMARK(BM_TempoChangesFormattedDirectly)->Iterations(20);
BENCHMARK(BM_LyricsScrollPerPositionReport);
BENCHMARK(BM_ScrollBarSetDirectly);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Ratio 2, as on a high-density screen.
    if (qgetenv("QT_SCALE_FACTOR").isEmpty())
        qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto &r = results();
    if (r.count("mode longest") && r.count("bare longest"))
        std::printf("Mode switch at ratio %.0f: frames %.2f ms median, %.2f ms longest; bare animation %.2f ms median, "
                    "%.2f ms longest (goal each under %.2f ms)\n",
                    qApp->devicePixelRatio(), r.at("mode median") * 1e3, r.at("mode longest") * 1e3,
                    r.at("bare median") * 1e3, r.at("bare longest") * 1e3, 1000.0 / 60);
    if (r.count("summary") && r.count("direct") && r.at("direct") > 0)
        std::printf("1,000 tempo changes and a summary read: %.2f ms, formatted directly %.2f ms (processor time), "
                    "ratio %.2f "
                    "(goal <= 2)\n",
                    r.at("summary") * 1e3, r.at("direct") * 1e3, r.at("summary") / r.at("direct"));
    if (r.count("scroll") && r.count("bare scroll"))
        std::printf("Lyrics of 5,000 lines, one position report: %.3f ms, the scroll bar set directly %.3f ms "
                    "(goal under 0.5 ms)\n",
                    r.at("scroll") * 1e3, r.at("bare scroll") * 1e3);
    worldHolder().reset();
    benchmark::Shutdown();
    return 0;
}

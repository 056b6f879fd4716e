// The marks list over a real playback controller whose song has 2,000 marks,
// each with a note of one to four lines. Showing the list makes the list's
// controller and view, lists the rows, measures every row's height and paints
// the first frame at ratio 2; the bare side fills a QTableView with the same
// 2,000 labels and notes, sets every row's height from QFontMetricsF (the same
// width and limit) and paints its first frame at the same ratio and size.
// The selection step makes another mark the current one and lets the list
// select and reveal its row.
#include "AudioPlaybackController.h"
#include "BenchWorld.h"
#include "CVLAudioMark.h"
#include "CVLAudioMarkProxy.h"
#include "CVLMediaItemLocalData.h"
#include "MacMarksTableViewController.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kMarks = 2000;
constexpr int kWidth = 340, kHeight = 800;

// Index i means the same mark in marks, labels and notes. The bare table reads the two text lists,
// and the selection step picks from marks by row number.
struct World {
    benchworld::Store store;
    std::shared_ptr<benchworld::Controller> playback = store.makeController();
    QList<std::shared_ptr<CVLAudioMark>> marks;
    QStringList labels, notes;
    QImage frame{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};

    World()
    {
        const auto song = store.makeSong(3600);
        const QString phrase = QStringLiteral("Keep the left hand light and count the rests. ");
        for (int i = 0; i < kMarks; ++i) {
            auto mark = CVLAudioMark::createInContext(store.context);
            // Times rise with i, from 1 s to 1 + 1.5 * 1999 = 2999.5, below the 3600 given to
            // makeSong, so creation order is also time order.
            mark->setTimeAsInterval(1.0 + 1.5 * i);
            mark->setType(2);
            labels << QStringLiteral("Mark %1").arg(i + 1);
            // The phrase is repeated 1, 2, 3, 4, 1, ... times, so neighbouring rows need different
            // heights and one measured height can't serve them all.
            notes << phrase.repeated(1 + i % 4);
            mark->setLabel(labels.last());
            mark->setTextNote(notes.last());
            benchworld::require(mark->setMediaItemLocalData(song), "a mark's song");
            marks << mark;
        }
        playback->setCurrentItemLocalData(song, false);
        frame.setDevicePixelRatio(2);
        settle();
    }
    static void settle()
    {
        for (int round = 0; round < 20; ++round)
            QApplication::processEvents();
    }
};

// Owns the shared world. Being a function-local static, it starts empty, and main can reset it
// while the QApplication still exists.
std::unique_ptr<World> &worldHolder()
{
    static std::unique_ptr<World> w;
    return w;
}
// The first caller pays for creating the 2,000 marks; the benchmarks call this ahead of their
// timed loops, so that cost stays out of the results.
World &world()
{
    if (!worldHolder())
        worldHolder() = std::make_unique<World>();
    return *worldHolder();
}
// Mean seconds per iteration under "list", "bare" and "step", kept for the summary main prints
// after the run.
std::map<std::string, double> &measured()
{
    static std::map<std::string, double> t;
    return t;
}
double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Made, listed, measured and painted once.
void BM_ShowList(benchmark::State &state)
{
    World &w = world();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto table = std::make_shared<MacMarksTableViewController>(w.playback);
        QWidget *view = table->view();
        view->resize(kWidth, kHeight);
        view->show();
        // Rows arrive while events are handled, so the wait is part of the measured time. The loop
        // ends when the model has all kMarks rows and has no other way out.
        while (table->marksModel()->rowCount() < kMarks)
            QApplication::processEvents();
        // Forces the layout now, so that its cost falls inside the measured span and ahead of the
        // paint.
        table->marksTableView()->doItemsLayout();
        {
            // The inner block ends the painter before the clock is read, and leaves the shared
            // image free for the next painter.
            QPainter painter(&w.frame);
            view->render(&painter);
        }
        total += seconds(start);
        state.PauseTiming();
        // Tearing down the list and handling the events it leaves are kept out of the time and out
        // of the next iteration.
        table.reset();
        World::settle();
        state.ResumeTiming();
    }
    measured()["list"] = total / double(state.iterations());
}
BENCHMARK(BM_ShowList)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_BareTable(benchmark::State &state)
{
    World &w = world();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto *view = new QTableView;
        // The view is the model's parent and the model owns its items, so deleting the view frees
        // all three.
        auto *model = new QStandardItemModel(kMarks, 1, view);
        for (int row = 0; row < kMarks; ++row)
            model->setItem(row, 0, new QStandardItem(w.labels[row] + QLatin1Char('\n') + w.notes[row]));
        view->setModel(model);
        view->horizontalHeader()->hide();
        // The single column fills the viewport, whose width is the basis for the text width below.
        view->horizontalHeader()->setStretchLastSection(true);
        view->resize(kWidth, kHeight);
        view->show();
        QFont mini = view->font();
        mini.setPointSizeF(9);
        const QFontMetricsF metrics(mini);
        // At least 1, so a very narrow viewport can't give a zero or negative wrapping width.
        const double width = std::max(1, view->viewport()->width() - 33);
        for (int row = 0; row < kMarks; ++row) {
            // The bounding box can grow past the 600 high rectangle when the text doesn't fit, so
            // the limit is applied again below. A height of 30.4 gives a row of 31 + 48 = 79;
            // anything over 600 gives 648.
            const QRectF box = metrics.boundingRect(QRectF(0, 0, width, 600), Qt::TextWordWrap, w.notes[row]);
            view->verticalHeader()->resizeSection(row, int(std::ceil(std::min(box.height(), 600.0))) + 48);
        }
        {
            QPainter painter(&w.frame);
            view->render(&painter);
        }
        total += seconds(start);
        state.PauseTiming();
        delete view;
        World::settle();
        state.ResumeTiming();
    }
    measured()["bare"] = total / double(state.iterations());
}
BENCHMARK(BM_BareTable)->Iterations(8)->Unit(benchmark::kMillisecond);

// One step of the selection following the current mark among the 2,000 rows.
void BM_SelectionStep(benchmark::State &state)
{
    World &w = world();
    auto table = std::make_shared<MacMarksTableViewController>(w.playback);
    QWidget *view = table->view();
    view->resize(kWidth, kHeight);
    view->show();
    // The list is filled before timing starts, so a step measures a change of selection and not
    // the loading of rows.
    while (table->marksModel()->rowCount() < kMarks)
        QApplication::processEvents();
    World::settle();
    double total = 0;
    int step = 0;
    for (auto _ : state) {
        // Jumps of 397 rows wrap around: 0, 397, 794, 1191, 1588, 1985, 382, ... As 397 and 2000
        // share no factor, the 40 steps visit 40 different rows, and each has a new selection to
        // make.
        const int row = (step++ * 397) % kMarks;
        const auto start = std::chrono::steady_clock::now();
        w.playback->setAudioMarkSelectedByUser(w.marks[row]);
        // Waits until exactly this row is selected. It relies on the list showing the marks in
        // creation order; with another order the loop would not end.
        while (table->selectedRows() != QList<int>{row})
            QApplication::processEvents();
        // One more pass lets work queued by the selection change count towards the step.
        QApplication::processEvents();
        total += seconds(start);
    }
    measured()["step"] = total / double(state.iterations());
    // The list goes while the world's controller, which it was given, is still alive.
    table.reset();
    World::settle();
}
BENCHMARK(BM_SelectionStep)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // QApplication reads this variable when constructed, so it is set first; a value from the
    // environment wins over offscreen.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto &t = measured();
    // The ratio needs both sides, and a benchmark filter can leave one out; the selection step
    // stands alone and is printed separately.
    if (t.count("list") && t.count("bare"))
        std::printf("Marks list of %d marks with notes shown at ratio 2: %.1f ms; a bare QTableView of the same texts: "
                    "%.1f ms; ratio %.2f (goal: at most 2)\n",
                    kMarks, t.at("list") * 1e3, t.at("bare") * 1e3, t.at("list") / t.at("bare"));
    if (t.count("step"))
        std::printf("One selection step among %d rows: %.2f ms (goal: at most 16.7 ms)\n", kMarks, t.at("step") * 1e3);
    worldHolder().reset(); // the store and the controller go before the application
    benchmark::Shutdown();
    return 0;
}

// 5,000 songs of the browser's song table dropped onto a playlist of its
// outline. Our side: the drag's records written, read back, the drop checked
// and taken (which appends the songs), and the drag ended. The bare side: the
// library's own append of the same songs to the same playlist. Between
// rounds, untimed, the playlist is emptied again; the sides take turns.
#include "BenchLibrary.h"
#include "CVLConfigData.h"
#include "CVLDispatchManager.h"
#include "CVLDraggableRecords.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaPlaylist.h"
#include "CVLSongTableModel.h"
#include "DozUduzoOutlineViewController.h"

#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kSongs = 5000;
// An odd number gives the median a true middle round.
constexpr int kRounds = 9;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's order alone. With nine values it returns the
// fifth smallest; an empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Callers pass expressions that do the work, such as adding the songs, so this must stay a
// function that always evaluates them. An assert would drop that work in builds with NDEBUG.
void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "%s failed\n", what);
        std::abort();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the QApplication, which picks its platform when constructed. A platform
    // already named in the environment is kept.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    QTemporaryDir dir;
    auto library = benchlibrary::open(dir);

    // The songs in a playlist the table shows, and an empty one to drop onto.
    const auto context = library->managedObjectContext();
    const auto config = library->configData();
    QList<std::shared_ptr<CVLMediaItemLocalData>> songs;
    for (int i = 0; i < kSongs; ++i) {
        auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        song->setTitle(QStringLiteral("Étude %1").arg(i));
        // The IDs run from 1000 to 5999; the check after each drop expects 5999 on the last
        // record.
        song->setPersistentID(qint64(1000 + i));
        song->setMildType(1);
        songs.append(song);
    }
    require(config->addMediaItems(songs).ok(), "adding the songs");
    const auto shown = library->mediaPlaylistCreateWithName(QStringLiteral("Shown"), config->playlists());
    require(shown->addMediaItems(songs).ok(), "filling the shown list");
    shown->setMediaSortAscending(true);
    const auto target = library->mediaPlaylistCreateWithName(QStringLiteral("Target"), config->playlists());
    context->processPendingChanges();
    // Setup is saved before any round, so the timed work starts without the insertion of the songs
    // still pending.
    require(context->save().ok(), "saving");

    auto browser = std::make_shared<DozUduzoOutlineViewController>(library);
    browser->loadViewIfNeeded();
    browser->playlistTreeController()->rearrangeObjects();
    browser->setSelectedPlaylist(shown);
    // The rows dragged below are 0 to 4999, so all the songs have to be in the table first.
    require(browser->mediaItemsArrangedObjects().size() == kSongs, "showing the songs");
    CVLTreeNode *targetNode = browser->playlistTreeController()->nodeForObject(target.get());
    require(targetNode != nullptr, "finding the target's row");
    QList<int> rows;
    for (int i = 0; i < kSongs; ++i)
        rows.append(i);
    // Both sides start from an empty playlist because this runs after each of them. Its pending
    // changes are processed here, outside the clock, so they do not spill into the next
    // measurement.
    const auto empty = [&] {
        require(target->removeMediaItems(songs).ok(), "emptying the target");
        context->processPendingChanges();
    };
    const auto count = [&] {
        qsizetype n = 0;
        // The block has finished when the call returns, so n can safely be captured by reference.
        target->cvlPerformBlockAndWait([&] { n = target->mediaItems().size(); });
        return n;
    };

    std::vector<double> ours, bare;
    // The two sides alternate within a round, so a slow drift in the machine's speed touches both
    // alike.
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        // The caller owns the returned data, and the drag info holds only a bare pointer to it, so
        // it must live until the drop has been accepted.
        std::unique_ptr<QMimeData> data(browser->mediaItemsDragWillBegin(rows));
        const auto records = CVLPasteboard::readObjects<DraggableMediaItemLocalData>(data.get());
        const DozUduzoOutlineViewController::DragInfo info{browser->mediaItemsTableView(), data.get(), 1 | 16};
        const bool valid =
            browser->outlineValidateDrop(info, targetNode, -1) == DozUduzoOutlineViewController::DragOperation::Copy;
        // The drop is accepted only if validation answered Copy; a refusal leaves taken false and
        // the check below aborts.
        const bool taken = valid && browser->outlineAcceptDrop(info, targetNode, -1);
        browser->mediaItemsDragEnded(DozUduzoOutlineViewController::DragOperation::Copy);
        // Both sides process their pending changes before the clock stops, so the cost of
        // announcing the new songs is counted on each.
        context->processPendingChanges();
        ours.push_back(msSince(start));
        // Checked after the time is stored: the drop was taken, every record came through in order
        // up to the last ID, and the playlist really holds the songs.
        require(taken && records.size() == kSongs && records.back().persistentID == 1000 + kSongs - 1 &&
                    count() == kSongs,
                "the drop");
        empty();

        start = Clock::now();
        library->mediaPlaylistAddMediaItems(target, songs);
        context->processPendingChanges();
        bare.push_back(msSince(start));
        require(count() == kSongs, "the library's append");
        empty();
    }

    QFile loadFile(QStringLiteral("/proc/loadavg"));
    // Keeps the first three fields, the load averages, so a reader can judge how busy the machine
    // was. If the file cannot be opened the text is empty.
    const QString load = loadFile.open(QIODevice::ReadOnly)
                             ? QString::fromLatin1(loadFile.readAll()).section(QLatin1Char(' '), 0, 2)
                             : QString();
    std::printf("dropping %d songs of the song table onto a playlist, %d rounds (load average %s)\n", kSongs, kRounds,
                qPrintable(load));
    // The ratio is that of the two medians, not the median of the rounds' ratios.
    std::printf("drop (records written and read, checked, appended) median %8.2f ms | library append median %8.2f "
                "ms | ratio %5.2f (goal <= 1.5)\n",
                median(ours), median(bare), median(bare) > 0 ? median(ours) / median(bare) : 0.0);

    // The browser was built on the library, so it goes first; then the library is saved and main's
    // pointer dropped. The loop runs events until the last owner has let go. A new variable in
    // main that still owns the library here would keep it from ending.
    browser.reset();
    library->saveContextSync();
    std::weak_ptr<CVLMediaController> gone = library;
    library.reset();
    while (!gone.expired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return 0;
}

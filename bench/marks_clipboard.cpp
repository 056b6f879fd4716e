// Pasting marks: a song of 2,000 marks (labels, notes, parameter changes) is
// copied to the clipboard once; each round pastes it into a new empty song
// through the clipboard helper (reading the clipboard, the size and nesting
// bounds, parsing, checking every mark, applying) and applies the same marks,
// parsed once beforehand, to another new empty song with the store's
// dictionary update. Both sides make the same 2,000 marks in the same
// context; the new songs are made and the context reset between rounds,
// untimed. Medians of both, their ratio and its goal are printed.
#include "CVLAudioMark.h"
#include "CVLClipboardHelper.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Dictionary.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kMarks = 2000;
constexpr int kRounds = 15;
using Clock = std::chrono::steady_clock;

struct Store {
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator =
        pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<CVLConfigData> config;

    Store()
    {
        if (!coordinator->addStore(dir.filePath(QStringLiteral("Bench.sqlite"))).ok())
            std::abort();
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
    }
    // A 1,000 s song without marks.
    std::shared_ptr<CVLMediaItemLocalData> emptySong()
    {
        auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        // set-up in a fresh store: nothing to refuse
        (void)song->setPlaybackParams(CVLPlaybackParams::createInContext(context));
        // set-up in a fresh store: nothing to refuse
        (void)song->setConfigData(config);
        CVLMediaItemLocalData_Loop::setPlaybackDuration(*song, 1000);
        CVLMediaItemLocalData_Loop::setPlaybackStartTime(*song, 0);
        CVLMediaItemLocalData_Loop::setPlaybackEndTime(*song, 1000);
        return song;
    }
};

// The copied song: every fourth mark a loop, every fourth a skip, each with
// a label, a short label, a note and a tempo change.
std::shared_ptr<CVLMediaItemLocalData> copiedSong(Store &store)
{
    auto song = store.emptySong();
    song->setTitle(QStringLiteral("Study in E"));
    for (int i = 0; i < kMarks; ++i) {
        auto mark = CVLAudioMark::createInContext(store.context);
        mark->setTimeAsInterval(0.4 * i);
        // set-up in a fresh store: nothing to refuse
        (void)mark->setMediaItemLocalData(song);
        mark->setType(i % 4 == 1 ? CVLAudioMarkTypeLoop : i % 4 == 3 ? CVLAudioMarkTypeSkip : CVLAudioMarkTypePosition);
        if (i % 4 == 1)
            mark->setLoopTimeAsInterval(0.4 * i + 0.3);
        mark->setLabel(QStringLiteral("Bar %1").arg(i + 1));
        mark->setShortLabel(QStringLiteral("B%1").arg(i + 1));
        mark->setTextNote(QStringLiteral("Watch the bowing in bar %1.").arg(i));
        mark->setChangeFlags(qint64(1));
        mark->changePlaybackParams()->setTempoAsFloat(float(i % 20 - 10));
    }
    return song;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Store store;
    const auto source = copiedSong(store);
    if (!CVLClipboardHelper::makeCopyOfMildToClipboard(source).ok())
        std::abort();
    const QByteArray copied = QGuiApplication::clipboard()->mimeData()->data(CVLClipboardHelper::kAudiomarksMimeType);
    const QVariantMap parsed{
        {QStringLiteral("audioMarks"),
         QJsonDocument::fromJson(copied).object().value(QStringLiteral("audioMarks")).toVariant()}};
    if (parsed.value(QStringLiteral("audioMarks")).toList().size() != kMarks)
        std::abort();
    if (!store.context->save().ok())
        std::abort();

    std::vector<double> paste, bare, reading;
    const auto markCount = [](const std::shared_ptr<CVLMediaItemLocalData> &song) { return song->audioMark().size(); };
    for (int round = 0; round < kRounds; ++round) {
        // Alternating which side goes first, so that neither always meets a
        // context the other just filled.
        for (int side = 0; side < 2; ++side) {
            const bool ours = (side == 0) == (round % 2 == 0);
            const auto target = store.emptySong();
            if (ours) {
                // The reading and checking alone, for the printout.
                const auto read = Clock::now();
                if (!CVLClipboardHelper::readAudiomarks(copied).ok())
                    std::abort();
                reading.push_back(msSince(read));
            }
            const auto start = Clock::now();
            if (ours) {
                if (!CVLClipboardHelper::applyAudiomarksToMildFromClipboard(target).ok())
                    std::abort();
                paste.push_back(msSince(start));
            } else {
                CVLMediaItemLocalData_Dictionary::updateWithDictionary(*target, parsed);
                bare.push_back(msSince(start));
            }
            if (markCount(target) != kMarks)
                std::abort();
            store.context->deleteObject(target);
            if (!store.context->save().ok())
                std::abort();
            QCoreApplication::processEvents();
        }
    }
    std::printf("paste from the clipboard: median %8.2f ms | store's update of the parsed marks: median %8.2f ms\n",
                median(paste), median(bare));
    std::printf("of the paste, reading and checking the clipboard's %lld bytes: median %.2f ms\n",
                static_cast<long long>(copied.size()), median(reading));
    std::printf("paste / update: %.3fx (goal <= 1.10x)\n", median(paste) / median(bare));
    return 0;
}

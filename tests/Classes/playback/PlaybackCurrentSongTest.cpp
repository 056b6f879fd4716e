// The current song's import-status reaction and its waveform polling.
#include "PlaybackControllerFixture.h"

#include "CVLAudioFileAnalyzer.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <limits>

using namespace playbacktest;

// These tests put songs into a controller whose player, library, import and analyzer are fakes
// that log what they hear. The import-status tests make a song current or change its status, let
// the main queue run dry, then compare the log and the status the song ends with. The waveform
// tests read real files on a separate queue and move time by hand, so they spin until a result
// lands before checking it. Whatever a fake should answer, such as an open result or a waveform
// path, is set before the song is handed to the controller, because that starts the work.
TEST(PlaybackCurrentSong, OpeningResultsSetTheStatusAndWriteSupportLines)
{
    // status is what the song ends with, after any analysis request that follows opening. It
    // starts every row at 7.
    struct Row {
        const char *name;
        int result;
        bool cloudItem;
        int status;
        const char *line; // start of the support line, or none
        const char *event;
    };
    // The result alone does not decide the outcome: EINVAL ends in 3 for an ordinary song but in 4
    // once the library match is a cloud item. ENOMEM, an error with no row of its own kind, goes
    // the same way as success: 8, an analysis and no support line.
    const Row rows[] = {
        {"opened", 0, false, 8, nullptr, "analyze 1"},
        {"no such file", ENOENT, false, 4, "CVLMediaItemImportStatusFailed(ENOENT-No such file or directory,Song 1,",
         "prompt 1"},
        {"permission denied", EACCES, false, 9, "CVLMediaItemImportStatusFailed(EACCES-PermissionDenied,Song 1,",
         "prompt 1"},
        {"invalid file", EINVAL, false, 3, "CVLMediaItemImportStatusInvalidFileType(EINVAL-Invalid argument,Song 1,",
         "prompt 1"},
        {"invalid, a cloud item", EINVAL, true, 4, "CVLMediaItemImportStatusInvalidFileType(EINVAL-Invalid argument,",
         "prompt 1"},
        {"other failure", ENOMEM, false, 8, nullptr, "analyze 1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row keeps the events and support lines of one row out of the
        // next.
        QueueFixture f;
        f.openResult = row.result;
        if (row.cloudItem) {
            auto item = std::make_shared<StubLibraryItem>();
            item->id = 9;
            item->cloud = true;
            f.libraryItem = item;
        }
        // Chosen, it needs its analysis confirmed (5): without analysis files it is analysed again.
        f.song(1, 7);
        f.install({1}, 0);
        f.drain();
        EXPECT_EQ(f.statusOf(1), row.status);
        EXPECT_TRUE(f.events.contains(row.event)) << f.events.join(", ").toStdString();
        if (row.line) {
            // Fatal on purpose: the lines below call first(), which needs a non-empty list.
            ASSERT_EQ(f.supportLines.size(), 1);
            EXPECT_TRUE(f.supportLines.first().startsWith(row.line)) << f.supportLines.first().toStdString();
            EXPECT_TRUE(f.supportLines.first().endsWith("1.m4a)")) << f.supportLines.first().toStdString();
        } else {
            EXPECT_TRUE(f.supportLines.isEmpty());
        }
        if (row.cloudItem) {
            EXPECT_EQ(CVLMediaItemLocalData_Import::importFailedReason(*f.songs[1]), 3u);
        }
    }
}

TEST(PlaybackCurrentSong, ReactionToEachStatus)
{
    // With cached false the song has no audio file name, which is how the second row reaches 4
    // without any open event.
    struct Row {
        int status;
        bool cached;
        const char *events; // what the fakes heard, in order
        int after;
    };
    const Row rows[] = {
        {1, true, "close, open 1.m4a, analyze 1", 8},
        {1, false, "close, close, prompt 1", 4},
        {2, true, "", 2}, // unchanged: no reaction
        {3, true, "close, prompt 1", 3},
        {6, true, "open 1.m4a", 6},
        {8, true, "open 1.m4a, analyze 1", 8},
        {10, true, "open 1.m4a", 10},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.status << (row.cached ? " cached" : ""));
        QueueFixture f;
        // Current while its file is copied; then the status changes.
        auto song = f.song(1, 2, row.cached ? QStringLiteral("auto") : QString());
        f.install({1}, 0);
        f.drain();
        // Making the song current may already have logged events; clearing them leaves only the
        // reaction to the status change.
        f.events.clear();
        song->cvlPerformBlockAndWait([&] { CVLMediaItemLocalData_Import::setImportStatus(*song, row.status); });
        f.drain();
        // The joined text pins order and repeats as well as presence, so the two closes of the
        // uncached row both count.
        EXPECT_EQ(f.events.join(", "), QString::fromLatin1(row.events));
        EXPECT_EQ(f.statusOf(1), row.after);
    }
    // A song without a file that is not from the library gets the missing reason.
    QueueFixture f;
    // The library match is left null here, so the reason is 1, where the cloud item of the test
    // above gives 3.
    f.song(1, 1, QString());
    f.install({1}, 0);
    f.drain();
    EXPECT_EQ(CVLMediaItemLocalData_Import::importFailedReason(*f.songs[1]), 1u);
}

TEST(PlaybackCurrentSong, WaveformPollsWhileAnalysedAndStopsWhenReady)
{
    QTemporaryDir dir;
    QueueFixture f;
    const QString audio = dir.filePath("1.m4a");
    const QString waveform = dir.filePath("1.waveformdata");
    f.waveformFile = waveform;
    auto song = f.song(1, 6, QStringLiteral("1"));
    // Replaces the path song() made up with one in the temporary directory, beside the waveform
    // file.
    EXPECT_OK(song->setPrimitiveValueForKey(QStringLiteral("cachedAudioDataURL"), audio));
    f.install({1}, 0);
    // No file yet: polled again after 0.25 s, no data.
    ASSERT_TRUE(pftest::spinUntil([&] { return f.timers.pending() == 1; }));
    EXPECT_TRUE(f.controller->currentItemWaveFormData().isEmpty());

    QFile file(waveform);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("peaks");
    file.close();
    // Polled again after 0.25 s: not before.
    f.timers.advance(0.2);
    f.drain();
    EXPECT_TRUE(f.controller->currentItemWaveFormData().isEmpty());
    // 0.2 + 0.06 = 0.26 s, just past the 0.25 s poll, so the timer fires once and the file is read
    // now that it exists.
    f.timers.advance(0.06);
    EXPECT_TRUE(pftest::spinUntil([&] { return !f.controller->currentItemWaveFormData().isEmpty(); }));
    EXPECT_EQ(f.controller->currentItemWaveFormData(), QByteArray("peaks"));
    // Having data does not end the polling: at status 6 another timer is set.
    EXPECT_TRUE(pftest::spinUntil([&] { return f.timers.pending() == 1; }));

    // Ready: read once more, no timer, the song counts as loaded.
    song->cvlPerformBlockAndWait([&] { CVLMediaItemLocalData_Import::setImportStatus(*song, 7); });
    EXPECT_TRUE(pftest::spinUntil([&] { return f.controller->waveFormDataLoadedForMild() == song; }));
    EXPECT_EQ(f.timers.pending(), 0);
    EXPECT_EQ(f.controller->waveFormDataLoadingForMild(), nullptr);
    QFile::remove(waveform);
}

// The waveform file is read again and again while the song is analysed:
// whatever its size, no more is read than the song's length has values for.
TEST(PlaybackCurrentSong, WaveformReadsAreBoundedByTheSongsLength)
{
    // Two one-byte values for each started block: a length of 2.5 blocks rounds up to 3 and gives
    // 6 bytes.
    const auto valuesFor = [](double seconds) {
        return 2 * qint64(std::ceil(seconds * CVLAudioFileAnalyzer::kSampleRate / CVLAudioFileAnalyzer::kBlockFrames));
    };
    // A length of 0 gets the bound for the longest reserved time, which the infinite length below
    // must get too.
    const qint64 day = CVLAudioFileAnalyzer::maximumWaveformBytesForDuration(0);
    const struct {
        const char *what;
        double duration;
        qint64 fileBytes;
        qint64 read;
    } rows[] = {
        {"as long as the song", 120, valuesFor(120), valuesFor(120)},
        {"shorter: still analysed", 120, 1000, 1000},
        {"a little longer than the header said", 120, valuesFor(120) + 64, valuesFor(120) + 64},
        {"200 MB for two minutes", 120, 200'000'000, CVLAudioFileAnalyzer::maximumWaveformBytesForDuration(120)},
        {"200 MB, length not known", 0, 200'000'000, day},
        {"200 MB, length not finite", std::numeric_limits<double>::infinity(), 200'000'000, day},
    };
    // The bound leaves some slack, enough for the row with 64 extra bytes to be read whole, but
    // less than a tenth.
    EXPECT_LT(CVLAudioFileAnalyzer::maximumWaveformBytesForDuration(120), valuesFor(120) * 11 / 10);
    EXPECT_EQ(day, valuesFor(CVLAudioFileAnalyzer::kMaximumReservedSeconds));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        QueueFixture f;
        const QString waveform = dir.filePath("1.waveformdata");
        QFile file(waveform);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("peaks");
        // Growing the file keeps the five bytes already written at its start, so the last check of
        // the row can tell that reading began there.
        ASSERT_TRUE(file.resize(row.fileBytes)); // sparse: costs no disk
        file.close();
        f.waveformFile = waveform;
        auto song = f.song(1, 6, QStringLiteral("1"));
        EXPECT_OK(song->setPrimitiveValueForKey(QStringLiteral("playbackDuration"), row.duration));
        f.install({1}, 0);
        ASSERT_TRUE(pftest::spinUntil([&] { return !f.controller->currentItemWaveFormData().isEmpty(); }));
        const QByteArray data = f.controller->currentItemWaveFormData();
        EXPECT_EQ(data.size(), row.read);
        EXPECT_TRUE(data.startsWith("peaks"));
    }
}

namespace {

// Keeps every value the controller's waveform data takes.
class WaveformValues : public pf::Object {
public:
    // The cast is valid only because this observer is added to a playback controller and nothing
    // else.
    void observeValueForKeyPath(const QString &, pf::Object *object, const QVariantMap &, void *) override
    {
        values << static_cast<AudioPlaybackController *>(object)->currentItemWaveFormData();
    }
    QList<QByteArray> values;
};

} // namespace

TEST(PlaybackCurrentSong, ALateWaveformResultForAnotherSongIsDropped)
{
    QTemporaryDir dir;
    QueueFixture f;
    QFile file(dir.filePath("1.waveformdata"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one");
    file.close();
    // Song 1 finds its file through this entry; song 2 is not listed and falls back to a path
    // where no file exists.
    f.waveformFiles.insert("1.m4a", file.fileName());
    f.waveformFile = dir.filePath("missing");
    auto one = f.song(1, 6);
    auto two = f.song(2, 6);
    auto values = std::make_shared<WaveformValues>();
    ASSERT_TRUE(f.controller->addObserver(values.get(), "currentItemWaveFormData", 0).ok());
    // The second song starts loading before the first one's read lands.
    f.controller->loadWaveformDataForMild(one);
    f.controller->loadWaveformDataForMild(two);
    // Song 2 has no file to read, so its read ends by setting a poll timer, which shows that it
    // has landed.
    ASSERT_TRUE(pftest::spinUntil([&] { return f.timers.pending() == 1; }));
    f.drain();
    EXPECT_EQ(f.controller->waveFormDataLoadingForMild(), two);
    // The whole history is searched, since a value set briefly and then replaced would not show in
    // the final data.
    EXPECT_FALSE(values->values.contains(QByteArray("one")));
    EXPECT_EQ(f.timers.pending(), 1);
    // The observer was registered by raw pointer and is destroyed before the fixture, so it is
    // removed while both exist.
    f.controller->removeObserver(values.get(), "currentItemWaveFormData");
}

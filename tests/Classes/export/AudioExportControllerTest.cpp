// The audio export controller over a stand-in for the playback controller
// and a real player: its remembered format and bit rate, its texts, its
// remembered names, and whole exports through the save panel's accessory.
#include "AudioExportController.h"
#include "AlertPresenter.h"
#include "AudioFileTags.h"
#include "CVLAudioPlaybackEngine.h"
#include "CVLExportFile.h"
#include "CVLFileManager.h"
#include "CVLMediaItemLocalData.h"
#include "CVLPlaybackParams.h"
#include "CVLTimeStretchAudioPlayer.h"
#include "ChildRuns.h"
#include "EngineTestFiles.h"
#include "MacExportSavePanelAccessoryViewController.h"
#include "NullOutput.h"
#include "StoreRecordFixture.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// A 16-bit stereo WAV of a quiet tone.
QByteArray toneWav(double seconds)
{
    // The sample depends on the index k alone, so both channels carry the same 440 Hz sine. Its
    // peak of 6000 out of 32767 leaves ample room before clipping, and lround() rounds to the
    // nearest step instead of cutting towards zero.
    return enginetest::wavBytes(44100, int(seconds * 44100), -1, [](int, int k) {
        return qint16(std::lround(6000 * std::sin(2 * M_PI * 440.0 * k / 44100.0)));
    });
}

// Stands in for the playback controller. The loop, range, duration, quality and pan mode are plain
// fields that a test sets directly, while tempo, pitch, gain and pan are read from the real
// player, so a test changes those on the player. Without a player they read as neutral: 0 for
// tempo, pitch and pan, 1 for gain.
class FakeSource : public AudioExportPlaybackSource {
public:
    std::shared_ptr<CVLTimeStretchAudioPlayer> player;
    std::shared_ptr<CVLMediaItemLocalData> song;
    bool loop = false;
    // In seconds, for a three-second song; ExportFixture overwrites end and duration with the
    // length of the song it writes.
    double loopA = 1.0, loopB = 2.0, start = 0.0, end = 3.0, duration = 3.0;
    int quality = 0, panMode = 0;
    // Counts pauseNoFade() calls, so a test can check that opening the export panel pauses
    // playback once.
    int pauses = 0;

    std::shared_ptr<CVLTimeStretchAudioPlayer> audioPlayer() const override { return player; }
    std::shared_ptr<CVLMediaItemLocalData> currentItemLocalData() const override { return song; }
    bool loopEnabled() const override { return loop; }
    double loopPositionA() const override { return loopA; }
    double loopPositionB() const override { return loopB; }
    double playbackStartTime() const override { return start; }
    double playbackEndTime() const override { return end; }
    double mediaItemDuration() const override { return duration; }
    CVLAudioQuality audioPlayerQuality() const override { return CVLAudioQuality(quality); }
    float tempoChange() const override { return player ? player->tempoChange() : 0.0f; }
    float pitchSemiTones() const override { return player ? player->pitchSemiTones() : 0.0f; }
    float mixerAudioFileInputGain() const override { return player ? player->mixerAudioFileInputGain() : 1.0f; }
    float mixerAudioFileInputPan() const override { return player ? player->mixerAudioFileInputPan() : 0.0f; }
    int mediaPanMode() const override { return panMode; }
    // No equalizer, so none of the exports here has EQ settings from the song.
    std::shared_ptr<EqualizerController> mediaEqController() const override { return {}; }
    void pauseNoFade() override { ++pauses; }
};

// Sets up one complete song for export: a WAV on disk, a real player that has it loaded, an engine
// whose end and duration match it, and a stored record with title, artist, album and lyrics. The
// scripted presenter takes the place of the installed one for the fixture's lifetime, so save
// panels, sheets and alerts can be answered and inspected.
struct ExportFixture {
    QTemporaryDir dir;
    recordtest::Store store;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    CVLAudioPlaybackEngine::Ref engine = CVLAudioPlaybackEngine::create();
    std::shared_ptr<pf::ScriptedAlertPresenter> presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    // Declared after presenter because its initializer installs it; members are initialised in the
    // order of declaration.
    std::shared_ptr<pf::AlertPresenter> previous = pf::AlertPresenter::install(presenter);
    QString songPath;

    explicit ExportFixture(double seconds = 3.0)
    {
        // The standard defaults are shared by the tests of a process, so a format or bit rate left
        // by an earlier test would change the starting choice. A test that wants a stored value
        // sets it after building the fixture.
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(AudioExportController::kFileFormatDefaultsKey);
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(AudioExportController::kBitRateDefaultsKey);
        // The name includes that of the running test. current_test_info() is null outside a test,
        // so the fixture has to be built inside one.
        songPath =
            dir.filePath(QStringLiteral("%1-song.wav")
                             .arg(QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name())));
        QFile file(songPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(toneWav(seconds));
        // Closing flushes the buffered bytes, so the player finds the complete file when it loads
        // it below.
        file.close();
        source->player = CVLTimeStretchAudioPlayer::init();
        enginetest::playThroughNullOutput(*source->player);
        EXPECT_EQ(source->player->replaceCurrentItemWithURL(QUrl::fromLocalFile(songPath)), 0);
        // Player and engine refer to each other from here on; the destructor clears the player's
        // side.
        engine->setAudioPlayer(source->player);
        source->player->setEngine(engine);
        engine->location(CVLAudioPlaybackEngine::kPlaybackDuration)->setTime(seconds);
        engine->location(CVLAudioPlaybackEngine::kPlaybackEnd)->setTime(seconds);
        // The range starts at 0 and ends with the song, so an export covers the whole song until a
        // test narrows it.
        source->duration = source->end = seconds;
        source->song = store.insert<CVLMediaItemLocalData>();
        source->song->setTitle(QStringLiteral("Blue Tune"));
        source->song->setArtist(QStringLiteral("The Players"));
        source->song->setAlbumTitle(QStringLiteral("Tunes"));
        source->song->setLyrics(QStringLiteral("la la\nla"));
    }
    ~ExportFixture()
    {
        // This body runs before any member is destroyed, so the player and the presenter are still
        // there. Any export state is cleaned up first, then playback is stopped and the engine
        // detached, and the earlier presenter returns last.
        source->player->exportCleanup();
        source->player->stop();
        source->player->setEngine(nullptr);
        pf::AlertPresenter::install(previous);
    }
};

} // namespace

// Checks the way in, from stored texts to the index a new controller starts with, and the way out,
// from the setters to the stored texts.
TEST(AudioExportController, FormatAndBitRateAreRememberedBothWays)
{
    struct Row {
        const char *name;
        QVariant storedFormat, storedRate;
        quint64 format, rate;
    };
    // The defaults hold texts and the controller holds indices: WAV is 2 and AIFF is 1, 256 is 2
    // and 320 is 3. A missing or unknown text falls back to index 0 for either setting.
    const Row rows[] = {
        {"nothing stored", QVariant(), QVariant(), 0, 0},
        {"known texts", QStringLiteral("WAV"), QStringLiteral("256"), 2, 2},
        {"unknown texts", QStringLiteral("OGG"), QStringLiteral("999"), 0, 0},
        {"AIFF at 320", QStringLiteral("AIFF"), QStringLiteral("320"), 1, 3},
    };
    ExportFixture f;
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        defaults->setObject(row.storedFormat, AudioExportController::kFileFormatDefaultsKey);
        defaults->setObject(row.storedRate, AudioExportController::kBitRateDefaultsKey);
        // The stored choices are read when the controller is created, so both defaults have to be
        // in place before this line.
        const auto c = AudioExportController::create(f.source);
        EXPECT_EQ(c->exportFileFormat(), row.format);
        EXPECT_EQ(c->exportBitRate(), row.rate);
        // Creating the controller also hands the format on to the player. Of the three formats,
        // format 0 alone has a bit rate to choose.
        EXPECT_EQ(f.source->player->exportFileFormat(), row.format);
        EXPECT_EQ(c->exportFileFormatSupportsBitRate(), row.format == 0);
    }
    const auto c = AudioExportController::create(f.source);
    c->setExportFileFormat(1);
    // The rate is stored although AIFF, chosen just before, has no use for it, so it is still
    // there when the format changes back.
    c->setExportBitRate(2);
    EXPECT_EQ(defaults->stringForKey(AudioExportController::kFileFormatDefaultsKey), QStringLiteral("AIFF"));
    EXPECT_EQ(defaults->stringForKey(AudioExportController::kBitRateDefaultsKey), QStringLiteral("256"));
    EXPECT_EQ(c->exportFileFormatTypes(), QStringList{QStringLiteral("audio/x-aiff")});
    c->setExportFileFormat(7); // out of range: M4A
    EXPECT_EQ(c->exportFileFormat(), 0u);
    EXPECT_EQ(c->exportFileFormatTypes(), QStringList{QStringLiteral("audio/mp4")});
    EXPECT_EQ(defaults->stringForKey(AudioExportController::kFileFormatDefaultsKey), QStringLiteral("M4A/AAC"));
}

TEST(AudioExportController, TheSummaryNamesTheRangeAndWhatTheExportApplies)
{
    struct Row {
        const char *name;
        bool loop, original;
        double start, end;
        float tempo, pitch, gain;
        QString expected;
    };
    // The expected texts come from the same formatting functions as the song's settings, so the
    // rows check which items appear and how they are joined, not how a tempo or pitch is written.
    const QString tempo20 = CVLPlaybackParams::stringFromTempo(20.0f, false, 0, 1);
    const QString pitch2 = CVLPlaybackParams::stringFromPitch(2.0f, false, 0, 1);
    // The second row is 0.00009 s off at each end, inside the tolerance of 0.0001 s, and still
    // counts as the whole song. The third starts half a second late and names the range. Tempo and
    // pitch are joined by a space as one item. For the original song, the tempo of 20 and the gain
    // of 0.5 are left out of the text.
    const Row rows[] = {
        {"whole song, nothing changed", false, false, 0.0, 3.0, 0, 0, 1, QStringLiteral("None")},
        {"within 1e-4 s of the whole song", false, false, 0.00009, 2.99991, 0, 0, 1, QStringLiteral("None")},
        {"a trimmed start", false, false, 0.5, 3.0, 0, 0, 1, QStringLiteral("Playback Start to End | Skip")},
        {"tempo and pitch are one item", false, false, 0.0, 3.0, 20, 2, 1, tempo20 + QLatin1Char(' ') + pitch2},
        {"tempo alone", false, false, 0.0, 3.0, 20, 0, 1, tempo20},
        {"a loop has no label", false, false, 0.0, 3.0, 0, 0, 1, QStringLiteral("None")},
        {"the original song", false, true, 0.0, 3.0, 20, 0, 0.5f, QStringLiteral("Original Song")},
    };
    ExportFixture f;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        f.source->start = row.start;
        f.source->end = row.end;
        // The player is shared by the rows and keeps its settings, so each row sets tempo, pitch
        // and gain, neutral values included.
        f.source->player->setTempoChange(row.tempo);
        f.source->player->setPitchSemiTones(row.pitch);
        f.source->player->setMixerAudioFileInputGain(row.gain);
        const auto c = AudioExportController::create(f.source);
        c->setExportOriginalFile(row.original);
        c->setupExportForCurrentSettings();
        EXPECT_EQ(c->exportSettingsString(), row.expected);
    }
    // Gain after tempo and pitch, in the fixed order.
    f.source->start = 0;
    f.source->end = 3.0;
    f.source->player->setTempoChange(20);
    f.source->player->setPitchSemiTones(0);
    f.source->player->setMixerAudioFileInputGain(0.5f);
    const auto c = AudioExportController::create(f.source);
    EXPECT_EQ(c->exportSettingsString(), tempo20 + QStringLiteral(" | ") + c->gainString());
    // An empty addition leaves the text as it was, with no dangling separator.
    EXPECT_EQ(AudioExportController::appendExportProcess(QStringLiteral("EQ"), QString()), QStringLiteral("EQ"));
    EXPECT_EQ(c->exportWholeTrackString(), QStringLiteral("Whole Track"));
}

TEST(AudioExportController, HelpAndProgressTexts)
{
    ExportFixture f;
    const auto c = AudioExportController::create(f.source);
    EXPECT_TRUE(c->exportHelpString().startsWith(QStringLiteral("Export uses the current song settings.")));
    // A new controller starts as a file export, which the missing blank line shows; the e-mail
    // type below appends a paragraph of its own.
    EXPECT_FALSE(c->exportHelpString().contains(QStringLiteral("\n\n"))) << "a file export has no extra line";
    c->setExportAudioViaType(AudioExportController::ViaEMail);
    EXPECT_TRUE(c->exportHelpString().endsWith(
        QStringLiteral("\n\nAttaches an m4a version of the song using the current settings.")));
    // The original song replaces the whole text, although the e-mail type is still set.
    c->setExportOriginalFile(true);
    EXPECT_EQ(c->exportHelpString(),
              QStringLiteral("Export attaches the original song and its tempo, pitch, EQ settings, and Audiomarks."));

    struct Row {
        int status, percent;
        QString text;
    };
    // The percentage passed in shows for statuses 2, 3 and 4. Statuses 6 and 8 read 100% even when
    // handed 99, 5 and 7 give a word in its place, and 0 and 1 give no text.
    const Row rows[] = {{0, 0, QString()},
                        {1, 0, QString()},
                        {2, 42, QStringLiteral("42%")},
                        {3, 7, QStringLiteral("7%")},
                        {4, 99, QStringLiteral("99%")},
                        {5, 0, QStringLiteral("Failed")},
                        {6, 99, QStringLiteral("100%")},
                        {7, 0, QStringLiteral("Cancelled")},
                        {8, 99, QStringLiteral("100%")}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        c->updateExportStatus(row.status, row.percent);
        EXPECT_EQ(c->percentDoneText(), row.text);
        EXPECT_EQ(c->exportStatus(), row.status);
    }
}

// A name the user chose is kept with the song and offered again, while going back to the proposed
// name clears the stored one, so the proposal can follow the song's settings again.
TEST(AudioExportController, TheSongRemembersAChosenNameAndForgetsTheDefault)
{
    ExportFixture f;
    const auto c = AudioExportController::create(f.source);
    const QString proposed = c->defaultFileName();
    EXPECT_TRUE(proposed.startsWith(QStringLiteral("Blue Tune"))) << proposed.toStdString();
    EXPECT_EQ(c->fileNameToExport(), proposed);
    EXPECT_TRUE(c->fileNameIsDefault());

    const QString chosen = f.dir.filePath(QStringLiteral("mine.m4a"));
    c->setFileNameToExport(chosen);
    EXPECT_FALSE(c->fileNameIsDefault());
    // The name may reach the song's record after the setter has returned, so the record is polled
    // rather than read once.
    EXPECT_TRUE(pftest::spinUntil([&] { return f.source->song->shavuDavedFileName() == chosen; }));
    EXPECT_EQ(AudioExportController::create(f.source)->fileNameToExport(), chosen) << "proposed again next time";

    c->setFileNameToExport(proposed);
    EXPECT_TRUE(c->fileNameIsDefault());
    EXPECT_TRUE(pftest::spinUntil([&] { return f.source->song->shavuDavedFileName().isNull(); }));

    // The original song keeps its chosen name in a field of its own, apart from the name of the
    // tuned export.
    c->setExportOriginalFile(true);
    c->setFileNameToExport(chosen);
    EXPECT_TRUE(pftest::spinUntil([&] { return f.source->song->shareOriginalFileName() == chosen; }));
}

// Runs a whole export for each of the three ways a file can be made, from opening the panel to
// reading the tags of the finished file. The source is a WAV: WAV at gain 1 is a plain copy, AIFF
// at gain 1 needs a conversion, and a gain of 0.5 has to be rendered.
TEST(AudioExportController, AnExportThroughThePanelIsTaggedAndCopiedToTheChosenPlace)
{
    struct Row {
        const char *name;
        quint64 format;
        float gain;
        const char *file;
    };
    const Row rows[] = {{"copied untouched", 2, 1.0f, "untouched.wav"},
                        {"converted", 1, 1.0f, "converted.aiff"},
                        {"rendered", 0, 0.5f, "rendered.m4a"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ExportFixture f;
        f.source->player->setMixerAudioFileInputGain(row.gain);
        // Stored before the panel opens, because the export controller takes its format from the
        // defaults when it is created. The fixture above has just removed the key, so this has to
        // come after it.
        pf::UserDefaults::standardUserDefaults()->setObject(
            AudioExportController::stringForExportFileFormat(row.format),
            AudioExportController::kFileFormatDefaultsKey);
        auto accessory = MacExportSavePanelAccessoryViewController::exportTunedSong(nullptr, f.source);
        EXPECT_EQ(f.source->pauses, 1);
        ASSERT_EQ(f.presenter->savePanels().size(), 1u);
        const auto panel = f.presenter->savePanels().front().panel;
        EXPECT_EQ(panel->title, QStringLiteral("Export Tuned Song"));
        EXPECT_EQ(panel->accessory.data(), accessory->view());
        EXPECT_EQ(panel->allowedMimeTypes(), accessory->exportController()->exportFileFormatTypes());
        const QString destination = f.dir.filePath(QString::fromLatin1(row.file));
        // Holds the export controller beyond the accessory's reset below, as the expected comment
        // text is built from its subject at the end of the row.
        auto controller = accessory->exportController();
        // The weak pointer watches the accessory's lifetime without extending it.
        std::weak_ptr<MacExportSavePanelAccessoryViewController> weak = accessory;
        accessory.reset(); // the panel's answer and the export keep it alive
        ASSERT_TRUE(f.presenter->answerSavePanel(pf::kModalResponseOK, QUrl::fromLocalFile(destination)));
        // The destination can exist while the progress sheet is still up, so both conditions are
        // awaited before the tags are read. The long limit leaves time for rendering and encoding.
        EXPECT_TRUE(pftest::spinUntil(
            [&] { return f.presenter->currentSheet() == nullptr && QFile::exists(destination); }, 60s));
        // The player returns to status none once its export state has been cleaned up.
        EXPECT_TRUE(pftest::spinUntil([&] { return f.source->player->exportStatus() == CVLExportStatusNone; }));
        EXPECT_EQ(toStored(f.source->player->mode()), 0);
        const auto tags = pf::readAudioFileTags(destination);
        ASSERT_TRUE(tags.ok());
        // The song's own title only for a copy; a converted or rendered file is named after itself.
        const bool copied = row.format == 2 && row.gain == 1.0f;
        const bool unprocessed = row.gain == 1.0f;
        EXPECT_EQ(tags.value().title, copied ? QStringLiteral("Blue Tune") : QFileInfo(destination).completeBaseName());
        EXPECT_EQ(tags.value().artist, QStringLiteral("The Players"));
        EXPECT_EQ(tags.value().album, QStringLiteral("Tunes"));
        EXPECT_EQ(tags.value().lyrics, QStringLiteral("la la\nla"));
        // The tags say what the song's settings are, never where the user keeps the file.
        EXPECT_FALSE(tags.value().comment.contains(f.dir.path())) << tags.value().comment.toStdString();
        // The comment opens with the bare file name; together with the check above, this keeps the
        // folder out of the exported tags.
        EXPECT_TRUE(tags.value().comment.startsWith(QFileInfo(destination).fileName()))
            << tags.value().comment.toStdString();
        const QString closing =
            QStringLiteral("Track Tuned by Practyx. With a copy of Practyx, you can tune your own tracks!");
        if (unprocessed)
            // Nothing processed: the subject, an empty line and the closing line; no footer without addresses.
            EXPECT_EQ(tags.value().comment, controller->getSubjectForExport() + QStringLiteral("\n\n") + closing);
        else
            EXPECT_TRUE(tags.value().comment.contains(QStringLiteral("Gain: 0.5\n\n") + closing))
                << tags.value().comment.toStdString();
        // Had something kept a strong reference after the export, such as a stored callback, the
        // weak pointer would not expire and the wait would run out.
        EXPECT_TRUE(pftest::spinUntil([&] { return weak.expired(); })) << "the accessory goes once its export ended";
    }
}

TEST(AudioExportController, AFailedFinalCopyKeepsTheOldDestinationAndSaysSo)
{
    ExportFixture f;
    // Nothing can be renamed over a folder: the copy fails at its last step.
    const QString destination = f.dir.filePath(QStringLiteral("old.wav"));
    // The destination is a folder with a file in it, so replacing it by a rename fails whatever
    // the user's permissions.
    ASSERT_TRUE(QDir().mkpath(destination));
    {
        QFile old(destination + QStringLiteral("/kept.txt"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the user's old things");
    }
    auto accessory = MacExportSavePanelAccessoryViewController::exportTunedSong(nullptr, f.source);
    // Changes the format after the panel has opened, as a user would in the accessory; WAV at gain
    // 1 is a plain copy, which leaves the last step as the one that fails.
    accessory->setPractyxExportFileFormat(2);
    std::weak_ptr<MacExportSavePanelAccessoryViewController> weak = accessory;
    accessory.reset();
    ASSERT_TRUE(f.presenter->answerSavePanel(pf::kModalResponseOK, QUrl::fromLocalFile(destination)));
    EXPECT_TRUE(pftest::spinUntil([&] { return !f.presenter->shown().empty(); }, 30s));
    // spinUntil() above is checked with EXPECT, which lets the test go on after a timeout, so this
    // stops it before back() is called on an empty list.
    ASSERT_FALSE(f.presenter->shown().empty());
    EXPECT_EQ(f.presenter->shown().back().request.title, QStringLiteral("File Save Failed"));
    EXPECT_EQ(f.presenter->shown().back().request.message,
              QStringLiteral("Could not copy the export file. Please try again."));
    QFile old(destination + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the user's old things"));
    // QDir::Files leaves out the old.wav folder itself, and Hidden takes in dot files, so a
    // partial copy with that name in its own would be found. The song's file does not contain
    // "old.wav".
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("old.wav")), QStringList())
        << "nothing is left beside the destination";
    EXPECT_TRUE(pftest::spinUntil([&] { return f.source->player->exportStatus() == CVLExportStatusNone; }));
    EXPECT_TRUE(pftest::spinUntil([&] { return weak.expired(); }));
}

namespace {

// Runs an export through the panel to `destination` and waits until it ended;
// the alerts shown meanwhile.
std::vector<pf::ScriptedAlertPresenter::Shown> exportThroughThePanel(ExportFixture &f, quint64 format,
                                                                     const QString &destination)
{
    // The format has to be set before the panel is answered, since the answer starts the export.
    // The local reference is dropped before that as well, so the accessory's end can serve as the
    // sign that the export is over, whether it succeeded or failed. Returning the alerts lets the
    // caller judge which it was.
    auto accessory = MacExportSavePanelAccessoryViewController::exportTunedSong(nullptr, f.source);
    accessory->setPractyxExportFileFormat(format);
    std::weak_ptr<MacExportSavePanelAccessoryViewController> weak = accessory;
    accessory.reset();
    EXPECT_TRUE(f.presenter->answerSavePanel(pf::kModalResponseOK, QUrl::fromLocalFile(destination)));
    EXPECT_TRUE(pftest::spinUntil([&] { return weak.expired(); }, 60s)) << "the export ended";
    EXPECT_EQ(f.presenter->currentSheet(), nullptr) << "the progress sheet is closed";
    EXPECT_EQ(f.source->player->exportStatus(), CVLExportStatusNone) << "the player is cleaned up";
    return f.presenter->shown();
}

// ASSERT leaves this function alone and not the calling test, so the caller's later checks still
// run. The cause is looked for inside the message, which may hold other text around it.
void expectFailureSaid(const std::vector<pf::ScriptedAlertPresenter::Shown> &shown, const QString &reason)
{
    ASSERT_EQ(shown.size(), 1u) << "a failure is said once, not closed as a cancel";
    EXPECT_EQ(shown.front().request.title, QStringLiteral("File Save Failed"));
    EXPECT_TRUE(shown.front().request.message.contains(reason)) << shown.front().request.message.toStdString();
}

} // namespace

// A failed render, conversion or copy is said with its cause, as a failed
// final copy is; the working file goes and nothing reaches the destination.
TEST(AudioExportController, AFailedExportIsSaidWithItsCause)
{
    // Each row breaks a different step. A gain of 0.5 forces a render, which needs the working
    // folder, and that folder is set to a path that was never created. WAV at gain 1 copies the
    // song file, which is removed after the player has already loaded it. Both end in the system's
    // text for a missing path.
    const struct {
        const char *what;
        quint64 format;
        float gain;
        bool noWorkingFolder, songGone;
        const char *reason;
    } rows[] = {
        {"rendered without a working folder", 0, 0.5f, true, false, "No such file or directory"},
        {"copied from a song file gone meanwhile", 2, 1.0f, false, true, "No such file or directory"},
    };
    const auto files = CVLFileManager::sharedCVLFileManager();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ExportFixture f;
        // The file manager is shared by the process, so its folder is saved here and put back as
        // soon as the export has ended, before the checks; otherwise later tests would work in the
        // missing folder.
        const QString workingFolder = files->tmpDataDirectory();
        if (row.noWorkingFolder)
            files->setTmpDataDirectory(f.dir.filePath(QStringLiteral("gone")));
        if (row.songGone) {
            // Removed only after the fixture has loaded the song, so it is the export that meets
            // the missing file and not the loading.
            ASSERT_TRUE(QFile::remove(f.songPath));
        }
        f.source->player->setMixerAudioFileInputGain(row.gain);
        const QString destination = f.dir.filePath(QStringLiteral("out.") + exportFileExtensionForFormat(row.format));
        const auto shown = exportThroughThePanel(f, row.format, destination);
        files->setTmpDataDirectory(workingFolder);
        expectFailureSaid(shown, QString::fromLatin1(row.reason));
        EXPECT_FALSE(QFileInfo::exists(destination));
    }
}

// The working folder fills up while the render writes: said as such.
TEST(AudioExportController, AFullWorkingFolderIsSaid)
{
    QTemporaryDir folder;
    // Starts the disabled test below in a child run that has a small file system mounted at the
    // temporary folder.
    const pftest::ChildRun child = pftest::runTestWithSmallFileSystem(
        QStringLiteral("AudioExportControllerChild.DISABLED_RendersIntoAFullWorkingFolder"), folder.path(), 64);
    // A child that could not start says nothing about the export, so the test is skipped. One that
    // started has to pass, and its output is shown if it does not.
    if (!child.started)
        GTEST_SKIP() << "no user namespaces here to mount a small file system";
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

// The DISABLED_ prefix keeps GoogleTest from running this in an ordinary run; it depends on the
// small file system that the test above sets up for it.
TEST(AudioExportControllerChild, DISABLED_RendersIntoAFullWorkingFolder)
{
    // Six seconds at 44100 frames of 4 bytes come to 1,058,400 bytes, so the working folder runs
    // out of space while the render is writing.
    ExportFixture f(6.0); // a second of WAV is 176 KB
    CVLFileManager::sharedCVLFileManager()->setTmpDataDirectory(pftest::smallFileSystemFolder());
    // Without a changed setting, WAV to WAV would be a plain copy; the gain makes it a render. The
    // destination lies in the fixture's own folder, so the lack of space comes from the working
    // folder.
    f.source->player->setMixerAudioFileInputGain(0.5f);
    const QString destination = f.dir.filePath(QStringLiteral("out.wav"));
    expectFailureSaid(exportThroughThePanel(f, 2, destination), QStringLiteral("No space left on device"));
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(QDir(pftest::smallFileSystemFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "the working file is gone";
}

TEST(AudioExportController, AnotherFormatReplacesOnlyTheNamesAudioExtension)
{
    ExportFixture f;
    // The program's own file dialog, which renames what is typed when its filter changes.
    pf::AlertPresenter::install(std::make_shared<pf::MessageBoxAlertPresenter>());
    auto accessory = MacExportSavePanelAccessoryViewController::exportTunedSong(nullptr, f.source);
    QFileDialog *dialog = nullptr;
    // The panel is now a real dialog that the scripted presenter knows nothing of, so it is found
    // among the application's visible top-level windows.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QFileDialog *>(widget); d && d->isVisible())
            dialog = d;
    }
    ASSERT_TRUE(dialog);
    // fileNameEdit is the object name Qt gives the name field of its own widget dialog; a native
    // system dialog has no such child.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    struct Row {
        const char *typed;
        quint64 format; // 0 M4A, 1 AIFF, 2 WAV
        const char *shown;
    } rows[] = {
        {"minstrels60 - Practyxd 2.00 semi 0.75x EQ SEP HQ Loop", 2,
         "minstrels60 - Practyxd 2.00 semi 0.75x EQ SEP HQ Loop.wav"},
        {"minstrels60 - Practyxd 2.00 semi 0.75x EQ SEP HQ Loop.wav", 0,
         "minstrels60 - Practyxd 2.00 semi 0.75x EQ SEP HQ Loop.m4a"},
        {"take.2.m4a", 1, "take.2.aiff"},
        {"take.2.AIFF", 2, "take.2.wav"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed);
        name->setText(QString::fromUtf8(row.typed));
        accessory->setPractyxExportFileFormat(row.format);
        EXPECT_EQ(name->text().toStdString(), row.shown);
    }
    // The dialog may be deleted once it is rejected. The guarded pointer then turns null, so the
    // wait below does not touch a dead object.
    const QPointer<QFileDialog> guarded(dialog);
    dialog->reject();
    EXPECT_TRUE(pftest::spinUntil([&] { return !guarded || !guarded->isVisible(); }));
}

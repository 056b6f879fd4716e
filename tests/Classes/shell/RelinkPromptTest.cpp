// A song whose file is gone, chosen in the program: the playback controller's
// status reaction (over the real player, which cannot open the file) asks the
// library for the song locator, and the locator comes up as a sheet on the
// window the shell shows.
#include "AppController.h"
#include "CVLBrowserRelinkSheets.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLSongLocatorWindowController.h"
#include "LibraryFixture.h"
#include "PlaybackControllerFixture.h"

#include <QMainWindow>

namespace relinkprompttest {

using Song = std::shared_ptr<CVLMediaItemLocalData>;
namespace import = CVLMediaItemLocalData_Import;

class RelinkPrompt : public librarytest::LibraryFixture {
protected:
    void SetUp() override
    {
        open();
        CVLBrowserRelinkSheets::install(controller);
        playback = playbacktest::RecordingController::make(config());
        playback->reactToImportStatus = true;
        // As the program's own services, over this test's library.
        AudioPlaybackController::QueueServices services;
        const std::weak_ptr<CVLMediaController> library = controller;
        services.songForPersistentID = [library](const QVariant &pid) -> Song {
            const auto found = library.lock();
            return found ? found->mediaItemLocalDataForPersistentID(pid) : nullptr;
        };
        services.promptToReplace = [library](const Song &song) {
            if (const auto found = library.lock())
                found->promptUserToReplaceMILD(song);
        };
        playback->setQueueServices(std::move(services));
        app->setAudioPlaybackController(playback);
        app->setCvlMediaController(controller);
        pf::ui::setApplicationController(app.get());
        app->awakeFromNib();
    }
    void TearDown() override
    {
        pf::ui::setApplicationController(nullptr);
        delete app->mainWindow();
        app.reset();
        playback->teardown();
        playback.reset();
        CVLRelinkSheets::install(nullptr);
        close();
    }

    // A song imported from a file whose copy has since been removed.
    Song songWithoutItsFile(const QString &title)
    {
        auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        song->setTitle(title);
        EXPECT_TRUE(song->setValueForKey(QStringLiteral("persistentID"), qint64(4242)).ok());
        EXPECT_TRUE(song->setValueForKey(QStringLiteral("mildType"), qint64(1)).ok());
        EXPECT_TRUE(
            song->setValueForKey(QStringLiteral("cachedAudioDataURL"), dir.filePath(QStringLiteral("gone.wav"))).ok());
        EXPECT_TRUE(config()->addMediaItems({song}).ok());
        import::setImportStatus(*song, 7);
        EXPECT_EQ(import::importStatus(*song), 7u);
        return song;
    }

    // The song chosen as the program chooses it: a list of one, made current.
    void choose(const Song &song)
    {
        playback->setPlaybackItemsPersistentIDArray({song->persistentID()}, nullptr, nullptr, QString());
        playback->setCurrentItemIndex(0);
    }

    std::shared_ptr<CVLSongLocatorWindowController> locatorOnScreen()
    {
        auto *shown = pf::ui::WindowController::controllerOfWindow(alerts->currentSheet());
        return shown ? std::dynamic_pointer_cast<CVLSongLocatorWindowController>(shown->shared_from_this()) : nullptr;
    }

    std::shared_ptr<AppController> app = std::make_shared<AppController>();
    std::shared_ptr<playbacktest::RecordingController> playback;
};

} // namespace relinkprompttest

using relinkprompttest::RelinkPrompt;
namespace import = CVLMediaItemLocalData_Import;

TEST_F(RelinkPrompt, AChosenSongWhoseFileIsGoneBringsUpTheLocatorOnTheShownWindow)
{
    const auto song = songWithoutItsFile(QStringLiteral("Gone"));

    // Before the window shows there is nothing to put the locator on: the
    // song only fails.
    choose(song);
    ASSERT_TRUE(spinUntil([&] { return import::importStatus(*song) == 4; }, 5000)) << import::importStatus(*song);
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_TRUE(alerts->sheets().empty());

    // Shown, as the delegate shows it: choosing the song again (its play)
    // opens the locator for it on that window.
    app->setMainWindow(app->mainWindow());
    choose(song);
    ASSERT_TRUE(spinUntil([&] { return alerts->currentSheet() != nullptr; }, 5000))
        << "no locator for a song whose file is gone";
    const auto locator = locatorOnScreen();
    ASSERT_NE(locator, nullptr);
    EXPECT_EQ(locator->mild(), song);
    EXPECT_EQ(alerts->sheets().back().parent.data(), app->mainWindow());
    EXPECT_EQ(import::importStatus(*song), 4u);
    alerts->endSheet(alerts->currentSheet(), pf::kModalResponseCancel);
}

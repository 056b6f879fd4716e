// The media-library bridge and the program share one notification centre,
// one set of user defaults, one main queue and one alert presenter: the
// bridge's shared library loads the same platform layers as the program.
#include "AlertPresenter.h"
#include "CVLIMediaLibrary.h"
#include "MusicFolderLibrary.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace bridgeprocessstatetest {

TEST(BridgeProcessState, TheBridgeReachesTheProgramsCentreDefaultsAndPresenter)
{
    // Each part acts on one side and observes on the other, so it passes only if both sides see
    // the same object and not a copy of their own.
    const auto bridge = CVLIMediaLibrary::defaultMediaLibrary();
    int heard = 0;
    const pf::ObjectRef token = pf::NotificationCenter::defaultCenter().addObserverForName(
        CVLIMediaLibraryDidChangeNotification, bridge.get(), {}, [&heard](const pf::Notification &) { ++heard; });
    bridge->postLibraryDidChangeNotification();
    // The notification is delivered through the main queue, so the event loop has to run before
    // the count can change.
    EXPECT_TRUE(pftest::spinUntil([&] { return heard == 1; }))
        << "posted on the bridge's main queue, heard by the program's observer in the program's event loop";
    pf::NotificationCenter::defaultCenter().removeObserver(token.get());

    const auto defaults = pf::UserDefaults::standardUserDefaults();
    QTemporaryDir granted;
    bridge->createBookmarkFromFileURL(QUrl::fromLocalFile(granted.path()));
    // The bookmark stored for a folder is its path in UTF-8, filed under that same path in the
    // dictionary.
    EXPECT_EQ(defaults->dictionaryForKey(CVLIMediaLibraryITunesLibrarySecurityBookmarkKey).value(granted.path()),
              QVariant(granted.path().toUtf8()))
        << "the bridge's default is the program's at once";
    bridge->removeBookmarkForPath(granted.path());

    const auto presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    presenter->answerImmediately(0);
    const auto previous = pf::AlertPresenter::install(presenter);
    QTemporaryDir music;
    // Names a folder that was never created inside the scratch directory, so the bridge has no
    // library there and has to ask.
    defaults->setObject(music.filePath(QStringLiteral("missing")), pf::MusicFolderLibrary::kFolderPathDefaultsKey);
    CVLIMediaLibrary::setMusicLibrary(nullptr);
    // Starts at a value that is not expected. The event loop does not run before the check, so 1
    // also shows that the closure was called before the prompt returned.
    int status = -1;
    bridge->promptUserToGainAccessToITunesLibrary([&status](int answer, const QUrl &) { status = answer; });
    EXPECT_EQ(presenter->shown().size(), 1u) << "the bridge's alert went to the installed presenter";
    EXPECT_EQ(status, 1);
    // Presenter, library and folder default are process-wide, so they are reset for the tests that
    // follow.
    pf::AlertPresenter::install(previous);
    CVLIMediaLibrary::setMusicLibrary(nullptr);
    defaults->removeObjectForKey(pf::MusicFolderLibrary::kFolderPathDefaultsKey);
}

} // namespace bridgeprocessstatetest

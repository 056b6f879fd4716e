#pragma once
// A library controller over a scratch data directory: its own file layout,
// user defaults and equalizer presets file, a scripted alert presenter, the
// "ipodcache" queue, and the status changes it announces. Tear-down waits
// until the controller is gone, so every hook it installed is back.
#include "CVLConfigData.h"
#include "CVLDispatchManager.h"
#include "CVLFileManager.h"
#include "CVLMediaController.h"
#include "CVLMediaPlaylist.h"
#include "CVLPersistentIDManager.h"
#include "DispatchQueue.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "PRPAlertView.h"
#include "PRPLibraryAlerts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace librarytest {

// Records each will/did change of "status" with the value after it and
// whether it came on the main thread.
class StatusRecorder : public pf::Object {
public:
    struct Record {
        bool prior;
        int status;
        bool mainThread;
    };
    void observeValueForKeyPath(const QString &, pf::Object *object, const QVariantMap &change, void *) override
    {
        std::lock_guard lock(mutex);
        records.push_back({change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool(),
                           static_cast<CVLMediaController *>(object)->status(), pf::DispatchQueue::isMainThread()});
    }
    // The statuses announced by did-change records, checking that each has its will.
    std::vector<int> announced()
    {
        std::lock_guard lock(mutex);
        std::vector<int> statuses;
        bool open = false;
        for (const Record &r : records) {
            if (r.prior) {
                EXPECT_FALSE(open) << "two will-changes in a row";
                open = true;
            } else {
                EXPECT_TRUE(open) << "did-change without will-change";
                open = false;
                statuses.push_back(r.status);
            }
        }
        return statuses;
    }
    std::mutex mutex;
    std::vector<Record> records;
};

inline const char *kEqualizerPresets = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>equalizerPresets</key>
	<array>
		<dict><key>name</key><string>Bass Boost</string><key>modifiable</key><false/>
			<key>equalizerFilters</key><array><dict><key>gain</key><real>6.5</real></dict></array></dict>
		<dict><key>name</key><string>Flat</string><key>modifiable</key><false/></dict>
	</array>
</dict>
</plist>
)";

inline constexpr char kLibraryFolderVariable[] = "PRACTYX_TEST_LIBRARY_FOLDER";

class LibraryFixture : public ::testing::Test {
protected:
    LibraryFixture()
    {
        for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"})
            m_savedEnvironment.append({name, qgetenv(name)});
        qputenv("XDG_DATA_HOME", QFile::encodeName(base.filePath(QStringLiteral("data"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(base.filePath(QStringLiteral("cache"))));
        files =
            std::make_shared<CVLFileManager>(pf::UserDefaults::create(base.filePath(QStringLiteral("files.plist"))));
        files->setApplicationGroupContainerID(QStringLiteral("TEAMID.com.corvellasoft.Practyx"));
        files->setUseApplicationGroupContainerAsHome(true);
        defaults = pf::UserDefaults::create(base.filePath(QStringLiteral("defaults.plist")));
        auto &queues = CVLDispatchManager::sharedCVLDispatchManager();
        if (!queues.queueForKey(QStringLiteral("ipodcache")))
            queues.newQueueForKey(QStringLiteral("ipodcache"));
        QFile presets(base.filePath(QStringLiteral("EqualizerPresets.plist")));
        EXPECT_TRUE(presets.open(QIODevice::WriteOnly));
        presets.write(kEqualizerPresets);
        presets.close();
        m_previousPresetsPath = CVLConfigData::equalizerPredefinedPresetsPath();
        CVLConfigData::setEqualizerPredefinedPresetsPath(presets.fileName());
        pf::UserDefaults::standardUserDefaults()->setBool(true, CVLConfigData::kEqualizerPresetsMergedDefaultsKey);
        m_previousPresenter = pf::AlertPresenter::install(alerts);
        PRPLibraryAlerts::install();
    }

    ~LibraryFixture() override
    {
        close();
        pf::AlertPresenter::install(m_previousPresenter);
        CVLLibraryAlerts::install(nullptr);
        CVLConfigData::setEqualizerPredefinedPresetsPath(m_previousPresetsPath);
        for (const auto &[name, value] : m_savedEnvironment) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    CVLMediaController::Setup setup()
    {
        CVLMediaController::Setup s;
        s.fileManager = files;
        s.defaults = defaults;
        s.previousRunExitedCleanly = [this] { return exitedCleanly; };
        s.exitAfterSaveFailure = [this](const QString &reason, const QVariantMap &) { exitReasons.append(reason); };
        s.olderModels = olderModels;
        return s;
    }

    // Opens a controller, recording its status changes from the first one.
    std::shared_ptr<CVLMediaController> open(bool waitUntilReady = true)
    {
        close();
        // As in a new process: the IDs of the store's playlists are not taken yet.
        CVLPersistentIDManager::sharedPersistentIDManager()->removeAllPersistentIDsInDomain(
            CVLMediaPlaylist::kPersistentIDDomain);
        recorder = std::make_shared<StatusRecorder>();
        auto s = setup();
        s.beforeOpening = [this](CVLMediaController &c) {
            EXPECT_TRUE(c.addObserver(recorder.get(), QStringLiteral("status"), pf::KeyValueObservingOptionPrior).ok());
            if (beforeOpening)
                beforeOpening(c);
        };
        controller = CVLMediaController::create(std::move(s));
        if (waitUntilReady) {
            EXPECT_TRUE(waitForStatus(CVLMediaController::StatusReady));
        }
        return controller;
    }

    bool waitForStatus(int status, int milliseconds = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        // The status is stored before its did-change reaches observers on the
        // changing thread: wait for the announcement too, not only the value.
        const auto heard = [this, status] {
            if (!recorder)
                return true;
            const std::vector<int> statuses = recorder->announced();
            return !statuses.empty() && statuses.back() == status;
        };
        while ((controller->status() != status || !heard()) && timer.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Let the work the maintenance queued for the main thread run.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return controller->status() == status;
    }

    // Saves, lets the controller go and waits until it is gone.
    void close()
    {
        if (!controller)
            return;
        const auto recorderOfThisController = std::move(recorder);
        if (controller->status() != CVLMediaController::StatusReady)
            waitForStatus(CVLMediaController::StatusReady);
        controller->saveContextSync();
        std::weak_ptr<CVLMediaController> gone = controller;
        if (recorderOfThisController)
            controller->removeObserver(recorderOfThisController.get(), QStringLiteral("status"));
        controller.reset();
        QElapsedTimer timer;
        timer.start();
        while (!gone.expired() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_TRUE(gone.expired()) << "the controller outlived its test";
    }

    // Runs the event loop until `done` holds (or a while has passed: long, as a
    // passing test never waits it out).
    static bool spinUntil(const std::function<bool()> &done, int milliseconds = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }

    std::shared_ptr<pf::ManagedObjectContext> main() { return controller->managedObjectContext(); }
    std::shared_ptr<CVLConfigData> config() { return controller->configData(); }

    QTemporaryDir dir;
    // Where the library lives: `dir`, or the folder a parent test names for
    // the processes it runs one after another over one library.
    const QDir base{qEnvironmentVariableIsSet(kLibraryFolderVariable) ? qEnvironmentVariable(kLibraryFolderVariable)
                                                                      : dir.path()};
    // Runs as the controller is made, before its store opens.
    std::function<void(CVLMediaController &)> beforeOpening;
    std::shared_ptr<CVLFileManager> files;
    std::shared_ptr<pf::UserDefaults> defaults;
    std::shared_ptr<pf::ScriptedAlertPresenter> alerts = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<CVLMediaController> controller;
    std::shared_ptr<StatusRecorder> recorder;
    QList<CVLStoreStack::ModelRef> olderModels;
    bool exitedCleanly = false;
    QStringList exitReasons;

private:
    QList<std::pair<const char *, QByteArray>> m_savedEnvironment;
    QString m_previousPresetsPath;
    std::shared_ptr<pf::AlertPresenter> m_previousPresenter;
};

} // namespace librarytest

#pragma once
// A scratch program folder for store-stack tests: XDG folders pointed at a
// temporary directory, the file manager using its group container as home,
// user defaults in a file of their own, and the loading messages and status
// changes of one opening recorded.
#include "CVLDataModel.h"
#include "CVLFileManager.h"
#include "CVLStoreStack.h"
#include "NSNotificationCenter_Enhancements.h"
#include "NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace storestacktest {

class ScratchProgram {
public:
    ScratchProgram()
    {
        for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME"})
            m_saved.append({name, qgetenv(name)});
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
        files =
            std::make_shared<CVLFileManager>(pf::UserDefaults::create(m_dir.filePath(QStringLiteral("files.plist"))));
        files->setApplicationGroupContainerID(QStringLiteral("TEAMID.com.corvellasoft.Practyx"));
        files->setUseApplicationGroupContainerAsHome(true);
        defaults = pf::UserDefaults::create(m_dir.filePath(QStringLiteral("defaults.plist")));
        m_observer = pf::NotificationCenter::defaultCenter().addObserverForName(
            kLoadingInfoNotificationKey, nullptr, {}, [this](const pf::Notification &n) {
                messages.append(n.userInfo.value(kLoadingInfoNotificationMessageKey).toString());
            });
    }
    ~ScratchProgram()
    {
        pf::NotificationCenter::defaultCenter().removeObserver(m_observer.get());
        for (const auto &[name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    QString library() const { return files->applicationLibraryDirectory(); }
    QString storePath() const { return QDir(library()).filePath(QStringLiteral("Sonoverse.sqlite")); }

    // A stack as the song library makes it, over this folder.
    std::shared_ptr<CVLStoreStack> stack(QList<CVLStoreStack::ModelRef> olderModels = {})
    {
        CVLStoreStack::Setup setup;
        setup.libraryDirectory = library();
        setup.defaults = defaults;
        setup.olderModels = std::move(olderModels);
        setup.statusHandler = [this](qint64 status) { statuses.append(status); };
        setup.migrationProgressHandler = [this](double fraction) {
            progress.append(fraction);
            if (onProgress)
                onProgress(fraction);
        };
        setup.fatalMigrationError = [this] { ++fatalErrors; };
        setup.previousRunExitedCleanly = previousRunExitedCleanly;
        return CVLStoreStack::create(std::move(setup));
    }

    void clearRecords()
    {
        messages.clear();
        statuses.clear();
        progress.clear();
    }

    std::shared_ptr<CVLFileManager> files;
    std::shared_ptr<pf::UserDefaults> defaults;
    QStringList messages;
    QList<qint64> statuses;
    QList<double> progress;
    std::function<void(double)> onProgress;
    // None: the stack reads every page of the store at every opening.
    std::function<bool()> previousRunExitedCleanly;
    int fatalErrors = 0;

private:
    QTemporaryDir m_dir;
    QList<std::pair<const char *, QByteArray>> m_saved;
    pf::ObjectRef m_observer;
};

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace storestacktest

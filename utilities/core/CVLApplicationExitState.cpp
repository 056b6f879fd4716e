#include "CVLApplicationExitState.h"

#include "Log.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

std::shared_ptr<CVLApplicationExitState> CVLApplicationExitState::sharedApplicationExitState()
{
    static std::once_flag once;
    static std::shared_ptr<CVLApplicationExitState> shared;
    std::call_once(once, [] {
        shared = std::make_shared<CVLApplicationExitState>();
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             [] { sharedApplicationExitState()->storeApplicationDidExitCleanly(true); });
    });
    return shared;
}

CVLApplicationExitState::CVLApplicationExitState()
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    // No record at all means no run has started before: a first start is no
    // unclean exit (it would count as a crash and switch things off).
    const QVariant stored = defaults->objectForKey(kApplicationDidExitCleanlyKey);
    m_applicationDidExitCleanly = !stored.isValid() || defaults->boolForKey(kApplicationDidExitCleanlyKey);
    PF_LOG(QStringLiteral("Application %1 cleanly.")
               .arg(m_applicationDidExitCleanly ? QStringLiteral("exited") : QStringLiteral("did not exit")));
    // A run that stops without quitting normally leaves the record saying so.
    storeApplicationDidExitCleanly(false);
}

void CVLApplicationExitState::storeApplicationDidExitCleanly(bool cleanly)
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    // Stored either way (never removed): an absent record is a first start.
    defaults->setBool(cleanly, kApplicationDidExitCleanlyKey);
    defaults->synchronize();
}

void CVLApplicationExitState::setImportPathBlacklist(const QUrl &url)
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    if (url.isValid())
        defaults->setURL(url, kImportPathKey);
    else
        defaults->removeObjectForKey(kImportPathKey);
    defaults->synchronize();
}

QUrl CVLApplicationExitState::importPathBlacklist() const
{
    return pf::UserDefaults::standardUserDefaults()->urlForKey(kImportPathKey);
}

bool CVLApplicationExitState::isInsideFolder(const QString &path, const QString &folder)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (file.isEmpty() || root.isEmpty())
        return false;
    return file.startsWith(root + QLatin1Char('/'));
}

void CVLApplicationExitState::cleanupBlacklist(const QString &container,
                                               const std::function<void(const QUrl &url)> &explain)
{
    const QUrl url = importPathBlacklist();
    if (!url.isValid())
        return;
    if (explain)
        explain(url);
    const QString path = url.toLocalFile();
    if (!url.isLocalFile() || !isInsideFolder(path, container)) {
        // Possibly the user's own song: never deleted on a guess.
        PF_LOG(QStringLiteral("CVLApplicationExitState: Leaving file outside the library '%1'").arg(url.toString()));
    } else if (QFile file(path); !file.remove()) {
        PF_LOG(QStringLiteral("CVLApplicationExitState: Problem deleting corrupted file '%1': %2")
                   .arg(url.toString(), file.errorString()));
    }
    setImportPathBlacklist(QUrl());
}

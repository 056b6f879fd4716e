#include "CVLApplicationExitState.h"

#include "Log.h"
#include "UserDefaults.h"

#include <QCoreApplication>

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

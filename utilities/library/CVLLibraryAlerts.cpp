/*
 * Holds the one installed alert implementation behind a lock and passes each alert to it, or
 * writes the alert to the log when there is none.
 */
#include "CVLLibraryAlerts.h"

#include "Log.h"

#include <mutex>

namespace {
std::mutex g_alertsLock;
std::shared_ptr<CVLLibraryAlerts> g_alerts;
} // namespace

void CVLLibraryAlerts::install(std::shared_ptr<CVLLibraryAlerts> alerts)
{
    std::lock_guard lock(g_alertsLock);
    g_alerts = std::move(alerts);
}

std::shared_ptr<CVLLibraryAlerts> CVLLibraryAlerts::installed()
{
    std::lock_guard lock(g_alertsLock);
    return g_alerts;
}

void CVLLibraryAlerts::show(const QString &title, const QString &message, const Button &cancel,
                            const std::vector<Button> &others, const QString &suppressionText,
                            const pf::ObjectRef &windowController)
{
    // The local pointer keeps the implementation alive through the call even if another is
    // installed meanwhile, and the lock is already free.
    if (const auto alerts = installed()) {
        alerts->showAlert(title, message, cancel, others, suppressionText, windowController);
        return;
    }
    pf::log(__func__, QStringLiteral("No alerts to show \"%1\": %2").arg(title, message));
}

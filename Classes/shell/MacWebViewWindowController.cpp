/*
 * Turns a stored address into a page in the desktop's browser: setting a new address and showing
 * the window both go through loadHomeURL, which checks the address before handing it to
 * AppController.
 */
#include "MacWebViewWindowController.h"

#include "AppController.h"
#include "Log.h"

std::shared_ptr<MacWebViewWindowController> MacWebViewWindowController::webViewWindowControllerForURL(const QUrl &url)
{
    auto controller = std::make_shared<MacWebViewWindowController>();
    // The field is set directly because setHomeURL would open the page at once.
    controller->m_homeURL = url;
    return controller;
}

void MacWebViewWindowController::setHomeURL(const QUrl &url)
{
    if (url == m_homeURL)
        return;
    m_homeURL = url;
    (void)loadHomeURL(); // the page shows its own error
}

bool MacWebViewWindowController::loadHomeURL()
{
    if (m_homeURL.isEmpty())
        return false;
    const QString scheme = m_homeURL.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        pf::log("loadHomeURL", QStringLiteral("Not a web page: %1").arg(m_homeURL.toDisplayString()));
        return false;
    }
    return AppController::openExternalURL(m_homeURL);
}

void MacWebViewWindowController::showWindow()
{
    (void)loadHomeURL(); // the page shows its own error
}

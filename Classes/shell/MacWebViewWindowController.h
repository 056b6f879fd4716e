#pragma once
// Shows one web page. A music player carries no browser engine for the odd
// page: web addresses go to the desktop's browser, and the window of its own
// never appears.
#include "Controllers.h"

#include <QUrl>

#include <memory>

class MacWebViewWindowController : public pf::ui::WindowController {
public:
    [[nodiscard]] static std::shared_ptr<MacWebViewWindowController> webViewWindowControllerForURL(const QUrl &url);

    [[nodiscard]] QUrl homeURL() const { return m_homeURL; }
    // A new address is loaded at once.
    void setHomeURL(const QUrl &url);
    // Hands an http or https address to the browser; anything else is refused.
    // Answers whether it was handed over.
    bool loadHomeURL();
    // Loads the page (nothing shows here).
    void showWindow();

private:
    QUrl m_homeURL;
};

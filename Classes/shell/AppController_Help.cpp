// The commands that tell about the program or lead elsewhere: the About and
// help windows, the pages of the program's site and the support e-mail.
// The site's addresses come from the "Addresses" table; an empty one hides
// its items, so no address is ever made up.
#include "AppController.h"

#include "CVLBundleStrings.h"
#include "CVLDevice.h"
#include "CVLUUID.h"
#include "MenuItems.h"
#include "PractyxAboutWindowController.h"
#include "PractyxHelpWindowController.h"
#include "ShellTexts.h"

#include <QAction>
#include <QDesktopServices>
#include <QLocale>
#include <QMainWindow>
#include <QSysInfo>

using ShellTexts::text;

namespace appcontrollerhelp {

AppController::URLOpener &urlOpener()
{
    static AppController::URLOpener opener;
    return opener;
}

QString languageCode()
{
    return QLocale().name().section(QLatin1Char('_'), 0, 0);
}

// Appends relative path segments to an address's path.
QUrl withPath(const QUrl &base, const QString &relative)
{
    if (base.isEmpty())
        return {};
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + relative);
    return url;
}

// A part of a mail address's query: everything but the unreserved characters
// is escaped, so "&", "?", "#" and "=" in a text cannot end its part.
QString mailPart(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

struct HelpItem {
    const char *action;
    const char *addressKey; // empty: always shown
};

constexpr HelpItem kHelpPages[] = {
    {"userGuideMenuItemSelected:", "UserGuideURL"},
    {"forumsMenuItemSelected:", "ForumURL"},
    {"faqMenuItemSelected:", "FAQURL"},
    {"videoMenuItemSelected:", "VideosURL"},
};

} // namespace appcontrollerhelp

using namespace appcontrollerhelp;

void AppController::setURLOpener(URLOpener opener)
{
    urlOpener() = std::move(opener);
}

bool AppController::openExternalURL(const QUrl &url)
{
    if (url.isEmpty() || !url.isValid())
        return false;
    if (urlOpener())
        return urlOpener()(url);
    return QDesktopServices::openUrl(url);
}

QUrl AppController::helpAddress(const QString &key)
{
    const QString address = CVLBundleStrings::localizedString(key, QString(), QStringLiteral("Addresses")).trimmed();
    return address.isEmpty() ? QUrl() : QUrl(address);
}

QUrl AppController::whatsNewURL(const QString &languageCode)
{
    QUrl url = helpAddress(QStringLiteral("WhatsNewURL"));
    if (url.isEmpty())
        return {};
    url.setFragment(ShellTexts::format(QStringLiteral("googtrans(%@)"), {languageCode}));
    return url;
}

QUrl AppController::introductoryVideoURL(const QString &languageCode)
{
    const QUrl site = helpAddress(QStringLiteral("WebSiteURL"));
    const QString german = languageCode == QLatin1String("de") ? QStringLiteral("de/") : QString();
    return withPath(site, german + QStringLiteral("practyx-linux-intro-video/"));
}

QUrl AppController::supportMailURL()
{
    const QString address =
        CVLBundleStrings::localizedString(QStringLiteral("SupportEmail"), QString(), QStringLiteral("Addresses"))
            .trimmed();
    if (address.isEmpty())
        return {};
    const auto uuid = CVLUUID::sharedAppUUID();
    const QString version = ShellTexts::format(
        QStringLiteral("%@ (ID: %@)"), {bundleVersion(), uuid ? uuid->asShortString().value_or(QString()) : QString()});
    const QString body = ShellTexts::format(
        text("Hello,\n\nI was just using %@ version %@ on my %@ running %@ and wanted to let you "
             "know that..."),
        {QStringLiteral("Practyx"), version, CVLDevice::deviceModel(), QSysInfo::prettyProductName()});
    return QUrl(ShellTexts::format(QStringLiteral("mailto:%@?SUBJECT=%@&BODY=%@"),
                                   {mailPart(address), mailPart(text("Practyx Feedback")), mailPart(body)}),
                QUrl::StrictMode);
}

void AppController::installHelpCommands()
{
    // Hides an item whose page has no address; answers whether it has one.
    const auto shownWith = [](std::function<QUrl()> address) {
        return [address = std::move(address)](const QVariant &sender) {
            const bool has = !address().isEmpty();
            if (QAction *item = MenuItems::itemOf(sender))
                item->setVisible(has);
            return has;
        };
    };
    // A page no browser takes leaves nothing else to offer.
    for (const HelpItem &page : kHelpPages) {
        const QString key = QString::fromLatin1(page.addressKey);
        setActionHandler(
            QString::fromLatin1(page.action), [key](const QVariant &) { (void)openExternalURL(helpAddress(key)); },
            shownWith([key] { return helpAddress(key); }));
    }
    const auto helpPage = [] {
        return withPath(helpAddress(QStringLiteral("WebSiteURL")), QStringLiteral("help/linux"));
    };
    setActionHandler(
        QStringLiteral("practyxMacHelpMenuItemSelected:"),
        [helpPage](const QVariant &) { (void)openExternalURL(helpPage()); }, shownWith(helpPage));
    setActionHandler(
        QStringLiteral("whatsNewMenuSelected:"), [this](const QVariant &) { launchWhatsNew(); },
        shownWith([] { return whatsNewURL(languageCode()); }));
    setActionHandler(
        QStringLiteral("introductoryVideoClicked:"), [this](const QVariant &) { introductoryVideoClicked(); },
        shownWith([] { return introductoryVideoURL(languageCode()); }));
    setActionHandler(
        QStringLiteral("emailSupportMenuItemSelected:"), [this](const QVariant &) { emailSupportMenuItemSelected(); },
        shownWith([] { return supportMailURL(); }));
    const auto always = [](const QVariant &) { return true; };
    setActionHandler(
        QStringLiteral("keyboardShortcutMenuItemSelected:"),
        [this](const QVariant &) { keyboardShortcutMenuItemSelected(); }, always);
    setActionHandler(
        QStringLiteral("creditsMenuItemSelected:"), [this](const QVariant &) { creditsMenuItemSelected(); }, always);
    setActionHandler(
        QStringLiteral("aboutPractyxMenuItemSelected:"), [this](const QVariant &) { aboutPractyxMenuItemSelected(); },
        always);
}

std::shared_ptr<PractyxAboutWindowController> AppController::aboutWindowController()
{
    if (!m_aboutWindowController)
        m_aboutWindowController = std::make_shared<PractyxAboutWindowController>();
    return m_aboutWindowController;
}

void AppController::aboutPractyxMenuItemSelected()
{
    aboutWindowController()->showWindow();
}

void AppController::launchWhatsNew()
{
    (void)openExternalURL(whatsNewURL(languageCode())); // nothing else to offer when no browser takes it
}

void AppController::introductoryVideoClicked()
{
    (void)openExternalURL(introductoryVideoURL(languageCode())); // nothing else to offer when no browser takes it
}

void AppController::emailSupportMenuItemSelected()
{
    (void)openExternalURL(supportMailURL()); // nothing else to offer when no browser takes it
}

std::shared_ptr<PractyxHelpWindowController> AppController::helpWindowController()
{
    if (!m_helpWindowController)
        m_helpWindowController = std::make_shared<PractyxHelpWindowController>();
    return m_helpWindowController;
}

void AppController::keyboardShortcutMenuItemSelected()
{
    helpWindowController()->showKeyboardShortcuts(m_mainWindow ? m_mainWindow->menuBar() : nullptr);
}

void AppController::creditsMenuItemSelected()
{
    helpWindowController()->showCredits();
}

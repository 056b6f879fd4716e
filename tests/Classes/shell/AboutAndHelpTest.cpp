// The About window, the help items and their addresses, the web-page
// stand-in and the update command, through the window's controller.
#include "AlertPresenter.h"
#include "AppController.h"
#include "CVLBundleStrings.h"
#include "CVLUUID.h"
#include "MacWebViewWindowController.h"
#include "MenuItems.h"
#include "PractyxAboutWindowController.h"
#include "PractyxHelpWindowController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {
namespace aboutandhelptest {

// String tables of the test's own: the site's addresses, and a subject that
// holds every character a mail address's query must escape.
class Tables {
public:
    // Writes the string tables as JSON under "en" and points the static CVLBundleStrings settings
    // at them. With withAddresses false only "Localizable" is written, so an address lookup finds
    // no "Addresses" table here. Lookups give the test's values only while the object lives.
    explicit Tables(bool withAddresses)
    {
        // QFile::open() does not create folders, so "en" has to exist before the first write().
        QDir().mkpath(m_dir.filePath(QStringLiteral("en")));
        if (withAddresses)
            write(QStringLiteral("Addresses"),
                  {{QStringLiteral("UserGuideURL"), QStringLiteral("https://guide.example.org/")},
                   {QStringLiteral("ForumURL"), QStringLiteral("https://forum.example.org")},
                   {QStringLiteral("WebSiteURL"), QStringLiteral("https://www.example.org")},
                   {QStringLiteral("WhatsNewURL"), QStringLiteral("https://help.example.org/new")},
                   {QStringLiteral("SupportEmail"), QStringLiteral("support@example.org")}});
        // This text comes back as the subject of the support mail. There "&" must appear as %26,
        // the line break as %0A and "ü" as its two UTF-8 bytes, %C3%BC.
        write(QStringLiteral("Localizable"),
              {{QStringLiteral("Practyx Feedback"), QStringLiteral("Fragen & Antworten? #1 = grün\nZeile")}});
        CVLBundleStrings::setPreferredLanguages({QStringLiteral("en")});
        CVLBundleStrings::setTablesDirectory(m_dir.path());
    }
    // Both settings are static and would carry over into later tests. They are reset in the
    // destructor body, which runs before m_dir is destroyed, so the tables directory does not
    // point at a deleted folder.
    ~Tables()
    {
        CVLBundleStrings::setTablesDirectory(QString());
        CVLBundleStrings::setPreferredLanguages({});
    }

private:
    // A fatal assertion needs a function returning void, which is why the check sits here and not
    // in the constructor. It leaves write() only: the test is marked failed, but the constructor
    // goes on.
    void write(const QString &table, const QVariantMap &entries)
    {
        QFile file(m_dir.filePath(QStringLiteral("en/%1.json").arg(table)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument::fromVariant(entries).toJson());
    }
    QTemporaryDir m_dir;
};

// Gives each test a controller of its own and catches what would reach the user: alerts go to the
// scripted presenter, and addresses passed to the opener land in the opened list in call order.
class AboutAndHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // install() hands back the presenter it replaces, which is kept so that TearDown() can put
        // it back.
        previous = pf::AlertPresenter::install(alerts);
        // Returning true reports the address as opened although no browser starts. The lambda
        // holds the fixture's this pointer, so TearDown() has to replace it before the fixture is
        // gone.
        AppController::setURLOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        AppController::setURLOpener({});
        pf::AlertPresenter::install(previous);
        // Not every test loads the main window, so the deletion depends on it. The window is
        // deleted here while its controller still exists, as app is released only with the
        // fixture.
        if (app->isWindowLoaded())
            delete app->mainWindow();
        // helpMenu() registers a plain pointer that does not keep the controller alive, so it is
        // cleared before app is released.
        pf::ui::setApplicationController(nullptr);
    }
    // Loads the window on the first call and reuses it afterwards. The menu is found by its object
    // name, and the result is null if there is none, so callers assert on it first.
    QMenu *helpMenu()
    {
        if (!app->isWindowLoaded()) {
            // Registered before awakeFromNib(), so that a request for the application controller
            // during loading gets this one.
            pf::ui::setApplicationController(app.get());
            app->awakeFromNib();
        }
        return app->mainWindow()->findChild<QMenu *>(QStringLiteral("helpMenu"));
    }
    // Finds an entry by its action string, with the trailing colon, and not by its visible title.
    // It looks only at the menu's direct entries, takes the first match and returns null if none
    // fits.
    static QAction *item(QMenu *menu, const char *action)
    {
        for (QAction *i : menu->actions())
            if (MenuItems::actionOf(i) == QLatin1String(action))
                return i;
        return nullptr;
    }

    // Built as a member, so it exists before SetUp() installs the presenter and the opener.
    std::shared_ptr<AppController> app = std::make_shared<AppController>();
    std::shared_ptr<pf::ScriptedAlertPresenter> alerts = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previous;
    QList<QUrl> opened;
};

TEST_F(AboutAndHelp, TheVersionTextAndFiveClicksForTheDevelopers)
{
    EXPECT_EQ(PractyxAboutWindowController::versionStringFor(QStringLiteral("2.5.1"), QStringLiteral("1234")),
              QStringLiteral("Practyx Linux Version 2.5.1 (1234)"));
    auto about = app->aboutWindowController();
    EXPECT_EQ(about.get(), app->aboutWindowController().get()) << "made once";
    about->loadWindowIfNeeded();
    ASSERT_TRUE(about->versionButton());
    EXPECT_EQ(about->versionButton()->text(), about->versionString());
    const auto uuid = CVLUUID::sharedAppUUID();
    ASSERT_TRUE(uuid && uuid->asString());
    EXPECT_EQ(about->uuidString(), QStringLiteral("ID: ") + *uuid->asString()) << "the full identifier";

    // The sixth click is there to show that the rule is "exactly five" and not "five or more",
    // which would give two alerts.
    for (int clicks = 1; clicks <= 6; ++clicks)
        about->versionNumberPressed(clicks);
    ASSERT_EQ(alerts->shown().size(), 1u) << "only the fifth click of a run opens the prompt";
    // A copy, so the request stays usable whatever press() does to the list of shown alerts.
    const pf::AlertRequest prompt = alerts->shown()[0].request;
    EXPECT_EQ(prompt.title, QStringLiteral("Debug Display"));
    ASSERT_EQ(prompt.buttons.size(), 2);
    // indexOf() gives -1 for a missing button, hence the check before it is used as an index. With
    // two buttons, 1 - cancel is the other one: 0 gives 1, and 1 gives 0.
    const int cancel = int(prompt.buttons.indexOf(QStringLiteral("Cancel")));
    ASSERT_GE(cancel, 0);
    EXPECT_FALSE(prompt.buttons[1 - cancel].isEmpty()) << "a second button, for the test report";
    ASSERT_TRUE(alerts->press(cancel));
}

TEST_F(AboutAndHelp, AddressesWithTheirFixedParts)
{
    Tables tables(true);
    struct Row {
        const char *language;
        QString fragment;
        QString videoPath;
    };
    // The language always goes into the fragment, but only German has a video path of its own;
    // French falls back to the path without a prefix, as English does.
    const Row rows[] = {
        {"de", QStringLiteral("googtrans(de)"), QStringLiteral("/de/practyx-linux-intro-video/")},
        {"en", QStringLiteral("googtrans(en)"), QStringLiteral("/practyx-linux-intro-video/")},
        {"fr", QStringLiteral("googtrans(fr)"), QStringLiteral("/practyx-linux-intro-video/")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.language);
        const QString language = QString::fromLatin1(row.language);
        EXPECT_EQ(AppController::whatsNewURL(language).fragment(), row.fragment);
        EXPECT_EQ(AppController::whatsNewURL(language).path(), QStringLiteral("/new"));
        EXPECT_EQ(AppController::introductoryVideoURL(language).path(), row.videoPath);
        EXPECT_EQ(AppController::introductoryVideoURL(language).host(), QStringLiteral("www.example.org"));
    }

    const QUrl mail = AppController::supportMailURL();
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(mail.path(), QStringLiteral("support@example.org"));
    const QString raw = QString::fromLatin1(mail.toEncoded());
    // Each character that would end or split a part is escaped.
    for (const char *escaped : {"%26", "%3F", "%23", "%3D", "%0A", "%C3%BC"})
        EXPECT_TRUE(raw.contains(QLatin1String(escaped))) << escaped << " in " << raw.toStdString();
    // Parsing the address again proves the escaping: a bare "&" would end the subject after
    // "Fragen ", and a bare "#" would start the fragment.
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("SUBJECT"), QUrl::FullyDecoded),
              QStringLiteral("Fragen & Antworten? #1 = grün\nZeile"));
    const QString body = query.queryItemValue(QStringLiteral("BODY"), QUrl::FullyDecoded);
    const auto uuid = CVLUUID::sharedAppUUID();
    EXPECT_TRUE(body.contains(QStringLiteral("(ID: %1)").arg(uuid->asShortString().value_or(QString()))))
        << "the short identifier in the mail: " << body.toStdString();
    // The mail must carry only the short identifier, while the About window shows the full one.
    EXPECT_FALSE(body.contains(*uuid->asString()));
    EXPECT_TRUE(body.startsWith(QStringLiteral("Hello,\n\nI was just using Practyx version ")));
}

TEST_F(AboutAndHelp, ItemsWithoutAnAddressAreHidden)
{
    struct Row {
        const char *action;
        bool shownWithoutAddresses;
    };
    // The entries marked false depend on a configured address; the others work without one and
    // must stay visible.
    const Row rows[] = {
        {"userGuideMenuItemSelected:", false},
        {"forumsMenuItemSelected:", false},
        {"faqMenuItemSelected:", false},
        {"practyxMacHelpMenuItemSelected:", false},
        {"whatsNewMenuSelected:", false},
        {"emailSupportMenuItemSelected:", false},
        {"keyboardShortcutMenuItemSelected:", true},
        {"aboutPractyxMenuItemSelected:", true},
        {"checkForUpdatesMenuItemSelected:", true},
    };
    QMenu *menu = helpMenu();
    ASSERT_TRUE(menu);
    {
        // The inner block ends the life of these tables, so their destructor has cleared the
        // static settings before the second set is installed.
        Tables none(false);
        AppController::validateMenuItems(menu);
        for (const Row &row : rows) {
            QAction *i = item(menu, row.action);
            ASSERT_TRUE(i) << row.action;
            EXPECT_EQ(i->isVisible(), row.shownWithoutAddresses) << row.action;
        }
        // With no address in the tables the call must report failure and must not reach the
        // opener.
        EXPECT_FALSE(AppController::openExternalURL(AppController::helpAddress(QStringLiteral("UserGuideURL"))));
        EXPECT_TRUE(opened.isEmpty()) << "no address is made up";
    }
    Tables configured(true);
    // Visibility is worked out during validation, so a change of tables shows only after another
    // call.
    AppController::validateMenuItems(menu);
    EXPECT_TRUE(item(menu, "userGuideMenuItemSelected:")->isVisible());
    EXPECT_FALSE(item(menu, "faqMenuItemSelected:")->isVisible()) << "its address stays empty";
    item(menu, "practyxMacHelpMenuItemSelected:")->trigger();
    item(menu, "emailSupportMenuItemSelected:")->trigger();
    ASSERT_EQ(opened.size(), 2);
    // The site's address comes from the "WebSiteURL" entry and "/help/linux" is added by the
    // program; the table holds no separate help entry.
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://www.example.org/help/linux")));
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("mailto"));
}

TEST_F(AboutAndHelp, TheWebPageGoesToTheBrowserOnlyForWebAddresses)
{
    auto none = MacWebViewWindowController::webViewWindowControllerForURL({});
    none->showWindow();
    EXPECT_TRUE(opened.isEmpty()) << "no address, nothing loads";

    auto web = MacWebViewWindowController::webViewWindowControllerForURL({});
    const QUrl page(QStringLiteral("https://example.org/page.html"));
    // Setting the address is enough to open it, without showWindow(). The second, equal call must
    // not add an entry.
    web->setHomeURL(page);
    web->setHomeURL(page);
    EXPECT_EQ(opened, QList<QUrl>{page}) << "the same address loads once";
    EXPECT_FALSE(web->isWindowLoaded()) << "no window of its own";
    // The count stays at 1, the page opened above, because none of these schemes may reach the
    // opener.
    for (const char *refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x"}) {
        web->setHomeURL(QUrl(QString::fromLatin1(refused)));
        EXPECT_EQ(opened.size(), 1) << refused;
    }
    // Plain http counts as a web address here, so a new one raises the count to 2.
    web->setHomeURL(QUrl(QStringLiteral("http://example.org/")));
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(AboutAndHelp, TheShortcutPageIsReadFromTheLiveMenusAndTheCreditsNameTheLibraries)
{
    QMenu *menu = helpMenu();
    ASSERT_TRUE(menu);
    item(menu, "keyboardShortcutMenuItemSelected:")->trigger();
    auto help = app->helpWindowController();
    ASSERT_TRUE(help->browser());
    const QString page = help->browser()->toPlainText();
    EXPECT_TRUE(page.contains(QStringLiteral("Export Tuned Song"))) << page.toStdString();
    // The expected text comes from the same Qt conversion, so the check holds whatever key names
    // the platform uses.
    EXPECT_TRUE(page.contains(QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText)));
    // A key given to a new item shows on the next opening.
    QAction *added = menu->addAction(QStringLiteral("Something New"));
    // The menu owns the new action, which therefore goes when TearDown() deletes the window.
    added->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_9));
    item(menu, "keyboardShortcutMenuItemSelected:")->trigger();
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("Something New")));

    // The credits are read from the same browser that showed the shortcuts, so its text has to be
    // fetched again after the trigger.
    item(menu, "creditsMenuItemSelected:")->trigger();
    const QString credits = help->browser()->toPlainText();
    for (const char *library : {"Qt", "FFmpeg", "Rubber Band", "SQLite"})
        EXPECT_TRUE(credits.contains(QLatin1String(library))) << library;
}

TEST_F(AboutAndHelp, CheckForUpdatesFetchesNothingAndSaysWhereUpdatesComeFrom)
{
    // Called directly on the controller, since neither the menu nor the main window is needed for
    // this alert.
    app->checkForUpdatesMenuItemSelected();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].request.title, QStringLiteral("Practyx ") + AppController::bundleVersion());
    EXPECT_TRUE(alerts->shown()[0].request.message.contains(QStringLiteral("software updates")));
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace aboutandhelptest
} // namespace

// The account pane in process, over the loopback service and the in-memory
// keyring: which buttons its fields enable, what each flow tells the user,
// its sheets, and the tabs it shows for the user's state.
#include "MacAccountsViewController.h"
#include "AlertPresenter.h"
#include "NSString_CVLDrawing.h"
#include "ORBManager.h"
#include "OrbFixture.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace macaccountsviewcontrollertest {

using namespace orbtest;
using namespace NSString_CVLDrawing;

// A signed-out account pane with the fixture's server and keychain behind it and scripted alerts
// in front. Member order matters: `alerts` must be built before `previousPresenter`, whose
// initializer installs it and keeps the presenter it replaces. The pane itself is made only in the
// constructor body, once both are in place.
struct Pane : OrbFixture {
    std::shared_ptr<pf::ScriptedAlertPresenter> alerts = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previousPresenter = pf::AlertPresenter::install(alerts);
    std::shared_ptr<MacAccountsViewController> pane;

    // The keyring state and the tab choice are set before the pane is built, so it starts from
    // them. The tab choice is static, shared by all panes in the process; without forgetting it, a
    // test that switched tabs would decide where the next one begins.
    explicit Pane(bool keyringAbsent = false)
    {
        keychain->setUnavailable(keyringAbsent);
        MacAccountsViewController::forgetExistingUserTabChoice();
        pane = std::make_shared<MacAccountsViewController>();
        pane->view()->resize(520, 420);
    }
    // The pane goes first, while the scripted presenter is still installed, and only then does the
    // earlier presenter come back. The fixture's server and keychain outlast both, since the base
    // is destroyed after this body.
    ~Pane()
    {
        pane.reset();
        pf::AlertPresenter::install(previousPresenter);
    }
    // The object name of the page in front: "loginOrRegister" when signed out, "loggedIn" when
    // signed in.
    [[nodiscard]] QString outerTab() const
    {
        auto *tabs = pane->view()->findChild<QStackedWidget *>(QStringLiteral("logInLogOutTabView"));
        return tabs->currentWidget()->objectName();
    }
    // The object name of the signed-out page's inner tab, "existingUser" or "newUser".
    [[nodiscard]] QString innerTab() const
    {
        auto *tabs = pane->view()->findChild<QStackedWidget *>(QStringLiteral("existingUserNewUserTabView"));
        return tabs->currentWidget()->objectName();
    }
    // The alerts shown so far, as (title, message).
    [[nodiscard]] std::vector<std::pair<QString, QString>> shown() const
    {
        std::vector<std::pair<QString, QString>> texts;
        for (const auto &s : alerts->shown())
            texts.emplace_back(s.request.title, s.request.message);
        return texts;
    }
    // The window an alert was attached to, counting from 0 for the first one shown. Tests use it
    // to tell alerts over the main window from alerts over the change-password sheet.
    [[nodiscard]] QWidget *alertWindow(int index) const { return alerts->shown().at(index).request.window; }
    // Enters text by key events, as a user would, so whatever the pane hangs on editing runs too.
    // Selecting everything first makes the new text replace the old. The assertion ends only this
    // helper, not the calling test.
    void type(const char *field, const QString &text)
    {
        auto *edit = pane->view()->findChild<QLineEdit *>(QString::fromLatin1(field));
        // The change-password fields live in a panel of their own, so a name not found in the main
        // view is looked up there.
        if (!edit)
            edit = pane->changePasswordWindowPanel()->findChild<QLineEdit *>(QString::fromLatin1(field));
        ASSERT_TRUE(edit) << field;
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // An empty string sends no keys at all, which would leave the old text selected but still
        // there; Backspace deletes the selection.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
    }
    // Signs in through the pane's own fields and returns once the signed-in page shows. Later
    // steps depend on the identity given here: "u1" makes the path "users/u1", and "tok-1" is the
    // session token expected in request headers.
    void signIn()
    {
        reply(QStringLiteral("login"), json(R"({"objectId":"u1","sessionToken":"tok-1","email":"ann@example.com"})"));
        type("emailField", QStringLiteral("ann@example.com"));
        type("passwordField", QStringLiteral("pw"));
        pane->logInButtonClicked();
        ASSERT_TRUE(spinUntil([&] { return outerTab() == QLatin1String("loggedIn"); }));
    }
};

// Logging in needs an acceptable address and a password, registering needs the confirmation as
// well, and a password reset needs the address alone.
TEST(MacAccountsViewController, TheEmailFieldDecidesWhichButtonsWork)
{
    struct Case {
        const char *email;
        const char *password;
        const char *confirmation;
        bool login, registration, forgot;
    };
    // The address needs something after the @ but no dot: "ann@example" passes and "ann@" does
    // not. In the fourth row the missing confirmation blocks registration only, and in the fifth,
    // without a password, just the reset remains.
    const Case cases[] = {
        {"ann@example", "pw", "pw", true, true, true},   {"ann@", "pw", "pw", false, false, false},
        {"", "pw", "pw", false, false, false},           {"ann@example.com", "pw", "", true, false, true},
        {"ann@example.com", "", "", false, false, true}, {"not an address", "pw", "pw", false, false, false},
    };
    // One pane serves all the rows, so the buttons must also change back: the log-in button goes
    // on, off, off, on, off, off.
    Pane p;
    for (QWidget *w : p.pane->view()->findChildren<QWidget *>()) {
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPushButton *>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << qPrintable(w->objectName()) << " is named";
        }
    }
    for (const Case &c : cases) {
        p.type("emailField", QString::fromUtf8(c.email));
        p.type("passwordField", QString::fromUtf8(c.password));
        p.type("password2Field", QString::fromUtf8(c.confirmation));
        EXPECT_EQ(p.pane->shouldEnableLoginButton(), c.login) << c.email << "/" << c.password << "/" << c.confirmation;
        EXPECT_EQ(p.pane->shouldEnableRegisterButton(), c.registration) << c.email << "/" << c.confirmation;
        EXPECT_EQ(p.pane->shouldEnableForgotPasswordButton(), c.forgot) << c.email;
        // The widget itself is checked besides the predicate, since a right answer is of no use if
        // the button isn't refreshed after typing.
        EXPECT_EQ(p.pane->view()->findChild<QPushButton *>(QStringLiteral("loginButton"))->isEnabled(), c.login);
    }
    const auto refusal = MacAccountsViewController::validateEmailString(QStringLiteral("ann@"));
    // Stops here if no error came back, because the next lines dereference it.
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->domain, QStringLiteral("Practyx ORB"));
    EXPECT_EQ(refusal->code, 22);
}

// Runs each request flow in a fresh pane, so alerts, fields and tabs from one row can't satisfy
// the next.
TEST(MacAccountsViewController, EachFlowTellsItsOutcome)
{
    struct Case {
        const char *name;
        QString path;
        Reply reply;
        std::function<void(Pane &)> act;
        QString title;
        QString message;
        // A row that leaves out the last two values expects the passwords to be kept and the
        // signed-out page to stay.
        bool passwordsEmptied = false;
        const char *tab = "loginOrRegister";
    };
    const QString email = QStringLiteral("ann@example.com");
    // A refused log-in and a successful registration empty the passwords; a failed registration
    // and both reset outcomes keep them, so the user needn't type them again. The 500 reply
    // carries HTML with no "err" text, so the general error string serves as both title and
    // message.
    const Case cases[] = {
        {"log-in refused", "login", json(R"({"err":"Wrong password"})", "401 Unauthorized"),
         [](Pane &p) { p.pane->logInButtonClicked(); }, anErrorOccurredString(), "Wrong password", true},
        {"registered", "users", json(R"({"objectId":"u1","sessionToken":"t","email":"ann@example.com"})"),
         [](Pane &p) { p.pane->registerButtonClicked(); }, sentEmailVerificationRequestIssuedString(),
         pleaseCheckEmailAccountString(email), true, "loggedIn"},
        {"registration failed without a reason", "users", Reply{"500 Internal Server Error", {}, "<html/>"},
         [](Pane &p) { p.pane->registerButtonClicked(); }, anErrorOccurredString(), anErrorOccurredString()},
        {"reset asked", "passwordReset", json("{}"), [](Pane &p) { p.pane->forgotPasswordButtonClicked(); },
         passwordRequestAcceptedString(), pleaseCheckEmailAccountString(email)},
        {"reset refused", "passwordReset", json(R"({"err":"Unknown address"})", "404 Not Found"),
         [](Pane &p) { p.pane->forgotPasswordButtonClicked(); }, anErrorOccurredString(), "Unknown address"},
    };
    for (const Case &c : cases) {
        Pane p;
        p.reply(c.path, c.reply);
        p.type("emailField", email);
        p.type("passwordField", QStringLiteral("pw"));
        p.type("password2Field", QStringLiteral("pw"));
        c.act(p);
        // Checked before the test spins the event loop, while the request is still under way.
        EXPECT_TRUE(p.pane->isProgressWindowPanelShown()) << c.name;
        ASSERT_TRUE(spinUntil([&] { return !p.shown().empty(); })) << c.name;
        // The progress sheet must already be gone when the alert appears, and the alert belongs to
        // the pane's own window.
        EXPECT_FALSE(p.pane->isProgressWindowPanelShown()) << c.name;
        EXPECT_EQ(p.shown().front(), std::make_pair(c.title, c.message)) << c.name;
        EXPECT_EQ(p.alertWindow(0), p.pane->view()->window()) << c.name;
        // Both fields are folded into one flag: true needs both empty, while false is met as soon
        // as one still holds text.
        EXPECT_EQ(p.pane->passwordString().isEmpty() && p.pane->password2String().isEmpty(), c.passwordsEmptied)
            << c.name;
        EXPECT_EQ(p.outerTab(), QString::fromLatin1(c.tab)) << c.name;
        EXPECT_EQ(p.pane->emailString(), email) << c.name << ": the address stays";
    }
}

TEST(MacAccountsViewController, LogInEmptiesThePasswordsAndRegistrationMismatchSendsNothing)
{
    Pane p;
    p.type("emailField", QStringLiteral("ann@example.com"));
    p.type("passwordField", QStringLiteral("one"));
    p.type("password2Field", QStringLiteral("two"));
    p.pane->registerButtonClicked();
    // No spinning here: the mismatch is found locally and told within the click itself.
    ASSERT_EQ(p.shown().size(), 1u);
    EXPECT_EQ(p.shown().front(), std::make_pair(anErrorOccurredString(), passwordMismatchString()));
    EXPECT_FALSE(p.pane->isProgressWindowPanelShown());
    // Gives a wrongly sent request time to arrive; without the wait the list would be empty
    // whatever the pane did.
    QTest::qWait(20);
    EXPECT_TRUE(p.server.received().isEmpty());

    EXPECT_EQ(p.outerTab(), QStringLiteral("loginOrRegister"));
    // Signing in types only the first password, yet success has to clear the confirmation as well.
    p.signIn();
    EXPECT_TRUE(p.pane->passwordString().isEmpty());
    EXPECT_TRUE(p.pane->password2String().isEmpty());
    EXPECT_EQ(p.pane->view()->findChild<QLineEdit *>(QStringLiteral("passwordField"))->text(), QString());
    // The one alert counted is the mismatch from before.
    EXPECT_EQ(p.shown().size(), 1u) << "a successful log-in says nothing more";
}

// Cancel only hides the sheet. The request runs on, and its refusal is still shown when it
// arrives.
TEST(MacAccountsViewController, CancellingTheProgressSheetLeavesTheRequestToFinish)
{
    Pane p;
    // The reply has no delay of its own. Cancelling comes first because the test doesn't spin the
    // event loop between the click and the cancel.
    Reply slow = json(R"({"err":"Too slow"})", "401 Unauthorized");
    p.reply(QStringLiteral("login"), slow);
    p.type("emailField", QStringLiteral("ann@example.com"));
    p.type("passwordField", QStringLiteral("pw"));
    p.pane->logInButtonClicked();
    ASSERT_TRUE(p.pane->isProgressWindowPanelShown());
    p.pane->progressWindowPanelCancelButtonClicked();
    EXPECT_FALSE(p.pane->isProgressWindowPanelShown());
    ASSERT_TRUE(spinUntil([&] { return !p.shown().empty(); }));
    EXPECT_EQ(p.shown().front(), std::make_pair(anErrorOccurredString(), QStringLiteral("Too slow")));
    // Just one request: cancelling neither repeats nor replaces it.
    EXPECT_EQ(p.at(QStringLiteral("login")).size(), 1);
}

// All steps share one pane, so the alerts add up from 1 to 5, and each wait is for the next total.
// A step added in the middle shifts every count after it.
TEST(MacAccountsViewController, SignedInActionsTellTheirOutcome)
{
    Pane p;
    p.signIn();
    // An empty code never reaches the service.
    p.pane->emailVerificationCodeTextFieldAction();
    ASSERT_EQ(p.shown().size(), 1u);
    EXPECT_EQ(p.shown().back(), std::make_pair(anErrorOccurredString(), invalidCodeString()));

    p.reply(QStringLiteral("users/validate"), json("{}"));
    // The user record is answered too, with the same id and token as at sign-in, so the session
    // stays "tok-1" for the header check at the end.
    p.reply(QStringLiteral("users/me"), json(R"({"objectId":"u1","sessionToken":"tok-1","email":"ann@example.com"})"));
    p.type("emailVerificationCodeTextField", QStringLiteral("C0DE"));
    p.pane->emailVerificationCodeTextFieldAction();
    ASSERT_TRUE(spinUntil([&] { return p.shown().size() == 2; }));
    EXPECT_EQ(p.shown().back(), std::make_pair(codeAcceptedString(), QString()));
    EXPECT_TRUE(p.pane->emailVerificationCodeString().isEmpty());
    // A single request also proves that the empty code tried earlier was not sent.
    EXPECT_EQ(p.at(QStringLiteral("users/validate")).size(), 1);

    // A new reply for the same path, so the second attempt is refused where the first was
    // accepted.
    p.reply(QStringLiteral("users/validate"), json(R"({"err":"Code expired"})", "410 Gone"));
    p.type("emailVerificationCodeTextField", QStringLiteral("OLD"));
    p.pane->emailVerificationCodeTextFieldAction();
    ASSERT_TRUE(spinUntil([&] { return p.shown().size() == 3; }));
    EXPECT_EQ(p.shown().back(), std::make_pair(anErrorOccurredString(), QStringLiteral("Code expired")));
    EXPECT_TRUE(p.pane->emailVerificationCodeString().isEmpty()) << "a refused code is emptied too";

    p.reply(QStringLiteral("users/validate/request"), json(R"({"err":"Slow down"})", "429 Too Many Requests"));
    p.pane->resendVerificationEmailButtonClicked();
    ASSERT_TRUE(spinUntil([&] { return p.shown().size() == 4; }));
    EXPECT_EQ(p.shown().back(), std::make_pair(anErrorOccurredString(), QStringLiteral("Slow down")));
    p.reply(QStringLiteral("users/validate/request"), json("{}"));
    p.pane->resendVerificationEmailButtonClicked();
    ASSERT_TRUE(spinUntil([&] { return p.shown().size() == 5; }));
    EXPECT_EQ(p.shown().back(), std::make_pair(sentEmailVerificationRequestIssuedString(),
                                               pleaseCheckEmailAccountString(QStringLiteral("ann@example.com"))));
    // The session token travels in a header and must stay out of the request target, since URLs
    // are commonly written to logs.
    EXPECT_EQ(p.at(QStringLiteral("users/validate/request")).last().header("X-ORB-Session-Token"), "tok-1");
    EXPECT_FALSE(p.at(QStringLiteral("users/validate/request")).last().target.contains("tok-1"));
}

// Goes through a local refusal, a refusal by the service and a success, all in the same open
// sheet.
TEST(MacAccountsViewController, ChangingThePasswordKeepsTheSheetOpenUntilItWorks)
{
    Pane p;
    p.signIn();
    p.pane->changePasswordMenuSelected();
    ASSERT_TRUE(p.pane->isChangePasswordWindowPanelShown());
    QWidget *sheet = p.pane->changePasswordWindowPanel();
    p.type("newPasswordField", QStringLiteral("new"));
    p.type("newPassword2Field", QStringLiteral("new"));
    // The new passwords match, so the missing old one alone causes the refusal, which uses the
    // same mismatch text.
    p.pane->changePasswordButtonClicked(); // no old password
    ASSERT_EQ(p.shown().size(), 1u);
    EXPECT_EQ(p.shown().back(), std::make_pair(anErrorOccurredString(), passwordMismatchString()));
    // The alert hangs on the sheet, not on the window beneath it, as the user is still working in
    // the sheet.
    EXPECT_EQ(p.alertWindow(0), sheet);

    p.reply(QStringLiteral("users/u1"), json(R"({"err":"Old password is wrong"})", "403 Forbidden"));
    p.type("oldPasswordField", QStringLiteral("old"));
    EXPECT_TRUE(p.pane->shouldEnableChangePasswordButton());
    p.pane->changePasswordButtonClicked();
    ASSERT_TRUE(spinUntil([&] { return p.shown().size() == 2; }));
    EXPECT_EQ(p.shown().back(), std::make_pair(anErrorOccurredString(), QStringLiteral("Old password is wrong")));
    EXPECT_EQ(p.alertWindow(1), sheet);
    EXPECT_TRUE(p.pane->isChangePasswordWindowPanelShown());

    p.reply(QStringLiteral("users/u1"), json("{}"));
    // Nothing is typed again before this second try. The body checked below still holds "old" and
    // "new", so a refusal must leave the fields filled.
    p.pane->changePasswordButtonClicked();
    ASSERT_TRUE(spinUntil([&] { return p.shown().size() == 3; }));
    EXPECT_EQ(p.shown().back(), std::make_pair(passwordChangedString(), QString()));
    EXPECT_FALSE(p.pane->isChangePasswordWindowPanelShown());
    // Success closes the sheet and clears what was typed, so no password lingers in the pane.
    EXPECT_TRUE(p.pane->oldPasswordString().isEmpty() && p.pane->passwordString().isEmpty());
    const QJsonObject body = QJsonDocument::fromJson(p.at(QStringLiteral("users/u1")).last().body).object();
    EXPECT_EQ(body.value(QStringLiteral("oldpassword")).toString(), QStringLiteral("old"));
    EXPECT_EQ(body.value(QStringLiteral("password")).toString(), QStringLiteral("new"));
}

TEST(MacAccountsViewController, DeletingAsksFirstAndTheTabsFollowTheUser)
{
    Pane p;
    EXPECT_EQ(p.innerTab(), QStringLiteral("existingUser"));
    EXPECT_TRUE(MacAccountsViewController::existingUserTabChosen());
    // Switches to the new-user page before signing in, to see below whether the choice survives
    // sign-in and deletion.
    p.pane->view()->findChild<QStackedWidget *>(QStringLiteral("existingUserNewUserTabView"))->setCurrentIndex(1);
    p.signIn();
    p.reply(QStringLiteral("users/u1"), json("{}"));
    p.pane->deleteAccountButtonClicked();
    ASSERT_EQ(p.shown().size(), 1u);
    // A copy of the request, which stays valid when the second confirmation is added to the list.
    const auto confirm = p.alerts->shown().back().request;
    EXPECT_EQ(confirm.title, QStringLiteral("Confirm Delete"));
    EXPECT_EQ(confirm.message, QStringLiteral("Are you sure you want to delete your account?"));
    // Buttons are found by label, so their order is free. A missing label gives -1, which is ruled
    // out before any press. The same indexes serve the second confirmation, which must therefore
    // list its buttons in the same order.
    const qsizetype cancel = confirm.buttons.indexOf(QStringLiteral("Cancel"));
    const qsizetype remove = confirm.buttons.indexOf(QStringLiteral("Delete"));
    ASSERT_TRUE(cancel >= 0 && remove >= 0 && confirm.buttons.size() == 2);
    ASSERT_TRUE(p.alerts->press(int(cancel)));
    // Time for a wrongly sent deletion to reach the server before its absence is checked.
    QTest::qWait(20);
    EXPECT_TRUE(p.at(QStringLiteral("users/u1")).isEmpty());
    EXPECT_EQ(p.outerTab(), QStringLiteral("loggedIn"));

    p.pane->deleteAccountButtonClicked();
    ASSERT_TRUE(p.alerts->press(int(remove)));
    ASSERT_TRUE(spinUntil([&] { return p.outerTab() == QLatin1String("loginOrRegister"); }));
    // `value(0)` yields an empty request if none came, so the check fails instead of reading past
    // the end.
    EXPECT_EQ(p.at(QStringLiteral("users/u1")).value(0).method, "DELETE");
    EXPECT_EQ(p.innerTab(), QStringLiteral("newUser")) << "the tab chosen before stays";
    // The two alerts are the two confirmations, the cancelled one and the accepted one.
    EXPECT_EQ(p.shown().size(), 2u) << "a deletion tells nothing more";
}

// Three states of the note under the account fields: hidden when all is well, then the keyring
// text, then the text for no service. The blocks end each pane before the next is made.
TEST(MacAccountsViewController, NotesSayWhenThereIsNoServiceOrNoKeyring)
{
    {
        Pane p;
        auto *note = p.pane->view()->findChild<QLabel *>(QStringLiteral("accountNote"));
        EXPECT_TRUE(note->isHidden());
        // No terms page is named in this build: no button leads nowhere.
        EXPECT_FALSE(MacAccountsViewController::termsOfServiceURL().isValid());
        EXPECT_TRUE(p.pane->view()->findChild<QPushButton *>(QStringLiteral("termsButton"))->isHidden());
    }
    {
        Pane p(true);
        auto *note = p.pane->view()->findChild<QLabel *>(QStringLiteral("accountNote"));
        // The missing keyring is noticed some time after the pane is built, so the text is waited
        // for.
        ASSERT_TRUE(spinUntil([&] { return note->text() == MacAccountsViewController::noKeyringText(); }));
        EXPECT_FALSE(note->isHidden());
    }
    CVLOrbKit::setServiceOrigin(QUrl());
    // Made directly after the service origin is emptied, so the pane meets that state on
    // construction; its note must be right at once, without spinning.
    auto pane = std::make_shared<MacAccountsViewController>();
    auto *note = pane->view()->findChild<QLabel *>(QStringLiteral("accountNote"));
    EXPECT_EQ(note->text(), CVLOrbKit::noServiceText());
}

// Sending statistics is off by default, can't be switched on without an event service, and doesn't
// depend on being signed in. The setting is removed at both ends, so neither an earlier run nor
// this one decides another's result.
TEST(MacAccountsViewController, UsageStatisticsAreTheUsersToGive)
{
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(ORBManager::kUsageEventsEnabledKey);
    {
        // An empty URL means that no event service exists: the box is disabled and unticked, and a
        // note says why.
        ORBManager::setEventOrigin(QUrl());
        Pane p;
        auto *box = p.pane->usageEventsCheckBox();
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->isEnabled());
        EXPECT_FALSE(box->isChecked());
        auto *note = p.pane->view()->findChild<QLabel *>(QStringLiteral("usageEventsNote"));
        EXPECT_EQ(note->text(), "No usage-event service is configured in this build.");
        EXPECT_FALSE(note->isHidden());
    }
    Pane p;
    ORBManager::setEventOrigin(QUrl(p.server.url(QString())));
    // The origin changed after this pane was built, so the box has to be told to look again.
    p.pane->updateUsageEventsCheckBox();
    auto *box = p.pane->usageEventsCheckBox();
    auto *title = p.pane->view()->findChild<QLabel *>(QStringLiteral("usageEventsTitle"));
    EXPECT_EQ(title->text(), "Send anonymous usage statistics to help improve Practyx");
    EXPECT_EQ(box->accessibleName(), title->text());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(box->isChecked()) << "off until the user opts in";
    EXPECT_FALSE(ORBManager::sharedORBManager()->isEnabled());
    // Both with the pointer (on the title too) and with the keyboard, signed in or not.
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    EXPECT_TRUE(defaults->boolForKey(ORBManager::kUsageEventsEnabledKey));
    EXPECT_TRUE(ORBManager::sharedORBManager()->isEnabled());
    p.signIn();
    box->setFocus();
    // Space toggles the focused box, turning off what the click on the title turned on.
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_FALSE(defaults->boolForKey(ORBManager::kUsageEventsEnabledKey));
    EXPECT_FALSE(ORBManager::sharedORBManager()->isEnabled());
    EXPECT_TRUE(box->isEnabled());
    // Passes `nullopt` and not an empty URL, which would leave later tests with no event service.
    ORBManager::setEventOrigin(std::nullopt);
    defaults->removeObjectForKey(ORBManager::kUsageEventsEnabledKey);
}

} // namespace macaccountsviewcontrollertest

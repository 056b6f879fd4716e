// The account user over the in-memory keyring and the loopback service:
// loading and notifying, what a reply does to the user and to the keyring,
// the ways out of a session, and the checks made before any request.
#include "OrbFixture.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace cvlorbusertest {

using namespace orbtest;

// The complete reply that most tests sign in with. Its values return in the expectations, such as
// u1 in the path users/u1 and tok-1 in the token header, so a change here has to be made there
// too.
const QByteArray kLogInReply = R"({"objectId":"u1","sessionToken":"tok-1","email":"ann@example.com","is_valid":true,)"
                               R"("privateKey":"a2V5","publicKey":"cHVi","repoURL":"https://repo.example.com/ann"})";

// called is needed besides the other two because a callback may bring neither a user nor an error,
// as a refresh without a token does.
struct UserOutcome {
    bool called = false;
    std::shared_ptr<CVLOrbUser> user;
    std::optional<pf::Error> error;
};

// Here called tells a negative answer from one that has not come yet, since succeeded is false in
// both cases.
struct BoolOutcome {
    bool called = false;
    bool succeeded = false;
    std::optional<pf::Error> error;
};

// The block shares ownership of the outcome, so it can still be run after the test has dropped its
// own pointer.
CVLOrbUser::UserBlock catchUser(const std::shared_ptr<UserOutcome> &outcome)
{
    return [outcome](std::shared_ptr<CVLOrbUser> user, const std::optional<pf::Error> &error) {
        outcome->called = true;
        outcome->user = std::move(user);
        outcome->error = error;
    };
}

CVLOrbUser::BoolBlock catchBool(const std::shared_ptr<BoolOutcome> &outcome)
{
    return [outcome](bool succeeded, const std::optional<pf::Error> &error) {
        outcome->called = true;
        outcome->succeeded = succeeded;
        outcome->error = error;
    };
}

// Sets the login reply, signs in and runs the event loop until the callback has come. EXPECT is
// used because ASSERT works only in functions that return nothing. After a failure the result may
// therefore be null, and callers check it before using it.
std::shared_ptr<CVLOrbUser> logIn(OrbFixture &f, const QByteArray &reply = kLogInReply)
{
    f.reply(QStringLiteral("login"), json(reply));
    auto outcome = std::make_shared<UserOutcome>();
    CVLOrbUser::logInWithUsernameInBackground(QStringLiteral("ann@example.com"), QStringLiteral("pa55word"),
                                              catchUser(outcome));
    EXPECT_TRUE(spinUntil([&] { return outcome->called; }));
    return outcome->user;
}

// Files of the program's data folders: the user's secrets must not be among them.
QStringList filesOnDisk()
{
    QStringList found;
    for (auto location :
         {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation, QStandardPaths::CacheLocation}) {
        // Goes through the subfolders as well; a folder that does not exist adds nothing to the
        // list.
        QDirIterator it(QStandardPaths::writableLocation(location), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
    }
    // These are paths and not contents, so what a caller filters for is matched against folder and
    // file names.
    return found;
}

TEST(CVLOrbUser, TheFirstCurrentUserComesFromTheKeyringAndIsAnnouncedOnce)
{
    OrbFixture f;
    {
        // Lives only in this block, so notices from the second half go to the other watch and the
        // two counts do not mix.
        ChangeWatch watch;
        EXPECT_FALSE(CVLOrbUser::currentUser());
        // The keyring answers through the event loop. Nobody is known at first, and only the end
        // of loading tells "nobody stored" from "not read yet".
        ASSERT_TRUE(spinUntil([] { return !CVLOrbUser::isLoadingCurrentUser(); }));
        QTest::qWait(10);
        EXPECT_FALSE(CVLOrbUser::currentUser()) << "an empty keyring has nobody";
        EXPECT_TRUE(watch.seen.empty());
    }
    // Without this the answer "nobody" would stand, and the items set next would not be read.
    CVLOrbUser::forgetCurrentUser();
    const QString s = CVLOrbUser::kKeychainService;
    // Three of the items are awkward: a flag that is neither yes nor no, a password that should
    // not be stored and a repository address with a scheme that is not accepted.
    f.keychain->setItems({{{s, "email"}, "bob@example.com"},
                          {{s, "objectId"}, "u2"},
                          {{s, "sessionToken"}, "tok-2"},
                          {{s, "isEmailVerified"}, "whatever"},
                          {{s, "password"}, "old-kept-password"},
                          {{s, "repoURL"}, "javascript:alert(1)"}});
    ChangeWatch watch;
    EXPECT_FALSE(CVLOrbUser::currentUser()) << "none until the keyring has answered";
    ASSERT_TRUE(spinUntil([] { return CVLOrbUser::currentUser() != nullptr; }));
    const auto user = CVLOrbUser::currentUser();
    EXPECT_EQ(user->email(), QStringLiteral("bob@example.com"));
    EXPECT_EQ(user->objectId(), QStringLiteral("u2"));
    EXPECT_EQ(user->sessionToken(), QStringLiteral("tok-2"));
    // The stored text is "whatever" and still counts as verified, so the check is not a comparison
    // with "YES".
    EXPECT_TRUE(user->isEmailVerified());
    EXPECT_TRUE(user->password().isEmpty());
    EXPECT_FALSE(user->repositoryURL().isValid());
    QTest::qWait(10);
    EXPECT_EQ(CVLOrbUser::currentUser(), user);
    // The user was asked for several times while waiting, yet only the load itself may be
    // announced.
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen.front(), user);
    EXPECT_FALSE(f.items().contains(QStringLiteral("password"))) << "a stored password is removed";
}

TEST(CVLOrbUser, LogInIsAPostWhoseReplyFillsTheUserAndTheKeyringButNeverThePassword)
{
    OrbFixture f;
    // Set up before the log-in so that the notice it causes is not missed.
    ChangeWatch watch;
    const auto user = logIn(f);
    ASSERT_TRUE(user);
    EXPECT_EQ(CVLOrbUser::currentUser(), user);
    EXPECT_EQ(user->objectId(), QStringLiteral("u1"));
    EXPECT_EQ(user->sessionToken(), QStringLiteral("tok-1"));
    EXPECT_TRUE(user->isEmailVerified());
    EXPECT_TRUE(user->isAuthenticated());
    EXPECT_TRUE(user->password().isEmpty());
    EXPECT_EQ(user->repositoryURL(), QUrl(QStringLiteral("https://repo.example.com/ann")));
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen.front(), user);

    // value(0) returns an empty entry when no request came, so the checks below fail in an orderly
    // way, where an index would reach outside the list.
    const Received sent = f.at(QStringLiteral("login")).value(0);
    EXPECT_EQ(sent.method, "POST");
    // The password may travel in the body but not in the address.
    EXPECT_FALSE(sent.target.contains("pa55word"));
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body.value(QStringLiteral("password")).toString(), QStringLiteral("pa55word"));
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.com"));
    for (const char *key : {"instance_key", "device", "locale"})
        EXPECT_TRUE(body.contains(QLatin1String(key))) << key;

    const auto items = f.items();
    EXPECT_EQ(items.value("objectId"), QStringLiteral("u1"));
    EXPECT_EQ(items.value("sessionToken"), QStringLiteral("tok-1"));
    EXPECT_EQ(items.value("email"), QStringLiteral("ann@example.com"));
    // The flag is stored as the text YES, although the reply gave it as a JSON true.
    EXPECT_EQ(items.value("isEmailVerified"), QStringLiteral("YES"));
    EXPECT_EQ(items.value("privateKey"), QStringLiteral("a2V5"));
    EXPECT_FALSE(items.contains("password"));
    EXPECT_TRUE(filesOnDisk().filter(QStringLiteral("CVLOrbUser")).isEmpty());
    EXPECT_TRUE(filesOnDisk().filter(QStringLiteral("privateKey")).isEmpty());
    // The description shows a marker where the token would stand, so a user can be printed without
    // giving the token away.
    EXPECT_FALSE(user->description().contains(QStringLiteral("tok-1")));
    EXPECT_TRUE(user->description().contains(QStringLiteral("<redacted>")));
}

TEST(CVLOrbUser, ReplyMembersOfEveryKindChangeOnlyWhatTheyMayChange)
{
    struct Case {
        const char *reply;
        bool verified;
        QString email;    // after a user that had "old@example.com"
        QString objectId; // after "o-old"
        QString repository;
    };
    // The user starts out verified, so false means that the reply changed it. A text counts as
    // true whatever it says, even "no" or the empty one; a number counts unless it is 0; null, a
    // list and a missing member count as false. The old email stays unless a text replaces it, but
    // the objectId is emptied when the reply brings none. Only an https address is taken as the
    // repository.
    const Case cases[] = {
        {R"({"is_valid":"no"})", true, "old@example.com", "", ""},
        {R"({"is_valid":""})", true, "old@example.com", "", ""},
        {R"({"is_valid":1})", true, "old@example.com", "", ""},
        {R"({"is_valid":0})", false, "old@example.com", "", ""},
        {R"({"is_valid":false})", false, "old@example.com", "", ""},
        {R"({"is_valid":null})", false, "old@example.com", "", ""},
        {R"({"is_valid":[1]})", false, "old@example.com", "", ""},
        {R"({"email":5,"objectId":7})", false, "old@example.com", "", ""},
        {R"({"email":"new@example.com","objectId":"o-new"})", false, "new@example.com", "o-new", ""},
        {R"x({"repoURL":"javascript:alert(1)"})x", false, "old@example.com", "", ""},
        {R"({"repoURL":"http://repo.example.com/"})", false, "old@example.com", "", ""},
        {R"({"repoURL":"https://repo.example.com/x"})", false, "old@example.com", "", "https://repo.example.com/x"},
    };
    OrbFixture f;
    for (const Case &c : cases) {
        // Built anew for each row, so nothing a former reply left behind can make a later row
        // pass.
        auto user = CVLOrbUser::userWithUsername(QStringLiteral("ann"), QStringLiteral("old@example.com"), {});
        user->setObjectId(QStringLiteral("o-old"));
        user->setIsEmailVerified(true);
        CVLOrbUser::populateUser(*user, QJsonDocument::fromJson(c.reply).object());
        // Holds in each row, even though no reply here brings a token and most leave the objectId
        // empty.
        EXPECT_TRUE(user->isAuthenticated()) << c.reply;
        EXPECT_EQ(user->isEmailVerified(), c.verified) << c.reply;
        EXPECT_EQ(user->email(), c.email) << c.reply;
        EXPECT_EQ(user->objectId(), c.objectId) << c.reply;
        EXPECT_EQ(user->username(), QStringLiteral("ann")) << c.reply;
        // An address that was refused or not given leaves an empty QUrl, whose text is the empty
        // string expected in those rows.
        EXPECT_EQ(user->repositoryURL().toString(), c.repository) << c.reply;
    }
}

TEST(CVLOrbUser, RefreshCarriesTheTokenInItsHeaderAndAReplyWithoutOneEndsTheNextRefresh)
{
    OrbFixture f;
    const auto user = logIn(f);
    ASSERT_TRUE(user);
    // Like the log-in reply but without a sessionToken, which is what the rest of the test depends
    // on.
    f.reply(QStringLiteral("users/me"), json(R"({"objectId":"u1","email":"ann@example.com","is_valid":true})"));
    auto first = std::make_shared<UserOutcome>();
    user->refreshUserInBackgroundWithBlock(catchUser(first));
    ASSERT_TRUE(spinUntil([&] { return first->called; }));
    EXPECT_EQ(first->user, user);
    const Received sent = f.at(QStringLiteral("users/me")).value(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.header("X-ORB-Session-Token"), "tok-1");
    EXPECT_FALSE(sent.target.contains("tok-1"));
    // The reply replaces the token even when it has none, so tok-1 is gone while the user stays
    // the current one.
    EXPECT_TRUE(user->sessionToken().isEmpty());
    EXPECT_EQ(CVLOrbUser::currentUser(), user) << "still signed in";

    // Started after the log-in and the first refresh, so the one notice it records is the log-out.
    ChangeWatch watch;
    auto second = std::make_shared<UserOutcome>();
    // Without a token there is nothing to refresh with. The session ends on this side, and the
    // callback gets neither user nor error.
    user->refreshUserInBackgroundWithBlock(catchUser(second));
    ASSERT_TRUE(spinUntil([&] { return second->called; }));
    EXPECT_FALSE(second->user);
    EXPECT_FALSE(second->error) << "nothing went wrong to tell";
    EXPECT_EQ(f.at(QStringLiteral("users/me")).size(), 1) << "no second refresh was sent";
    EXPECT_FALSE(CVLOrbUser::currentUser());
    // Has to stop the test if the list is empty, because front() on an empty vector is undefined.
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_FALSE(watch.seen.front());
    // The keyring is emptied through the event loop, so this may come later than the callback.
    EXPECT_TRUE(spinUntil([&] { return f.items().isEmpty(); }));
}

TEST(CVLOrbUser, ARefusedRefreshLogsOutOnceAnyOtherFailureKeepsTheUser)
{
    OrbFixture f;
    auto user = logIn(f);
    ASSERT_TRUE(user);
    // A 503 says nothing about the session. The callback gets the error and the unchanged user
    // together, so a caller has to look at both.
    f.reply(QStringLiteral("users/me"), json(R"({"err":"down"})", "503 Service Unavailable"));
    auto kept = std::make_shared<UserOutcome>();
    user->refreshUserInBackgroundWithBlock(catchUser(kept));
    ASSERT_TRUE(spinUntil([&] { return kept->called; }));
    EXPECT_EQ(kept->user, user);
    ASSERT_TRUE(kept->error);
    EXPECT_EQ(kept->error->localizedDescription(), QStringLiteral("down"));
    EXPECT_EQ(CVLOrbUser::currentUser(), user);

    // Started only now, so the single notice counted below belongs to the 401.
    ChangeWatch watch;
    f.reply(QStringLiteral("users/me"), json(R"({"err":"Session expired"})", "401 Unauthorized"));
    auto refused = std::make_shared<UserOutcome>();
    user->refreshUserInBackgroundWithBlock(catchUser(refused));
    ASSERT_TRUE(spinUntil([&] { return refused->called; }));
    EXPECT_FALSE(refused->user);
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->code, 401);
    EXPECT_FALSE(CVLOrbUser::currentUser());
    // Leaves time for a second notice, which would show that the refusal had logged out twice.
    QTest::qWait(10);
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_FALSE(watch.seen.front());
    EXPECT_TRUE(spinUntil([&] { return f.items().isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return f.at(QStringLiteral("users/me/logout")).size() == 1; }));
    // The service is told with the old token although the user is already gone here, so the token
    // has to be picked up before the session is cleared.
    EXPECT_EQ(f.at(QStringLiteral("users/me/logout")).first().header("X-ORB-Session-Token"), "tok-1");
}

TEST(CVLOrbUser, SignUpSendsAUserNameOnlyWhenThereIsOne)
{
    OrbFixture f;
    f.reply(QStringLiteral("users"), json(R"({"objectId":"u9","sessionToken":"tok-9","email":"cy@example.com"})"));
    // The first round has no user name and the second has one; one reply at "users" serves both.
    for (const QString &name : {QString(), QStringLiteral("cy")}) {
        auto user = CVLOrbUser::userWithUsername(name, QStringLiteral("cy@example.com"), QStringLiteral("pw-9"));
        auto outcome = std::make_shared<BoolOutcome>();
        user->signUpInBackgroundWithBlock(catchBool(outcome));
        ASSERT_TRUE(spinUntil([&] { return outcome->called; }));
        EXPECT_TRUE(outcome->succeeded);
        // Signing up also signs in, and the very object it was called on becomes the current user.
        EXPECT_EQ(CVLOrbUser::currentUser(), user);
        const QJsonObject body = QJsonDocument::fromJson(f.at(QStringLiteral("users")).last().body).object();
        // Without a name the member is left out altogether; an empty text would fail this check.
        EXPECT_EQ(body.contains(QStringLiteral("username")), !name.isEmpty());
        EXPECT_EQ(body.value(QStringLiteral("password")).toString(), QStringLiteral("pw-9"));
        // The password is needed for the request only and is wiped from the user once the reply is
        // in.
        EXPECT_TRUE(user->password().isEmpty());
        EXPECT_TRUE(spinUntil([&] { return f.items().value("sessionToken") == QStringLiteral("tok-9"); }));
        EXPECT_FALSE(f.items().contains("password"));
    }
}

TEST(CVLOrbUser, ChecksBeforeARequestFailInTheirOrderAndSendNothing)
{
    OrbFixture f;
    struct Case {
        const char *name;
        QString token;
        QString objectId;
        QString oldPassword;
        QString newPassword;
        QString expected;
    };
    const QString signedIn = QStringLiteral("User must be signed in to change password.");
    const QString both = QStringLiteral("User must provide old and new passwords.");
    // The first row lacks everything and must get the signed-in text, which shows that the session
    // is checked before the passwords. An objectId of ".." counts as missing, because the id
    // becomes part of the request path and would lead out of users.
    const Case cases[] = {
        {"nothing at all", {}, {}, {}, {}, signedIn},     {"no token", {}, "u1", "a", "b", signedIn},
        {"token but no id", "t", {}, "a", "b", signedIn}, {"id that leads elsewhere", "t", "..", "a", "b", signedIn},
        {"no old password", "t", "u1", {}, "b", both},    {"no new password", "t", "u1", "a", {}, both},
    };
    for (const Case &c : cases) {
        auto user = CVLOrbUser::user();
        user->setSessionToken(c.token);
        user->setObjectId(c.objectId);
        auto outcome = std::make_shared<BoolOutcome>();
        user->changePasswordFromOldPassword(c.oldPassword, c.newPassword, catchBool(outcome));
        ASSERT_TRUE(spinUntil([&] { return outcome->called; })) << c.name;
        EXPECT_FALSE(outcome->succeeded) << c.name;
        ASSERT_TRUE(outcome->error) << c.name;
        EXPECT_EQ(outcome->error->domain, QStringLiteral("CVLOrbKit")) << c.name;
        // No server was asked, so this 404 is the client's own code and not the status of a reply.
        EXPECT_EQ(outcome->error->code, 404) << c.name;
        EXPECT_EQ(outcome->error->localizedDescription(), c.expected) << c.name;
    }
    auto nobody = std::make_shared<BoolOutcome>();
    // The only pointer to this user ends with the statement, and the callback still has to come.
    CVLOrbUser::user()->deleteUserInBackgroundWithBlock(catchBool(nobody));
    auto noEmail = std::make_shared<BoolOutcome>();
    CVLOrbUser::user()->signUpInBackgroundWithBlock(catchBool(noEmail));
    ASSERT_TRUE(spinUntil([&] { return nobody->called && noEmail->called; }));
    EXPECT_EQ(nobody->error->localizedDescription(), QStringLiteral("User must be signed in to be deleted."));
    EXPECT_EQ(noEmail->error->localizedDescription(),
              QStringLiteral("Must supply an email address and password to create a user."));
    // Waits for requests that might leave late. The server's whole list is then looked at, which
    // covers the six rows and both calls above.
    QTest::qWait(20);
    EXPECT_TRUE(f.server.received().isEmpty());
}

TEST(CVLOrbUser, DeletingTheAccountIsAHardDeleteAndThenALogOut)
{
    OrbFixture f;
    auto user = logIn(f);
    ASSERT_TRUE(user);
    // The path is built from the objectId in the log-in reply, here u1.
    f.reply(QStringLiteral("users/u1"), json("{}"));
    ChangeWatch watch;
    auto outcome = std::make_shared<BoolOutcome>();
    user->deleteUserInBackgroundWithBlock(catchBool(outcome));
    ASSERT_TRUE(spinUntil([&] { return outcome->called; }));
    EXPECT_TRUE(outcome->succeeded);
    const Received sent = f.at(QStringLiteral("users/u1")).value(0);
    EXPECT_EQ(sent.method, "DELETE");
    // The boolean for a hard delete goes into the query as 1, since a DELETE has no body.
    EXPECT_EQ(queryOf(sent).queryItemValue(QStringLiteral("hard")), QStringLiteral("1"));
    EXPECT_EQ(sent.header("X-ORB-Session-Token"), "tok-1");
    EXPECT_FALSE(sent.target.contains("tok-1"));
    EXPECT_FALSE(CVLOrbUser::currentUser());
    // The test still holds the user, so this shows that the object itself is emptied and not
    // merely let go as the current one.
    EXPECT_TRUE(user->objectId().isEmpty());
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_TRUE(spinUntil([&] { return f.items().isEmpty(); }));
    // The log-out request is sent even though the account has just been deleted, and it may arrive
    // after the callback.
    EXPECT_TRUE(spinUntil([&] { return f.at(QStringLiteral("users/me/logout")).size() == 1; }));
}

TEST(CVLOrbUser, LogOutWithoutAUserStillClearsTheKeyringAndSaysSo)
{
    OrbFixture f;
    const QString s = CVLOrbUser::kKeychainService;
    // The third item has the same account name, email, but belongs to another service, so clearing
    // by name alone would remove it as well.
    f.keychain->setItems({{{s, "email"}, "x@example.com"}, {{s, "sessionToken"}, "t"}, {{"other", "email"}, "keep"}});
    // Key files an older version left behind go too.
    const QString folder = CVLOrbUser::keyFileFolder();
    // With an empty folder the names below would become paths at the root of the file system, so
    // the test has to stop here.
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *name : {"/privateKey.priv", "/publicKey.pub"}) {
        // The file closes at the end of each round, so both are complete on disk before logOut
        // runs.
        QFile file(folder + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("-----BEGIN KEY-----");
    }
    ChangeWatch watch;
    CVLOrbUser::logOut();
    // Checked without waiting: the files are gone when logOut returns, while the keyring further
    // down is emptied later.
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the key files and their folder are gone";
    // The notice comes even though nobody was signed in, and it carries no user.
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_FALSE(watch.seen.front());
    EXPECT_TRUE(spinUntil([&] { return f.items().isEmpty(); }));
    EXPECT_EQ(f.keychain->items().size(), 1) << "another service's item stays";
    QTest::qWait(20);
    EXPECT_TRUE(f.at(QStringLiteral("users/me/logout")).isEmpty()) << "nobody to log out at the service";
}

TEST(CVLOrbUser, TheRepositoryAddressIsAnnouncedOnRealChangesOnly)
{
    OrbFixture f;
    auto user = CVLOrbUser::user();
    // Listens for the notice about the repository address, where the other watches use the default
    // one.
    ChangeWatch watch(CVLOrbUser::kCVLOrbUserRepositoryURLDidChangeNotificationKey);
    const QUrl address(QStringLiteral("https://repo.example.com/a"));
    user->setRepositoryURL(address);
    // A separate QUrl with the same content: addresses are compared by value, so setting it again
    // stays silent.
    user->setRepositoryURL(QUrl(address.toString()));
    EXPECT_EQ(watch.seen.size(), 1u);
    // Going from an address to none is a change and is announced; the second call finds it empty
    // already. Together with the first address that makes 2 notices.
    user->setRepositoryURL({});
    user->setRepositoryURL({});
    ASSERT_EQ(watch.seen.size(), 2u);
    // This user was never signed in, so the notice carries the user whose address changed and not
    // the current one.
    EXPECT_EQ(watch.seen.back(), user);
}

TEST(CVLOrbUser, WithoutAKeyringSigningInHoldsForThisRunOnly)
{
    OrbFixture f;
    // Has to come before the first question for the current user, which is when the missing
    // keyring is noticed.
    f.keychain->setUnavailable(true);
    ChangeWatch absent(CVLOrbUser::kCVLOrbUserKeyringUnavailableNotificationKey);
    EXPECT_FALSE(CVLOrbUser::currentUser());
    ASSERT_TRUE(spinUntil([] { return !CVLOrbUser::isLoadingCurrentUser(); }));
    // The missing keyring is announced once, and loading still comes to an end, so nobody waits
    // for it forever.
    EXPECT_EQ(absent.seen.size(), 1u);
    EXPECT_FALSE(CVLOrbUser::canRememberUser());
    const auto user = logIn(f);
    ASSERT_TRUE(user);
    EXPECT_EQ(CVLOrbUser::currentUser(), user);
    // The log-in succeeds and sets the current user, but nothing is written, so a later run would
    // start with nobody.
    EXPECT_TRUE(f.keychain->items().isEmpty());
}

TEST(CVLOrbUser, ValidationAndResendSendWhatTheServiceNeeds)
{
    OrbFixture f;
    auto user = logIn(f);
    ASSERT_TRUE(user);
    f.reply(QStringLiteral("users/validate/request"), json("{}"));
    f.reply(QStringLiteral("users/validate"), json("{}"));
    // Confirming a code makes the user refresh. The full log-in reply is used because one without
    // a sessionToken would empty the token.
    f.reply(QStringLiteral("users/me"), json(kLogInReply));
    auto resent = std::make_shared<BoolOutcome>();
    user->requestResendValidationEmailInBackgroundWithBlock(catchBool(resent));
    auto confirmed = std::make_shared<BoolOutcome>();
    // The code arrives with the blanks and the line break that copying from a mail can add; "
    // AB12\n" has to reach the service as "AB12".
    CVLOrbUser::confirmValidationCode(QStringLiteral("  AB12\n"), QStringLiteral("ann@example.com"),
                                      catchBool(confirmed));
    ASSERT_TRUE(spinUntil([&] { return resent->called && confirmed->called; }));
    EXPECT_TRUE(resent->succeeded && confirmed->succeeded);
    EXPECT_EQ(f.at(QStringLiteral("users/validate/request")).value(0).header("X-ORB-Session-Token"), "tok-1");
    const QJsonObject body = QJsonDocument::fromJson(f.at(QStringLiteral("users/validate")).value(0).body).object();
    EXPECT_EQ(body.value(QStringLiteral("code")).toString(), QStringLiteral("AB12"));
    // The log-in body has an instance_key, but a validation is sent without one.
    EXPECT_FALSE(body.contains(QStringLiteral("instance_key")));
    // The refresh is a request of its own that may reach the server after the callback, so it is
    // waited for.
    EXPECT_TRUE(spinUntil([&] { return f.at(QStringLiteral("users/me")).size() == 1; })) << "the user is refreshed";

    auto empty = std::make_shared<BoolOutcome>();
    // Nothing is left of this code once it is trimmed. It fails through the callback before any
    // request, so the count of validations stays at 1.
    CVLOrbUser::confirmValidationCode(QStringLiteral(" \n"), QStringLiteral("ann@example.com"), catchBool(empty));
    ASSERT_TRUE(spinUntil([&] { return empty->called; }));
    EXPECT_FALSE(empty->succeeded);
    EXPECT_EQ(f.at(QStringLiteral("users/validate")).size(), 1);
}

} // namespace cvlorbusertest

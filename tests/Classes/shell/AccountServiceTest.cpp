// The shell with the real account user over a loopback service and the
// in-memory keyring: the restored user refreshed at activation, a refused
// session ending in the logged-out alert, and account links handed over.
#include "AlertPresenter.h"
#include "AppDelegate.h"
#include "CVLOrbKit.h"
#include "CVLOrbUser.h"
#include "DispatchQueue.h"
#include "HttpsTestServer.h"
#include "Keychain.h"
#include "MemoryKeychain.h"
#include "NetworkAccess.h"
#include "TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace accountservicetest {

using pftest::spinUntil;

// Runs the account code against a loopback HTTPS server, with an in-memory keychain and scripted
// alerts in place of the real ones. A test creates this object first, prepares replies and stored
// items, and only then makes its AppDelegate. The keychain, presenter, service origin and current
// user are shared by the process, so the destructor resets them for the next test.
struct Service {
    pftest::HttpsTestServer server;
    std::shared_ptr<pf::keychain::MemoryKeychain> keychain = std::make_shared<pf::keychain::MemoryKeychain>();
    // Members are initialized in the order of declaration, so the new keychain must stand above
    // this line, which installs it and keeps the old one.
    std::shared_ptr<pf::keychain::Keychain> previousKeychain = pf::keychain::installKeychain(keychain);
    std::shared_ptr<pf::ScriptedAlertPresenter> alerts = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previousAlerts = pf::AlertPresenter::install(alerts);

    Service()
    {
        // Lets the client accept the certificate of the loopback server.
        pf::network::setExtraCertificateAuthorities(pftest::HttpsTestServer::certificateAuthorities());
        CVLOrbKit::setServiceOrigin(QUrl(server.url(QString())));
        CVLOrbUser::forgetCurrentUser();
    }
    ~Service()
    {
        // The user is forgotten while the in-memory keychain is still installed, so that this
        // cannot touch the previous one.
        CVLOrbUser::forgetCurrentUser();
        CVLOrbKit::setServiceOrigin(QUrl());
        pf::keychain::installKeychain(previousKeychain);
        pf::AlertPresenter::install(previousAlerts);
    }
    // Compares the target without its query: "/orb/api/1/users/me?x=1" is found as "users/me".
    [[nodiscard]] QList<pftest::HttpsTestServer::Received> at(const QByteArray &path) const
    {
        QList<pftest::HttpsTestServer::Received> found;
        for (const auto &r : server.received())
            if (r.target.split('?').value(0) == "/orb/api/1/" + path)
                found.append(r);
        return found;
    }
};

TEST(AccountService, TheRestoredUserIsRefreshedAtActivationAndARefusalSignsOut)
{
    Service s;
    const QString service = CVLOrbUser::kKeychainService;
    // A stored session has to be in place before setUpAccountService(), which restores the user
    // from it.
    s.keychain->setItems(
        {{{service, "email"}, "ann@example.com"}, {{service, "objectId"}, "u1"}, {{service, "sessionToken"}, "tok-1"}});
    s.server.setReply("/orb/api/1/users/me",
                      {"401 Unauthorized", "Content-Type: application/json\r\n", R"({"err":"Session expired"})"});
    auto delegate = std::make_shared<AppDelegate>();
    delegate->setUpAccountService();
    ASSERT_TRUE(spinUntil([] { return CVLOrbUser::currentUser() != nullptr; }));
    // Activated once more while the first refresh may still be out: still one request.
    delegate->applicationDidBecomeActive();
    delegate->applicationDidBecomeActive();
    ASSERT_TRUE(spinUntil([&] { return !s.alerts->shown().empty(); }));
    // Gives a surplus refresh time to arrive before the requests are counted.
    QTest::qWait(50);
    const auto refresh = s.at("users/me");
    ASSERT_EQ(refresh.size(), 1);
    EXPECT_EQ(refresh.first().header("X-ORB-Session-Token"), "tok-1");
    EXPECT_EQ(s.alerts->shown().front().request.message,
              QStringLiteral("You have been logged out of your Practyx account. Please log-in again."));
    EXPECT_FALSE(CVLOrbUser::currentUser());
    // Waited for, because the stored items may be removed a little after the user is gone.
    EXPECT_TRUE(spinUntil([&] { return s.keychain->itemsOfService(service).isEmpty(); }));
}

TEST(AccountService, ValidationLinksReachTheServiceAndOthersDoNot)
{
    Service s;
    s.server.setReply("/orb/api/1/users/validate", {"200 OK", "Content-Type: application/json\r\n", "{}"});
    auto delegate = std::make_shared<AppDelegate>();
    // The code here decodes to a control character and must be refused. Only the next link may
    // reach the service, so one request carrying "C0DE" is expected.
    delegate->handleGetURLEvent(QUrl(QStringLiteral("practyx-orb://x/validate?code=%01&email=ann%40example.com")));
    delegate->handleGetURLEvent(QUrl(QStringLiteral("practyx-orb://x/validate?code=C0DE&email=ann%40example.com")));
    ASSERT_TRUE(spinUntil([&] { return !s.alerts->shown().empty(); }));
    EXPECT_EQ(s.alerts->shown().front().request.title, QStringLiteral("Register"));
    EXPECT_EQ(s.alerts->shown().front().request.message, QStringLiteral("Email verified successfully"));
    ASSERT_EQ(s.at("users/validate").size(), 1);
    EXPECT_TRUE(s.at("users/validate").first().body.contains("C0DE"));
}

} // namespace accountservicetest

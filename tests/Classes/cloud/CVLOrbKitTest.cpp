// The account-service client against the loopback HTTPS server: the bytes
// it sends and signs, where the session token travels, the headers, and
// what each kind of reply becomes.
#include "OrbFixture.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QTest>

#include <gtest/gtest.h>

namespace cvlorbkittest {

using namespace orbtest;

// One request's outcome, caught from whichever callback ran.
struct Outcome {
    // Kept apart so that a test can tell which callback ran, while the sum shows whether more than
    // one did.
    int successes = 0;
    int failures = 0;
    QByteArray body;
    CVLOrbKit::Response response;
    std::optional<pf::Error> error;
    // Turns true with the first callback and stays so. Tests that care about a second one have to
    // wait a little longer and then look at the counts.
    [[nodiscard]] bool done() const { return successes + failures > 0; }
};

// Takes the method as a parameter, so one helper serves all four. Both lambdas share ownership of
// the outcome, which therefore outlives this call and can be polled by the caller.
std::shared_ptr<Outcome> send(const QByteArray &method, const QString &path, const CVLOrbKit::Parameters &parameters)
{
    auto outcome = std::make_shared<Outcome>();
    CVLOrbKit::requestWithMethod(
        method, path, parameters,
        [outcome](const QByteArray &body, const CVLOrbKit::Response &response) {
            ++outcome->successes;
            outcome->body = body;
            outcome->response = response;
        },
        [outcome](const QByteArray &body, const CVLOrbKit::Response &response, const std::optional<pf::Error> &error) {
            ++outcome->failures;
            // The body is kept for failures too, since a refusal has to hand on exactly what the
            // server sent.
            outcome->body = body;
            outcome->response = response;
            outcome->error = error;
        });
    return outcome;
}

// Works out the expected header with Qt's own HMAC and not with the client's code, so a mistake
// there cannot confirm itself. The result is "sha1 " and 40 hex digits, two for each of the 20
// bytes.
QByteArray independentSignature(const QByteArray &body, const QByteArray &key)
{
    return "sha1 " + QMessageAuthenticationCode::hash(body, key, QCryptographicHash::Sha1).toHex();
}

TEST(CVLOrbKit, PostBodyIsCompactSortedJsonSignedOverExactlyTheBytesSent)
{
    OrbFixture f;
    f.reply(QStringLiteral("users"), json("{}"));
    // Listed b before a, while the body must read a before b: the order in which a caller names
    // the parameters must not show in the signed bytes.
    const CVLOrbKit::Parameters parameters{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QStringLiteral("x")}};
    // Composing sends nothing. Doing it twice shows that equal parameters give equal bytes and so
    // an equal signature.
    const auto first = CVLOrbKit::composeRequest("POST", QStringLiteral("users"), parameters);
    const auto second = CVLOrbKit::composeRequest("POST", QStringLiteral("users"), parameters);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, QByteArray(R"({"a":"x","b":1})"));
    EXPECT_EQ(first->body, second->body);
    EXPECT_EQ(first->header("Content-HMAC"), second->header("Content-HMAC"));

    const auto outcome = send("POST", QStringLiteral("users"), parameters);
    ASSERT_TRUE(spinUntil([&] { return outcome->done(); }));
    ASSERT_EQ(f.at(QStringLiteral("users")).size(), 1);
    const Received sent = f.at(QStringLiteral("users")).first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, QByteArray(R"({"a":"x","b":1})"));
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // The signature is worked out over the bytes that arrived. Had the body been written out again
    // after signing, a single added blank would give a different digest here.
    EXPECT_EQ(sent.header("Content-HMAC"), independentSignature(sent.body, "0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(outcome->successes, 1);
}

TEST(CVLOrbKit, SessionTokenTravelsOnlyInItsHeaderAndQueryValuesArriveIntact)
{
    OrbFixture f;
    f.reply(QStringLiteral("things"), json("{}"));
    struct Case {
        QByteArray method;
        bool hasBody;
    };
    for (const Case &c : {Case{"GET", false}, Case{"DELETE", false}, Case{"POST", true}, Case{"PUT", true}}) {
        // The value of q holds a plus, an ampersand, a blank, a slash and a letter beyond ASCII.
        // Left unescaped in a query, the ampersand would end the value after "a+b".
        const auto outcome = send(c.method, QStringLiteral("things"),
                                  {{QStringLiteral("sessionToken"), QStringLiteral("tok-SECRET")},
                                   {QStringLiteral("instance_key"), QStringLiteral("IK-1")},
                                   {QStringLiteral("q"), QStringLiteral("a+b&c d/é")},
                                   {QStringLiteral("hard"), true}});
        ASSERT_TRUE(spinUntil([&] { return outcome->done(); })) << c.method.constData();
        // The four methods share one path and the list grows with each, so the newest entry is the
        // one for this round.
        const Received sent = f.at(QStringLiteral("things")).last();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_FALSE(sent.target.contains("tok-SECRET")) << c.method.constData();
        EXPECT_FALSE(sent.body.contains("tok-SECRET")) << c.method.constData();
        EXPECT_EQ(sent.header("X-ORB-Session-Token"), "tok-SECRET");
        // The instance key is treated differently from the token: it goes into a header and also
        // stays among the parameters, as the query check below shows.
        EXPECT_EQ(sent.header("X-ORB-Instance-Key"), "IK-1");
        if (c.hasBody) {
            const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
            EXPECT_EQ(body.value(QStringLiteral("q")).toString(), QStringLiteral("a+b&c d/é"));
            EXPECT_FALSE(body.contains(QStringLiteral("sessionToken")));
            EXPECT_EQ(sent.header("Content-HMAC"), independentSignature(sent.body, "0123456789abcdef0123456789abcdef"));
        } else {
            const QUrlQuery query = queryOf(sent);
            EXPECT_EQ(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("a+b&c d/é"));
            // A query knows only text, so the boolean true travels as 1.
            EXPECT_EQ(query.queryItemValue(QStringLiteral("hard")), QStringLiteral("1"));
            EXPECT_EQ(query.queryItemValue(QStringLiteral("instance_key")), QStringLiteral("IK-1"));
            EXPECT_TRUE(sent.body.isEmpty());
            EXPECT_TRUE(sent.header("Content-Type").isEmpty());
            // A request without a body still carries the header, with this fixed text in place of
            // a digest over zero bytes.
            EXPECT_EQ(sent.header("Content-HMAC"), "sha1 (null)");
        }
    }
}

TEST(CVLOrbKit, IdentifyingHeadersAppearOnlyOnceSetAndLanguagesFallInWeight)
{
    OrbFixture f;
    auto composed = CVLOrbKit::composeRequest("GET", QStringLiteral("users/me"), {});
    ASSERT_TRUE(composed);
    // Neither the identifiers nor a session token have been given yet, so the three headers have
    // to be empty.
    EXPECT_TRUE(composed->header("X-ORB-Application-Id").isEmpty());
    EXPECT_TRUE(composed->header("X-ORB-API-Key").isEmpty());
    EXPECT_TRUE(composed->header("X-ORB-Session-Token").isEmpty());
    EXPECT_TRUE(composed->header("User-Agent").startsWith(QCoreApplication::applicationName().toUtf8() + "/"));
    EXPECT_TRUE(composed->header("User-Agent").contains("(Linux; "));

    CVLOrbKit::setApplicationId(QStringLiteral("APP-ID"), QStringLiteral("CLIENT-KEY"));
    // A composed request is a finished copy, so it has to be composed again for the new
    // identifiers to appear.
    composed = CVLOrbKit::composeRequest("GET", QStringLiteral("users/me"), {});
    EXPECT_EQ(composed->header("X-ORB-Application-Id"), "APP-ID");
    EXPECT_EQ(composed->header("X-ORB-API-Key"), "CLIENT-KEY");
    // The identifiers belong to the client as a whole and would otherwise carry over into later
    // tests.
    CVLOrbKit::setApplicationId({}, {});

    // Weights start at 1 and fall by 0.1 for each place, so the sixth language gets 1 - 5 * 0.1 =
    // 0.5. The list ends there and the seventh, nl, is dropped.
    EXPECT_EQ(CVLOrbKit::acceptedLanguage({"en-US", "de", "fr", "it", "es", "ja", "nl"}),
              QStringLiteral("en-US;q=1, de;q=0.9, fr;q=0.8, it;q=0.7, es;q=0.6, ja;q=0.5"));
    EXPECT_EQ(CVLOrbKit::acceptedLanguage({"fr"}), QStringLiteral("fr;q=1"));
    EXPECT_EQ(CVLOrbKit::acceptedLanguage({}), QString());
}

TEST(CVLOrbKit, AddressesStayUnderTheServiceApi)
{
    OrbFixture f;
    const QString origin = f.server.url(QString());
    EXPECT_EQ(CVLOrbKit::getBaseURL().toString(), origin + QStringLiteral("/orb/api/1/"));
    // Put into the path as they are, these would climb out of users or add a level below it.
    for (const char *object : {"..", "../admin", "a/b"}) {
        const QUrl url = CVLOrbKit::urlForService(QStringLiteral("users"), QString::fromUtf8(object));
        EXPECT_TRUE(url.path(QUrl::FullyEncoded).startsWith(QStringLiteral("/orb/api/1/users/"))) << object;
        // "/orb/api/1/users/" has five slashes and the object may add none. The path is read in
        // its encoded form because decoding would turn an escaped slash back into a real one and
        // make "a/b" count six.
        EXPECT_EQ(url.path(QUrl::FullyEncoded).count(QLatin1Char('/')), 5) << object << " stays one segment";
    }
    EXPECT_FALSE(CVLOrbKit::urlForService({}).isValid());
    // A path that climbs out of the service and a complete address both yield no request at all,
    // so there is nothing that could be sent by mistake.
    EXPECT_FALSE(CVLOrbKit::composeRequest("GET", QStringLiteral("../../elsewhere"), {}));
    EXPECT_FALSE(CVLOrbKit::composeRequest("GET", QStringLiteral("https://example.invalid/x"), {}));

    // Comes last because the checks above need the origin. Without one the request still ends in
    // the failure callback, so a caller waiting for an answer is not left hanging.
    CVLOrbKit::setServiceOrigin(QUrl());
    EXPECT_FALSE(CVLOrbKit::isServiceConfigured());
    const auto outcome = send("POST", QStringLiteral("login"), {});
    ASSERT_TRUE(spinUntil([&] { return outcome->done(); }));
    EXPECT_EQ(outcome->failures, 1);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->localizedDescription(), CVLOrbKit::noServiceText());
    EXPECT_TRUE(f.server.received().isEmpty());
}

TEST(CVLOrbKit, EachKindOfReplyReachesTheRightCallback)
{
    struct Case {
        const char *name;
        Reply reply;
        bool success;
        std::optional<QString> errorText; // none: no error object
    };
    // The status alone decides between success and failure: a 200 with no body or with plain text
    // succeeds. A failure brings an error only if err is a text that is not empty, so the HTML
    // page, the empty err and the number 42 fail without one.
    const Case cases[] = {
        {"refusal with err", json(R"({"err":"Wrong password"})", "401 Unauthorized"), false, "Wrong password"},
        {"server page", Reply{"500 Internal Server Error", "Content-Type: text/html\r\n", "<html>oops</html>"}, false,
         std::nullopt},
        {"empty err", json(R"({"err":""})", "403 Forbidden"), false, std::nullopt},
        {"err not a text", json(R"({"err":42})", "400 Bad Request"), false, std::nullopt},
        {"empty success", Reply{"200 OK", {}, {}}, true, std::nullopt},
        {"success not JSON", Reply{"200 OK", "Content-Type: text/plain\r\n", "plain"}, true, std::nullopt},
    };
    OrbFixture f;
    for (const Case &c : cases) {
        f.reply(QStringLiteral("reply"), c.reply);
        const auto outcome = send("GET", QStringLiteral("reply"), {});
        ASSERT_TRUE(spinUntil([&] { return outcome->done(); })) << c.name;
        // Lets events that are already queued run, so that a second callback waiting there is
        // counted.
        QTest::qWait(0);
        EXPECT_EQ(outcome->successes + outcome->failures, 1) << c.name;
        EXPECT_EQ(outcome->successes == 1, c.success) << c.name;
        EXPECT_EQ(outcome->body, c.reply.body) << c.name;
        // The expected number is the start of the status line: "401 Unauthorized" gives 401.
        EXPECT_EQ(outcome->response.statusCode, c.reply.status.left(3).toInt()) << c.name;
        // Stops the test on a mismatch, because the lines below read the error without asking
        // again whether it is there.
        ASSERT_EQ(outcome->error.has_value(), c.errorText.has_value()) << c.name;
        if (c.errorText) {
            EXPECT_EQ(outcome->error->domain, CVLOrbKit::bundleIdentifier());
            // Only the 401 row has an error text, which is why the number can be fixed here; a new
            // row with a text and another status would not fit it.
            EXPECT_EQ(outcome->error->code, 401);
            EXPECT_EQ(outcome->error->localizedDescription(), *c.errorText);
        }
    }
}

TEST(CVLOrbKit, AnUntrustedServerFailsWithoutAnAnswerOnce)
{
    OrbFixture f;
    // With no extra authority left, the certificate of the loopback server is no longer accepted.
    // This has to come after the fixture is set up and before the first connection.
    pf::network::setExtraCertificateAuthorities({});
    const auto outcome = send("POST", QStringLiteral("login"), {{QStringLiteral("password"), QStringLiteral("pw")}});
    ASSERT_TRUE(spinUntil([&] { return outcome->done(); }));
    QTest::qWait(50);
    EXPECT_EQ(outcome->failures, 1);
    EXPECT_EQ(outcome->successes, 0);
    // No HTTP reply exists, since the connection fails before a request is written; status 0
    // stands for that.
    EXPECT_EQ(outcome->response.statusCode, 0);
    EXPECT_TRUE(outcome->error.has_value());
    EXPECT_TRUE(f.server.received().isEmpty()) << "nothing was sent over the refused connection";
}

} // namespace cvlorbkittest

// What the service or a link may send that it should not: oversized and
// unreadable replies, hostile texts and members, keys that are not keys,
// redirects away from the service, a server that never answers, and
// account links built to hurt.
#include "AlertPresenter.h"
#include "OrbFixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace cvlorbbadinputtest {

using namespace orbtest;

// Both callbacks write to the same record. calls counts them together, so a request answered
// twice, or once by each callback, shows up as 2.
struct Outcome {
    int calls = 0;
    bool succeeded = false;
    CVLOrbKit::Response response;
    std::optional<pf::Error> error;
};

// Each lambda holds its own copy of the shared pointer, so the record stays alive for a callback
// that runs after the caller has let go of it. The body is ignored because these tests judge the
// status and the error.
std::shared_ptr<Outcome> get(const QString &path)
{
    auto outcome = std::make_shared<Outcome>();
    CVLOrbKit::GET(
        path, {},
        [outcome](const QByteArray &, const CVLOrbKit::Response &response) {
            ++outcome->calls;
            outcome->succeeded = true;
            outcome->response = response;
        },
        [outcome](const QByteArray &, const CVLOrbKit::Response &response, const std::optional<pf::Error> &error) {
            ++outcome->calls;
            outcome->response = response;
            outcome->error = error;
        });
    return outcome;
}

// Each round puts another reply at "bad", while "ok" answers properly throughout. A redirect that
// was followed would therefore end in a success and a second received request, and could not pass
// for a failure.
TEST(CVLOrbBadInput, RepliesTooLargeRedirectedAwayOrNeverEndingFailOnce)
{
    OrbFixture f;
    // The port is the same and only the host name is spelled differently, and the case below
    // expects even that to count as another host.
    const QString elsewhere = QStringLiteral("https://localhost:%1/orb/api/1/ok").arg(f.server.port());
    struct Case {
        const char *name;
        Reply reply;
        // A text that is present but empty asks for a failure with some error, whose wording is
        // then not compared; the two forbidden redirects use this.
        std::optional<QString> error; // none: the request succeeds
    };
    // The first two bodies are 5 * 1024 * 1024 = 5,242,880 bytes. The second arrives in chunks,
    // which announce no total length, so the limit has to work by counting what comes in. Of the
    // three redirects only the relative one, which stays on the service, may be followed.
    const Case cases[] = {
        {"5 MiB", Reply{"200 OK", {}, QByteArray(5 * 1024 * 1024, 'x')}, pf::network::tooLargeText()},
        {"5 MiB in chunks", Reply{"200 OK", {}, QByteArray(5 * 1024 * 1024, '{'), true}, pf::network::tooLargeText()},
        {"redirect to http",
         Reply{"302 Found",
               QStringLiteral("Location: http://127.0.0.1:%1/orb/api/1/ok\r\n").arg(f.server.port()).toUtf8(),
               {}},
         QString()},
        {"redirect to another host", Reply{"302 Found", "Location: " + elsewhere.toUtf8() + "\r\n", {}}, QString()},
        {"redirect on the service", Reply{"302 Found", "Location: /orb/api/1/ok\r\n", {}}, std::nullopt},
        {"never finishes", Reply{"200 OK", {}, QByteArray(4000, 'x'), false, -1, true}, pf::network::timedOutText()},
    };
    f.reply(QStringLiteral("ok"), json("{}"));
    for (const Case &c : cases) {
        // Only the reply that never finishes gets a short stall allowance: under
        // load a large reply paused longer than two seconds between chunks.
        const bool stallsOnPurpose = c.error == pf::network::timedOutText();
        // The allowance is a setting of the client and not of one request, so each round sets it
        // and none inherits the two seconds.
        CVLOrbKit::setStallTimeout(stallsOnPurpose ? std::chrono::milliseconds(2000) : CVLOrbKit::kDefaultStallTimeout);
        f.reply(QStringLiteral("bad"), c.reply);
        // The server's list keeps growing over the cases, so only the difference from this count
        // belongs to the current one.
        const int before = int(f.server.received().size());
        const auto outcome = get(QStringLiteral("bad"));
        ASSERT_TRUE(spinUntil([&] { return outcome->calls > 0; })) << c.name;
        // Leaves time for a second callback to arrive; checked at once, the count of 1 would prove
        // little.
        QTest::qWait(50);
        EXPECT_EQ(outcome->calls, 1) << c.name;
        EXPECT_EQ(outcome->succeeded, !c.error) << c.name;
        if (c.error) {
            // Even a reply that began with 200 or 302 reports status 0 once it is given up, so a
            // caller cannot take it for an answer.
            EXPECT_EQ(outcome->response.statusCode, 0) << c.name;
            ASSERT_TRUE(outcome->error) << c.name;
            if (!c.error->isEmpty()) {
                EXPECT_EQ(outcome->error->localizedDescription(), *c.error) << c.name;
            }
            // The request itself is the one that is added. A followed redirect or a retry would
            // make it two, which is why the permitted redirect is left out of this check.
            EXPECT_EQ(f.server.received().size(), before + 1) << c.name << ": nothing followed elsewhere";
        }
    }
}

TEST(CVLOrbBadInput, HostileRefusalsBecomeShortPlainTexts)
{
    OrbFixture f;
    // A million characters keep the reply below the 5 MiB refused above, so it is read and its err
    // text has to be cut.
    const QString huge(1000 * 1000, QLatin1Char('e'));
    const QByteArray markup = R"(<img src=x onerror=alert(1)><b>Nope</b>)";
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("err"), huge}}).toJson(QJsonDocument::Compact);
    f.reply(QStringLiteral("huge"), json(body, "400 Bad Request"));
    f.reply(
        QStringLiteral("markup"),
        json(QJsonDocument(QJsonObject{{QStringLiteral("err"), QString::fromUtf8(markup)}}).toJson(), "403 Forbidden"));
    const auto big = get(QStringLiteral("huge"));
    const auto tagged = get(QStringLiteral("markup"));
    // Both requests are under way together and may finish in either order.
    ASSERT_TRUE(spinUntil([&] { return big->calls && tagged->calls; }));
    ASSERT_TRUE(big->error && tagged->error);
    // At most 501 of the 1,000,000 characters may remain. The check of the beginning shows that
    // they are a cut of the service's own text and not a general message in its place.
    EXPECT_LE(big->error->localizedDescription().size(), 501);
    EXPECT_TRUE(big->error->localizedDescription().startsWith(QStringLiteral("eeee")));
    EXPECT_EQ(tagged->error->localizedDescription(), QString::fromUtf8(markup)) << "kept as text, never interpreted";
}

TEST(CVLOrbBadInput, LogInRepliesThatAreNoUserSignNobodyIn)
{
    OrbFixture f;
    // None of the four is a JSON object: no JSON, a list, nothing at all and a bare text. They
    // arrive as successful replies, so the failure has to come from reading the body and not from
    // the status.
    for (const QByteArray &reply :
         {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(""), QByteArray("\"text\"")}) {
        f.reply(QStringLiteral("login"), json(reply));
        bool called = false;
        std::shared_ptr<CVLOrbUser> user;
        std::optional<pf::Error> error;
        // The callback writes to locals of this round, so the round has to wait for it before they
        // go out of scope.
        CVLOrbUser::logInWithUsernameInBackground(
            QStringLiteral("a@example.com"), QStringLiteral("pw"),
            [&](std::shared_ptr<CVLOrbUser> u, const std::optional<pf::Error> &e) {
                called = true;
                user = u;
                error = e;
            });
        ASSERT_TRUE(spinUntil([&] { return called; })) << reply.constData();
        EXPECT_FALSE(user) << reply.constData();
        EXPECT_TRUE(error) << reply.constData();
        EXPECT_FALSE(CVLOrbUser::currentUser()) << reply.constData();
    }
}

TEST(CVLOrbBadInput, KeysThatAreNotBase64AreNotKept)
{
    OrbFixture f;
    // The defects differ: characters outside the alphabet, a line break between two well-formed
    // pieces, a trailing blank and a letter beyond ASCII. A lenient decoder would skip such
    // characters and accept the rest.
    for (const char *key : {"!!!not-base64", "a2V5\nbW9yZQ==", "a2V5 ", "ä2V5"}) {
        auto user = CVLOrbUser::user();
        CVLOrbUser::populateUser(*user, QJsonObject{{QStringLiteral("privateKey"), QString::fromUtf8(key)},
                                                    {QStringLiteral("publicKey"), QStringLiteral("cHVi")}});
        EXPECT_TRUE(user->repositoryPrivateKey().isEmpty()) << key;
        // One refused member does not cost the others: the public key from the same reply is still
        // taken.
        EXPECT_EQ(user->repositoryPublicKey(), QStringLiteral("cHVi")) << key;
    }
}

TEST(CVLOrbBadInput, OnlyWellFormedValidationLinksAreActedOn)
{
    OrbFixture f;
    const auto alerts = std::make_shared<pf::ScriptedAlertPresenter>();
    // The presenter is shared by the whole program. The earlier one is kept and put back at the
    // end, so that later tests do not write into this test's list.
    const auto previous = pf::AlertPresenter::install(alerts);
    f.reply(QStringLiteral("users/validate"), json("{}"));
    // One character over the limit: the cases take a code of 64 and refuse this one of 65.
    const QString longCode(65, QLatin1Char('c'));
    struct Case {
        QString link;
        bool taken;
    };
    // After the two good links each row breaks one thing: the code is too long, holds a control
    // character or is blank; the address lacks a domain, smuggles in a second line or holds a
    // character that reverses the writing direction; a part is missing; the path or the scheme is
    // another; or the percent escape is malformed.
    const Case cases[] = {
        {"practyx-orb://account/validate?code=AB12&email=ann%40example.com", true},
        {"practyx-orb://account/validate?code=" + QString(64, QLatin1Char('c')) + "&email=ann%40example.com", true},
        {"practyx-orb://account/validate?code=" + longCode + "&email=ann%40example.com", false},
        {"practyx-orb://account/validate?code=AB%0112&email=ann%40example.com", false},
        {"practyx-orb://account/validate?code=%20%20&email=ann%40example.com", false},
        {"practyx-orb://account/validate?code=AB12&email=ann%40", false},
        {"practyx-orb://account/validate?code=AB12&email=ann%40example.com%0Abcc%3Ax%40y.z", false},
        {"practyx-orb://account/validate?code=AB12&email=%E2%80%AE%40example.com", false},
        {"practyx-orb://account/validate?code=AB12", false},
        {"practyx-orb://account/validate?email=ann%40example.com", false},
        {"practyx-orb://account/other?code=AB12&email=ann%40example.com", false},
        {"practyx-dl://account/validate?code=AB12&email=ann%40example.com", false},
        {"practyx-orb://account/validate?code=%ZZ&email=ann%40example.com", false},
    };
    int sent = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(CVLOrbKit::handlePractyxORBURL(QUrl(c.link)), c.taken) << qPrintable(c.link);
        if (c.taken) {
            ++sent;
            // Waits for this link's request before the next link is tried, so the count at the
            // server keeps step with sent.
            ASSERT_TRUE(spinUntil([&] { return f.at(QStringLiteral("users/validate")).size() == sent; }));
        }
    }
    // Gives a request caused by a refused link time to arrive; with two accepted rows the total
    // must stay at 2.
    QTest::qWait(50);
    EXPECT_EQ(f.at(QStringLiteral("users/validate")).size(), 2);
    const QJsonObject body = QJsonDocument::fromJson(f.at(QStringLiteral("users/validate")).first().body).object();
    // The link carried ann%40example.com, so the escape has been undone before the address is sent
    // on.
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.com"));
    // An alert follows the service's reply and so comes later than the request. Two in all means
    // one for each accepted link and none for a refused one.
    ASSERT_TRUE(spinUntil([&] { return alerts->shown().size() == 2; }));
    EXPECT_EQ(alerts->shown().front().request.message, QStringLiteral("Email verified successfully"));
    pf::AlertPresenter::install(previous);
}

} // namespace cvlorbbadinputtest

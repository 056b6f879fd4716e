/*
 * Checks that an error describes itself by its text or else by its domain and code, that a result
 * carries a value or an error, and that a log line reaches the installed sink.
 */
#include "Error.h"
#include "Log.h"

#include <gtest/gtest.h>

TEST(Error, DescriptionFallsBackToDomainAndCode)
{
    const pf::Error withText = pf::Error::make("Demo", 3, "Bad thing");
    EXPECT_EQ(withText.localizedDescription(), "Bad thing");
    const pf::Error bare = pf::Error::make("Demo", 7);
    EXPECT_TRUE(bare.localizedDescription().contains("Demo"));
    EXPECT_TRUE(bare.localizedDescription().contains("7"));
}

TEST(Error, ResultHoldsValueOrError)
{
    pf::Result<int> good(5);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 5);
    pf::Result<int> bad(pf::Error::make("Demo", 1));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, 1);
}

TEST(Log, SinkReceivesFunctionAndMessage)
{
    QString seen;
    pf::setLogSink([&](const QString &line) { seen = line; });
    pf::setLogToStderr(false);
    pf::log("myFunction", "hello");
    pf::setLogToStderr(true);
    // The sink writes to a local, so it is replaced before that local goes out of scope.
    pf::setLogSink({});
    EXPECT_EQ(seen, "myFunction hello");
}

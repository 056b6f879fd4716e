// The service configuration file: taken only when it is the user's own and
// no one else may write it, and only with https origins.
#include "ServiceConfiguration.h"
#include "NetworkAccess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace serviceconfigurationtest {

// Each row writes the same JSON, so the file's permissions and whether it is reached through a
// link are the sole reasons for a different outcome.
TEST(ServiceConfiguration, OnlyTheUsersOwnFileWithHttpsOrigins)
{
    QTemporaryDir dir;
    // One https origin sits beside a plain http one and a file one. In a taken file partnerList is
    // enabled and the other two are still refused, which is why their checks below don't depend on
    // the row.
    const QByteArray json =
        R"({"origins": {"partnerList": "https://lists.example.org/p", "promotionServer": "http://plain.example.org",
                                "accountService": "file:///etc"}, "certificateAuthorityFile": "/x/ca.pem"})";
    struct Row {
        const char *what;
        QFileDevice::Permissions permissions;
        bool link;
        bool taken;
    };
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const Row rows[] = {
        {"the user's own", own, false, true},
        {"readable by others", own | QFileDevice::ReadOther | QFileDevice::ReadGroup, false, true},
        {"writable by the group", own | QFileDevice::WriteGroup, false, false},
        {"writable by anyone", own | QFileDevice::WriteOther, false, false},
        {"a symbolic link", own, true, false},
    };
    int n = 0;
    for (const Row &row : rows) {
        // The number is raised in the next statement, so both names of a row share it. A plain row
        // writes s0.json itself; the link row writes t4.json and makes s4.json point to it.
        const QString target = dir.path() + QStringLiteral("/t%1.json").arg(n);
        const QString path = dir.path() + QStringLiteral("/s%1.json").arg(n++);
        QFile file(row.link ? target : path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        file.close();
        // For the link row this sets the target's permissions to the accepted ones, which leaves
        // the link itself as the reason for the refusal.
        ASSERT_TRUE(file.setPermissions(row.permissions));
        if (row.link) {
            ASSERT_TRUE(QFile::link(target, path));
        }
        const pf::network::ServiceConfiguration loaded = pf::network::loadServiceConfiguration(path);
        EXPECT_EQ(loaded.isEnabled(QStringLiteral("partnerList")), row.taken) << row.what;
        EXPECT_FALSE(loaded.isEnabled(QStringLiteral("promotionServer"))) << row.what;
        EXPECT_FALSE(loaded.isEnabled(QStringLiteral("accountService"))) << row.what;
        EXPECT_EQ(loaded.certificateAuthorityFile, row.taken ? QStringLiteral("/x/ca.pem") : QString()) << row.what;
    }
    const auto none = pf::network::loadServiceConfiguration(dir.path() + QStringLiteral("/missing.json"));
    EXPECT_TRUE(none.origins.isEmpty()) << "the built-in origins are empty in this tree";
}

TEST(ServiceConfiguration, OnlyHttpsAddressesAreFetched)
{
    struct Row {
        const char *url;
        bool secure;
    };
    // The scheme is compared without regard to case, and https alone is not enough: an address
    // without a host is refused, as is an empty one.
    const Row rows[] = {{"https://example.org/a", true}, {"HTTPS://example.org/a", true},
                        {"http://example.org/a", false}, {"ftp://example.org/a", false},
                        {"file:///etc/passwd", false},   {"https:///no-host", false},
                        {"practyx-dl:?x=1", false},      {"", false}};
    for (const Row &row : rows)
        EXPECT_EQ(pf::network::isSecureURL(QUrl(QString::fromLatin1(row.url))), row.secure) << row.url;
    EXPECT_EQ(pf::network::httpReasonPhrase(404), QStringLiteral("Not Found"));
    // A status with no known phrase comes back as its number in text.
    EXPECT_EQ(pf::network::httpReasonPhrase(599), QStringLiteral("599"));
}

} // namespace serviceconfigurationtest

/*
 * Checks operations on user defaults: a short support log, a versioned migration, reads of
 * booleans and colours, and the date of the first launch. The operations accept different stores,
 * so most tests use an in-memory one whose contents can be inspected, while the last test runs
 * against the process's standard defaults and tidies up after itself. The first-launch date lives
 * in a file-backed cloud store instead.
 */
#include "CloudKeyValueStore.h"
#include "NSUserDefaults_CVLEnhancements.h"
#include "UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace NSUserDefaults_CVLEnhancements;

namespace {

// The defaults operations need only these four members.
struct MemoryDefaults {
    QVariantMap values;
    // Counts the calls, so a test can tell whether an operation saved its changes.
    int synchronized = 0;
    QVariant objectForKey(const QString &key) const { return values.value(key); }
    void setObject(const QVariant &value, const QString &key) { values.insert(key, value); }
    void removeObjectForKey(const QString &key) { values.remove(key); }
    bool synchronize()
    {
        ++synchronized;
        return true;
    }
};

} // namespace

TEST(SupportLog, KeepsTheNewestTenLines)
{
    MemoryDefaults d;
    EXPECT_TRUE(practyxSupportText(d).isNull());
    // Eleven entries are one more than the log keeps: "1" is pushed out and "2" to "11" remain,
    // oldest first.
    for (int i = 1; i <= 11; ++i)
        appendPractyxSupportText(d, QString::number(i));
    QStringList expected;
    for (int i = 2; i <= 11; ++i)
        expected.append(QString::number(i));
    EXPECT_EQ(practyxSupportTextArray(d), expected);
    EXPECT_EQ(d.synchronized, 11);

    // Blank and null texts are ignored entirely: the log stays as it was and the count of saves
    // stays at 11.
    appendPractyxSupportText(d, "   ");
    appendPractyxSupportText(d, QString());
    EXPECT_EQ(practyxSupportTextArray(d), expected);
    EXPECT_EQ(d.synchronized, 11);
    EXPECT_EQ(practyxSupportText(d), "2, 3, 4, 5, 6, 7, 8, 9, 10, 11");

    removePractyxSupportText(d);
    // Removal deletes the key itself instead of leaving an empty list behind.
    EXPECT_FALSE(d.values.contains(kCVLPractyxSupportTextKey));
    EXPECT_TRUE(practyxSupportText(d).isNull());

    // Whatever else sits under the key is read as an empty log.
    d.setObject("damaged", kCVLPractyxSupportTextKey);
    appendPractyxSupportText(d, "ImportTracker-CVLMediaItemImportStatusFailed(CVLMediaItemImportStatusCopyingFile)");
    // The damaged value has been replaced by a new list that holds just this line.
    EXPECT_EQ(practyxSupportTextArray(d).size(), 1);
}

TEST(DefaultsMigration, UpToVersionFour)
{
    const QVariantList sortOrder{QVariantMap{{"key", "name"}, {"ascending", true}, {"selector", "compare:"}}};
    struct Case {
        QVariant storedVersion;
        bool removed;
    };
    // A missing version counts as older than 4, and a version stored as text is read as a number.
    // Version 4 and anything newer leave the sort order in place.
    const Case cases[] = {
        {QVariant(), true}, {QVariant(3), true}, {QVariant("2"), true}, {QVariant(4), false}, {QVariant(7), false},
    };
    for (const auto &c : cases) {
        MemoryDefaults d;
        d.setObject(sortOrder, kITunesPlaylistsViewControllerSortDescriptorsKey);
        if (c.storedVersion.isValid())
            d.setObject(c.storedVersion, kCVLNSUserDefaultsVersionKey);
        performNSUserDefaultMigrations(d);
        EXPECT_EQ(!d.values.contains(kITunesPlaylistsViewControllerSortDescriptorsKey), c.removed)
            << c.storedVersion.toString().toStdString();
        // The version is raised to 4 after a migration, but 7 stays 7: a newer version is never
        // lowered.
        EXPECT_EQ(integerValue(d.objectForKey(kCVLNSUserDefaultsVersionKey)),
                  c.removed ? 4 : c.storedVersion.toLongLong());
    }
}

TEST(DefaultsReads, BoolsWithDefaultsAndColours)
{
    MemoryDefaults d;
    // The default matters only for an absent key; a stored 0 or "no" wins over a default of true.
    // Texts are read by content, so "YES" is true and "007" is true because it has a digit other
    // than zero.
    d.values = {{"yes", true}, {"zero", 0}, {"text", "YES"}, {"ntext", "no"}, {"num", "007"}};
    EXPECT_TRUE(boolForKey(d, "absent", true));
    EXPECT_FALSE(boolForKey(d, "absent", false));
    EXPECT_TRUE(boolForKey(d, "yes", false));
    EXPECT_FALSE(boolForKey(d, "zero", true));
    EXPECT_TRUE(boolForKey(d, "text", false));
    EXPECT_FALSE(boolForKey(d, "ntext", true));
    EXPECT_TRUE(boolForKey(d, "num", false));

    cvlSetColor(d, QColor(10, 20, 30, 40), "colour");
    EXPECT_EQ(d.values.value("colour").typeId(), QMetaType::QByteArray);
    // The colour is stored as bytes, and its alpha of 40 comes back with the other components.
    EXPECT_EQ(cvlColorForKey(d, "colour"), QColor(10, 20, 30, 40));
    EXPECT_FALSE(cvlColorForKey(d, "absent").isValid());
    // A stored value of another type gives an invalid colour, just like an absent key.
    EXPECT_FALSE(cvlColorForKey(d, "yes").isValid());
}

TEST(FirstLaunch, StoredOnceInTheCloudStore)
{
    QTemporaryDir dir;
    pf::CloudKeyValueStore store(dir.filePath("kv.json"));
    const QDateTime first = dateOfFirstLaunch(store);
    EXPECT_LE(first, QDateTime::currentDateTimeUtc());
    // A second store on the same file already sees the date while the first is still open, so the
    // date has been written out and is not made anew.
    pf::CloudKeyValueStore elsewhere(dir.filePath("kv.json"));
    EXPECT_EQ(dateOfFirstLaunch(elsewhere), first);

    // Without an argument the function uses the default store, which depends on this folder. It is
    // reset below, before the temporary folder disappears.
    pf::setCloudFolderPath(dir.path());
    const QDateTime viaDefault = dateOfFirstLaunch();
    EXPECT_EQ(dateOfFirstLaunch(), viaDefault);
    pf::setCloudFolderPath({});
}

TEST(DefaultsMigration, OnTheStandardDefaults)
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // The standard defaults may hold a version from before. Without this removal the migration
    // could be skipped.
    defaults->removeObjectForKey(kCVLNSUserDefaultsVersionKey);
    defaults->setObject(QVariantList{QVariantMap{{"key", "name"}}}, kITunesPlaylistsViewControllerSortDescriptorsKey);
    performNSUserDefaultMigrations();
    EXPECT_FALSE(defaults->objectForKey(kITunesPlaylistsViewControllerSortDescriptorsKey).isValid());
    EXPECT_EQ(defaults->objectForKey(kCVLNSUserDefaultsVersionKey).toLongLong(), 4);

    appendPractyxSupportText(*defaults, "line");
    EXPECT_EQ(practyxSupportText(*defaults), "line");
    removePractyxSupportText(*defaults);
    // Together with the removals above, this takes out the keys the test has written, so other
    // users of the standard defaults start without them.
    defaults->removeObjectForKey(kCVLNSUserDefaultsVersionKey);
}

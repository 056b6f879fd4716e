/*
 * Checks a settings store that keeps values in a property-list file, from reads and typed
 * conversions to saving, change announcements and damaged or unreadable files. Most tests open a
 * store on a path in a fresh temporary folder, change it, call synchronize and open a second store
 * on the same path, so the final checks see what the file holds. Registered defaults form a second
 * layer that answers reads when nothing is stored, and the tests keep the two layers apart. Where
 * a separate process is needed, the test binary runs itself with one disabled test selected and
 * passes the path in PF_DEFAULTS_CHILD_FILE. Tests that expect failures mute the log and turn it
 * on again afterwards.
 */
#include "UserDefaults.h"
#include "NotificationCenter.h"

#include "ChildRuns.h"
#include "Log.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

// A namespace of its own: the file shares a unity batch with others that
// name their helpers alike.
namespace {
namespace userdefaultstest {

using namespace pf;

namespace {

// The 890 milliseconds matter: QDateTime compares down to the millisecond, so a format that
// dropped the fraction would fail the round trip. UTC keeps the result independent of the
// machine's time zone.
const QDateTime kWhen(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);

// Values of every kind, as the parent writes them and the child expects them.
QVariantMap sampleValues()
{
    // 1 << 40 does not fit in 32 bits, so a narrowing read would show. The byte array needs its
    // explicit length of 6, because its first byte is zero and a length taken from the C string
    // would be 0.
    return {
        {"flag", true},
        {"off", false},
        {"big", qint64(1) << 40},
        {"negative", qint64(-7)},
        {"whole double", 2.0},
        {"fraction", 0.1},
        {"text", QStringLiteral("<a & \"b\"> é \U0001F3B5")},
        {"empty text", QString("")},
        {"data", QByteArray("\x00\x01\xFF<>&", 6)},
        {"date", kWhen},
        {"list", QVariantList{1, "two", QVariantList{3.5}}},
        {"map", QVariantMap{{"inner", QVariantMap{{"deep", qint64(9)}}}, {"key with spaces", "v"}}},
    };
}

// Walks the expected keys only, so extra keys in the store go unnoticed; a caller that cares must
// compare the sizes as well.
void expectSameValues(const UserDefaults &d, const QVariantMap &expected)
{
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QVariant got = d.objectForKey(it.key());
        // QVariant's == compares numbers across types, so an integer 2 would pass for 2.0 here.
        // The type check that follows catches that.
        EXPECT_EQ(got, it.value());
        // Kinds survive: an integer stays an integer, 2.0 stays a double.
        if (it.value().metaType().id() != QMetaType::Int) {
            // Only the outer type is compared. Members of lists and maps are covered by == alone,
            // so an int 1 inside a list may come back as a qint64.
            EXPECT_EQ(got.metaType(), it.value().metaType());
        }
    }
}

// Keeps the new values in order of arrival, one entry per call, so the length of the list is also
// the number of notifications. The tests register it by raw pointer and remove it while their
// shared pointer still holds it.
class Recorder : public Object {
public:
    QVariantList values;
    void observeValueForKeyPath(const QString &, Object *, const QVariantMap &change, void *) override
    {
        // If the change holds no new value, an invalid QVariant is added, so the call is still
        // counted.
        values << change.value(kKeyValueChangeNewKey);
    }
};

// A file that cannot be opened gives the same empty result as an empty file. Comparisons with
// non-empty bytes therefore fail for a missing file too.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, and the calling test goes on. The bytes are flushed
// when the QFile is destroyed on return, so a store opened next reads all of them.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

// Hidden and System are needed to see dot-named partial copies and links that lead nowhere.
// Sorting by name lets the lists be compared directly.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What a start beside a file it cannot read must do: serve the registered
// values, hold changes in memory, and never write over the file.
void expectRunsOnRegisteredDefaults(const QString &path)
{
    auto d = UserDefaults::create(path);
    d->registerDefaults({{"volume", 0.5}});
    // Registering fills the other layer only, so the persistent domain stays empty although
    // "volume" now has an answer.
    EXPECT_TRUE(d->persistentDomain().isEmpty());
    EXPECT_EQ(d->doubleForKey("volume"), 0.5);
    d->setDouble(0.75, "volume");
    EXPECT_EQ(d->doubleForKey("volume"), 0.75) << "changes still work for this run";
    // The false result shows only that the store reports the refusal. The callers compare the
    // file's bytes or the folder's entries afterwards to prove that nothing was written.
    EXPECT_FALSE(d->synchronize()) << "but are never saved over the file";
}

// A start with the defaults file at `path` made unreadable (mode 000), even
// for root: then in a child without any rights over it.
void startBesideUnreadableFile(const QString &path)
{
    // Kept so that each way out after the change can put it back; the callers read the file again
    // once this returns.
    const auto mode = QFileInfo(path).permissions();
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
    // Tries a real open instead of looking at the mode, because root may read a file whatever its
    // permission bits say.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        setLogToStderr(false);
        expectRunsOnRegisteredDefaults(path);
        setLogToStderr(true);
    } else {
        probe.close();
        const QString folder = QFileInfo(path).absolutePath();
        const auto folderMode = QFileInfo(folder).permissions();
        // A QTemporaryDir is open to its owner only, so a child without rights could not even
        // reach the file. Write access is granted too, so that the folder is not what stops the
        // child from replacing the file.
        QFile::setPermissions(folder,
                              folderMode | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::WriteOther);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PF_DEFAULTS_CHILD_FILE", path);
        const pftest::ChildRun child =
            pftest::runTestWithoutRights("UserDefaultsChild.DISABLED_RunsBesideAFileItCannotRead", env);
        // Restored before the result is looked at, so the skip and the normal path both leave the
        // folder as it was.
        QFile::setPermissions(folder, folderMode);
        if (!child.started) {
            // GTEST_SKIP returns from this function at once, so the file's mode has to be restored
            // first. The calling test keeps running and must ask IsSkipped() if it wants to stop
            // as well.
            QFile::setPermissions(path, mode);
            GTEST_SKIP() << "running as root without user namespaces: every file is readable";
        }
        EXPECT_TRUE(child.passed()) << child.output.toStdString();
    }
    QFile::setPermissions(path, mode);
}

} // namespace

TEST(UserDefaults, ValuesKeepTheirKindsThroughTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/defaults.plist"); // the folder is made on demand
    {
        // This store lives in a block of its own, so its handle is gone before the path is opened
        // again.
        auto d = UserDefaults::create(path);
        for (auto [k, v] : sampleValues().asKeyValueRange())
            ASSERT_TRUE(d->setObject(v, k)) << k.toStdString();
        ASSERT_TRUE(d->synchronize());
    }
    auto again = UserDefaults::create(path);
    expectSameValues(*again, sampleValues());
    // Catches keys that were added on the way, which expectSameValues does not look for.
    EXPECT_EQ(again->persistentDomain().size(), sampleValues().size());

    // Special doubles and removal.
    again->setDouble(std::numeric_limits<double>::infinity(), "inf");
    again->setDouble(std::nan(""), "nan");
    again->removeObjectForKey("flag");
    ASSERT_TRUE(again->synchronize());
    auto third = UserDefaults::create(path);
    EXPECT_TRUE(std::isinf(third->doubleForKey("inf")));
    // NaN is unequal to itself, so an EXPECT_EQ could not succeed here even after a perfect round
    // trip.
    EXPECT_TRUE(std::isnan(third->doubleForKey("nan")));
    EXPECT_TRUE(isNil(third->objectForKey("flag")));
}

TEST(UserDefaults, RegisteredDefaultsServeReadsButNeverReachTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.plist");
    auto d = UserDefaults::create(path);
    d->registerDefaults({{"autoSelect", true}, {"volume", 0.5}, {"name", "reg"}});
    d->setObject("stored", "name");
    EXPECT_TRUE(d->boolForKey("autoSelect"));
    EXPECT_EQ(d->doubleForKey("volume"), 0.5);
    EXPECT_EQ(d->stringForKey("name"), "stored"); // stored values win
    // "name" is both registered and stored but counts once: autoSelect, volume and name make 3.
    EXPECT_EQ(d->dictionaryRepresentation().size(), 3);
    d->removeObjectForKey("name");
    EXPECT_EQ(d->stringForKey("name"), "reg"); // the registered one shows again
    d->setInteger(3, "count");
    ASSERT_TRUE(d->synchronize());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto onDisk = UserDefaults::decode(file.readAll());
    ASSERT_TRUE(onDisk.ok());
    // Of all the keys touched, only "count" was stored and not removed, so it is the whole file.
    // Neither the registered values nor the removed "name" may show up.
    EXPECT_EQ(*onDisk, (QVariantMap{{"count", qint64(3)}}));
    // A new store on the same path has registered nothing, so a value found here could only have
    // leaked into the file.
    EXPECT_TRUE(isNil(UserDefaults::create(path)->objectForKey("autoSelect")));
}

// A stored value that is no yes or no, as a hand-edited file may hold, does
// not hide the registered default; the file keeps the value as it is.
TEST(UserDefaults, AYesOrNoOfAnotherKindReadsAsTheRegisteredOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("d.plist");
    auto d = UserDefaults::create(path);
    d->registerDefaults({{"on", true}, {"off", false}});
    // Lists, maps, bytes and dates fall back to the registered value, or to false when there is
    // none. So {"off", [true]} reads false: the list's content does not count. The string "no" and
    // the number 0 do count as answers and override the registered true.
    const struct {
        const char *key;
        QVariant stored;
        bool expected;
    } cases[] = {
        {"on", QVariantList{1, 2}, true},    {"on", QVariantMap{{"a", 1}}, true},
        {"on", QByteArray("\x01", 1), true}, {"on", QDateTime::fromSecsSinceEpoch(0, Qt::UTC), true},
        {"off", QVariantList{true}, false},  {"unregistered", QVariantList{true}, false},
        {"on", QString("no"), false},        {"on", 0, false},
        {"off", QString("yes"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // Replaces what an earlier row stored under the same key, so no removal is needed between
        // rows.
        ASSERT_TRUE(d->setObject(c.stored, c.key));
        EXPECT_EQ(d->boolForKey(c.key), c.expected) << qPrintable(c.stored.toString());
        EXPECT_EQ(d->objectForKey(c.key), c.stored) << "the stored value stays";
    }
    EXPECT_TRUE(d->synchronize());
    // The last row for "on" stored 0, which must be in the file even though it reads as false.
    EXPECT_TRUE(UserDefaults::create(path)->objectForKey("on").isValid());
}

TEST(UserDefaults, TypedReadsFallBackLikeThePlatform)
{
    QTemporaryDir dir;
    auto d = UserDefaults::create(dir.filePath("d.plist"));
    d->registerDefaults({{"yes", "YES"},
                         {"numText", "42"},
                         {"real", 2.9},
                         {"one", 1},
                         {"list", QVariantList{"a", "b"}},
                         {"mixed", QVariantList{"a", 1}},
                         {"path", "/tmp/x"},
                         {"site", "https://example.org/a"}});
    // The columns are the bool, integer, double and string readings of one value. "YES" is true
    // but 0 as a number, "42" converts in every column, and 2.9 is cut to 2 as an integer, not
    // rounded to 3. A list has no scalar reading at all.
    struct Case {
        const char *key;
        bool b;
        qint64 i;
        double f;
        QString s;
    } cases[] = {
        {"absent", false, 0, 0, {}},   {"yes", true, 0, 0, "YES"}, {"numText", true, 42, 42, "42"},
        {"real", true, 2, 2.9, "2.9"}, {"one", true, 1, 1, "1"},   {"list", false, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(d->boolForKey(c.key), c.b);
        EXPECT_EQ(d->integerForKey(c.key), c.i);
        EXPECT_DOUBLE_EQ(d->doubleForKey(c.key), c.f);
        EXPECT_EQ(d->stringForKey(c.key), c.s);
    }
    EXPECT_EQ(d->stringArrayForKey("list"), (QStringList{"a", "b"}));
    // One member that is not a string empties the whole result; the "a" is not returned by itself.
    EXPECT_TRUE(d->stringArrayForKey("mixed").isEmpty());
    EXPECT_TRUE(d->arrayForKey("yes").isEmpty());
    EXPECT_TRUE(d->dictionaryForKey("list").isEmpty());
    EXPECT_TRUE(d->dataForKey("yes").isEmpty());
    // Text without a scheme is read as a local path, while text with one is parsed as a URL. In
    // the other direction, setURL stores a file URL as its plain path.
    EXPECT_EQ(d->urlForKey("path"), QUrl::fromLocalFile("/tmp/x"));
    EXPECT_EQ(d->urlForKey("site"), QUrl("https://example.org/a"));
    d->setURL(QUrl::fromLocalFile("/music"), "folder");
    EXPECT_EQ(d->stringForKey("folder"), "/music");

    // Only property-list values are stored.
    setLogToStderr(false);
    EXPECT_FALSE(d->setObject(toVariant(std::make_shared<Object>()), "object"));
    EXPECT_FALSE(d->setObject(nullVariant(), "null"));
    // The check goes into containers: a null inside a list refuses the whole list.
    EXPECT_FALSE(d->setObject(QVariantList{1, nullVariant()}, "nested null"));
    setLogToStderr(true);
    EXPECT_TRUE(d->persistentDomain().value("folder").isValid());
    // Only "folder" was stored. The three refused values left nothing behind, and the registered
    // ones are not part of this domain.
    EXPECT_EQ(d->persistentDomain().size(), 1);
}

TEST(UserDefaults, ChangesAreObservableAndAnnounced)
{
    QTemporaryDir dir;
    auto d = UserDefaults::create(dir.filePath("d.plist"));
    auto r = std::make_shared<Recorder>();
    // The Initial option calls the observer during this very call. Nothing is stored or registered
    // yet, which is why the expected values begin with a null.
    ASSERT_TRUE(d->addObserver(r.get(), "volume", KeyValueObservingOptionNew | KeyValueObservingOptionInitial).ok());
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        kUserDefaultsDidChangeNotification, d.get(), nullptr, [&](const Notification &) { ++posted; });
    d->registerDefaults({{"volume", 0.25}});
    d->setDouble(0.75, "volume");
    ASSERT_TRUE(d->setValueForKey("volume", 1.0).ok()); // key-value coding reaches defaults keys
    d->removeObjectForKey("volume");
    d->setBool(true, "other");
    // The callback refers to the local counter, so it is taken out before the counter goes away.
    NotificationCenter::defaultCenter().removeObserver(token.get());
    // After the initial null come the registered 0.25, the stored 0.75, the 1.0 set through
    // key-value coding, and 0.25 again once the removal uncovers the registered value.
    EXPECT_EQ(r->values, (QVariantList{nullVariant(), 0.25, 0.75, 1.0, 0.25}));
    // Registering, two stores, one removal and the store of "other" make 5. The last one is posted
    // although no observer watches that key; the initial observer call came before this counting
    // began.
    EXPECT_EQ(posted, 5);
    EXPECT_EQ(d->valueForKey("other")->toBool(), true);
    d->removeObserver(r.get(), "volume");
}

TEST(UserDefaults, ChangesReachTheFileWithoutAnExplicitSynchronize)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("d.plist");
    auto d = UserDefaults::create(path);
    d->setInteger(5, "later");
    // No synchronize call is made. The file is read as soon as it exists, so it must already be
    // complete when it appears under this name.
    EXPECT_TRUE(pftest::spinUntil([&] { return QFile::exists(path); }));
    EXPECT_EQ(UserDefaults::create(path)->integerForKey("later"), 5);
    EXPECT_TRUE(UserDefaults::standardFilePath().endsWith("/Practyx/defaults.plist"));
    EXPECT_EQ(UserDefaults::standardUserDefaults(), UserDefaults::standardUserDefaults());
}

TEST(UserDefaults, UnreadableFilesAreSetAsideNotFatal)
{
    // 5000 nested arrays that are never closed: the decoder has to answer with an error and not
    // run out of stack.
    const QByteArray deep = QByteArray("<plist><dict><key>k</key>") + QByteArray("<array>").repeated(5000);
    const QByteArray inputs[] = {
        "garbage",
        "<plist version=\"1.0\"><array><string>top level list</string></array></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><dict><key>a</key><integer>12x</integer></dict></plist>",
        "<plist><dict><key>a</key><data>!!!</data></dict></plist>",
        "<plist><dict><key>a</key><date>yesterday</date></dict></plist>",
        "<plist><dict><key>a</key><object/></dict></plist>",
        "<plist><dict><key>a</key><string>unclosed</dict></plist>",
        deep,
    };
    setLogToStderr(false);
    for (const QByteArray &input : inputs) {
        // Cut to 60 bytes because the nested input alone is 25 + 5000 * 7 = 35025 bytes long.
        SCOPED_TRACE(input.left(60).toStdString());
        EXPECT_FALSE(UserDefaults::decode(input).ok());
        QTemporaryDir dir;
        const QString path = dir.filePath("d.plist");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(input);
        // Closing flushes the buffered bytes; without it the store could open a file that is still
        // empty.
        f.close();
        auto d = UserDefaults::create(path);
        EXPECT_TRUE(d->persistentDomain().isEmpty());
        EXPECT_TRUE(QFile::exists(path + ".unreadable")); // kept for inspection
        // A file that was read but not understood has been moved away, so the path is free and
        // saving works. This differs from a file that cannot be opened, where synchronize must
        // fail.
        d->setBool(true, "fresh");
        EXPECT_TRUE(d->synchronize());
        EXPECT_TRUE(UserDefaults::create(path)->boolForKey("fresh"));
    }
    setLogToStderr(true);
}

TEST(UserDefaults, SurviveARestartOfTheProcess)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.plist");
    auto d = UserDefaults::create(path);
    d->registerDefaults({{"registeredOnly", true}});
    for (auto [k, v] : sampleValues().asKeyValueRange())
        d->setObject(v, k);
    ASSERT_TRUE(d->synchronize());

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PF_DEFAULTS_CHILD_FILE", path);
    child.setProcessEnvironment(env);
    // Starts this same binary with a filter for the one disabled test, which an ordinary run
    // leaves out.
    child.start(
        QCoreApplication::applicationFilePath(),
        {"--gtest_also_run_disabled_tests", "--gtest_filter=UserDefaultsChild.DISABLED_ReadsWhatTheParentWrote"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough: a filter that matches no test also ends with 0. This line
    // proves that the child's test really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // What the child wrote is there for us.
    EXPECT_EQ(UserDefaults::create(path)->stringForKey("fromChild"), "hello");
}

// Run only as the child of the test above.
TEST(UserDefaultsChild, DISABLED_ReadsWhatTheParentWrote)
{
    const QString path = qEnvironmentVariable("PF_DEFAULTS_CHILD_FILE");
    ASSERT_FALSE(path.isEmpty());
    auto d = UserDefaults::create(path);
    expectSameValues(*d, sampleValues());
    // Registered values last only as long as the store they were given to, so the parent's
    // registration must be unknown in this process.
    EXPECT_TRUE(isNil(d->objectForKey("registeredOnly")));
    d->setObject("hello", "fromChild");
    EXPECT_TRUE(d->synchronize());
}

// Run only by startBesideUnreadableFile, as a user who may not read the file.
TEST(UserDefaultsChild, DISABLED_RunsBesideAFileItCannotRead)
{
    const QString path = qEnvironmentVariable("PF_DEFAULTS_CHILD_FILE");
    ASSERT_FALSE(path.isEmpty());
    // If the child could read the file, the checks that follow would be testing another situation,
    // so it stops here.
    ASSERT_FALSE(QFile(path).open(QIODevice::ReadOnly)) << "the child can read the file after all";
    expectRunsOnRegisteredDefaults(path);
}

TEST(UserDefaults, FileThatCannotBeOpenedIsLeftWhereItIsAndNeverWrittenOver)
{
    const QByteArray settings = UserDefaults::encode({{"volume", 0.25}, {"name", "mine"}});
    struct Case {
        const char *name;
        // An ASSERT inside one of these functions leaves only that function, and the loop goes on
        // with the case.
        std::function<void(const QString &path)> make;
    } cases[] = {
        {"a folder in its place", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path + "/inside")); }},
        {"a link that leads to itself", [](const QString &path) { ASSERT_TRUE(QFile::link(path, path)); }},
    };
    setLogToStderr(false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("d.plist");
        c.make(path);
        // Taken before the store starts, so that anything it moves, renames or adds shows as a
        // difference in the names.
        const QStringList before = entries(dir.path());
        expectRunsOnRegisteredDefaults(path);
        EXPECT_EQ(entries(dir.path()), before) << "nothing is moved aside or written";
    }
    setLogToStderr(true);

    SCOPED_TRACE("permission denied");
    QTemporaryDir dir;
    const QString path = dir.filePath("d.plist");
    writeBytes(path, settings);
    // This may mark the test as skipped and still return. The checks below hold in that case too,
    // since the file's mode is back and its content was not touched.
    startBesideUnreadableFile(path);
    EXPECT_EQ(bytesOf(path), settings);
    // No ".unreadable" copy may appear: setting aside is for content that fails to decode, not for
    // a file that fails to open.
    EXPECT_EQ(entries(dir.path()), QStringList{"d.plist"});
    EXPECT_EQ(UserDefaults::create(path)->stringForKey("name"), "mine") << "readable again, the settings are all there";
}

TEST(UserDefaults, UnreadableStartThenCorruptStartsKeepEveryCopy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("d.plist");
    const QByteArray settings = UserDefaults::encode({{"volume", 0.25}});
    writeBytes(path, settings);
    startBesideUnreadableFile(path);
    // The skip inside the helper ended only the helper, so the test has to leave by itself.
    if (testing::Test::IsSkipped())
        return;
    EXPECT_EQ(bytesOf(path), settings);

    setLogToStderr(false);
    const QByteArray corrupt[] = {"<plist><dict><key>first</key>", "second bad file"};
    // Each round puts bad bytes where the file is, lets the store set them aside and saves a good
    // file in their place. The second round overwrites that good file, and its bad bytes need a
    // new name, "-2", because the first copy must survive.
    for (const QByteArray &bytes : corrupt) {
        writeBytes(path, bytes);
        auto d = UserDefaults::create(path);
        EXPECT_TRUE(d->persistentDomain().isEmpty());
        d->setBool(true, "fresh");
        EXPECT_TRUE(d->synchronize());
    }
    setLogToStderr(true);
    EXPECT_EQ(bytesOf(path + ".unreadable"), corrupt[0]);
    EXPECT_EQ(bytesOf(path + ".unreadable-2"), corrupt[1]);
    EXPECT_TRUE(UserDefaults::create(path)->boolForKey("fresh"));
    EXPECT_EQ(entries(dir.path()), (QStringList{"d.plist", "d.plist.unreadable", "d.plist.unreadable-2"}));
}

TEST(UserDefaults, NothingIsAnnouncedWhenTheAnsweredValueStaysTheSame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("d.plist");
    auto d = UserDefaults::create(path);
    auto r = std::make_shared<Recorder>();
    ASSERT_TRUE(d->addObserver(r.get(), "volume", KeyValueObservingOptionNew).ok());
    ASSERT_TRUE(d->addObserver(r.get(), "flag", KeyValueObservingOptionNew).ok());
    int posted = 0;
    auto token = NotificationCenter::defaultCenter().addObserverForName(
        kUserDefaultsDidChangeNotification, d.get(), nullptr, [&](const Notification &) { ++posted; });
    // The steps share one store and build on each other, so their order is part of the test. An
    // announcement is due only when the value a read would give changes. Numbers count by value,
    // not by type: 1, true and 1.0 are the same, but 0.1f is about 0.1000000015 as a double and so
    // differs from 0.1.
    struct Step {
        const char *name;
        std::function<void()> run;
        bool announced;
    } steps[] = {
        {"register a new key",
         [&] {
             d->registerDefaults({{"volume", 0.25}});
         },
         true},
        {"register the same value again",
         [&] {
             d->registerDefaults({{"volume", 0.25}});
         },
         false},
        {"store the registered value", [&] { d->setDouble(0.25, "volume"); }, false},
        {"store the same value again", [&] { d->setDouble(0.25, "volume"); }, false},
        {"remove it, the registered value shows", [&] { d->removeObjectForKey("volume"); }, false},
        {"remove an absent key", [&] { d->removeObjectForKey("volume"); }, false},
        {"store another value", [&] { d->setDouble(0.5, "volume"); }, true},
        {"register under a stored value",
         [&] {
             // The registered value moves from 0.25 to 0.3, but the stored 0.5 still answers, so
             // nothing changes for a reader.
             d->registerDefaults({{"volume", 0.3}});
         },
         false},
        {"store an integer", [&] { d->setInteger(1, "flag"); }, true},
        {"store true: the same number", [&] { d->setBool(true, "flag"); }, false},
        {"store 1.0: the same number", [&] { d->setDouble(1.0, "flag"); }, false},
        {"store 1.5", [&] { d->setDouble(1.5, "flag"); }, true},
        {"store an equal list",
         [&] {
             d->setObject(QVariantList{1, "a"}, "flag");
         },
         true},
        {"and again",
         [&] {
             d->setObject(QVariantList{1, "a"}, "flag");
         },
         false},
        {"the list with 1.0 in it",
         [&] {
             // The comparison by value also holds inside lists: 1.0 equals the stored 1.
             d->setObject(QVariantList{1.0, "a"}, "flag");
         },
         false},
        {"remove a stored key", [&] { d->removeObjectForKey("flag"); }, true},
        {"register the flag as true",
         [&] {
             // The previous step removed the stored value, so the answer goes from nothing to
             // true.
             d->registerDefaults({{"flag", true}});
         },
         true},
        {"register it as 1",
         [&] {
             d->registerDefaults({{"flag", 1}});
         },
         false},
        {"store each registered kind of 1",
         [&] {
             // Four stores in one step, each of another numeric type. A single announcement from
             // any of them would fail the step.
             d->setInteger(1, "flag");
             d->setBool(true, "flag");
             d->setFloat(1.0f, "flag");
             ASSERT_TRUE(d->setValueForKey("flag", 1.0).ok());
         },
         false},
        {"remove it: the registered value shows", [&] { d->removeObjectForKey("flag"); }, false},
        {"store a string \"1\": another setting", [&] { d->setObject(QStringLiteral("1"), "flag"); }, true},
        {"store 0.1 as a float: another number", [&] { d->setFloat(0.1f, "volume"); }, true},
        {"and as a double", [&] { d->setDouble(0.1, "volume"); }, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Both counts start from zero for every step, so an announcement is charged to the step
        // that caused it.
        r->values.clear();
        posted = 0;
        step.run();
        EXPECT_EQ(r->values.size(), step.announced ? 1 : 0);
        EXPECT_EQ(posted, step.announced ? 1 : 0);
    }
    NotificationCenter::defaultCenter().removeObserver(token.get());
    d->removeObserver(r.get(), "volume");
    d->removeObserver(r.get(), "flag");
    // A silent store is still a store, of the kind given: the value reaches the file.
    d->setDouble(0.3, "volume");
    d->setInteger(1, "flag");
    d->setBool(true, "flag");
    ASSERT_TRUE(d->synchronize());
    const QVariantMap stored = UserDefaults::create(path)->persistentDomain();
    EXPECT_EQ(stored, (QVariantMap{{"volume", 0.3}, {"flag", true}}));
    // The map comparison above would accept 1 for true, so the type needs a check of its own: the
    // silent setBool must have replaced the integer.
    EXPECT_EQ(stored.value("flag").typeId(), QMetaType::Bool);
}

namespace {

// The saving child's state n: the counter n and bytes that depend on it, so
// that a file mixing two saves or cut short cannot pass for either.
QByteArray payloadFor(qint64 n)
{
    // Length and fill byte both depend on n: state 1000 gives 20003 bytes of value 247.
    // Neighbouring states differ in both, and the pair repeats only after 997 * 251 = 250247
    // states.
    return QByteArray(20000 + int(n % 997), char(n % 251));
}

// The next state the child reports as saved; -1 once it has ended.
qint64 nextSaved(QProcess &process)
{
    // Complete lines are taken before the process state is looked at, so output left in the buffer
    // is still returned after the child has died. Other lines, such as the test framework's own,
    // are passed over, and a last line without its newline is ignored. Twenty seconds of silence
    // also give -1.
    for (;;) {
        while (!process.canReadLine()) {
            if (process.state() != QProcess::Running || !process.waitForReadyRead(20000))
                return -1;
        }
        const QByteArray line = process.readLine().trimmed();
        if (line.startsWith("saved "))
            return line.mid(6).toLongLong();
    }
}

} // namespace

TEST(UserDefaults, KilledWhileSavingLeavesTheOldOrTheNewFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.plist");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PF_DEFAULTS_CHILD_FILE", path);
    QRandomGenerator rng(QRandomGenerator::global()->generate());
    qint64 reported = 0;
    int namedLeftovers = 0;
    const int kills = pftest::killCount();
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE(kill);
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    pftest::childTestArguments("UserDefaultsChild.DISABLED_SavesUntilKilled"));
        ASSERT_TRUE(child.waitForStarted(10000));
        // Waits for a first save, so that a file from this child exists before the kill.
        qint64 saved = nextSaved(child);
        ASSERT_GT(saved, 0) << child.readAllStandardError().toStdString();
        reported = saved;
        // A random wait of less than 20 milliseconds makes the kills land at different points of
        // the save loop.
        std::this_thread::sleep_for(std::chrono::microseconds(rng.bounded(20000)));
        child.kill();
        // The child may have saved more states during the wait. Reading its output to the end
        // finds the last number it managed to report.
        while ((saved = nextSaved(child)) > 0)
            reported = saved;
        // nextSaved may already have noticed the end, and waitForFinished returns false for a
        // process that is not running, so the state is asked first.
        ASSERT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(10000));

        const auto onDisk = UserDefaults::decode(bytesOf(path));
        EXPECT_OK(onDisk) << "the file is whole after a kill";
        if (!onDisk.ok())
            continue;
        const qint64 state = onDisk->value("counter").toLongLong();
        // The child can die after a save but before printing its number. With "saved 41" as the
        // last line, the file may hold 41 or 42, but not 43, because 42 would have been printed
        // before work on 43 began.
        ASSERT_TRUE(state == reported || state == reported + 1)
            << "the file holds state " << state << ", the last reported save was " << reported;
        EXPECT_EQ(onDisk->value("payload").toByteArray(), payloadFor(state));
        reported = state;
        // Only a kill between naming the new content and the rename leaves a
        // (whole, hidden) copy; nothing else ever joins the file.
        for (const QString &name : entries(dir.path())) {
            if (name == "defaults.plist")
                continue;
            EXPECT_TRUE(name.startsWith(".defaults.plist.") && name.endsWith(".part")) << qPrintable(name);
            ++namedLeftovers;
            // Removed so that the next round counts only what its own kill left behind.
            QFile::remove(dir.filePath(name));
        }
    }
    // How often a kill hits that short moment is chance, so the number is recorded and not
    // checked.
    RecordProperty("namedLeftovers", namedLeftovers);
    EXPECT_GT(reported, 0);
}

// Run only by the test above: saves the next state in a loop until killed,
// writing each number once it is saved.
TEST(UserDefaultsChild, DISABLED_SavesUntilKilled)
{
    const QString path = qEnvironmentVariable("PF_DEFAULTS_CHILD_FILE");
    ASSERT_FALSE(path.isEmpty());
    auto d = UserDefaults::create(path);
    // Goes on from the counter in the file, so states keep rising over all the kills. With no file
    // yet the counter reads 0 and the first state is 1, which is why the parent may treat values
    // above 0 as real.
    for (qint64 n = d->integerForKey("counter") + 1;; ++n) {
        d->setInteger(n, "counter");
        d->setObject(payloadFor(n), "payload");
        // Called only once both values are set, so that the saved counter and payload belong to
        // the same state.
        ASSERT_TRUE(d->synchronize());
        std::printf("saved %lld\n", static_cast<long long>(n));
        // Output to a pipe is buffered in blocks. Without the flush, numbers would reach the
        // parent late or be lost in the kill, and the file could be many states ahead of the last
        // one reported.
        std::fflush(stdout);
    }
}

} // namespace userdefaultstest
} // namespace

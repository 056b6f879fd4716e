/*
 * Checks how song settings become text or JSON and how the result reaches the disk. The first
 * tests hand small maps to the static converters and compare the output with literal text or with
 * the parsed document. The later ones drive the save panel's accessory, whose selected format
 * index picks the converter and whose export writes the file, reports the name to remember and
 * raises an alert on failure. The alert presenter and the stored format index are shared by the
 * whole process, so AccessoryScope replaces or clears them before a test and again after it.
 */
#include "DocumentShareController.h"
#include "MacConfigExportSavePanelAccessoryViewController.h"

#include "../controls_base/LocaleScope.h"
#include "AlertPresenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The extra values go in first, so the type, time and loop time given as arguments win over
// entries with the same keys.
QVariantMap mark(int type, double time, double loopTime, const QVariantMap &extra = {})
{
    QVariantMap m = extra;
    m.insert(QStringLiteral("audioMarkType"), type);
    m.insert(QStringLiteral("time"), time);
    m.insert(QStringLiteral("loopTime"), loopTime);
    return m;
}

QString txt(const QVariantList &songs)
{
    return QString::fromUtf8(
        DocumentShareController::txtDataFromConfigDictionary({{QStringLiteral("trackData"), songs}}));
}

// A file that cannot be opened reads as a null string, which compares equal to an empty one;
// callers therefore need to expect some text for the comparison to prove that the file exists.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The marks are given out of order and come out sorted by time. The one of type 7 at 0.5 sorts
// first and prints neither number nor time, yet it uses up number 1, so the next line starts with
// 2. The short label is cut or padded to two characters: "ABC" becomes "AB", "V" gains a space,
// and a missing one leaves two spaces. A mark with a missing or empty label falls back to the name
// of its type.
TEST(DocumentShareController, SummaryOfSongsWithAndWithoutNotesAndMarks)
{
    // Fixes the decimal separator to a point, so 65.25 reads 01:05.250 whatever the machine's
    // locale is.
    const controlstest::LocaleScope locale{QLocale(QLocale::C)};
    QVariantMap full{
        {QStringLiteral("title"), QStringLiteral("Song")},
        {QStringLiteral("artist"), QStringLiteral("Band")},
        {QStringLiteral("albumTitle"), QStringLiteral("Record")},
        {QStringLiteral("notes"), QStringLiteral("Practise slowly")},
        {QStringLiteral("audioMarks"),
         QVariantList{
             mark(2, 65.25, 0,
                  {{QStringLiteral("shortLabel"), QStringLiteral("ABC")},
                   {QStringLiteral("label"), QStringLiteral("Bridge")}}),
             mark(1, 10, 20.5,
                  {{QStringLiteral("shortLabel"), QStringLiteral("V")},
                   {QStringLiteral("textNote"), QStringLiteral("two\nlines")}}),
             mark(1, 10, 12, {}),
             mark(3, 1.5, 0, {{QStringLiteral("label"), QString()}}),
             mark(7, 0.5, 0,
                  {{QStringLiteral("shortLabel"), QStringLiteral("xy")},
                   {QStringLiteral("label"), QStringLiteral("Odd")}}),
         }},
    };
    // Notes that are present but empty still print their two line breaks, while the bare song
    // without the key prints none; that is why the last two expected blocks differ.
    QVariantMap emptyNotes{{QStringLiteral("notes"), QString()}};
    QVariantMap bare;

    EXPECT_EQ(txt({full, emptyNotes, bare}).toStdString(),
              std::string("Name : Song\nArtist : Band\nAlbum : Record\n\n"
                          "Practise slowly\n\n"
                          "Audiomarks\n"
                          " xy Odd\n"
                          "2. 00:01.500 :    Skip Mark\n"
                          "3. 00:10.000 - 00:12.000 :    Loop Mark\n"
                          "4. 00:10.000 - 00:20.500 : V  Loop Mark\n    two\n    lines\n\n"
                          "5. 01:05.250 : AB Bridge\n"
                          "\n----\n\n"
                          "Name : Unknown Title\nArtist : Unknown Artist\nAlbum : Unknown Album\n\n"
                          "\n\n"
                          "\n----\n\n"
                          "Name : Unknown Title\nArtist : Unknown Artist\nAlbum : Unknown Album\n\n"
                          "\n----\n\n"));
}

TEST(DocumentShareController, MarkTimesUseTheUsersDecimalSeparator)
{
    const controlstest::LocaleScope locale{QLocale(QLocale::German, QLocale::Germany)};
    // 3725.5 seconds are 1 hour, 2 minutes and 5.5 seconds, hence 1:02:05,500 with an hour part
    // that the shorter times above do not show. The first section call takes what follows the
    // heading, the second keeps the first line of that.
    EXPECT_EQ(txt({QVariantMap{{QStringLiteral("audioMarks"), QVariantList{mark(1, 3725.5, 3730.25, {})}}}})
                  .section(QStringLiteral("Audiomarks\n"), 1)
                  .section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("1. 1:02:05,500 - 1:02:10,250 :    Loop Mark"));
}

TEST(DocumentShareController, MarksSortByTimeThenLoopTimeWithMissingValuesAsZero)
{
    // The third mark has no time and the loop time 1, so it sorts as 0/1, right after 0/0. The two
    // marks at 5 show the tie broken by loop time, 7 before 9.
    const QVariantList sorted = DocumentShareController::sortedAudiomarksFromArray(
        {mark(1, 5, 9), mark(1, 5, 7), QVariantMap{{QStringLiteral("loopTime"), 1}}, mark(2, 0, 0)});
    QStringList order;
    for (const auto &m : sorted)
        order << QStringLiteral("%1/%2")
                     .arg(m.toMap().value(QStringLiteral("time")).toDouble())
                     .arg(m.toMap().value(QStringLiteral("loopTime")).toDouble());
    EXPECT_EQ(order, (QStringList{QStringLiteral("0/0"), QStringLiteral("0/1"), QStringLiteral("5/7"),
                                  QStringLiteral("5/9")}));
}

TEST(DocumentShareController, JsonReadsBackEqualWithExact64BitIDs)
{
    const quint64 bigID = 0xFEDCBA9876543211ull; // beyond both a double's and a signed integer's range
    const qint64 signedID = 9007199254740993ll;  // 2^53 + 1: a double would round it
    // One value for each kind that could be lost on the way: large integers, characters that need
    // escaping or lie outside the basic plane, a fraction, a whole double, a flag, a null and an
    // empty list.
    QVariantMap song{{QStringLiteral("persistentID"), bigID},
                     {QStringLiteral("pid"), signedID},
                     {QStringLiteral("title"), QStringLiteral("Tab\tquote\" backslash\\ \u00e9 \U0001F3B5")},
                     {QStringLiteral("time"), 0.1},
                     {QStringLiteral("whole"), 2.0},
                     {QStringLiteral("flag"), true},
                     {QStringLiteral("none"), QVariant::fromValue(nullptr)},
                     {QStringLiteral("audioMarks"), QVariantList{}}};
    const QVariantMap config{{QStringLiteral("version"), 1}, {QStringLiteral("trackData"), QVariantList{song}}};

    const auto bytes =
        DocumentShareController::fileDataForFileFormat(DocumentShareController::FileFormatPractyx, config);
    ASSERT_OK(bytes);
    // Looked up in the raw bytes because the parser would turn an integer beyond the signed 64-bit
    // range into a rounded double, and the exact digits could no longer be compared.
    EXPECT_TRUE(bytes.value().contains("18364758544493064721")) << bytes.value().toStdString();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.value(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << bytes.value().toStdString();
    const QJsonObject readSong = document.object().value(QStringLiteral("trackData")).toArray().at(0).toObject();
    EXPECT_EQ(readSong.value(QStringLiteral("pid")).toInteger(), signedID);
    EXPECT_EQ(readSong.value(QStringLiteral("title")).toString(), song.value(QStringLiteral("title")).toString());
    // An exact comparison on purpose: enough digits have to be written for 0.1 to read back as the
    // same double.
    EXPECT_EQ(readSong.value(QStringLiteral("time")).toDouble(), 0.1);
    // isDouble is true for any JSON number, whole or not, so 2.0 may be written with or without a
    // fraction.
    EXPECT_TRUE(readSong.value(QStringLiteral("whole")).isDouble());
    // A dropped key would read as undefined, for which isNull is false, so this also shows that
    // the null entry was written.
    EXPECT_TRUE(readSong.value(QStringLiteral("none")).isNull());
    EXPECT_TRUE(readSong.value(QStringLiteral("flag")).toBool());
    EXPECT_EQ(document.object().value(QStringLiteral("version")).toInteger(), 1);
}

TEST(DocumentShareController, FormatsAndValuesJsonCannotHold)
{
    EXPECT_EQ(DocumentShareController::fileFormatNames(),
              (QStringList{QStringLiteral("Practyx"), QStringLiteral("txt")}));
    // Formats 0 and 1 are the two named above; an index past the end and a negative one both give
    // an empty extension.
    struct Row {
        qint64 format;
        QString extension;
    } rows[] = {{0, QStringLiteral("pxcfg")}, {1, QStringLiteral("txt")}, {2, QString()}, {-1, QString()}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(DocumentShareController::fileTypeStringForFileFormat(row.format), row.extension);
    }
    // An unknown format is no error: the call succeeds with empty bytes, so a caller cannot rely
    // on the result's status alone to know that something was converted.
    const auto unknown = DocumentShareController::fileDataForFileFormat(5, {{QStringLiteral("a"), 1}});
    ASSERT_OK(unknown);
    EXPECT_TRUE(unknown.value().isEmpty());

    // A date has no JSON form here, so the conversion fails as a whole. The error spells out the
    // path to the value, list index included, so that it can be found in a large export.
    const QVariantMap bad{{QStringLiteral("trackData"),
                           QVariantList{QVariantMap{{QStringLiteral("stamp"), QDateTime::currentDateTime()}}}}};
    const auto failed = DocumentShareController::jsonDataFromConfigDictionary(bad);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().localizedDescription().contains(QStringLiteral("trackData[0].stamp")))
        << failed.error().localizedDescription().toStdString();
    // JSON has no notation for NaN, so this number is refused and not replaced by another value.
    EXPECT_FALSE(DocumentShareController::jsonDataFromConfigDictionary({{QStringLiteral("x"), qQNaN()}}).ok());
}

namespace {

// Members are initialised in the order they are declared, so the presenter has to stand before the
// line that installs it. Installing returns the one that was active before, which the destructor
// puts back.
struct AccessoryScope {
    std::shared_ptr<pf::ScriptedAlertPresenter> presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    std::shared_ptr<pf::AlertPresenter> previous = pf::AlertPresenter::install(presenter);
    QTemporaryDir temp;
    MacConfigExportSavePanelAccessoryViewController accessory;
    std::vector<std::optional<QString>> remembered;

    AccessoryScope()
    {
        // Without this, a format index stored by an earlier test would decide which format the
        // accessory starts with.
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(
            MacConfigExportSavePanelAccessoryViewController::kFileFormatIndexKey);
        // Keeps the whole history of calls and not just the last one, so the tests can check both
        // their order and their number; an empty optional stands for forgetting the name.
        accessory.setRememberNameBlock([this](const std::optional<QString> &name) { remembered.push_back(name); });
        // A fixed name, so that a test can export under exactly the default and see the remembered
        // name cleared.
        accessory.setDefaultExportFileName(QStringLiteral("practyx-export-2026-12-13"));
    }
    ~AccessoryScope()
    {
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(
            MacConfigExportSavePanelAccessoryViewController::kFileFormatIndexKey);
        pf::AlertPresenter::install(previous);
    }
};

} // namespace

TEST(MacConfigExportSavePanelAccessoryViewController, WritesTheChosenFormatAndRemembersTheName)
{
    AccessoryScope scope;
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // Has to be stored before the view loads, since loading is when the accessory reads the index.
    defaults->setInteger(1, MacConfigExportSavePanelAccessoryViewController::kFileFormatIndexKey);
    scope.accessory.loadView();
    EXPECT_EQ(scope.accessory.selectedFileFormatIndex(), 1);
    // One song without any keys is the smallest input that still gives text: the three fallback
    // lines and the separator, with neither notes nor marks.
    scope.accessory.setDataDictionary({{QStringLiteral("trackData"), QVariantList{QVariantMap{}}}});

    const QString path = scope.temp.filePath(QStringLiteral("mine.txt"));
    scope.accessory.exportToURL(QUrl::fromLocalFile(path));
    EXPECT_EQ(readAll(path),
              QStringLiteral("Name : Unknown Title\nArtist : Unknown Artist\nAlbum : Unknown Album\n\n\n----\n\n"));

    // The default name clears what was remembered; another choice of format is remembered.
    scope.accessory.setSelectedFileFormatIndex(0);
    // Selecting a format stores it at once, before any export takes place.
    EXPECT_EQ(defaults->integerForKey(MacConfigExportSavePanelAccessoryViewController::kFileFormatIndexKey), 0);
    scope.accessory.exportToURL(
        QUrl::fromLocalFile(scope.temp.filePath(QStringLiteral("practyx-export-2026-12-13.pxcfg"))));
    EXPECT_TRUE(QFileInfo::exists(scope.temp.filePath(QStringLiteral("practyx-export-2026-12-13.pxcfg"))));
    // "mine" comes from mine.txt with the extension dropped. The second file's base name equals
    // the default, so the callback receives an empty optional in its place.
    EXPECT_EQ(scope.remembered, (std::vector<std::optional<QString>>{QStringLiteral("mine"), std::nullopt}));
    EXPECT_TRUE(scope.presenter->shown().empty());

    // A stored index the menu does not offer reads as the first format.
    defaults->setInteger(4, MacConfigExportSavePanelAccessoryViewController::kFileFormatIndexKey);
    scope.accessory.loadView();
    EXPECT_EQ(scope.accessory.selectedFileFormatIndex(), 0);
}

// Two different steps fail here: first the conversion to JSON, then the writing of a valid
// document. Both should end in one alert each and leave the folder without a new file.
TEST(MacConfigExportSavePanelAccessoryViewController, FailuresAlertWriteNothingAndStillRememberTheName)
{
    AccessoryScope scope;
    scope.accessory.setDataDictionary(
        {{QStringLiteral("trackData"),
          QVariantList{QVariantMap{{QStringLiteral("bad"), QDateTime::currentDateTime()}}}}});
    const QString path = scope.temp.filePath(QStringLiteral("out.pxcfg"));
    scope.accessory.exportToURL(QUrl::fromLocalFile(path));
    EXPECT_FALSE(QFileInfo::exists(path));

    // A folder in the way cannot be replaced; the old content stays.
    scope.accessory.setDataDictionary({{QStringLiteral("version"), 1}});
    const QString blocked = scope.temp.filePath(QStringLiteral("blocked.pxcfg"));
    // The inner folder keeps the blocking one from being empty, so it cannot simply be swapped for
    // a file.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    scope.accessory.exportToURL(QUrl::fromLocalFile(blocked));
    EXPECT_TRUE(QFileInfo(blocked).isDir());

    const auto shown = scope.presenter->shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto &alert : shown) {
        EXPECT_EQ(alert.request.title, QStringLiteral("File Save Failed"));
        EXPECT_EQ(alert.request.buttons, QStringList{QStringLiteral("OK")});
    }
    // The first message names the key that could not be converted; for the second, only the
    // presence of a text is checked.
    EXPECT_TRUE(shown[0].request.message.contains(QStringLiteral("bad")));
    EXPECT_FALSE(shown[1].request.message.isEmpty());
    // The name is reported even though neither export produced a file, so the next panel can offer
    // it again.
    EXPECT_EQ(scope.remembered,
              (std::vector<std::optional<QString>>{QStringLiteral("out"), QStringLiteral("blocked")}));
    // Hidden files are included so that a temporary file left behind by a failed write would show
    // up. The blocking folder is not listed, as the filter takes files only.
    EXPECT_EQ(QDir(scope.temp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

/*
 * Checks the user-facing texts: which table a text is looked up in, what is returned when it has
 * no entry, and how placeholders are filled. The fixture writes small JSON tables to a temporary
 * folder, points CVLBundleStrings at it and picks the languages; the message functions then read
 * through those global settings. A test has to set folder and languages before it asks for a text.
 */
#include "CVLBundleStrings.h"
#include "NSString_CVLDrawing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace NSString_CVLDrawing;

namespace {

// Points the string tables at a folder of the test's own; back to the resources afterwards.
class StringCatalogue : public ::testing::Test {
protected:
    // The settings belong to the whole process, so they are cleared even after a failed test. This
    // runs before the fixture's members are destroyed, so the tables no longer point at the folder
    // when it is deleted.
    void TearDown() override
    {
        CVLBundleStrings::setTablesDirectory({});
        CVLBundleStrings::setPreferredLanguages({});
    }

    // Writes one table as <folder>/<language>/Localizable.json and makes the folder current. A
    // failed ASSERT leaves just this helper, not the calling test, and it requires the helper to
    // return void.
    void useTable(const QString &language, const QByteArray &json)
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(language));
        QFile f(dir.path() + "/" + language + "/Localizable.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
        // Closing flushes the text to disk before the tables are pointed at the folder.
        f.close();
        CVLBundleStrings::setTablesDirectory(dir.path());
    }

    // GoogleTest builds a new fixture for each test, so tables written by one test are not seen by
    // another.
    QTemporaryDir dir;
};

} // namespace

TEST_F(StringCatalogue, EmptyTableGivesTheFallbacks)
{
    CVLBundleStrings::setTablesDirectory(dir.path());
    // The texts are fetched while this array is being filled, so the empty folder has to be set
    // beforehand. Some functions fall back to a full English sentence, others to the name of the
    // entry itself, as with "Song Not Downloaded Message".
    const std::pair<QString, QString> cases[] = {
        {forceLoggedOutString(), "You have been logged out of your Practyx account. Please log-in again."},
        {increaseTempoString(), "Increase Tempo"},
        {togglePlayOrPauseDescription(), "Toggles between play and pause."},
        {failtureToOpenInMessage(), "There are no applications on this device that can open the file."},
        {autoLoopEnabledString(true), "AutoLoop Enabled"},
        {autoLoopEnabledString(false), "AutoLoop Disabled"},
        {okMessage(), "OK"},
        {locateSongTitle(), "Locate Song…"},
        {songNotDownloadedMessage(), "Song Not Downloaded Message"},
        {editMarkLocalizedString("Verse"), "Edit Mark 'Verse'"},
        {gotoSomewhereLocalizedString("Chorus"), "Goto Chorus"},
        {pleaseCheckEmailAccountString("ann@example.com"),
         "Message sent to email account 'ann@example.com' and should arrive shortly.\n\nNote: Emails may be "
         "incorrectly marked as spam. Please check your spam folder."},
        {warningChangeAudioFileMessage(), "Are you sure you want to change the audio file?"},
    };
    for (const auto &[got, want] : cases)
        EXPECT_EQ(got, want);
}

TEST_F(StringCatalogue, CompositeMessagesJoinTheirParts)
{
    CVLBundleStrings::setTablesDirectory(dir.path());
    // The message shows just the file name, not the folders above it.
    EXPECT_EQ(importExistsMessage(QUrl::fromLocalFile("/Users/ann/Music/a.mp3"), "Song A"),
              "The file 'a.mp3' you are importing already exists with title 'Song A'.");
    // The replace question is set off by a blank line, while the skip and playlist questions
    // follow the message after a single space.
    EXPECT_EQ(replaceImportMessage("M"), "M\n\nReplace the existing file? Keep both?");
    EXPECT_EQ(skipImportMessage("M"), "M Skip this file?");
    EXPECT_EQ(addToExistingPlaylistMessage("M", "Gig"), "M Add the existing file to playlist 'Gig'?");
    EXPECT_EQ(songMissingMessage("D"), "Song Not Found in Library\n\nD\n\nUse Locate Song");
    EXPECT_EQ(duplicateSongMessage("D"),
              "Library contains songs with the same details:\n\nD\n\nRemove duplicates or use Locate Song…");

    // A line break is put in only when both parts are there, so a missing status or preset text
    // leaves no blank line.
    EXPECT_EQ(importStatusMessage(QString(), "presets"), "presets");
    EXPECT_EQ(importStatusMessage("status", "presets"), "status\npresets");
    EXPECT_EQ(importStatusMessage("status", QString()), "status");
    EXPECT_EQ(importStatusMessage(QString(), QString()), "");
}

TEST_F(StringCatalogue, TranslationsReplaceEntriesAndFillPlaceholders)
{
    // The entry names are the English texts or names used in the code. The German title entry
    // swaps its arguments: %2$@ takes the title "T" and %1$@ the file name, giving "Titel T /
    // Datei a.wav".
    useTable("de", R"({"Increase Tempo": "Tempo erhöhen",
                       "Force Logged Out String": "Abgemeldet.",
                       "Goto %@": "Gehe zu %@",
                       "The file '%@' you are importing already exists with title '%@'.": "Titel %2$@ / Datei %1$@",
                       "Skip this file?": "Überspringen?"})");
    // The region in "de-DE" does not prevent the match with the folder "de".
    CVLBundleStrings::setPreferredLanguages({"de-DE", "en"});
    EXPECT_EQ(increaseTempoString(), "Tempo erhöhen");
    EXPECT_EQ(forceLoggedOutString(), "Abgemeldet.");
    EXPECT_EQ(gotoSomewhereLocalizedString("B"), "Gehe zu B");
    EXPECT_EQ(importExistsMessage(QUrl::fromLocalFile("/x/a.wav"), "T"), "Titel T / Datei a.wav");
    EXPECT_EQ(skipImportMessage("M"), "M Überspringen?");
    EXPECT_EQ(decreaseTempoString(), "Decrease Tempo"); // not in the table

    // Every call looks again: another language takes effect at once.
    CVLBundleStrings::setPreferredLanguages({"fr"});
    // The folder holds no French table, so the English fallback returns although the German table
    // is still in place.
    EXPECT_EQ(increaseTempoString(), "Increase Tempo");
}

TEST_F(StringCatalogue, ShippedEnglishTableHoldsTheNamedMessages)
{
    // No folder is set here, so the lookup goes to the tables in the program's resources.
    CVLBundleStrings::setPreferredLanguages({"en-US"});
    // The fallback of these two functions is the entry's name. Getting that name back would mean
    // the shipped table lacks the entry, hence the checks for inequality.
    EXPECT_NE(songNotDownloadedMessage(), "Song Not Downloaded Message");
    EXPECT_NE(unsupportedFileTypeMessage(), "Unsupported File Type Message");
    EXPECT_EQ(increaseTempoString(), "Increase Tempo");
}

TEST(FormatWithTexts, PlaceholdersAndPercent)
{
    using CVLBundleStrings::formatWithTexts;
    EXPECT_EQ(formatWithTexts("%@-%@", {"a", "b"}), "a-b");
    EXPECT_EQ(formatWithTexts("100%% %@", {"x"}), "100% x");
    EXPECT_EQ(formatWithTexts("%2$@ %1$@", {"a", "b"}), "b a");
    // A placeholder without an argument becomes empty text instead of staying visible.
    EXPECT_EQ(formatWithTexts("%@ %@", {"a"}), "a ");
    // Other specifiers and a lone percent sign at the end pass through unchanged.
    EXPECT_EQ(formatWithTexts("%d %", {}), "%d %");
}

// The Get Info window over songs of a real library: which song it shows, its
// status and locate button, sizes in two locales, Done against Cancel, the
// playlists pop-up, revealing the file, and the tempo reload's alert.
#include "SongTableFixture.h"

#include "CVLMediaItemLocalData_Files.h"
#include "CVLValueTransformers.h"
#include "MacGetInfoWindowController.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace songtabletest;

namespace getinfowindowtest {

// Five songs numbered from 0: song i has the title "song i" and the tempo 100 + i, so a field
// tells which song it was filled from. Index 3, for example, must show "song 3" and 103.
class GetInfoWindow : public SongTableFixture {
protected:
    void SetUp() override
    {
        SongTableFixture::SetUp();
        for (int i = 0; i < 5; ++i)
            songs << song(QStringLiteral("song %1").arg(i), QStringLiteral("artist"), 100 + i);
        info = std::make_shared<MacGetInfoWindowController>(playback, controller);
        // The hook is static and captures this fixture. It collects the paths, so a test can
        // compare what would have been revealed.
        MacGetInfoWindowController::setRevealFileHook([this](const QString &path) { revealed << path; });
    }
    void TearDown() override
    {
        // Cleared before anything else goes: the static hook would otherwise keep a pointer to a
        // destroyed fixture.
        MacGetInfoWindowController::setRevealFileHook({});
        if (info->isWindowLoaded())
            info->close();
        // The window controller was built on the base fixture's playback and library controller,
        // so it is released before the base tears down.
        info.reset();
        SongTableFixture::TearDown();
    }
    void setStatus(const Song &s, int importStatus, int failedReason)
    {
        // The reason is written before the status, so whatever reacts to the new status number
        // already finds the reason that belongs to it.
        s->setImportFailedReasonNumber(failedReason);
        s->setImportStatusNumber(importStatus);
    }
    QList<Song> songs;
    std::shared_ptr<MacGetInfoWindowController> info;
    QStringList revealed;
};

} // namespace getinfowindowtest

using namespace getinfowindowtest;

TEST_F(GetInfoWindow, ShowsTheClickedSongAndFollowsItsStatus)
{
    info->setMediaItems(songs);
    info->setSelectedItemIndex(3);
    info->showWindow();
    EXPECT_EQ(info->shownSong(), songs.at(3));
    EXPECT_EQ(info->field(QStringLiteral("title"))->text(), QStringLiteral("song 3"));
    EXPECT_EQ(info->field(QStringLiteral("bpm"))->text(), QStringLiteral("103"));
    EXPECT_FALSE(info->showStatus());
    EXPECT_EQ(info->locateFileButton()->text(), QStringLiteral("Change Audio File…"));
    // The song's own settings, the music side first.
    const QString settings = info->label(QStringLiteral("settingsSummary"))->text();
    EXPECT_TRUE(settings.startsWith(QStringLiteral("Music: Tempo: "))) << settings.toStdString();

    // The file is missing: the status shows, and the button offers to locate it.
    setStatus(songs.at(3), 4, 1);
    EXPECT_TRUE(info->showStatus());
    // The expected text is asked from the transformer, so rewording it does not break the test.
    // Status 4 with reason 1 must come out as the transformer's value 7.
    EXPECT_EQ(info->statusText(), CVLMILDStatusTooltipTransformer().transformedValue(7).toString());
    EXPECT_FALSE(info->statusIcon().isNull());
    // isVisibleTo asks whether the label would show along with its window, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(info->label(QStringLiteral("statusText"))->isVisibleTo(info->window()));
    EXPECT_EQ(info->locateFileButton()->text(), QStringLiteral("Locate Song…"));
    // Relinked: the status goes, the button changes back.
    setStatus(songs.at(3), 7, 0);
    EXPECT_FALSE(info->showStatus());
    EXPECT_TRUE(info->statusIcon().isNull());
    EXPECT_FALSE(info->label(QStringLiteral("statusText"))->isVisibleTo(info->window()));
    EXPECT_EQ(info->locateFileButton()->text(), QStringLiteral("Change Audio File…"));

    // Not downloaded from the cloud: its own text and image.
    setStatus(songs.at(3), 4, 3);
    // The status number is 4 as in the missing-file case; only the reason differs, 3 instead of 1,
    // and it alone moves the text from value 7 to value 1.
    EXPECT_EQ(info->statusText(), CVLMILDStatusTooltipTransformer().transformedValue(1).toString());
    EXPECT_EQ(info->statusIcon(), CVLValueTransformers::image(QStringLiteral("label_settings_icloud_mac")));

    // An empty list shows no song and no status.
    info->setMediaItems({});
    EXPECT_EQ(info->shownSong(), nullptr);
    EXPECT_FALSE(info->showStatus());
    // With no song there is no path to hand on, so the button must do nothing rather than reveal
    // an empty one.
    info->showInFinderButtonClicked();
    EXPECT_TRUE(revealed.isEmpty());
}

// The number is rounded to one decimal, and a zero decimal is dropped: 0.04 becomes 0.0 and shows
// as "0 MB", 12.0 as "12 MB". The locale only chooses the separators. 3.25 has an exact binary
// form, so "3,3" shows that a half is rounded up.
TEST(GetInfoSizes, SizesAreGroupedWithAtMostOneDecimal)
{
    const struct {
        const char *locale;
        double megabytes;
        const char *shown;
    } rows[] = {
        {"en_US", 1234.56, "1,234.6 MB"}, {"en_US", 0.04, "0 MB"}, {"en_US", 12.0, "12 MB"},
        {"de_DE", 1234.56, "1.234,6 MB"}, {"de_DE", 0.04, "0 MB"}, {"de_DE", 3.25, "3,3 MB"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MacGetInfoWindowController::fileSizeText(row.megabytes, QLocale(QString::fromLatin1(row.locale))),
                  QString::fromUtf8(row.shown))
            << row.locale << " " << row.megabytes;
}

TEST_F(GetInfoWindow, DoneTakesTheEditInProgressAndCancelDoesNot)
{
    info->setMediaItems(songs);
    info->setSelectedItemIndex(1);
    info->showWindow();
    // The same field is used after the window has been closed and shown again, so the window must
    // keep its widgets between showings.
    QLineEdit *title = info->field(QStringLiteral("title"));
    title->setText(QStringLiteral("kept"));
    info->doneButtonPressed();
    // The edit may reach the song on a later turn of the event loop, so the test waits for it
    // instead of reading at once.
    EXPECT_TRUE(pftest::spinUntil([&] { return songs.at(1)->title() == QStringLiteral("kept"); }));
    EXPECT_FALSE(info->window()->isVisible());

    info->showWindow();
    title->setText(QStringLiteral("dropped"));
    info->notesField()->setPlainText(QStringLiteral("dropped too"));
    info->cancelButtonPressed();
    // A write that was put off would land here; without this turn the checks below could pass too
    // early.
    QCoreApplication::processEvents();
    EXPECT_EQ(songs.at(1)->title(), QStringLiteral("kept"));
    EXPECT_TRUE(songs.at(1)->notes().isEmpty());
    EXPECT_EQ(title->text(), QStringLiteral("kept")) << "the fields show the song again";

    // A tempo the store cannot take is put back; the song keeps its own.
    info->showWindow();
    // One text that is no number, one negative value, and one that a double can hold but a float,
    // which ends near 3.4e38, cannot.
    for (const char *typed : {"abc", "-5", "1e308"}) {
        info->field(QStringLiteral("bpm"))->setText(QString::fromLatin1(typed));
        info->doneButtonPressed();
        QCoreApplication::processEvents();
        EXPECT_FLOAT_EQ(songs.at(1)->bpm().toFloat(), 101.0f) << typed;
        // Done closes the window, so it is opened again for the next value.
        info->showWindow();
    }
}

TEST_F(GetInfoWindow, ChoosingAPlaylistShowsTheSongThere)
{
    const auto p = playlist(QStringLiteral("Practice"), {songs.at(0), songs.at(2)});
    const auto q = playlist(QStringLiteral("Gig"), {songs.at(2)});
    browser->playlistTreeController()->rearrangeObjects();
    // The window reaches the browser only through this callback; the test connects the two.
    info->selectMediaItemInPlaylist = [this](const Song &s, const Playlist &pl) {
        browser->selectMediaItemLocalData(s, pl);
    };
    info->setMediaItems(songs);
    info->setSelectedItemIndex(2);
    info->showWindow();
    QComboBox *popUp = info->playListPopUpButton();
    EXPECT_TRUE(info->playlistArrangedObjects().contains(q));
    // indexOf gives -1 for a playlist that is not offered, and the assertion stops before that
    // could be used as a pop-up index.
    const int practice = int(info->playlistArrangedObjects().indexOf(p));
    ASSERT_GE(practice, 0);
    popUp->setCurrentIndex(practice);
    // Setting the index from code does not emit the combo box's activated signal as a user's
    // choice does, so the handler is called directly.
    info->playlistItemSelected();
    EXPECT_EQ(browser->selectedPlaylist(), p);
    // Practice holds songs 0 and 2, so song 2 sits in its second row, row 1.
    EXPECT_EQ(selectedRows(), QList<int>{1});
    EXPECT_EQ(browser->playlistTreeController()->selectedObjects().value(0), pf::toVariant(p));
}

TEST_F(GetInfoWindow, ShowsEverySongsRealPathAndRevealsTheUsersFileButNeverAPrivateCopy)
{
    QTemporaryDir outside;
    const QString file = QDir(outside.path()).filePath(QStringLiteral("take.wav"));
    // An empty file is enough, as only its path is compared.
    QFile(file).open(QIODevice::WriteOnly);
    songs.at(0)->setCachedAudioDataURL(QUrl::fromLocalFile(file).toString());
    info->setMediaItems(songs);
    info->setSelectedItemIndex(0);
    info->showWindow();
    info->showInFinderButtonClicked();
    EXPECT_EQ(revealed, QStringList{file});

    EXPECT_EQ(info->label(QStringLiteral("filePathControl"))->toolTip(), file);

    // A copy kept directly in the program's own folder shows where it lies,
    // but is not revealed: it is the program's to manage.
    revealed.clear();
    const QString privateCopy = QDir(files->offlineDataDirectory()).filePath(QStringLiteral("copy.wav"));
    songs.at(1)->setCachedAudioDataURL(QUrl::fromLocalFile(privateCopy).toString());
    // Checks the rule itself first, so that the empty list below can be put down to it and not to
    // some other reason.
    ASSERT_FALSE(CVLMediaItemLocalData_Files::allowShowInFinder(*songs.at(1)));
    info->setSelectedItemIndex(1);
    info->showInFinderButtonClicked();
    EXPECT_TRUE(revealed.isEmpty());
    EXPECT_EQ(info->label(QStringLiteral("filePathControl"))->toolTip(), privateCopy);
}

TEST_F(GetInfoWindow, ATempoReloadThatFindsNoneSaysSo)
{
    info->setMediaItems(songs);
    info->setSelectedItemIndex(4);
    info->showWindow();
    // The alert is answered with button 0 as soon as it appears, so the reload can finish without
    // a user. Answered alerts stay in shown().
    alerts->answerImmediately(0);
    info->reloadBPMButtonClicked();
    ASSERT_TRUE(pftest::spinUntil([&] { return !alerts->shown().empty(); }));
    EXPECT_EQ(alerts->shown().front().request.title, QStringLiteral("Reload BPM From File"));
    EXPECT_EQ(alerts->shown().front().request.message,
              QStringLiteral("The original file does not contain BPM information."));
    alerts->stopAnsweringImmediately();
    // The failed reload must leave the tempo song 4 was made with, 100 + 4.
    EXPECT_FLOAT_EQ(songs.at(4)->bpm().toFloat(), 104.0f);
}

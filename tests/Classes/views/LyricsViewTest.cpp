// The lyrics view over a playback controller with a song of the test's own:
// auto-scroll with playback, paging, alignment and font settings, the edited
// flag and the writing back of edits, the reload alert, the registered
// defaults, and outside input in the lyrics and in the stored settings.
#include "MacLyricsViewController.h"

#include "AlertPresenter.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "NSUserDefaults_CVLEnhancements.h"
#include "PlaybackControllerFixture.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace lyricsviewtest {

using playbacktest::BasicControllerFixture;
using playbacktest::StandInPlayerController;
namespace Mild = CVLMediaItemLocalData_Enhancements;

// The file's lyrics come from the test.
class Lyrics : public MacLyricsViewController {
public:
    using MacLyricsViewController::MacLyricsViewController;
    // Text that lyricsFromFileForMild returns. World sets it to the stored lyrics, so an untouched
    // text counts as the file's own and typing makes the two differ.
    QString fileText;

protected:
    // The song is ignored, so no audio file has to exist and a test decides alone what the file
    // holds.
    QString lyricsFromFileForMild(const Song &) override { return fileText; }
};

// The stored settings a test changed go back to the registered ones.
struct DefaultsScope {
    // A key that a test sets but that is absent here would keep its value and leak into later
    // tests, so a newly used setting has to be added to this list.
    QStringList keys{
        MacLyricsViewController::kLyricMinFontSizeKey,     MacLyricsViewController::kLyricMaxFontSizeKey,
        MacLyricsViewController::kLyricFontSizeKey,        MacLyricsViewController::kLyricUseMonoSpaceFontKey,
        MacLyricsViewController::kLyricsTextAlignmentKey,  MacLyricsViewController::kLyricTextColorKey,
        MacLyricsViewController::kLyricBackgroundColorKey, MacLyricsViewController::kAutoScrollLyricsKey};
    // Removing a stored value uncovers the registered default beneath it. Writing the default back
    // instead would leave a stored value that hides later registrations.
    ~DefaultsScope()
    {
        for (const QString &key : keys)
            pf::UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    }
    // The key comes first here, while setObject takes the value first. QVariant lets a test store
    // a value of the wrong type on purpose.
    void set(const QString &key, const QVariant &value)
    {
        pf::UserDefaults::standardUserDefaults()->setObject(value, key);
    }
};

// Lines are numbered from 1 and joined without a trailing break, so the count is also the number
// of text blocks; a count of 0 gives an empty string.
QString manyLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("Line %1 of the song").arg(i + 1);
    return lines.join(u'\n');
}

// Members are destroyed in reverse order, so defaults, declared first, goes last: the settings are
// removed only after World has let go of the view, the song and the controller.
struct World {
    DefaultsScope defaults;
    BasicControllerFixture<StandInPlayerController> f;
    std::shared_ptr<CVLMediaItemLocalData> song;
    std::shared_ptr<Lyrics> lyrics;

    explicit World(const QString &stored, double duration = 120, std::function<void(DefaultsScope &)> settings = {})
    {
        // The settings have to be stored before the view is built, because tests check what it
        // picks up while loading. The guard is needed because calling an empty std::function
        // throws.
        if (settings)
            settings(defaults);
        // The lyrics are put on the song within loadSong's callback, so they are there before the
        // view is constructed.
        song = playbacktest::loadSong(f, duration, {}, nullptr, [&](CVLMediaItemLocalData &s) { s.setLyrics(stored); });
        lyrics = std::make_shared<Lyrics>(f.controller);
        // Set before view() is first asked for, so the file's text and the song's lyrics agree
        // from the start.
        lyrics->fileText = stored;
        // A fixed size keeps the page step and scroll range from depending on the platform's
        // default window size.
        lyrics->view()->resize(400, 200);
        lyrics->view()->show();
        // EXPECT rather than ASSERT, since the ASSERT macros return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(lyrics->view()));
    }
    // World drops the view first, while the song, the controller and the test's settings still
    // exist.
    ~World() { lyrics.reset(); }
    QPlainTextEdit *text() { return lyrics->lyricsTextView(); }
    QScrollBar *bar() { return text()->verticalScrollBar(); }
    // The song's lyrics are read inside its own block. The call waits, so the local captured by
    // reference is filled before it is returned.
    QString stored()
    {
        QString value;
        song->cvlPerformBlockAndWait([&] { value = song->lyrics(); });
        return value;
    }
    // Reads the flag kept on the song, which says that the lyrics differ from the file's. It is
    // separate from hasUnsavedEdit(), which tells whether the view still has text to write back.
    bool edited()
    {
        bool value = false;
        song->cvlPerformBlockAndWait([&] { value = Mild::lyricsUserEditedAsBool(*song); });
        return value;
    }
    // Queues a marker block on the song and spins until it has run. Blocks queued earlier are
    // expected to be done by then, so a test calls this before checking what the view changed
    // asynchronously.
    void settleSong()
    {
        bool done = false;
        song->cvlPerformBlock([&] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
    }
};

// The expected position is time divided by duration, times the scroll range, held to the end of
// the range.
TEST(LyricsView, AutoScrollMovesLinearlyWithTheSong)
{
    struct Row {
        bool autoScroll;
        double duration, time;
        double fraction; // of the scroll range; negative: unmoved from the middle
    };
    // With 120 seconds, 30 gives a quarter of the range and 500 is held at the end. With
    // auto-scroll off, or a duration of 0 that allows no fraction, the bar must stay put.
    const Row rows[] = {
        {true, 120, 0, 0},   {true, 120, 60, 0.5}, {true, 120, 30, 0.25}, {true, 120, 120, 1},
        {true, 120, 500, 1}, {false, 120, 90, -1}, {true, 0, 90, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.autoScroll << " " << row.duration << " " << row.time);
        // Short lines in a small font: none wraps, so the scroll range is exact.
        World w(manyLines(300), row.duration, [&](DefaultsScope &d) {
            d.set(MacLyricsViewController::kAutoScrollLyricsKey, row.autoScroll);
            d.set(MacLyricsViewController::kLyricFontSizeKey, 10);
        });
        const int range = w.bar()->maximum();
        // A range this long keeps the expected positions many steps apart, so the tolerance of one
        // step below cannot confuse them.
        ASSERT_GT(range, 100);
        // Starting in the middle makes an unwanted jump to either end visible in the rows where
        // nothing may move.
        w.bar()->setValue(range / 2);
        w.lyrics->scrollLyricsToTime(row.time);
        if (row.fraction < 0) {
            EXPECT_EQ(w.bar()->value(), range / 2);
        } else {
            // The bar holds whole numbers: a quarter of 287 is 71.75, and both 71 and 72 are
            // accepted.
            EXPECT_NEAR(w.bar()->value(), row.fraction * range, 1.0);
        }
    }
}

TEST(LyricsView, ThePlayersPositionScrollsThroughTheController)
{
    World w(manyLines(300), 120, [](DefaultsScope &d) { d.set(MacLyricsViewController::kLyricFontSizeKey, 10); });
    // Here the time comes from the controller and not from a direct call to the view. 60 of 120
    // seconds is the middle, and the spin allows for a delivery that comes later.
    w.f.controller->heardAt(60);
    EXPECT_TRUE(pftest::spinUntil([&] { return std::abs(w.bar()->value() - w.bar()->maximum() / 2) <= 2; }))
        << w.bar()->value() << " of " << w.bar()->maximum();
}

TEST(LyricsView, PagesMoveEvenWithoutAutoScroll)
{
    World w(manyLines(300), 120, [](DefaultsScope &d) { d.set(MacLyricsViewController::kAutoScrollLyricsKey, false); });
    EXPECT_EQ(w.bar()->value(), 0);
    // The argument gives the direction: false moves towards the end of the text, true back towards
    // its start.
    w.lyrics->scrollLyricsOnePageUp(false);
    const int page = w.bar()->value();
    // The step is read from the bar, since the number of lines on a page depends on the font.
    EXPECT_EQ(page, w.bar()->pageStep());
    w.lyrics->scrollLyricsOnePageUp(false);
    EXPECT_EQ(w.bar()->value(), 2 * page);
    w.lyrics->scrollLyricsOnePageUp(true);
    EXPECT_EQ(w.bar()->value(), page);
    w.f.controller->heardAt(100);
    // Spinning here gives a queued scroll the chance to arrive; with auto-scroll on, 100 of 120
    // seconds would have moved the bar far from one page.
    w.settleSong();
    EXPECT_EQ(w.bar()->value(), page) << "playback does not move the text";
}

TEST(LyricsView, StoredAlignmentAndFixedPitchFontApplyWhenLoaded)
{
    struct Row {
        QVariant alignment;
        Qt::Alignment shown;
    };
    // 0, 1 and 2 stand for left, centre and right. 7 is none of them and is shown centred, though
    // the getter still returns 7.
    const Row rows[] = {{0, Qt::AlignLeft}, {1, Qt::AlignHCenter}, {2, Qt::AlignRight}, {7, Qt::AlignHCenter}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.alignment.toInt());
        World w(QStringLiteral("one\ntwo"), 120, [&](DefaultsScope &d) {
            d.set(MacLyricsViewController::kLyricsTextAlignmentKey, row.alignment);
            d.set(MacLyricsViewController::kLyricUseMonoSpaceFontKey, true);
            d.set(MacLyricsViewController::kLyricFontSizeKey, 20);
        });
        EXPECT_EQ(w.lyrics->lyricsTextAlignment(), quint64(row.alignment.toInt())) << "stored as given";
        // The mask drops any vertical alignment bits, which would otherwise break the comparison.
        EXPECT_EQ(w.text()->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask, row.shown);
        EXPECT_EQ(w.text()->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        EXPECT_DOUBLE_EQ(w.text()->font().pointSizeF(), 20);
    }
    // Switched off later through the defaults, the user's font comes back at the same size.
    World w(QStringLiteral("one"), 120,
            [](DefaultsScope &d) { d.set(MacLyricsViewController::kLyricUseMonoSpaceFontKey, true); });
    // This setBool takes the value first. The view is already loaded, so it has to notice the
    // change itself, hence the spin.
    pf::UserDefaults::standardUserDefaults()->setBool(false, MacLyricsViewController::kLyricUseMonoSpaceFontKey);
    EXPECT_TRUE(pftest::spinUntil([&] { return !w.lyrics->lyricUseMonoSpaceFont(); }));
    EXPECT_EQ(w.text()->font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    // No size was set for this view, so the default size has to survive the change of font family.
    EXPECT_DOUBLE_EQ(w.text()->font().pointSizeF(), MacLyricsViewController::kDefaultFontSize);
}

TEST(LyricsView, TypingSetsTheEditedFlagAndRestoringTheFileTextClearsIt)
{
    World w(QStringLiteral("First line\nSecond line"));
    // Without focus, the clearFocus() at the end would cause no focus-out event and so no write.
    w.text()->setFocus();
    w.text()->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.text(), QStringLiteral("!"));
    w.settleSong();
    EXPECT_TRUE(w.edited());
    EXPECT_TRUE(w.lyrics->hasUnsavedEdit());
    // Written back once typing pauses.
    EXPECT_TRUE(pftest::spinUntil([&] { return w.stored() == QStringLiteral("First line\nSecond line!"); }))
        << qPrintable(w.stored());
    EXPECT_FALSE(w.lyrics->hasUnsavedEdit());

    // Removes the "!" again, which makes the text equal to fileText; the flag follows that
    // comparison, not the mere fact of typing.
    QTest::keyClick(w.text(), Qt::Key_Backspace);
    w.settleSong();
    EXPECT_FALSE(w.edited()) << "the text is the file's again";
    // Leaving the view writes at once.
    w.text()->clearFocus();
    // Read without spinning, unlike the write after the typing pause above: the text has to be on
    // its way to the song once clearFocus() returns.
    EXPECT_EQ(w.stored(), QStringLiteral("First line\nSecond line"));
}

TEST(LyricsView, ReloadAsksFirstAndOnlyReloadReplacesTheLyrics)
{
    // The scripted presenter records alerts and answers them through press(), so nothing waits for
    // a user. The previous presenter is put back only after the inner scope has ended the World.
    auto presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    const auto previous = pf::AlertPresenter::install(presenter);
    {
        World w(QStringLiteral("From the file"));
        w.text()->selectAll();
        QTest::keyClicks(w.text(), QStringLiteral("Mine"));
        w.lyrics->saveLyrics();
        w.settleSong();
        ASSERT_TRUE(w.edited());
        auto *popover = w.lyrics->lyricsPreferencesPopover();
        QStringList reloaded;
        // Takes the place of the real reload: it counts its calls, puts the file's text on the
        // song and clears the flag. It waits for the song's block, so the change is complete when
        // it returns.
        popover->reloadLyricsFromFileForMild = [&](const MacAudioBaseViewController::Song &song) {
            reloaded << QStringLiteral("reload");
            song->cvlPerformBlockAndWait([&] {
                song->setLyrics(QStringLiteral("From the file"));
                Mild::setLyricsUserEditedAsBool(*song, false);
            });
        };
        // Cancel comes first, while the song still carries the edit; the single recorded reload
        // must then come from the second button.
        for (const char *button : {"Cancel", "Reload"}) {
            SCOPED_TRACE(button);
            popover->reloadLyricsFromSongButtonPressed();
            ASSERT_EQ(presenter->pendingCount(), 1);
            const auto request = presenter->shown().back().request;
            EXPECT_EQ(request.title, QStringLiteral("Reload Lyrics?"));
            EXPECT_EQ(request.message, QStringLiteral("Do you wish to discard any changes made to the lyrics and "
                                                      "reload them from the song file?"));
            // The button is found by its title, so the order of the buttons does not matter.
            ASSERT_TRUE(presenter->press(int(request.buttons.indexOf(QString::fromLatin1(button)))));
        }
        ASSERT_EQ(reloaded.size(), 1) << "Cancel reloads nothing";
        EXPECT_EQ(w.stored(), QStringLiteral("From the file"));
        EXPECT_FALSE(w.edited());
        // The reload block changed only the song, so the text shown must have followed it.
        EXPECT_EQ(w.text()->toPlainText(), QStringLiteral("From the file"));
    }
    pf::AlertPresenter::install(previous);
}

// Unlike the test above, the edit is not saved before the alert opens. Cancelling must leave the
// typed text in place for the later save to write.
TEST(LyricsView, CancelledReloadLeavesTheEditAndTheFlag)
{
    auto presenter = std::make_shared<pf::ScriptedAlertPresenter>();
    const auto previous = pf::AlertPresenter::install(presenter);
    {
        World w(QStringLiteral("From the file"));
        w.text()->selectAll();
        QTest::keyClicks(w.text(), QStringLiteral("Mine"));
        auto *popover = w.lyrics->lyricsPreferencesPopover();
        popover->reloadLyricsFromSongButtonPressed();
        const auto request = presenter->shown().back().request;
        ASSERT_TRUE(presenter->press(int(request.buttons.indexOf(QStringLiteral("Cancel")))));
        w.lyrics->saveLyrics();
        w.settleSong();
        EXPECT_EQ(w.stored(), QStringLiteral("Mine"));
        EXPECT_TRUE(w.edited());
    }
    pf::AlertPresenter::install(previous);
}

TEST(LyricsView, DefaultsAreRegisteredOnceWithTheirValues)
{
    auto a = std::make_shared<Lyrics>(nullptr);
    auto b = std::make_shared<Lyrics>(nullptr);
    // Two controllers have been constructed by now and the result is still 1, so neither they nor
    // this call register a second time.
    EXPECT_EQ(MacLyricsViewController::registerLyricDefaults(), 1);
    const auto defaults = pf::UserDefaults::standardUserDefaults();
    // These reads see registered values only if no earlier test left a stored one, which is what
    // DefaultsScope takes care of.
    EXPECT_EQ(defaults->integerForKey(MacLyricsViewController::kLyricFontSizeKey), 32);
    EXPECT_EQ(defaults->integerForKey(MacLyricsViewController::kLyricMinFontSizeKey), 10);
    EXPECT_EQ(defaults->integerForKey(MacLyricsViewController::kLyricMaxFontSizeKey), 100);
    EXPECT_EQ(defaults->integerForKey(MacLyricsViewController::kLyricsTextAlignmentKey), 1);
    EXPECT_TRUE(defaults->boolForKey(MacLyricsViewController::kAutoScrollLyricsKey));
    EXPECT_FALSE(defaults->boolForKey(MacLyricsViewController::kLyricUseMonoSpaceFontKey));
    EXPECT_EQ(MacLyricsViewController::storedTextColor(), QColor(Qt::black));
    EXPECT_EQ(MacLyricsViewController::storedBackgroundColor(), QColor(Qt::white));
}

// ---- outside input ----

TEST(LyricsViewBadInput, DamagedSettingsFallBackToTheDefaults)
{
    // Each setting first gets a value of the wrong kind: a word for a number, a list for an
    // alignment, a map for a flag, and a number and damaged bytes for colours.
    DefaultsScope d;
    d.set(MacLyricsViewController::kLyricFontSizeKey, QStringLiteral("huge"));
    d.set(MacLyricsViewController::kLyricsTextAlignmentKey, QVariantList{1, 2});
    d.set(MacLyricsViewController::kAutoScrollLyricsKey, QVariantMap{{QStringLiteral("a"), 1}});
    d.set(MacLyricsViewController::kLyricTextColorKey, 42);
    d.set(MacLyricsViewController::kLyricBackgroundColorKey, QByteArray("bplist00\xff\xfe damaged", 19));
    EXPECT_DOUBLE_EQ(MacLyricsViewController::storedFontSize(), 32);
    EXPECT_EQ(MacLyricsViewController::storedAlignment(), 1u);
    EXPECT_TRUE(MacLyricsViewController::storedBool(MacLyricsViewController::kAutoScrollLyricsKey, true));
    EXPECT_EQ(MacLyricsViewController::storedTextColor(), QColor(Qt::black));
    EXPECT_EQ(MacLyricsViewController::storedBackgroundColor(), QColor(Qt::white));
    // A colour archive of something that is no colour name, a range upside down
    // and sizes outside the range.
    d.set(MacLyricsViewController::kLyricTextColorKey,
          NSKeyedArchiver_CVLEnhancements::archivedDataWithRootObject(QStringLiteral("not a colour")));
    // A minimum of 90 above a maximum of 20 makes the range unusable, so the registered 10 to 100
    // applies and 5000 becomes 100, not 20 or 90.
    d.set(MacLyricsViewController::kLyricMinFontSizeKey, 90);
    d.set(MacLyricsViewController::kLyricMaxFontSizeKey, 20);
    d.set(MacLyricsViewController::kLyricFontSizeKey, 5000);
    EXPECT_EQ(MacLyricsViewController::storedTextColor(), QColor(Qt::black));
    EXPECT_DOUBLE_EQ(MacLyricsViewController::storedFontSize(), 100);
    // With a usable range of 12 to 40 the stored limits count again, and -3 is raised to 12.
    d.set(MacLyricsViewController::kLyricMinFontSizeKey, 12);
    d.set(MacLyricsViewController::kLyricMaxFontSizeKey, 40);
    d.set(MacLyricsViewController::kLyricFontSizeKey, -3);
    EXPECT_DOUBLE_EQ(MacLyricsViewController::storedFontSize(), 12);
    d.set(MacLyricsViewController::kLyricsTextAlignmentKey, -1);
    EXPECT_EQ(MacLyricsViewController::storedAlignment(), 1u);

    // A view loaded over them shows the defaults.
    World w(QStringLiteral("text"));
    // Both colour settings still hold unusable values here, as World is given no settings of its
    // own. Text and Base are the palette roles for a text widget's letters and background.
    EXPECT_EQ(w.text()->palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(w.text()->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST(LyricsViewBadInput, HostileLyricsShowEditAndStoreWhole)
{
    // A high surrogate with no low one after it and a low one with no high one before it: neither
    // is valid UTF-16. They are appended as single QChar values.
    QString surrogates = QStringLiteral("lone ");
    surrogates += QChar(0xD800);
    surrogates += QStringLiteral(" and ");
    surrogates += QChar(0xDC00);
    // The first case makes 262,144 lines of at most 24 characters each, line break included. The
    // second has the same order of size but no break at all, which is what decides the wrapping.
    const struct {
        const char *what;
        QString lyrics;
    } cases[] = {
        {"five megabytes", manyLines(5 * 1024 * 1024 / 20)},
        {"one line of a megabyte", QString(1024 * 1024, u'x')},
        {"control characters", QStringLiteral("a\x01\x02\x1b[31mred\x7f\tb\rc")},
        {"bidirectional", QStringLiteral("abc \u202Eevil\u202C \u05D0\u05D1\u05D2 \u0627\u0644\u0639")},
        {"lone surrogates", surrogates},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        World w(c.lyrics);
        // The view may normalise line breaks; what it shows is what it writes back.
        const QString shown = w.text()->toPlainText();
        EXPECT_GT(shown.size(), 0);
        // The cursor goes to the end so that the typed character lands after the last one shown,
        // as the comparison with shown plus a full stop requires.
        w.text()->moveCursor(QTextCursor::End);
        // Wrapping a line of a megabyte would lay it out for minutes.
        EXPECT_EQ(w.text()->lineWrapMode() == QPlainTextEdit::NoWrap,
                  c.lyrics.size() > 100000 && !c.lyrics.contains(u'\n'));
        QTest::keyClicks(w.text(), QStringLiteral("."));
        // Saving explicitly avoids waiting for the pause in typing that would otherwise trigger
        // the write.
        w.lyrics->saveLyrics();
        EXPECT_EQ(w.stored(), shown + u'.');
        // No position is checked here; the two scrolls only have to get through such texts.
        w.lyrics->scrollLyricsToTime(60);
        w.lyrics->scrollLyricsOnePageUp(false);
    }
    // NUL characters: shown and stored without a crash.
    World w(QStringLiteral("before") + QChar(0) + QStringLiteral("after"));
    w.text()->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.text(), QStringLiteral("!"));
    w.lyrics->saveLyrics();
    // Only the end is compared, so the test does not fix in what form the NUL itself comes back.
    EXPECT_TRUE(w.stored().endsWith(QStringLiteral("after!")));
}

} // namespace lyricsviewtest

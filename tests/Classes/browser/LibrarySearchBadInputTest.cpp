// The library search fed texts that are not plain words, and searching while
// a sync replaces the music library: nothing crashes, a text is only ever a
// value to look for, and the rows agree with a plain substring test.
#include "MusicLibraryPanesFixture.h"

#include "MediaSearchViewController.h"

#include <QLineEdit>
#include <QTableView>

namespace librarysearchbadinputtest {

using namespace panestest;
using CellType = MediaSearchViewController::CellType;

// The match the search promises, done another way: case and accents folded
// away, then a plain substring test.
QString folded(const QString &text)
{
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_KD))
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

class LibrarySearchBadInput : public MusicLibraryPanesFixture {
protected:
    void TearDown() override
    {
        finishSearches();
        MusicLibraryPanesFixture::TearDown();
    }
    // Lets the searches asked for so far run and land.
    static void finishSearches()
    {
        bool done = false;
        ITunesBaseViewController::itunesLibraryBackgroundQueue()->async([&done] { done = true; });
        EXPECT_TRUE(pftest::spinUntil([&] { return done; }));
        QCoreApplication::processEvents();
    }
    const std::shared_ptr<MediaSearchViewController> &search() { return browser->mediaSearchViewController(); }
    // Searches the text as the field would and waits for the results.
    void searchFor(const QString &text)
    {
        finishSearches();
        const quint64 before = search()->installedSearchCount();
        search()->updateForFilterString(text);
        ASSERT_TRUE(pftest::spinUntil([&] { return search()->installedSearchCount() > before; }));
    }
    QStringList songRows()
    {
        QStringList out;
        for (const auto &row : search()->filteredItemsArray())
            if (row.cellType == CellType::Song)
                out << std::dynamic_pointer_cast<CVLIMediaItem>(row.representedObject)->title();
        return out;
    }
    // Every header is followed by a row of its group.
    bool headersHaveRows()
    {
        const auto &rows = search()->filteredItemsArray();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].cellType == CellType::Header &&
                (i + 1 == rows.size() || rows[i + 1].cellType == CellType::Header))
                return false;
        return true;
    }
};

TEST_F(LibrarySearchBadInput, TextsAreValuesToLookForAndAgreeWithAPlainSubstringTest)
{
    const QStringList titles = {QStringLiteral("Say \"ab\" now"), QStringLiteral("back\\slash"),
                                QStringLiteral("$FILTER"),        QStringLiteral("it's"),
                                QStringLiteral("Tabla"),          QStringLiteral("\u200Fab right to left"),
                                QStringLiteral("Ünïcödé ab"),     QStringLiteral("%@ format"),
                                QStringLiteral("line\nbreak"),    QStringLiteral("plain")};
    QList<Item> items;
    for (qsizetype i = 0; i < titles.size(); ++i)
        items << item(quint64(i + 1), titles[i]);
    sync(items);
    song(QStringLiteral("own \"ab\""));

    const QStringList texts = {QStringLiteral("ab) OR (TRUEPREDICATE"),
                               QStringLiteral("' OR 1=1 --"),
                               QStringLiteral("\"ab\""),
                               QStringLiteral("\\"),
                               QStringLiteral("$FILTER"),
                               QStringLiteral("%@"),
                               QStringLiteral("*"),
                               QStringLiteral("'"),
                               QString(10'000, QLatin1Char('a')),
                               QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                               QString(QChar(0)),
                               QStringLiteral("\u200Fab"),
                               QStringLiteral("UNICODE"),
                               QStringLiteral("line\nbreak"),
                               QStringLiteral("\r\n")};
    for (const QString &text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        searchFor(text);
        QStringList expected;
        for (const QString &title : titles)
            if (folded(title).contains(folded(text)))
                expected << title;
        QStringList shown = songRows();
        std::sort(expected.begin(), expected.end());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, expected);
        EXPECT_TRUE(headersHaveRows());
    }
    // The field's own route takes the same texts.
    for (const QString &text : texts)
        browser->songSearchField()->setText(text);
    browser->songSearchField()->clear();
}

TEST_F(LibrarySearchBadInput, ASearchWhileASyncReplacesTheLibraryStaysConsistent)
{
    QList<Item> first, second;
    for (int i = 0; i < 300; ++i) {
        first << item(quint64(i + 1), QStringLiteral("ab first %1").arg(i), QStringLiteral("Artist %1").arg(i % 7),
                      QStringLiteral("Album %1").arg(i % 11));
        second << item(quint64(i + 1000), QStringLiteral("ab second %1").arg(i), QStringLiteral("Other %1").arg(i % 5),
                       QStringLiteral("Record %1").arg(i % 3));
    }
    sync(first);
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 10; ++i)
            search()->updateForFilterString(i % 2 ? QStringLiteral("ab") : QStringLiteral("b f"));
        sync(round % 2 ? first : second);
        search()->updateForFilterString(QString());
    }
    // Syncs the connections queued on their own are over too.
    auto &manager = CVLITunesManager::sharedInstance();
    ASSERT_TRUE(pftest::spinUntil([&manager] {
        manager.backgroundQueue()->sync([] {});
        QCoreApplication::processEvents();
        return !manager.isSyncing();
    }));
    search()->updateForFilterString(QString());
    searchFor(QStringLiteral("ab"));
    // The rows are what the synced library holds now, read afresh since the search ended.
    QStringList held;
    for (const auto &item : CVLIMediaQuery::songsQuery()->items())
        held << item->title();
    QStringList rows = songRows();
    std::sort(held.begin(), held.end());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, held);
    EXPECT_FALSE(rows.isEmpty());
    EXPECT_TRUE(headersHaveRows());
}

} // namespace librarysearchbadinputtest

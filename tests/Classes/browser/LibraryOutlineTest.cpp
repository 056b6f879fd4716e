/*
 * Checks the browser's playlist outline against a library: what can be selected, renamed,
 * expanded, created, duplicated and deleted, and what is saved and restored. Most tests build a
 * browser with make(), change the library through the media controller, and have the tree
 * rearranged so that the new objects get nodes. Results are then read from the tree, from the
 * outline's model and view, and from the playlist the browser says it shows. Deletions and some
 * renumbering happen on later turns of the event loop, so those tests spin until the result
 * appears. User defaults and static hooks outlast a browser and are reset around the tests that
 * use them.
 */
#include "LibraryFixture.h"

#include "CVLIMediaLibrary.h"
#include "CVLMediaItemLocalData.h"
#include "CVLTableViews.h"
#include "CVLTreeModel.h"
#include "DozUduzoOutlineViewController.h"
#include "NSSortDescriptor_CVLEnhancements.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

using namespace librarytest;
using Browser = DozUduzoOutlineViewController;

namespace libraryoutlinetest {

// The browser is not made in SetUp, because many tests have to configure it before its view is
// built or build several in a row.
class LibraryOutline : public LibraryFixture {
protected:
    void SetUp() override
    {
        // User defaults outlast a test; a sort order left by another one would hide whether the
        // browser writes its own.
        pf::UserDefaults::standardUserDefaults()->removeObjectForKey(
            Browser::kTunesPlaylistsSortDescriptorsUserDefaultsKey);
        // A music library that can be read, so its pages show rather than the page that says otherwise.
        CVLIMediaLibrary::setMusicLibrary(std::make_shared<pf::MusicLibrary>());
        open();
    }
    void TearDown() override
    {
        // The browser goes first, while the library it was built on is still open.
        browser.reset();
        close();
        // The music library is set statically, so it is taken back for whatever test runs next.
        CVLIMediaLibrary::setMusicLibrary(nullptr);
    }

    // A browser with its view built and the outline shown.
    std::shared_ptr<Browser> make(const std::function<void(Browser &)> &beforeView = {})
    {
        // The new browser is built before the assignment lets go of the one from an earlier
        // make(), so for a moment both exist.
        browser = std::make_shared<Browser>(controller);
        // Runs between construction and the building of the view. Restored state and callbacks
        // have to be set here if the set-up itself is to use them.
        if (beforeView)
            beforeView(*browser);
        browser->loadViewIfNeeded();
        return browser;
    }
    std::shared_ptr<CVLTreeController> tree() const { return browser->playlistTreeController(); }
    // Callers use the node without a check, so the playlist must already be in the tree. That is
    // why playlist() and folder() rearrange it after creating.
    CVLTreeNode *nodeOf(const CVLMediaPlaylistRef &p) const { return tree()->nodeForObject(p.get()); }
    QModelIndex indexOf(const CVLMediaPlaylistRef &p) const
    {
        return browser->playlistOutlineModel()->indexForNode(nodeOf(p));
    }
    CVLMediaPlaylistRef group() { return config()->playlists(); }
    CVLMediaPlaylistRef allTunes() { return controller->mediaPlaylistAllTunes(); }
    // Without a parent the new playlist goes into the playlists group. The tree is rearranged at
    // once, so the result can be passed straight to nodeOf().
    CVLMediaPlaylistRef playlist(const QString &name, const CVLMediaPlaylistRef &parent = nullptr)
    {
        auto p = controller->mediaPlaylistCreateWithName(name, parent ? parent : group());
        tree()->rearrangeObjects();
        return p;
    }
    CVLMediaPlaylistRef folder(const QString &name, const CVLMediaPlaylistRef &parent = nullptr)
    {
        auto p = controller->mediaPlaylistCreateFolderWithName(name, parent ? parent : group());
        tree()->rearrangeObjects();
        return p;
    }
    // Reads the names in the order the tree shows them, direct children only.
    QStringList namesIn(const CVLMediaPlaylistRef &parent) const
    {
        QStringList names;
        for (const auto &n : nodeOf(parent)->childNodes())
            names << std::static_pointer_cast<CVLMediaPlaylist>(n->representedObject())->name();
        return names;
    }
    // Walks the same nodes as namesIn() but reads the stored sort index, so a rising list means
    // that the shown order and the stored one agree.
    QList<qint64> indexesIn(const CVLMediaPlaylistRef &parent) const
    {
        QList<qint64> values;
        for (const auto &n : nodeOf(parent)->childNodes())
            values << std::static_pointer_cast<CVLMediaPlaylist>(n->representedObject())->sortIndex().toLongLong();
        return values;
    }
    // Replaces the whole selection, going through the tree rather than the view; an empty list
    // clears it.
    void select(const QList<CVLMediaPlaylistRef> &playlists)
    {
        QList<CVLIndexPath> paths;
        for (const auto &p : playlists)
            paths << nodeOf(p)->indexPath();
        // The same selection again answers false: what is shown is the check.
        (void)tree()->setSelectionIndexPaths(paths);
    }
    CVLMediaPlaylistRef shown() const { return browser->selectedPlaylist(); }
    // The in-place editor of a row, while one is open.
    QLineEdit *editor() const
    {
        // A closed editor can remain for a while as a hidden child until Qt deletes it, so hidden
        // ones are passed over. isVisibleTo also works while the window itself is not on screen.
        for (auto *e : browser->playlistOutlineView()->viewport()->findChildren<QLineEdit *>())
            if (e->isVisibleTo(browser->playlistOutlineView()))
                return e;
        return nullptr;
    }

    // Null until a test builds one; the helpers above use it without a check.
    std::shared_ptr<Browser> browser;
};

} // namespace libraryoutlinetest

using namespace libraryoutlinetest;

TEST_F(LibraryOutline, GroupRowsRefuseSelectionAndOnlyPlaylistsAndFoldersAreRenamed)
{
    make();
    const auto p = playlist(QStringLiteral("P"));
    const auto f = folder(QStringLiteral("F"));
    // Three kinds of rows: the group headings allow neither, the built-in lists can be selected
    // but not renamed, and the user's own playlists and folders allow both.
    const struct {
        CVLMediaPlaylistRef playlist;
        bool selectable, editable;
    } rows[] = {
        {config()->tunes(), false, false},
        {group(), false, false},
        {config()->iTunesLists(), false, false},
        {allTunes(), true, false},
        {controller->mediaPlaylistAllTunesWithMarks(), true, false},
        {controller->mediaPlaylistITunesOfType(CVLMediaPlaylistTypeSongs), true, false},
        {p, true, true},
        {f, true, true},
    };
    auto *model = browser->playlistOutlineModel();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.playlist->name().toStdString());
        const Qt::ItemFlags flags = model->flags(indexOf(row.playlist));
        EXPECT_EQ(bool(flags & Qt::ItemIsSelectable), row.selectable);
        EXPECT_EQ(bool(flags & Qt::ItemIsEditable), row.editable);
    }
    // The music-library group keeps its stored name and shows the catalogue's.
    EXPECT_EQ(config()->iTunesLists()->name(), QStringLiteral("iTunes"));
    EXPECT_EQ(model->data(indexOf(config()->iTunesLists()), Qt::DisplayRole).toString(),
              QStringLiteral("Music Library"));
    EXPECT_TRUE(model->data(indexOf(group()), Qt::FontRole).value<QFont>().bold());
    // A rename through the outline is stored.
    EXPECT_TRUE(model->setData(indexOf(p), QStringLiteral("Scales"), Qt::EditRole));
    EXPECT_EQ(p->name(), QStringLiteral("Scales"));
    // The model itself refuses the new name, so a caller that does not look at the flags first
    // cannot rename All Tunes either.
    EXPECT_FALSE(model->setData(indexOf(allTunes()), QStringLiteral("X"), Qt::EditRole));
}

TEST_F(LibraryOutline, StartsOnAllTunesWithEveryRootExpandedAndTheSortOrderStored)
{
    int willSelect = 0;
    QString willSelectIdentifier;
    // The callback is in place before the view is built, so the tab that the set-up selects is
    // counted too; it must be announced exactly once.
    make([&](Browser &b) {
        b.tabWillSelect = [&](const QString &id) {
            ++willSelect;
            willSelectIdentifier = id;
        };
    });
    EXPECT_EQ(shown(), allTunes());
    EXPECT_TRUE(browser->playlistAllTunesSelected());
    // The arranged object is an unseen root; its children are the group rows that the user sees at
    // the top level.
    for (const auto &node : tree()->arrangedObjects()->childNodes())
        EXPECT_TRUE(
            browser->playlistOutlineView()->isExpanded(browser->playlistOutlineModel()->indexForNode(node.get())));
    EXPECT_EQ(willSelect, 1);
    EXPECT_EQ(willSelectIdentifier, Browser::kTunesSelectedTabIdentifier);
    EXPECT_EQ(browser->tabView()->currentIndex(), 0);
    // Each page carries its identifier as object name, at the same index as in the list. Other
    // tests rely on this when they recognise a page by its name.
    for (int i = 0; i < Browser::tabIdentifiers().size(); ++i)
        EXPECT_EQ(browser->tabView()->widget(i)->objectName(), Browser::tabIdentifiers().at(i));
    // No descriptors: ascending by the sort index, written to the defaults.
    const auto stored = NSSortDescriptor_CVLEnhancements::sortDescriptorArrayFromUserDefaultsForKey(
        Browser::kTunesPlaylistsSortDescriptorsUserDefaultsKey);
    // The value is taken out of the optional just below, so a missing entry has to stop the test
    // here.
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, QList<pf::SortDescriptor>({pf::SortDescriptor(QStringLiteral("sortIndex"), true)}));
    // Another order the user picks is written too.
    tree()->setSortDescriptors({pf::SortDescriptor(QStringLiteral("name"), false)});
    EXPECT_EQ(NSSortDescriptor_CVLEnhancements::sortDescriptorArrayFromUserDefaultsForKey(
                  Browser::kTunesPlaylistsSortDescriptorsUserDefaultsKey)
                  ->front()
                  .key(),
              QStringLiteral("name"));
}

TEST_F(LibraryOutline, SelectionDecidesTheShownPlaylistAndTheAllTunesFlag)
{
    make();
    const auto a = playlist(QStringLiteral("A"));
    const auto b = playlist(QStringLiteral("B"));
    const auto c = playlist(QStringLiteral("C"));
    const auto marked = controller->mediaPlaylistAllTunesWithMarks();
    // Each row first shows one playlist and then changes the selection. With B shown, selecting A
    // and B keeps B; with C shown, the same selection moves to A, the first. Clearing the
    // selection leaves the last playlist on show.
    const struct {
        const char *what;
        CVLMediaPlaylistRef shownBefore;
        QList<CVLMediaPlaylistRef> selection;
        CVLMediaPlaylistRef shownAfter;
        bool allTunes;
    } rows[] = {
        {"the shown one second stays", b, {a, b}, b, false},
        {"neither shown: the first", c, {a, b}, a, false},
        {"All Tunes among them", c, {allTunes(), a}, allTunes(), true},
        {"only Marked Tunes", c, {marked}, marked, false},
        {"nothing keeps the last", a, {}, a, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        select({row.shownBefore});
        select(row.selection);
        EXPECT_EQ(shown(), row.shownAfter);
        // With nothing selected the flag is not checked; only the playlist kept on show matters in
        // that row.
        if (!row.selection.isEmpty()) {
            EXPECT_EQ(browser->playlistAllTunesSelected(), row.allTunes);
        }
        // The outline's rows follow.
        EXPECT_EQ(browser->playlistOutlineView()->selectionModel()->selectedRows().size(), row.selection.size());
    }
}

TEST_F(LibraryOutline, ExpansionRunsOnceAndRestoresTheSavedPaths)
{
    // Created directly through the controller, because the helpers of the fixture need a browser
    // and there is none yet. The nesting is F, then G inside it, then a playlist inside G.
    const auto f = controller->mediaPlaylistCreateFolderWithName(QStringLiteral("F"), group());
    const auto g = controller->mediaPlaylistCreateFolderWithName(QStringLiteral("G"), f);
    controller->mediaPlaylistCreateWithName(QStringLiteral("p"), g);
    // The nested folder comes before its ancestor and a path that leads nowhere lies between them;
    // neither may keep the others from being restored.
    const QStringList restored{CVLMediaController::mediaPlaylistIDPath(g), QStringLiteral("1/2/3"),
                               CVLMediaController::mediaPlaylistIDPath(group())};
    make([&](Browser &b) { b.restoreState({{QStringLiteral("expandedPathsArray"), restored}}); });
    auto *outline = browser->playlistOutlineView();
    EXPECT_TRUE(outline->isExpanded(indexOf(group())));
    EXPECT_TRUE(outline->isExpanded(indexOf(g)));
    // F was not in the list and stays closed, although G inside it is open: expansion is kept for
    // each node on its own.
    EXPECT_FALSE(outline->isExpanded(indexOf(f)));
    // A saved list replaces the rule that every root starts open, so a root that is not listed
    // stays closed.
    EXPECT_FALSE(outline->isExpanded(indexOf(config()->tunes())));
    // The paths are used up by the first expansion, so a later change of the tree cannot apply
    // them again.
    EXPECT_FALSE(browser->playlistRestorePaths().has_value());

    // Saved depth first, each node before its descendants; a collapsed folder's
    // expanded child still counts.
    QVariantMap state;
    browser->encodeRestorableState(state);
    EXPECT_EQ(
        state.value(QStringLiteral("expandedPathsArray")).toStringList(),
        QStringList({CVLMediaController::mediaPlaylistIDPath(group()), CVLMediaController::mediaPlaylistIDPath(g)}));
}

TEST_F(LibraryOutline, AnEmptyTreeThatFillsExpandsOnce)
{
    // A browser without a library shows nothing until one comes.
    browser = std::make_shared<Browser>(nullptr);
    browser->loadViewIfNeeded();
    EXPECT_FALSE(browser->didFirstExpansion());
    // Giving the tree its context fills it, and that must set off the expansion that found nothing
    // to open when the view was built.
    tree()->setManagedObjectContext(main());
    EXPECT_TRUE(browser->didFirstExpansion());
    auto *outline = browser->playlistOutlineView();
    EXPECT_TRUE(outline->isExpanded(indexOf(group())));
    // The user closes a group and the tree is rearranged: since the first expansion is done, the
    // group must stay closed.
    outline->collapse(indexOf(group()));
    tree()->rearrangeObjects();
    EXPECT_FALSE(outline->isExpanded(indexOf(group())));
}

TEST_F(LibraryOutline, SavingAndRestoringTheState)
{
    make();
    const auto a = playlist(QStringLiteral("A"));
    const auto b = playlist(QStringLiteral("B"));
    QVariantMap state;
    (void)tree()->setSelectionIndexPaths({}); // nothing may be selected yet: only the emptied selection matters
    browser->encodeRestorableState(state);
    EXPECT_FALSE(state.contains(QStringLiteral("selectedSourceListItem")));
    EXPECT_TRUE(state.contains(QStringLiteral("selectedTabIdentifier")));
    // B is passed first and the record still names A, so the first playlist goes by the order in
    // the outline and not by the order of selecting.
    select({b, a});
    // Encoding adds to the map it is given, so it is emptied to keep keys of the earlier record
    // out.
    state.clear();
    browser->encodeRestorableState(state);
    EXPECT_EQ(state.value(QStringLiteral("selectedSourceListItem")).toString(),
              CVLMediaController::mediaPlaylistIDPath(a));

    // A tab restored after the set-up shows at once; one restored before shows at the set-up.
    browser->restoreState({{QStringLiteral("selectedTabIdentifier"), Browser::kAlbumsSelectedTabIdentifier}});
    EXPECT_EQ(browser->tabView()->currentIndex(), 4);
    browser->encodeRestorableState(state);
    EXPECT_EQ(state.value(QStringLiteral("selectedTabIdentifier")).toString(), Browser::kAlbumsSelectedTabIdentifier);
    // The page for a missing library is not brought back, because a library can be read here; the
    // browser falls back to the tunes page.
    const struct {
        QString restored;
        QString shown;
    } rows[] = {
        {Browser::kArtistsSelectedTabIdentifier, Browser::kArtistsSelectedTabIdentifier},
        {Browser::kNoItunesLibraryFoundSelectedTabIdentifier, Browser::kTunesSelectedTabIdentifier},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.restored.toStdString());
        int willSelect = 0;
        make([&](Browser &b) {
            b.tabWillSelect = [&](const QString &) { ++willSelect; };
            b.restoreState({{QStringLiteral("selectedTabIdentifier"), row.restored}});
        });
        EXPECT_EQ(browser->selectedTabIdentifier(), row.shown);
        EXPECT_EQ(browser->tabView()->currentWidget()->objectName(), row.shown);
        // A restored tab is not announced. A plain start, by contrast, calls tabWillSelect once.
        EXPECT_EQ(willSelect, 0);
    }
}

TEST_F(LibraryOutline, RestorationRecordsOfTheWrongShapeAreIgnored)
{
    QStringList many;
    // A hundred thousand paths that match no node: they must be worked through without opening
    // anything.
    for (int i = 0; i < 100000; ++i)
        many << QStringLiteral("%1/%2").arg(i).arg(i * 7);
    // What counts is whether the entry is a list. A plain string is treated as no record, so every
    // root opens; a list opens only what it names, even if that is nothing. An unknown tab, or one
    // that is not a string, leaves the first page showing.
    const struct {
        QVariantMap record;
        bool expandsEveryRoot;
    } rows[] = {
        {{{QStringLiteral("selectedTabIdentifier"), 42}, {QStringLiteral("expandedPathsArray"), QStringLiteral("x")}},
         true},
        {{{QStringLiteral("selectedTabIdentifier"), QStringLiteral("kUnknown")},
          {QStringLiteral("expandedPathsArray"), QVariantList{1, QVariantMap(), QStringLiteral("9/9")}}},
         false},
        {{{QStringLiteral("expandedPathsArray"), many}}, false},
    };
    for (const auto &row : rows) {
        make([&](Browser &b) { b.restoreState(row.record); });
        EXPECT_EQ(browser->tabView()->currentIndex(), 0);
        EXPECT_EQ(shown(), allTunes());
        EXPECT_EQ(browser->playlistOutlineView()->isExpanded(indexOf(group())), row.expandsEveryRoot);
    }
}

TEST_F(LibraryOutline, SortDescriptorsOfTheWrongShapeInTheDefaults)
{
    auto defaults = pf::UserDefaults::standardUserDefaults();
    // The entries go wrong step by step: no list at all, a key the playlists do not have, values
    // of the wrong types, and a descriptor without a selector.
    const QVariant entries[] = {
        QStringLiteral("not a list"),
        QVariantList{
            QVariantMap{{QStringLiteral("key"), QStringLiteral("noSuchKey")}, {QStringLiteral("ascending"), true}}},
        QVariantList{QVariantMap{{QStringLiteral("key"), 5}, {QStringLiteral("ascending"), QStringLiteral("yes")}}},
        QVariantList{QVariantMap{{QStringLiteral("key"), QStringLiteral("name")}}}, // no selector
    };
    for (const QVariant &entry : entries) {
        // Written before make(), so the new browser finds the entry when it sets up its sorting.
        defaults->setObject(entry, Browser::kTunesPlaylistsSortDescriptorsUserDefaultsKey);
        make();
        playlist(QStringLiteral("B"));
        playlist(QStringLiteral("A"));
        // Only the number is checked, since the order may differ with what could be read from the
        // entry.
        EXPECT_EQ(namesIn(group()).size(), 2);
        EXPECT_FALSE(tree()->sortDescriptors().isEmpty());
        EXPECT_EQ(shown(), allTunes());
        // All entries run against the same library, so the two playlists are removed again;
        // otherwise the next round would count four.
        for (const auto &p : controller->allMediaPlaylists())
            if (p->parent() == group())
                controller->managedObjectContext()->deleteObject(p);
        tree()->rearrangeObjects();
    }
}

TEST_F(LibraryOutline, ShowingOnlyTheMusicLibrary)
{
    make();
    // Hiding the program's own playlists leaves the music-library group as the only root; showing
    // them again brings back all three.
    browser->setShouldShowPractyxPlaylists(false);
    EXPECT_FALSE(browser->shouldShowPractyxPlaylists());
    ASSERT_EQ(tree()->arrangedObjects()->childNodes().size(), 1);
    EXPECT_EQ(tree()->arrangedObjects()->childNodes().front()->representedObject(), config()->iTunesLists());
    browser->setShouldShowPractyxPlaylists(true);
    EXPECT_TRUE(browser->shouldShowPractyxPlaylists());
    EXPECT_EQ(tree()->arrangedObjects()->childNodes().size(), 3);

    // The song selector's browser starts on the music library's songs.
    make([](Browser &b) { b.setShouldShowPractyxPlaylists(false); });
    EXPECT_EQ(shown(), controller->mediaPlaylistITunesOfType(CVLMediaPlaylistTypeSongs));
}

TEST_F(LibraryOutline, WithoutContentCreationTheListCommandsAreHidden)
{
    make();
    // isHidden tells whether a button was hidden itself. isVisible would answer false for all of
    // them, since the window is never shown here.
    const QToolButton *buttons[] = {browser->playlistsAddButton(), browser->playlistsDelButton(),
                                    browser->cloudButton(), browser->autoSyncButton(), browser->iTunesRefreshButton()};
    for (const QToolButton *button : buttons) {
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isHidden()) << button->objectName().toStdString();
    }
    browser->setAllowsContentCreation(false);
    for (const QToolButton *button : buttons)
        EXPECT_TRUE(button->isHidden()) << button->objectName().toStdString();
    browser->setAllowsContentCreation(true);
    for (const QToolButton *button : buttons)
        EXPECT_FALSE(button->isHidden()) << button->objectName().toStdString();
}

TEST_F(LibraryOutline, NewEntriesArePlacedBesideTheSelection)
{
    make();
    const auto a = playlist(QStringLiteral("A"));
    const auto f = folder(QStringLiteral("F"));
    const auto b = playlist(QStringLiteral("B"));
    [[maybe_unused]] const auto inner = playlist(QStringLiteral("x"), f);
    const auto songsView = controller->mediaPlaylistITunesOfType(CVLMediaPlaylistTypeSongs);
    // Every row below expects this starting order, so the test stops if it is not met.
    ASSERT_EQ(namesIn(group()), QStringList({"A", "F", "B"}));
    // A new playlist goes behind the selected one, a new folder in front of it: with A selected
    // the playlist lands second, with B selected the folder lands just before B. A selected folder
    // takes either one in as its last child. From a built-in list, or with nothing selected, the
    // entry goes to the end of the playlists group.
    const struct {
        const char *what;
        CVLMediaPlaylistRef selected;
        bool makesFolder;
        CVLMediaPlaylistRef parent;
        QStringList names;
    } rows[] = {
        {"playlist behind a playlist", a, false, group(), {"A", "Untitled Playlist", "F", "B"}},
        {"playlist into a folder, last", f, false, f, {"x", "Untitled Playlist"}},
        {"All Tunes: end of the playlists", allTunes(), false, group(), {"A", "F", "B", "Untitled Playlist"}},
        {"music library: as All Tunes", songsView, false, group(), {"A", "F", "B", "Untitled Playlist"}},
        {"folder in front of a playlist", b, true, group(), {"A", "F", "Untitled Folder", "B"}},
        {"folder into a folder, last", f, true, f, {"x", "Untitled Folder"}},
        {"nothing selected: the playlists group", nullptr, true, group(), {"A", "F", "B", "Untitled Folder"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.selected)
            select({row.selected});
        else
            (void)tree()->setSelectionIndexPaths({}); // nothing may be selected yet: only the emptied selection matters
        if (row.makesFolder)
            browser->newPlaylistFolderMenuPressed();
        else
            browser->newPlaylistMenuPressed();
        EXPECT_EQ(namesIn(row.parent), row.names);
        // The stored order is the shown one.
        const QList<qint64> stored = indexesIn(row.parent);
        // is_sorted accepts equal neighbours, so they are ruled out separately: 0, 1, 2 passes, 0,
        // 1, 1 does not. Two equal indexes would leave the order of those entries open.
        EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end()) &&
                    std::adjacent_find(stored.begin(), stored.end()) == stored.end())
            << ::testing::PrintToString(stored);
        // The new entry is selected and being renamed.
        const auto made = shown();
        ASSERT_TRUE(made);
        EXPECT_TRUE(made->name().startsWith(QStringLiteral("Untitled")));
        QLineEdit *field = editor();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), made->name());
        // Escape ends the editing without a new name, and the editor has to be closed before its
        // row is deleted below.
        QTest::keyClick(field, Qt::Key_Escape);
        QApplication::processEvents();
        // Back as it was.
        main()->deleteObject(made);
        tree()->rearrangeObjects();
    }
}

TEST_F(LibraryOutline, FolderWithTheSelectionDuplicatesAndClickedRows)
{
    make();
    const auto f = folder(QStringLiteral("F"));
    const auto a = playlist(QStringLiteral("a"), f);
    const auto b = playlist(QStringLiteral("b"), f);
    const auto c = playlist(QStringLiteral("c"), f);
    const auto d = playlist(QStringLiteral("d"), f);
    // B, c and d move into the new folder, which takes their place behind a. Both levels are
    // numbered afresh from 0: the three inside get 0 to 2, and a and the folder get 0 and 1.
    select({b, c, d});
    browser->newFolderWithSelectionMenuPressed();
    ASSERT_EQ(namesIn(f), QStringList({"a", "Untitled Folder"}));
    const auto made = shown();
    EXPECT_EQ(namesIn(made), QStringList({"b", "c", "d"}));
    EXPECT_EQ(indexesIn(made), QList<qint64>({0, 1, 2}));
    EXPECT_EQ(indexesIn(f), QList<qint64>({0, 1}));

    // Duplicating a playlist puts the copy just behind it; a folder is not duplicated.
    select({a});
    browser->playlistDuplicateMenuItemPressed();
    EXPECT_EQ(namesIn(f), QStringList({"a", "Copy of a", "Untitled Folder"}));
    select({made});
    browser->playlistDuplicateMenuItemPressed();
    // Still a, its copy and the folder: the command did nothing for a folder.
    EXPECT_EQ(namesIn(f).size(), 3);

    // A right click on an unselected row acts on it alone; on a selected one, on the selection.
    select({b, c});
    // The row a is outside the selection of b and c, so the click counts alone; c, clicked next,
    // is part of it, so both selected rows are meant.
    browser->setClickedNode(nodeOf(a));
    EXPECT_EQ(browser->selectedPlaylistNodesIncludingClick(), QList<CVLTreeNodeRef>({nodeOf(a)->sharedNode()}));
    browser->setClickedNode(nodeOf(c));
    EXPECT_EQ(browser->selectedPlaylistNodesIncludingClick().size(), 2);
    // The clicked node is a bare pointer, so it is not left set once the check is done.
    browser->setClickedNode(nullptr);
}

TEST_F(LibraryOutline, DeletingAsksWhenNeededAndRunsOnALaterTurn)
{
    make();
    [[maybe_unused]] const auto a = playlist(QStringLiteral("A"));
    const auto b = playlist(QStringLiteral("B"));
    const auto c = playlist(QStringLiteral("C"));
    // Only B gets a song; C stays empty, which decides later whether a question is asked.
    const auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
        main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    ASSERT_TRUE(b->addMediaItems({song}).ok());

    // Nothing deletable: no alert and nothing deleted.
    const auto before = controller->allMediaPlaylists().size();
    // A clicked group heading and then a selected All Tunes: neither can be deleted, so the button
    // must not even ask.
    browser->setClickedNode(nodeOf(group()));
    browser->playlistsDeleteButtonPressed();
    select({allTunes()});
    browser->setClickedNode(nullptr);
    browser->playlistsDeleteButtonPressed();
    // Deletions run on a later turn, so one is allowed to pass before the test says that nothing
    // was deleted.
    QApplication::processEvents();
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(controller->allMediaPlaylists().size(), before);

    // A playlist that holds songs asks; Cancel deletes nothing.
    select({b, allTunes()});
    browser->playlistsDeleteButtonPressed();
    ASSERT_EQ(alerts->shown().size(), 1u);
    const auto buttons = alerts->shown().back().request.buttons;
    // The button is looked up by its title, so the test does not depend on the order of the
    // buttons.
    ASSERT_TRUE(alerts->press(int(buttons.indexOf(QStringLiteral("Cancel")))));
    EXPECT_TRUE(spinUntil([&] { return alerts->pendingCount() == 0; }));
    QApplication::processEvents();
    EXPECT_FALSE(b->isDeleted());

    // Delete deletes, but only on a later turn; the siblings are renumbered after the task.
    browser->playlistsDeleteButtonPressed();
    ASSERT_TRUE(alerts->press(int(alerts->shown().back().request.buttons.indexOf(QStringLiteral("Delete")))));
    EXPECT_FALSE(b->isDeleted());
    EXPECT_TRUE(spinUntil([&] { return b->isDeleted() && namesIn(group()) == QStringList({"A", "C"}); }));
    // Waited for separately, since the numbers follow after the playlist is gone. Without the
    // renumbering a gap would stay where B was.
    EXPECT_TRUE(spinUntil([&] { return indexesIn(group()) == QList<qint64>({0, 1}); }));
    EXPECT_FALSE(allTunes()->isDeleted());

    // An empty playlist needs no question: still deleted on a later turn.
    select({c});
    browser->playlistsDeleteButtonPressed();
    EXPECT_FALSE(c->isDeleted());
    EXPECT_TRUE(spinUntil([&] { return c->isDeleted(); }));
    // The list of alerts grows over the whole test: both are from B, the cancelled one and the
    // confirmed one, and C added none.
    EXPECT_EQ(alerts->shown().size(), 2u);
}

TEST_F(LibraryOutline, ABackupIsAskedForJustBeforePlaylistsGoWithTheirSongs)
{
    make();
    const auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
        main()->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
    int asked = 0;
    bool songThereWhenAsked = false;
    // The hook is static and refers to local variables of this test, so it is removed at the end,
    // before they go.
    DozUduzoOutlineViewController::setBeforeDeletingSongs([&] {
        ++asked;
        songThereWhenAsked = !song->isDeleted();
    });
    // The song must survive the first row, because the second puts the same song into a new
    // playlist. The counter runs on across the rows, from 0 to 1.
    struct Row {
        const char *what;
        bool withSongs;
        int asked;
    } rows[] = {{"the playlist alone", false, 0}, {"the playlist and its songs", true, 1}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto p = playlist(QStringLiteral("P"));
        ASSERT_TRUE(p->addMediaItems({song}).ok());
        select({p});
        if (row.withSongs)
            browser->playlistsDeleteSelectionAndTunesMenuItemPressed();
        else
            browser->playlistsDeleteButtonPressed();
        // Alerts of earlier rows stay in the list, so the last one is the one now waiting.
        ASSERT_TRUE(alerts->press(int(alerts->shown().back().request.buttons.indexOf(QStringLiteral("Delete")))));
        EXPECT_TRUE(spinUntil([&] { return p->isDeleted(); }));
        EXPECT_EQ(asked, row.asked);
    }
    // The hook ran while the song still existed, which is the only moment at which a backup would
    // still contain it.
    EXPECT_TRUE(songThereWhenAsked);
    EXPECT_TRUE(spinUntil([&] { return song->isDeleted(); }));
    DozUduzoOutlineViewController::setBeforeDeletingSongs({});
}

TEST_F(LibraryOutline, LongNamesAreStoredWholeAndShownOnOneLine)
{
    make();
    const QString longName(100000, QLatin1Char('n'));
    const auto p = playlist(longName);
    const auto q = playlist(QStringLiteral("two\nlines"));
    auto *model = browser->playlistOutlineModel();
    EXPECT_EQ(p->name(), longName);
    EXPECT_EQ(model->data(indexOf(q), Qt::DisplayRole).toString(), QStringLiteral("two lines"));
    // The editor gets the name with its line break. If it got the one-line form, opening and
    // closing it could change the stored name.
    EXPECT_EQ(model->data(indexOf(q), Qt::EditRole).toString(), QStringLiteral("two\nlines"));
    // A row's rectangle is only meaningful once the view has a size and is laid out, and the row
    // is scrolled into sight first.
    browser->view()->resize(600, 400);
    browser->view()->show();
    browser->playlistOutlineView()->scrollTo(indexOf(p));
    QApplication::processEvents();
    // The limit is that of a single row: a name of 100000 characters must not be wrapped and make
    // its row grow.
    EXPECT_LE(browser->playlistOutlineView()->visualRect(indexOf(p)).height(), 64);
    browser->view()->hide();
}

TEST_F(LibraryOutline, TeardownLeavesNoObservation)
{
    make();
    // This reference keeps the tree alive after the browser is gone, so it can still be asked
    // about observers.
    const auto kept = tree();
    // Checked first, because a tree that never had observers would make the last check
    // meaningless.
    EXPECT_TRUE(kept->hasObservers());
    browser.reset();
    EXPECT_FALSE(kept->hasObservers());
}

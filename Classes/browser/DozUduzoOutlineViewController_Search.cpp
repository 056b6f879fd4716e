// The browser's library search (the field, its popover and what choosing a
// result does), the page operations, the loading indicator and the page that
// says the music library cannot be read.
#include "DozUduzoOutlineViewController.h"

#include "AudioPlaybackController.h"
#include "CVLBundleStrings.h"
#include "CVLIMediaItem.h"
#include "CVLIMediaItemCollection.h"
#include "CVLIMediaLibrary.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLSongTableModel.h"
#include "CVLWindows.h"
#include "DispatchQueue.h"
#include "ITunesPanes.h"
#include "Log.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace browsersearch {

using Browser = DozUduzoOutlineViewController;

QString browserSearchText(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

// The cast is unchecked, so the weak pointer must have been taken from a browser, as the
// weak_from_this() calls in this class do. Once the browser is gone the result is null, and the
// caller has to test it before use.
std::shared_ptr<Browser> lockBrowser(const std::weak_ptr<pf::Object> &weak)
{
    return std::static_pointer_cast<Browser>(weak.lock());
}

// Gives the widget the keyboard focus in its window, through the window's
// own rule when it keeps one. The search field losing it ends the search,
// also while the window is not the active one and hears no focus change.
void makeFirstResponder(Browser &browser, QWidget *widget)
{
    if (!widget)
        return;
    if (auto *window = qobject_cast<PractyxWindow *>(widget->window())) {
        // A refusal is logged and nothing else. The check below then finds the search field still
        // holding the focus, so the search goes on.
        if (!window->makeFirstResponder(widget))
            PF_LOG(QStringLiteral("the window keeps its focus"));
    } else {
        widget->setFocus(Qt::OtherFocusReason);
    }
    // Asks the window which widget has its focus, since an inactive window sends no FocusOut to
    // the filter. Where the filter has also queued its own end of editing, the second run finds
    // the popover hidden and the field empty, and changes nothing.
    QLineEdit *field = browser.songSearchField();
    if (field && field->window()->focusWidget() != field)
        browser.controlTextDidEndEditing(field);
}

// The search field's keys and its loss of the focus: the arrows move through
// the results and Return chooses one, while the field keeps the keyboard.
class SearchFieldFilter : public QObject {
public:
    // The filter is a child of the object passed as parent, here the field, and goes with it. It
    // keeps the browser weakly, so it does not prolong the browser's life.
    SearchFieldFilter(std::weak_ptr<pf::Object> browser, QObject *parent)
        : QObject(parent), m_browser(std::move(browser))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto self = lockBrowser(m_browser);
        auto *field = qobject_cast<QLineEdit *>(watched);
        if (!self || !field)
            return false;
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            // Another window or a menu taking the keyboard ends nothing.
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                return false;
            // The answer is no while the popover is being put up, between popoverWillShow() and
            // popoverDidShow(). A focus lost in that span is taken straight back and the search
            // continues.
            if (!self->controlTextShouldEndEditing(field)) {
                field->setFocus(Qt::OtherFocusReason);
                return false;
            }
            // After the focus moved: closing the popover must not take it back.
            std::weak_ptr<pf::Object> weak = m_browser;
            // The field may be deleted before the queued block runs; QPointer turns null then and
            // the block does nothing.
            QPointer<QLineEdit> guard(field);
            pf::DispatchQueue::main()->async([weak, guard] {
                if (auto browser = lockBrowser(weak); browser && guard)
                    browser->controlTextDidEndEditing(guard);
            });
            return false;
        }
        // With the popover hidden, the arrows and Return stay ordinary editing keys of the field.
        if (event->type() == QEvent::KeyPress && self->mediaSearchPopoverIsShown())
            return moveOrChoose(*self, static_cast<QKeyEvent *>(event)->key());
        return false;
    }

private:
    // Returns true when the key has been used up and must not reach the field. Up and Down are
    // used up even when there is no further row to go to; Return is used up only when a row is
    // current.
    static bool moveOrChoose(Browser &browser, int key)
    {
        QTableView *table = browser.mediaSearchViewController()->tableView();
        // Row numbers of this array are used as rows of the table's model, so both must have the
        // same order and length.
        const auto &rows = browser.mediaSearchViewController()->filteredItemsArray();
        // With -1 for no current row, Down begins its search at row 0, while Up begins at -2 and
        // ends at once.
        const int current = table->currentIndex().isValid() ? table->currentIndex().row() : -1;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (current < 0)
                return false;
            // The arrows move the current row with NoUpdate and leave the selection alone, so
            // stepping through the results chooses nothing. Return is what turns the current row
            // into the selected one.
            table->selectionModel()->select(table->model()->index(current, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return true;
        }
        const int step = key == Qt::Key_Down ? 1 : key == Qt::Key_Up ? -1 : 0;
        if (step == 0)
            return false;
        // Steps over headers and stops at the ends without wrapping. With rows header, song, song
        // and nothing current, Down passes row 0 and lands on row 1; Up from there finds only the
        // header, runs out at -1 and leaves row 1 current.
        for (int row = current + step; row >= 0 && row < rows.size(); row += step)
            if (rows[row].cellType != MediaSearchViewController::CellType::Header) {
                table->selectionModel()->setCurrentIndex(table->model()->index(row, 0), QItemSelectionModel::NoUpdate);
                table->scrollTo(table->model()->index(row, 0));
                break;
            }
        return true;
    }

    std::weak_ptr<pf::Object> m_browser;
};

// A window system that activates the popover anyway (it asks not to be)
// hands the keyboard back to the search field's window.
class PopoverActivationFilter : public QObject {
public:
    PopoverActivationFilter(QWidget *field, QObject *parent) : QObject(parent), m_field(field) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The activation is handed back from the main queue, after the present event has been
        // dealt with. The field is tested again in the block because it may be deleted in between.
        if (event->type() == QEvent::WindowActivate && m_field)
            pf::DispatchQueue::main()->async([field = m_field] {
                if (field)
                    field->window()->activateWindow();
            });
        return false;
    }

private:
    QPointer<QWidget> m_field;
};

} // namespace browsersearch

using namespace browsersearch;

// ---- the search field and the popover ----

QWidget *DozUduzoOutlineViewController::buildSearchBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("searchBar"));
    // Its own background, as the pages below it: the browser's stage leaves
    // its own unpainted.
    bar->setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 2, 4, 2);
    m_loadingIndicator = new QProgressBar(bar);
    m_loadingIndicator->setObjectName(QStringLiteral("loadingIndicator"));
    m_loadingIndicator->setAccessibleName(browserSearchText(QStringLiteral("Loading")));
    // An equal minimum and maximum of 0 puts QProgressBar into its busy state, which shows
    // activity without a percentage.
    m_loadingIndicator->setRange(0, 0);
    m_loadingIndicator->setTextVisible(false);
    m_loadingIndicator->setFixedSize(48, 10);
    // Keeps its place while hidden, so the field does not jump.
    QSizePolicy keep = m_loadingIndicator->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_loadingIndicator->setSizePolicy(keep);
    m_loadingIndicator->hide();
    m_songSearchField = new QLineEdit(bar);
    m_songSearchField->setObjectName(QStringLiteral("songSearchField"));
    m_songSearchField->setPlaceholderText(browserSearchText(QStringLiteral("Search Library")));
    m_songSearchField->setAccessibleName(browserSearchText(QStringLiteral("Search Library")));
    m_songSearchField->setClearButtonEnabled(true);
    m_songSearchField->setMinimumWidth(160);
    m_songSearchField->setMaximumWidth(320);
    // weak_from_this() needs a browser that is already held by a shared_ptr. Built earlier, for
    // instance from the constructor, the filter would get an empty pointer and ignore all events.
    m_songSearchField->installEventFilter(new SearchFieldFilter(weak_from_this(), m_songSearchField));
    // textChanged also fires when the code changes the text, so the clear() in
    // controlTextDidEndEditing() comes back through this connection. The lambda holds the browser
    // as a bare pointer; the connection lasts as long as the field.
    QObject::connect(m_songSearchField, &QLineEdit::textChanged, m_songSearchField,
                     [this] { searchFieldFilterChanged(); });
    layout->addStretch(1);
    layout->addWidget(m_loadingIndicator);
    layout->addWidget(m_songSearchField, 1);
    return bar;
}

QLineEdit *DozUduzoOutlineViewController::songSearchField()
{
    // The field exists only after the search bar is built, so the view is loaded before the member
    // is read.
    loadViewIfNeeded();
    return m_songSearchField;
}

const std::shared_ptr<MediaSearchViewController> &DozUduzoOutlineViewController::mediaSearchViewController()
{
    // Made on first use and then kept, so later searches reuse the same controller and its table.
    if (!m_mediaSearchViewController) {
        m_mediaSearchViewController = std::make_shared<MediaSearchViewController>(m_mediaController);
        m_mediaSearchViewController->setDelegate(std::static_pointer_cast<DozUduzoOutlineViewController>(
            std::static_pointer_cast<pf::Object>(shared_from_this())));
        m_mediaSearchViewController->setAllowsPractyxLibraryResults(m_showPractyxPlaylists);
    }
    return m_mediaSearchViewController;
}

QWidget *DozUduzoOutlineViewController::mediaSearchPopover()
{
    // Built once and afterwards only hidden and shown. The field is its parent, so the popover is
    // deleted along with the field.
    if (m_mediaSearchPopover)
        return m_mediaSearchPopover;
    QWidget *field = songSearchField();
    // A window of its own that never takes the keyboard, so typing goes on
    // in the field while the results show.
    auto *popover = new QFrame(field, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    popover->setObjectName(QStringLiteral("mediaSearchPopover"));
    popover->setAttribute(Qt::WA_ShowWithoutActivating);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setAccessibleName(browserSearchText(QStringLiteral("Search Results")));
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(1, 1, 1, 1);
    // Adding the view to the layout makes it a child of the popover, so from here on the popover's
    // lifetime covers the results view too.
    layout->addWidget(mediaSearchViewController()->view());
    popover->resize(360, 440);
    popover->installEventFilter(new PopoverActivationFilter(field, popover));
    m_mediaSearchPopover = popover;
    return popover;
}

bool DozUduzoOutlineViewController::mediaSearchPopoverIsShown() const
{
    return m_mediaSearchPopover && m_mediaSearchPopover->isVisible();
}

// Runs on each change of the text. Typing \"a\" opens the popover and filters by \"a\"; going on
// to \"ab\" finds it open and just filters again; emptying the field hides it and clears the
// results.
void DozUduzoOutlineViewController::searchFieldFilterChanged(const QVariant &)
{
    const QString text = songSearchField() ? m_songSearchField->text() : QString();
    if (text.isEmpty()) {
        if (mediaSearchPopoverIsShown()) {
            m_mediaSearchPopover->hide();
            popoverDidClose();
        }
        return;
    }
    if (!mediaSearchPopoverIsShown()) {
        QWidget *popover = mediaSearchPopover();
        // show() has to stand between popoverWillShow() and popoverDidShow(): the window system
        // may shift the focus while the popover appears, and the two calls hold it in the field
        // for that time.
        popoverWillShow();
        // Under the field, on its lower edge.
        popover->move(m_songSearchField->mapToGlobal(QPoint(0, m_songSearchField->height())));
        popover->show();
        popoverDidShow();
    }
    mediaSearchViewController()->updateForFilterString(text);
}

// Holds the focus in two ways: the window is told to refuse changes, and the flag makes
// controlTextShouldEndEditing() say no to the event filter. The flag works even when the window is
// not a PractyxWindow. Each call must be followed by popoverDidShow(), or the field would keep
// pulling the focus back.
void DozUduzoOutlineViewController::popoverWillShow()
{
    if (auto *window = qobject_cast<PractyxWindow *>(view()->window()))
        window->setDisallowChangesToFirstResponder(true);
    m_allowSearchFieldToResignFirstResponder = false;
}

void DozUduzoOutlineViewController::popoverDidShow()
{
    if (auto *window = qobject_cast<PractyxWindow *>(view()->window()))
        window->setDisallowChangesToFirstResponder(false);
    m_allowSearchFieldToResignFirstResponder = true;
}

// Hiding the widget does not call this by itself, so whoever hides the popover must call it next.
// The empty filter string replaces the last search's.
void DozUduzoOutlineViewController::popoverDidClose()
{
    mediaSearchViewController()->updateForFilterString(QString());
}

bool DozUduzoOutlineViewController::controlTextShouldEndEditing(const QWidget *control) const
{
    // Only the search field is ever held back; for other controls the answer is yes whatever the
    // flag says.
    return control != m_songSearchField || m_allowSearchFieldToResignFirstResponder;
}

void DozUduzoOutlineViewController::controlTextDidEndEditing(const QWidget *control)
{
    // Null is tested on its own because the field member can be null before the view is loaded,
    // and the two would then compare equal.
    if (!control || control != m_songSearchField)
        return;
    // Hidden before the text is cleared. clear() leads back into searchFieldFilterChanged() with
    // an empty text, which then finds no popover showing and returns, so popoverDidClose() runs
    // once and not twice.
    if (mediaSearchPopoverIsShown()) {
        m_mediaSearchPopover->hide();
        popoverDidClose();
    }
    m_songSearchField->clear();
}

// ---- filters ----

void DozUduzoOutlineViewController::updateFilter(const QVariant &)
{
    // The accessor is called first so that m_filterField can be read directly after it. Without a
    // field the filter text is empty.
    setMediaItemsFilterText(mediaItemsFilterField() ? m_filterField->text() : QString());
}

void DozUduzoOutlineViewController::clearFilterSearchField()
{
    if (mediaItemsFilterField()) {
        // Keeps the emptied field from announcing its change; the filter is applied once by the
        // updateFilter() call below, which also runs when there is no field.
        const QSignalBlocker quiet(m_filterField);
        m_filterField->clear();
    }
    updateFilter();
}

void DozUduzoOutlineViewController::clearFilterSearchFieldForITunesController(
    const std::shared_ptr<ITunesBaseViewController> &pane)
{
    // A missing pane is accepted and does nothing, so callers may pass what they got without a
    // test.
    if (!pane)
        return;
    if (QLineEdit *field = pane->filterSearchField()) {
        const QSignalBlocker quiet(field);
        field->clear();
    }
    pane->updateFilter();
}

// ---- choosing a result ----

void DozUduzoOutlineViewController::didSelectSongWithMediaItem(const std::shared_ptr<CVLIMediaItem> &item)
{
    const auto pane = iTunesSongsViewController();
    // An old filter could hide the very song that was chosen, so it is cleared before the
    // selection is queued.
    clearFilterSearchFieldForITunesController(pane);
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The page change and the focus move wait for the next turn of the main queue, so the table's
    // selection handling that led here is over before the popover is closed.
    pf::DispatchQueue::main()->async([weak, item] {
        auto self = lockBrowser(weak);
        if (!self)
            return;
        const auto songs = self->iTunesSongsViewController();
        // Set before the page is chosen and the item selected, so the pane knows during both steps
        // that the selection comes from the search.
        songs->setItemBeingSelectedFromSearchList(true);
        self->selectSongsMenuItem();
        songs->setSelectedItem(pf::toVariant(item));
        // Moving the focus to the table is also what finishes the search: makeFirstResponder()
        // sees that the field lost it, hides the popover and empties the field.
        makeFirstResponder(*self, songs->itemsTableView());
    });
}

void DozUduzoOutlineViewController::didSelectTuneWithMILD(const std::shared_ptr<CVLMediaItemLocalData> &song)
{
    // The tunes table belongs to the browser, so its own filter is cleared here and not that of a
    // music library pane.
    clearFilterSearchField();
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, song] {
        auto self = lockBrowser(weak);
        if (!self)
            return;
        self->selectTunesMenuItem();
        // Without a media controller there is no playlist to select the song in; the page, the
        // scrolling and the focus are still handled.
        if (self->m_mediaController)
            self->selectMediaItemLocalData(song, self->m_mediaController->mediaPlaylistAllTunes());
        self->scrollToMediaItem(song);
        makeFirstResponder(*self, self->mediaItemsTableView());
    });
}

void DozUduzoOutlineViewController::didSelectPlaylist(const pf::ObjectRef &playlist)
{
    didSelectSourceListForViewController(iTunesPlaylistsViewController(), playlist,
                                         &DozUduzoOutlineViewController::selectPlaylistsMenuItem);
}

void DozUduzoOutlineViewController::didSelectArtist(const std::shared_ptr<CVLIMediaItemCollection> &artist)
{
    didSelectSourceListForViewController(iTunesArtistsViewController(), artist,
                                         &DozUduzoOutlineViewController::selectArtistsMenuItem);
}

void DozUduzoOutlineViewController::didSelectAlbum(const std::shared_ptr<CVLIMediaItemCollection> &album)
{
    didSelectSourceListForViewController(iTunesAlbumsViewController(), album,
                                         &DozUduzoOutlineViewController::selectAlbumsMenuItem);
}

void DozUduzoOutlineViewController::didSelectPractyxPlaylist(const CVLMediaPlaylistRef &playlist)
{
    clearFilterSearchField();
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->async([weak, playlist] {
        auto self = lockBrowser(weak);
        if (!self)
            return;
        self->selectTunesMenuItem();
        self->selectMediaPlaylist(playlist);
        makeFirstResponder(*self, self->mediaItemsTableView());
    });
}

// The shared way for playlists, artists and albums. selectTab must open the page that shows this
// pane, otherwise the item is selected in a pane out of sight. A null pane passes through the
// filter call and ends at the lock in the queued block.
void DozUduzoOutlineViewController::didSelectSourceListForViewController(
    const std::shared_ptr<ITunesBaseViewController> &pane, const pf::ObjectRef &sourceListItem, TabSelector selectTab)
{
    clearFilterSearchFieldForITunesController(pane);
    std::weak_ptr<pf::Object> weak = weak_from_this();
    std::weak_ptr<ITunesBaseViewController> weakPane = pane;
    pf::DispatchQueue::main()->async([weak, weakPane, sourceListItem, selectTab] {
        auto self = lockBrowser(weak);
        const auto pane = weakPane.lock();
        if (!self || !pane)
            return;
        // The flag comes before the page change, and the item is selected after it. The call
        // through the member pointer passes an empty QVariant explicitly, since default arguments
        // do not apply there.
        pane->setItemBeingSelectedFromSearchList(true);
        ((*self).*selectTab)({});
        pane->setSelectedSourceListItem(sourceListItem);
        makeFirstResponder(*self, pane->sourceListOutlineView());
    });
}

// ---- pages ----

void DozUduzoOutlineViewController::selectTunesMenuItem(const QVariant &)
{
    // This page does not depend on the music library, so it opens without the access check that
    // the other four make.
    doSelectTabViewItem(kTunesSelectedTabIdentifier);
}

namespace browsersearch {

// Asked anew at each page choice and not remembered, so access granted later counts the next time
// a page is chosen.
bool musicLibraryCanBeRead()
{
    return CVLIMediaLibrary::defaultMediaLibrary()->iTunesLibraryAccessStatus() == CVLIMediaLibrary::kAccessStatusOK;
}

} // namespace browsersearch

void DozUduzoOutlineViewController::selectSongsMenuItem(const QVariant &)
{
    // Without access the no-library page opens in place of the songs, and
    // showNoITunesLibraryView() asks for access right away. The three methods below follow the
    // same rule.
    if (!musicLibraryCanBeRead())
        return showNoITunesLibraryView();
    doSelectTabViewItem(kSongsSelectedTabIdentifier);
}

void DozUduzoOutlineViewController::selectPlaylistsMenuItem(const QVariant &)
{
    if (!musicLibraryCanBeRead())
        return showNoITunesLibraryView();
    doSelectTabViewItem(kPlaylistsSelectedTabIdentifier);
}

void DozUduzoOutlineViewController::selectAlbumsMenuItem(const QVariant &)
{
    if (!musicLibraryCanBeRead())
        return showNoITunesLibraryView();
    doSelectTabViewItem(kAlbumsSelectedTabIdentifier);
}

void DozUduzoOutlineViewController::selectArtistsMenuItem(const QVariant &)
{
    if (!musicLibraryCanBeRead())
        return showNoITunesLibraryView();
    doSelectTabViewItem(kArtistsSelectedTabIdentifier);
}

void DozUduzoOutlineViewController::doSelectTabViewItem(const QString &identifier)
{
    // Compares the object name of the current page with the identifier, so each page must carry
    // its tab identifier as its object name. Choosing the page already showing skips the change
    // but still refreshes.
    if (tabView() && m_tabView->currentWidget() && m_tabView->currentWidget()->objectName() != identifier)
        selectTabPage(identifier);
    refresh();
}

void DozUduzoOutlineViewController::selectTabPage(const QString &identifier)
{
    // The position in tabIdentifiers() is used as the index in the stacked widget, so pages must
    // be added in that order. An unknown identifier gives -1 and is ignored.
    const qsizetype page = tabIdentifiers().indexOf(identifier);
    if (!m_tabView || page < 0 || m_pageBeingSelected == identifier)
        return;
    // Marks the page under way, so a repeated request for it from inside the change returns at
    // once instead of recursing. A nested request for a different page puts the outer marker back
    // when it is done.
    const QString outer = std::exchange(m_pageBeingSelected, identifier);
    // The pane and the selected identifier are updated before the stacked widget turns, so they
    // already name the new page when it appears.
    tabViewWillSelectTabViewItem(identifier);
    m_tabView->setCurrentIndex(int(page));
    m_pageBeingSelected = outer;
}

void DozUduzoOutlineViewController::tabViewWillSelectTabViewItem(const QString &identifier)
{
    showPaneForTab(identifier);
    setSelectedTabIdentifier(identifier);
}

void DozUduzoOutlineViewController::showPaneForTab(const QString &identifier)
{
    const auto pane = paneForTabIdentifier(identifier);
    // The Tunes and no-library pages do not move the loading watch: the indicator goes on
    // following the music library pane that was watched before.
    const bool ownPage =
        identifier == kTunesSelectedTabIdentifier || identifier == kNoItunesLibraryFoundSelectedTabIdentifier;
    if (!ownPage)
        observeLoadingOfPane(pane);
    // The panes made so far hear which one shows, in a fixed order.
    for (const auto &candidate : {std::static_pointer_cast<ITunesBaseViewController>(m_songsPane),
                                  std::static_pointer_cast<ITunesBaseViewController>(m_playlistsPane),
                                  std::static_pointer_cast<ITunesBaseViewController>(m_artistsPane),
                                  std::static_pointer_cast<ITunesBaseViewController>(m_albumsPane)})
        if (candidate)
            candidate->setViewIsVisible(candidate == pane);
    m_selectedViewController = pane;
}

void DozUduzoOutlineViewController::observeLoadingOfPane(const std::shared_ptr<ITunesBaseViewController> &pane)
{
    // One pane is watched at a time. Removing the old observation first also covers a call with
    // the same pane again, which would otherwise be registered twice. A pane already deleted locks
    // to null and needs no removal.
    if (const auto previous = m_loadingObservedPane.lock())
        m_kvo->removeKvoForObjectAndKeyPath(previous, QStringLiteral("isLoading"));
    // Must be set before the observer is added, because the block compares its own pane with this
    // member and drops deliveries that do not match.
    m_loadingObservedPane = pane;
    if (!pane) {
        setLoadingIndicatorAnimating(false);
        return;
    }
    std::weak_ptr<pf::Object> weak = weak_from_this();
    std::weak_ptr<ITunesBaseViewController> observed = pane;
    // The Initial option delivers the present value too, so a pane that is already loading shows
    // the indicator without waiting for its next change.
    m_kvo->addKvoWithObject(
        pane, this, QStringLiteral("isLoading"), pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionInitial,
        CVLKVOBlockMethodMainAsync, nullptr,
        [weak, observed](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            auto self = lockBrowser(weak);
            // A delivery queued before the indicator moved to another pane is stale.
            if (!self || self->m_loadingObservedPane.lock() != observed.lock())
                return;
            self->setLoadingIndicatorAnimating(change.value(pf::kKeyValueChangeNewKey).toBool());
        });
}

void DozUduzoOutlineViewController::setLoadingIndicatorAnimating(bool animating)
{
    // The state is recorded even when the indicator has not been built yet.
    m_loadingIndicatorAnimating = animating;
    if (m_loadingIndicator)
        m_loadingIndicator->setVisible(animating);
}

QProgressBar *DozUduzoOutlineViewController::loadingIndicator()
{
    loadViewIfNeeded();
    return m_loadingIndicator;
}

void DozUduzoOutlineViewController::selectITunesPlaylistInSourceList()
{
    if (!m_mediaController)
        return;
    // 0 means that the page has no matching playlist. On the Tunes and no-library pages it stays 0
    // and the selected playlist is left as it is.
    int type = 0;
    if (m_selectedTabIdentifier == kAlbumsSelectedTabIdentifier)
        type = CVLMediaPlaylistTypeAlbums;
    else if (m_selectedTabIdentifier == kArtistsSelectedTabIdentifier)
        type = CVLMediaPlaylistTypeArtists;
    else if (m_selectedTabIdentifier == kSongsSelectedTabIdentifier)
        type = CVLMediaPlaylistTypeSongs;
    else if (m_selectedTabIdentifier == kPlaylistsSelectedTabIdentifier)
        type = CVLMediaPlaylistTypePlaylists;
    if (type == 0)
        return;
    if (const auto playlist = m_mediaController->mediaPlaylistITunesOfType(type))
        selectMediaPlaylist(playlist);
}

void DozUduzoOutlineViewController::selectCurrentItem()
{
    // A page without a pane has nothing to select, and the call does nothing.
    if (const auto pane = paneForTabIdentifier(m_selectedTabIdentifier))
        pane->selectCurrentSelection();
}

// ---- the no-library page ----

void DozUduzoOutlineViewController::buildNoLibraryPage(QWidget *page)
{
    // The browser may sit on a stage that leaves its background unpainted:
    // a page of a few labels would show the page shown before it through.
    page->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);
    m_noITunesLibraryTitle = new QLabel(page);
    m_noITunesLibraryTitle->setObjectName(QStringLiteral("noITunesLibraryTitleTextField"));
    QFont big = m_noITunesLibraryTitle->font();
    big.setBold(true);
    // Scales the label's own font size, so a 10 point default gives a 14 point title.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    m_noITunesLibraryTitle->setFont(big);
    m_noITunesLibraryTitle->setAlignment(Qt::AlignHCenter);
    m_noITunesLibraryTitle->setWordWrap(true);
    m_noITunesLibraryDescription = new QLabel(page);
    m_noITunesLibraryDescription->setObjectName(QStringLiteral("noITunesLibraryDescriptionTextField"));
    m_noITunesLibraryDescription->setAlignment(Qt::AlignHCenter);
    m_noITunesLibraryDescription->setWordWrap(true);
    m_noITunesLibraryRetryButton = new QPushButton(page);
    m_noITunesLibraryRetryButton->setObjectName(QStringLiteral("noITunesLibraryRetryButton"));
    // The button gets its text from updateITunesLibraryNotFoundView(), as that depends on the
    // status, but a click does the same thing under either name.
    QObject::connect(m_noITunesLibraryRetryButton, &QPushButton::clicked, m_noITunesLibraryRetryButton,
                     [this] { retryAccessingITunesLibrary(); });
    auto *instructions = new QLabel(page);
    instructions->setObjectName(QStringLiteral("noItunesInstructionsView"));
    instructions->setWordWrap(true);
    instructions->setAlignment(Qt::AlignHCenter);
    instructions->setText(browserSearchText(QStringLiteral("no-library-instructions")));
    m_noItunesInstructionsView = instructions;
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_noITunesLibraryRetryButton);
    buttonRow->addStretch(1);
    layout->addWidget(m_noITunesLibraryTitle);
    layout->addWidget(m_noITunesLibraryDescription);
    layout->addLayout(buttonRow);
    layout->addWidget(instructions);
    // With a stretch of 1 above and 2 below, the texts sit above the middle: of 300 spare pixels,
    // 100 go on top and 200 below.
    layout->addStretch(2);
    // Comes last because it writes to the title, description, button and instructions made above.
    // The page thus has texts before a real status is known.
    updateITunesLibraryNotFoundView(CVLIMediaLibrary::kAccessStatusNotFound);
}

void DozUduzoOutlineViewController::showNoITunesLibraryView()
{
    // The texts are set before the page is shown, so it does not appear with those of an earlier
    // status.
    updateITunesLibraryNotFoundView(CVLIMediaLibrary::defaultMediaLibrary()->iTunesLibraryAccessStatus());
    doSelectTabViewItem(kNoItunesLibraryFoundSelectedTabIdentifier);
    // Access is requested each time the page is opened this way, without waiting for a click on
    // the button.
    retryAccessingITunesLibrary();
}

void DozUduzoOutlineViewController::updateITunesLibraryNotFoundView(int status)
{
    // The title stands for the whole page: buildNoLibraryPage() makes all four widgets together,
    // so the others are used without a test of their own.
    if (!noITunesLibraryTitleTextField())
        return;
    if (status == CVLIMediaLibrary::kAccessStatusPermissionDenied) {
        // The name of the running program's file without its folders, so /opt/app/bin/player gives
        // player.
        const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        m_noITunesLibraryTitle->setText(browserSearchText(QStringLiteral("Access Denied to iTunes Library")));
        // The key has three %@ marks and the list three texts. A change to the number of marks
        // needs the same change in the list.
        m_noITunesLibraryDescription->setText(CVLBundleStrings::formatWithTexts(
            browserSearchText(QStringLiteral(
                "%@Due to system security features that protect your data from malicious attacks\n%@ does not have "
                "the necessary rights to access your media files.\nTo give %@ access to your media files click the "
                "\"Allow\" button.")),
            {QString(), name, name}));
        m_noITunesLibraryRetryButton->setText(browserSearchText(QStringLiteral("Allow")));
        m_noItunesInstructionsView->hide();
        return;
    }
    // Every status other than a denied permission gets these texts.
    m_noITunesLibraryTitle->setText(browserSearchText(QStringLiteral("iTunes Library Not Found")));
    m_noITunesLibraryDescription->setText(
        browserSearchText(QStringLiteral("Practyx is unable to access your iTunes Library")));
    m_noITunesLibraryRetryButton->setText(browserSearchText(QStringLiteral("Retry")));
    // The denied case hides the instructions on this same page, so they have to be shown again
    // when the status changes.
    m_noItunesInstructionsView->show();
}

void DozUduzoOutlineViewController::retryAccessingITunesLibrary(const QVariant &)
{
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The answer may come after the browser is gone, so the callback holds it weakly and then does
    // nothing.
    CVLIMediaLibrary::defaultMediaLibrary()->promptUserToGainAccessToITunesLibrary([weak](int status, const QUrl &) {
        auto self = lockBrowser(weak);
        if (!self)
            return;
        if (status == CVLIMediaLibrary::kAccessStatusOK) {
            // Sets the playlist that is already selected once more, now that the music library can
            // be read.
            self->setSelectedPlaylist(self->m_selectedPlaylist, true);
            const auto playback = self->m_playback;
            const auto current = playback ? playback->currentItemLocalData() : nullptr;
            bool musicLibrarySong = false;
            if (current)
                current->cvlPerformBlockAndWait(
                    [&] { musicLibrarySong = CVLMediaItemLocalData_Enhancements::isITunesType(*current); });
            // Only a song from the music library is analysed again, as the access gained makes no
            // difference to others. The playback pointer is not null here, because the current
            // song came from it.
            if (musicLibrarySong)
                playback->reanalyseSong();
        }
        // Runs for every outcome, so the page's texts match the latest status even when access was
        // refused again.
        self->updateITunesLibraryNotFoundView(status);
    });
}

// This accessor and the three after it load the view before reading their member. Code that uses
// the members directly must have gone through one of them first, as
// updateITunesLibraryNotFoundView() does.
QLabel *DozUduzoOutlineViewController::noITunesLibraryTitleTextField()
{
    loadViewIfNeeded();
    return m_noITunesLibraryTitle;
}

QLabel *DozUduzoOutlineViewController::noITunesLibraryDescriptionTextField()
{
    loadViewIfNeeded();
    return m_noITunesLibraryDescription;
}

QPushButton *DozUduzoOutlineViewController::noITunesLibraryRetryButton()
{
    loadViewIfNeeded();
    return m_noITunesLibraryRetryButton;
}

QWidget *DozUduzoOutlineViewController::noItunesInstructionsView()
{
    loadViewIfNeeded();
    return m_noItunesInstructionsView;
}

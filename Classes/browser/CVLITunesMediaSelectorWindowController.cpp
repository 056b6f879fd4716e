/*
 * Wires a song picker together in two layers: a container that builds the labels, the browser and
 * the buttons, and a window controller that takes the container's view as its window and sets the
 * browser up. Everything is made on first use, so each accessor loads its window or view before it
 * returns a part. The completion handler is stored in the window controller and reaches the
 * browser at load time or, once loaded, as soon as it is set.
 */
#include "CVLITunesMediaSelectorWindowController.h"

#include "AlertPresenter.h"
#include "CVLIMediaItem.h"
#include "CVLMediaController_Helpers.h"
#include "CVLRelinkSheetParts.h"
#include "DozUduzoOutlineViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using CVLMediaController_Helpers::localized;

// ---- the content ----

CVLITunesMediaSelectorContainerViewController::CVLITunesMediaSelectorContainerViewController(
    std::shared_ptr<CVLMediaController> library)
    : m_library(std::move(library))
{
}

CVLITunesMediaSelectorContainerViewController::~CVLITunesMediaSelectorContainerViewController() = default;

void CVLITunesMediaSelectorContainerViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("iTunesMediaSelector"));
    view->setAccessibleName(localized(QStringLiteral("Choose a Song")));
    auto *layout = new QVBoxLayout(view);
    m_title = new QLabel;
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    m_values = CVLRelinkSheetParts::addSongValueRows(layout);

    // The layout below takes the browser's widget alone; this member is what holds on to its
    // controller.
    m_browser = std::make_shared<DozUduzoOutlineViewController>(m_library);
    m_browser->view()->setMinimumSize(640, 320);
    layout->addWidget(m_browser->view(), 1);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(localized(QStringLiteral("Cancel")));
    m_select = new QPushButton(localized(QStringLiteral("Select")));
    m_select->setDefault(true);
    m_cancel->setObjectName(QStringLiteral("selectorCancelButton"));
    m_select->setObjectName(QStringLiteral("selectButton"));
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_select);
    // The view is the context object of both connections, so they end when it is destroyed.
    QObject::connect(m_select, &QPushButton::clicked, view, [this] { select(); });
    QObject::connect(m_cancel, &QPushButton::clicked, view, [this] { cancel(); });
    // The buttons have no parent until their row joins the view's layout here.
    layout->addLayout(buttons);
    setView(view);
}

const std::shared_ptr<DozUduzoOutlineViewController> &
CVLITunesMediaSelectorContainerViewController::dozUduzoOutlineViewController()
{
    // Before the first load m_browser is null; loadView() fills it.
    loadViewIfNeeded();
    return m_browser;
}

void CVLITunesMediaSelectorContainerViewController::select()
{
    // The handler ends the sheet, which may let this controller go.
    const auto keepAlive = shared_from_this();
    if (const auto &browser = dozUduzoOutlineViewController())
        browser->selectCurrentItem();
}

void CVLITunesMediaSelectorContainerViewController::cancel()
{
    // Ending the sheet may drop the last outside reference. shared_from_this() needs a shared_ptr
    // owner, which loadWindow() provides through make_shared.
    const auto keepAlive = shared_from_this();
    pf::AlertPresenter::current()->endSheet(view()->window(), pf::kModalResponseCancel);
}

QLabel *CVLITunesMediaSelectorContainerViewController::titleTextField()
{
    // The comma runs view() first for its loading effect, then returns the member, which would be
    // null before loadView(). The accessors below do the same.
    return view(), m_title;
}
QLabel *CVLITunesMediaSelectorContainerViewController::songTitleTextField()
{
    return view(), m_values.title;
}
QLabel *CVLITunesMediaSelectorContainerViewController::songAlbumTextField()
{
    return view(), m_values.album;
}
QLabel *CVLITunesMediaSelectorContainerViewController::songArtistTextField()
{
    return view(), m_values.artist;
}
QLabel *CVLITunesMediaSelectorContainerViewController::songDurationTextField()
{
    return view(), m_values.duration;
}
QPushButton *CVLITunesMediaSelectorContainerViewController::selectButton()
{
    return view(), m_select;
}
QPushButton *CVLITunesMediaSelectorContainerViewController::cancelButton()
{
    return view(), m_cancel;
}

// ---- the window ----

CVLITunesMediaSelectorWindowController::CVLITunesMediaSelectorWindowController(
    std::shared_ptr<CVLMediaController> library)
    : m_library(std::move(library))
{
}

const std::shared_ptr<CVLITunesMediaSelectorContainerViewController> &
CVLITunesMediaSelectorWindowController::iTunesMediaSelectorContainerViewController()
{
    loadWindowIfNeeded();
    return m_container;
}

void CVLITunesMediaSelectorWindowController::setCompletionHandler(std::function<void(const MediaItem &)> handler)
{
    // Kept even when there is no container yet: windowDidLoad() passes it on later, so setting a
    // handler does not force the window to load. After loading, an empty handler is forwarded too
    // and replaces the earlier one.
    m_completionHandler = std::move(handler);
    if (m_container && m_container->dozUduzoOutlineViewController())
        m_container->dozUduzoOutlineViewController()->setCompletionHandler(m_completionHandler);
}

void CVLITunesMediaSelectorWindowController::loadWindow()
{
    m_container = std::make_shared<CVLITunesMediaSelectorContainerViewController>(m_library);
    // Asking for the view runs the container's loadView(), so the browser exists by the time
    // windowDidLoad() configures it.
    setWindow(m_container->view());
}

void CVLITunesMediaSelectorWindowController::windowDidLoad()
{
    const auto &browser = m_container->dozUduzoOutlineViewController();
    // A picker over the music library: none of the program's own lists, no
    // commands that make playlists, and a search of the music library alone.
    browser->setShouldShowPractyxPlaylists(false);
    browser->setAllowsContentCreation(false);
    if (m_completionHandler)
        browser->setCompletionHandler(m_completionHandler);
    // Comes last, when the flags and the handler are already in place.
    browser->selectSongsMenuItem();
}

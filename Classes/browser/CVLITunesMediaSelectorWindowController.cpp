#include "CVLITunesMediaSelectorWindowController.h"

#include "AlertPresenter.h"
#include "CVLIMediaItem.h"
#include "CVLITunesManager.h"
#include "CVLMediaController_Helpers.h"
#include "CVLRelinkSheetParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using CVLMediaController_Helpers::localized;

CVLITunesMediaSelectorWindowController::CVLITunesMediaSelectorWindowController() = default;

void CVLITunesMediaSelectorWindowController::loadWindow()
{
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    m_title = new QLabel;
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    m_values = CVLRelinkSheetParts::addSongValueRows(layout);

    // Only the music library's songs are offered: the synced ones, which the
    // program looks the chosen one up among, by title.
    m_items.clear();
    for (const auto &item : CVLITunesManager::sharedInstance().songMediaItems())
        m_items.append(item);
    std::stable_sort(m_items.begin(), m_items.end(), [](const MediaItem &a, const MediaItem &b) {
        const int byTitle = QString::localeAwareCompare(a->cvlTitleAsString(), b->cvlTitleAsString());
        return byTitle != 0 ? byTitle < 0 : a->persistentID() < b->persistentID();
    });
    m_list = new QListWidget;
    for (const MediaItem &item : m_items) {
        const QString artist = item->cvlArtistAsString();
        m_list->addItem(artist.isEmpty() ? item->cvlTitleAsString()
                                         : QStringLiteral("%1 — %2").arg(item->cvlTitleAsString(), artist));
    }
    QObject::connect(m_list, &QListWidget::itemDoubleClicked, m_list, [this] { select(); });
    layout->addWidget(m_list);

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(localized(QStringLiteral("Cancel")));
    m_select = new QPushButton(localized(QStringLiteral("Select")));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_select);
    QObject::connect(m_select, &QPushButton::clicked, window, [this] { select(); });
    QObject::connect(m_cancel, &QPushButton::clicked, window, [this] { cancel(); });
    layout->addLayout(buttons);
    setWindow(window);
}

void CVLITunesMediaSelectorWindowController::select()
{
    const int row = itemList()->currentRow();
    if (row < 0 || row >= m_items.size() || !m_completionHandler)
        return;
    // The handler ends the sheet, which may let this controller go.
    const auto keepAlive = shared_from_this();
    m_completionHandler(m_items[row]);
}

void CVLITunesMediaSelectorWindowController::cancel()
{
    const auto keepAlive = shared_from_this();
    pf::AlertPresenter::current()->endSheet(window(), pf::kModalResponseCancel);
}

QLabel *CVLITunesMediaSelectorWindowController::titleTextField()
{
    return window(), m_title;
}
QLabel *CVLITunesMediaSelectorWindowController::songTitleTextField()
{
    return window(), m_values.title;
}
QLabel *CVLITunesMediaSelectorWindowController::songAlbumTextField()
{
    return window(), m_values.album;
}
QLabel *CVLITunesMediaSelectorWindowController::songArtistTextField()
{
    return window(), m_values.artist;
}
QLabel *CVLITunesMediaSelectorWindowController::songDurationTextField()
{
    return window(), m_values.duration;
}
QListWidget *CVLITunesMediaSelectorWindowController::itemList()
{
    return window(), m_list;
}
QPushButton *CVLITunesMediaSelectorWindowController::selectButton()
{
    return window(), m_select;
}
QPushButton *CVLITunesMediaSelectorWindowController::cancelButton()
{
    return window(), m_cancel;
}

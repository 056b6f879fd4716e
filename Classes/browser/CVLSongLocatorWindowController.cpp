/*
 * Offers library songs that resemble a given song and carries out the user's choice of a
 * replacement. The suggestions are looked up once in the constructor; loadWindow() shows them in a
 * table, whose rows index that same list. A click remembers the row's item, and useRecommended()
 * hands it to the media controller, while the two locate buttons end this sheet and start another
 * prompt. The media controller is locked anew for each use and may be gone by then. The song's
 * fields are copied out on its queue, and library items are read under the library lock.
 */
#include "CVLSongLocatorWindowController.h"

#include "CVLValueTransformers.h"

#include "AlertPresenter.h"
#include "Appearance.h"
#include "CVLIMediaItem.h"
#include "CVLIMediaLibrary.h"
#include "CVLITunesManager.h"
#include "CVLMediaController.h"
#include "CVLMediaController_Helpers.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLRelinkSheetParts.h"
#include "NSColor_AppColors.h"
#include "NSImage_CVLEnhancements.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace import = CVLMediaItemLocalData_Import;

using CVLMediaController_Helpers::localized;

const QStringList &CVLSongLocatorWindowController::columnIdentifiers()
{
    // The order fixes the column numbers: loadWindow() stretches section 0, the title. Except for
    // "MildType", the identifiers are also the keys of the localized headers.
    static const QStringList identifiers = {QStringLiteral("Title"), QStringLiteral("Album"), QStringLiteral("Artist"),
                                            QStringLiteral("Duration"), QStringLiteral("MildType")};
    return identifiers;
}

CVLSongLocatorWindowController::CVLSongLocatorWindowController(const std::shared_ptr<CVLMediaController> &library,
                                                               const Song &mild)
    : m_library(library), m_mild(mild)
{
    // Needs m_library, which the initializer list has set by now.
    m_recommendedSongs = findRecommendedSongs(mild);
}

QList<CVLSongLocatorWindowController::MediaItem> CVLSongLocatorWindowController::findRecommendedSongs(const Song &song)
{
    QString title, artist, album;
    double duration = 0;
    // The values are copied out so that the search below need not touch the song off its queue.
    // The block writes to locals by reference, so onQueueOf() has to finish it before returning.
    CVLMediaController_Helpers::onQueueOf(song, [&] {
        title = song->title();
        artist = song->artist();
        album = song->albumTitle();
        duration = import::playbackDurationAsInterval(*song);
    });
    // With the media controller gone there are no suggestions and the table stays empty.
    const auto library = m_library.lock();
    if (!library)
        return {};
    // Held until the search has returned. `library` is declared first and so is released after the
    // lock.
    std::lock_guard lock(library->mpMediaLibraryLock());
    return CVLIMediaLibrary::defaultMediaLibrary()->findRecommendedMediaItemsWith(title, artist, album, duration);
}

QVariant CVLSongLocatorWindowController::objectValueForTableColumn(const QString &identifier, int row) const
{
    // A row outside the list gives an invalid QVariant, which reads as empty text.
    if (row < 0 || row >= m_recommendedSongs.size())
        return {};
    const MediaItem &item = m_recommendedSongs[row];
    const auto library = m_library.lock();
    if (!library)
        return {};
    std::lock_guard lock(library->mpMediaLibraryLock());
    if (identifier == QLatin1String("Album"))
        return item->cvlAlbumAsString();
    if (identifier == QLatin1String("Artist"))
        return item->artist();
    if (identifier == QLatin1String("Duration"))
        return CVLPrettyDurationTransformer().transformedValue(item->cvlPlaybackDurationAsInterval());
    // This is the name of a picture, not text to show; loadWindow() turns it into the cell's icon.
    if (identifier == QLatin1String("MildType"))
        return QStringLiteral("icon_tunes_ipod_mac");
    // Title ends here, and so does any identifier not named above.
    return item->title();
}

void CVLSongLocatorWindowController::loadWindow()
{
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(localized(QStringLiteral("Change Audio File…"))));
    layout->addWidget(new QLabel(localized(QStringLiteral("Select a suggested song from your iTunes Library"))));
    layout->addWidget(
        new QLabel(localized(QStringLiteral("Or use 'Locate iTunes' or 'Locate Filesystem' to choose another song."))));

    QString title, album, artist, duration, status;
    CVLMediaController_Helpers::onQueueOf(m_mild, [&] {
        title = m_mild->title();
        album = m_mild->albumTitle();
        artist = m_mild->artist();
        duration = import::playbackDurationDisplayString(*m_mild);
    });
    // Without the media controller or a song the status label stays empty.
    if (const auto library = m_library.lock(); library && m_mild)
        status = library->localizedStatusTextForMILD(*m_mild);
    m_values = CVLRelinkSheetParts::addSongValueRows(layout);
    m_values.title->setText(title);
    m_values.album->setText(album);
    m_values.artist->setText(artist);
    m_values.duration->setText(duration);
    m_status = new QLabel(status);
    layout->addWidget(m_status);

    // Both counts come from the same sources as the loops below, so each cell has an item.
    m_tableView = new QTableWidget(numberOfRowsInTableView(), int(columnIdentifiers().size()));
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setObjectName(QStringLiteral("recommendedSongsTable"));
    m_tableView->setAccessibleName(localized(QStringLiteral("Suggested Songs")));
    m_tableView->horizontalHeader()->setStretchLastSection(false);
    m_tableView->verticalHeader()->hide();
    QStringList headers;
    for (const QString &identifier : columnIdentifiers())
        headers.append(identifier == QLatin1String("MildType") ? QString() : localized(identifier));
    m_tableView->setHorizontalHeaderLabels(headers);
    // With the last section's stretching off, the title column alone takes up the spare width.
    m_tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int row = 0; row < numberOfRowsInTableView(); ++row) {
        for (int column = 0; column < columnIdentifiers().size(); ++column) {
            const QString identifier = columnIdentifiers()[column];
            // The type column shows no words: the picture of a music-library song.
            const bool type = identifier == QLatin1String("MildType");
            auto *cell = new QTableWidgetItem(type ? QString() : objectValueForTableColumn(identifier, row).toString());
            if (type)
                cell->setIcon(QIcon(QPixmap::fromImage(
                    NSImage_CVLEnhancements::imageNamed(objectValueForTableColumn(identifier, row).toString(),
                                                        QSizeF(16, 16), m_tableView->devicePixelRatioF()))));
            // The table takes ownership of the cell.
            m_tableView->setItem(row, column, cell);
        }
    }
    // A mouse click that moves to another cell fires this signal and the next one. click() merely
    // assigns the item, so the second call changes nothing.
    QObject::connect(m_tableView, &QTableWidget::cellClicked, m_tableView, [this](int row, int) { click(row); });
    // A row reached by the keyboard is chosen as a clicked one is.
    QObject::connect(m_tableView, &QTableWidget::currentCellChanged, m_tableView,
                     [this](int row, int, int, int) { click(row); });
    QObject::connect(m_tableView, &QTableWidget::cellDoubleClicked, m_tableView, [this](int row, int) {
        // Picks the row first, so that doubleClick() acts on the item under the pointer and not on
        // an earlier choice.
        click(row);
        doubleClick();
    });
    layout->addWidget(m_tableView);

    auto *buttons = new QHBoxLayout;
    m_useSuggested = new QPushButton(localized(QStringLiteral("Use Suggested")));
    m_locateITunes = new QPushButton(localized(QStringLiteral("Locate iTunes")));
    m_locateFilesystem = new QPushButton(localized(QStringLiteral("Locate Filesystem")));
    m_cancel = new QPushButton(localized(QStringLiteral("Cancel")));
    m_useSuggested->setObjectName(QStringLiteral("useSuggestedButton"));
    m_locateITunes->setObjectName(QStringLiteral("locateITunesButton"));
    m_locateFilesystem->setObjectName(QStringLiteral("locateFilesystemButton"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    // This order sets the places in the row, with "Use Suggested" last; it differs from the order
    // in which the buttons are made.
    for (QPushButton *button : {m_locateITunes, m_locateFilesystem, m_cancel, m_useSuggested})
        buttons->addWidget(button);
    QObject::connect(m_useSuggested, &QPushButton::clicked, window, [this] { useRecommended(); });
    QObject::connect(m_locateITunes, &QPushButton::clicked, window, [this] { locateITunes(); });
    QObject::connect(m_locateFilesystem, &QPushButton::clicked, window, [this] { locateFilesystem(); });
    QObject::connect(m_cancel, &QPushButton::clicked, window, [this] { cancel(); });
    layout->addLayout(buttons);

    // Read once while loading: the buttons do not follow a connection that comes or goes while the
    // sheet is open.
    m_isITunesLibraryAvailable = CVLITunesManager::sharedInstance().isConnected();
    // Without the music library there is nothing to suggest.
    m_useSuggested->setEnabled(m_isITunesLibraryAvailable);
    // "Locate Filesystem" and "Cancel" stay enabled, as neither route goes through the music
    // library.
    m_locateITunes->setEnabled(m_isITunesLibraryAvailable);
    // The grid follows the light or dark appearance.
    const auto applyGridColor = [table = QPointer<QTableWidget>(m_tableView)] {
        // The QPointer turns null when the table is destroyed, so a later appearance change does
        // nothing.
        if (table)
            table->setStyleSheet(
                QStringLiteral("QTableView { gridline-color: %1; }").arg(NSColor_AppColors::practyxGridColor().name()));
    };
    // Called once by hand for the first display; the observer below repeats it on a change.
    applyGridColor();
    pf::ui::Appearance::observe(m_tableView, applyGridColor);
    setWindow(window);
}

void CVLSongLocatorWindowController::click(int row)
{
    // A row outside the list, such as the -1 reported when no cell is current, leaves the earlier
    // choice standing.
    if (row >= 0 && row < m_recommendedSongs.size())
        m_selectedMPMediaItem = m_recommendedSongs[row];
}

void CVLSongLocatorWindowController::doubleClick()
{
    // Does nothing while no valid row has been chosen.
    if (m_selectedMPMediaItem)
        useRecommended();
}

void CVLSongLocatorWindowController::endSheet(int response)
{
    // The response tells the presenter how the sheet ended: OK from useRecommended(), Continue
    // when another prompt follows, Cancel otherwise.
    pf::AlertPresenter::current()->endSheet(window(), response);
}

void CVLSongLocatorWindowController::useRecommended()
{
    // With nothing chosen the sheet stays open, even though the button is enabled.
    if (!m_selectedMPMediaItem)
        return;
    if (const auto library = m_library.lock())
        library->useMPMediaItem(m_selectedMPMediaItem, m_mild);
    // Comes last because no keepAlive is held here: ending the sheet may release this controller,
    // so none of its members may be used afterwards.
    endSheet(pf::kModalResponseOK);
}

void CVLSongLocatorWindowController::locateITunes()
{
    // One sheet at a time: this one ends before the next begins.
    const auto keepAlive = shared_from_this();
    // keepAlive must span this call, since m_library and m_mild are still read after the sheet has
    // ended.
    endSheet(pf::kModalResponseContinue);
    if (const auto library = m_library.lock())
        library->promptToReplaceITunesSong(m_mild);
}

void CVLSongLocatorWindowController::locateFilesystem()
{
    const auto keepAlive = shared_from_this();
    // The same order as in locateITunes(): this sheet ends first, then the file prompt starts,
    // with keepAlive holding the members in between.
    endSheet(pf::kModalResponseContinue);
    if (const auto library = m_library.lock())
        library->promptUserToFindFileForMild(m_mild);
}

void CVLSongLocatorWindowController::cancel()
{
    // The song is left as it was; only the sheet ends.
    endSheet(pf::kModalResponseCancel);
}

// Giving a song whose file or music-library item is gone a new source: the
// locator and selector sheets, the file panel and the relink alerts.
#include "CVLMediaController.h"

#include "AlertPresenter.h"
#include "CVLFileManager.h"
#include "CVLIMediaItem.h"
#include "CVLLibraryAlerts.h"
#include "CVLMediaController_Helpers.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Files.h"
#include "CVLMediaItemLocalData_Import.h"
#include "CVLRelinkSheets.h"
#include "Controllers.h"
#include "DispatchQueue.h"
#include "NSOpenPanel_CVLEnhancements.h"

#include <QApplication>
#include <QFileInfo>

#include <cmath>

using namespace CVLMediaController_Helpers;
namespace files = CVLMediaItemLocalData_Files;
namespace import = CVLMediaItemLocalData_Import;

namespace {

// The key is translated first and the texts then replace its %@ marks, so a translation must keep
// the marks in the same order.
QString format(const QString &key, const QStringList &texts)
{
    return CVLBundleStrings::formatWithTexts(localized(key), texts);
}

// The song's values, read on its queue.
struct SongValues {
    QString title, album, artist, duration;
};

// Copies the texts in one visit to the song's queue, so the alerts and sheets can use them
// afterwards without touching the song.
SongValues valuesOf(const CVLMediaController::Song &song)
{
    SongValues values;
    onQueueOf(song, [&] {
        values.title = song->title();
        values.album = song->albumTitle();
        values.artist = song->artist();
        values.duration = import::playbackDurationDisplayString(*song);
    });
    return values;
}

// A sheet usually ends from one of its own buttons: its controller, and
// with it the window, goes on the next turn of the main loop, not inside the
// button's signal.
void releaseLater(std::shared_ptr<pf::ui::WindowController> controller)
{
    // The block is empty on purpose: its capture holds the reference until the main queue has run
    // and dropped it.
    pf::DispatchQueue::main()->async([controller = std::move(controller)] {});
}

bool isReadableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isReadable();
}

} // namespace

void CVLMediaController::promptUserToReplaceMILD(const Song &song)
{
    QWidget *mainWindow = pf::MessageBoxAlertPresenter::mainWindow();
    const auto sheets = CVLRelinkSheets::installed();
    // Without a song, a main window or installed sheets nothing is shown, and the caller is not
    // told.
    if (!song || !mainWindow || !sheets)
        return;
    // The controller hands itself over as a shared pointer, so it must already be owned by one.
    // The same holds for each method here that calls shared_from_this.
    auto locator = sheets->songLocator(std::static_pointer_cast<CVLMediaController>(shared_from_this()), song);
    if (!locator || !locator->window())
        return;
    // The sheet's completion is what keeps the locator alive while it is up.
    pf::AlertPresenter::current()->beginSheet(locator->window(), mainWindow, [locator](int) {
        pf::log("promptUserToReplaceMILD",
                QStringLiteral("Holding reference to %1").arg(QString::number(quintptr(locator.get()), 16)));
        releaseLater(locator);
    });
}

void CVLMediaController::promptToReplaceITunesSong(const Song &song)
{
    QWidget *mainWindow = pf::MessageBoxAlertPresenter::mainWindow();
    const auto sheets = CVLRelinkSheets::installed();
    if (!song || !sheets)
        return;
    // The values are copied before the selector is built; later changes to the song do not show in
    // it.
    const SongValues values = valuesOf(song);
    CVLRelinkSheets::SelectorValues shown;
    shown.prompt = localized(QStringLiteral("iTunes locator prompt message"));
    // Absent values show as empty texts.
    shown.title = values.title.isNull() ? QStringLiteral("") : values.title;
    shown.artist = values.artist.isNull() ? QStringLiteral("") : values.artist;
    shown.album = values.album.isNull() ? QStringLiteral("") : values.album;
    shown.duration = values.duration;
    // The selector's completion needs its own window to end the sheet.
    auto selectorWindow = std::make_shared<QPointer<QWidget>>();
    // The selector keeps no hold on the controller. If the controller is gone by the time a song
    // is picked, the sheet still closes and the song stays as it was.
    const std::weak_ptr<CVLMediaController> weakSelf = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    // The completion has to be passed in before the selector and its window exist. It therefore
    // gets a shared, still empty holder, which is filled below once the window is known.
    auto selector = sheets->songSelector(shown, [weakSelf, song, selectorWindow](const MediaItem &item) {
        if (const auto self = weakSelf.lock())
            self->useMPMediaItem(item, song);
        // The sheet is ended for every outcome. An empty item is ignored by useMPMediaItem, so it
        // closes the sheet without a relink.
        pf::AlertPresenter::current()->endSheet(selectorWindow->data(), pf::kModalResponseOK);
    });
    if (!selector || !selector->window())
        return;
    *selectorWindow = selector->window();
    // The completion holds the selector while the sheet is up and passes it to releaseLater at the
    // end.
    pf::AlertPresenter::current()->beginSheet(selector->window(), mainWindow,
                                              [selector](int) { releaseLater(selector); });
}

void CVLMediaController::useMPMediaItem(const MediaItem &item, const Song &song)
{
    if (!item || !song)
        return;
    const std::weak_ptr<CVLMediaController> weakSelf = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    // The update runs on the song's queue.
    onQueueOf(song, [&] {
        if (const auto self = weakSelf.lock())
            self->updateMild(song, item, self->managedObjectContext(), true);
    });
}

// Turns a stored location into one that can be opened now, with symbolic links resolved, or
// returns an empty URL.
QUrl CVLMediaController::readableURLFromAssetURL(const QUrl &url)
{
    // Locations that are not local files, such as ipod-library addresses, have no path to test.
    if (url.isEmpty() || !url.isLocalFile())
        return {};
    const QString path = url.toLocalFile();
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist. The plain path is then kept and
    // fails the readability test below.
    const QUrl resolvedURL = QUrl::fromLocalFile(resolved.isEmpty() ? path : resolved);
    // A bookmark is the path itself here: it grants nothing the file
    // system's rights do not, so readability is the whole check.
    return isReadableFile(resolvedURL.toLocalFile()) ? resolvedURL : QUrl();
}

// Takes one of two ways: for denied permissions it asks for access to the folder, otherwise it
// asks for the file itself. In both cases the work goes on in a callback after this method has
// returned.
void CVLMediaController::promptUserToFindFileForMild(const Song &song)
{
    if (!song)
        return;
    QUrl lastKnown;
    QString title;
    unsigned status = 0;
    // Location, title and status are read in one block, so they belong to the same state of the
    // song.
    onQueueOf(song, [&] {
        lastKnown = files::assetURLasURL(*song);
        // A music-library address names no file on disk, so the cached audio file takes its place
        // as the last known location.
        if (lastKnown.isEmpty() || lastKnown.scheme() == QStringLiteral("ipod-library"))
            lastKnown = files::cachedAudioDataURLAsURL(*song);
        title = song->title();
        status = import::importStatus(*song);
    });
    const QUrl readable = readableURLFromAssetURL(lastKnown);
    // An unreadable location is still kept, because it supplies the folder, the file name and the
    // path shown to the user.
    const QUrl location = readable.isEmpty() ? lastKnown : readable;
    // Without a known location the folder stays null. For "/Music/Rock/a.mp3" it is "/Music/Rock".
    const QString folder = lastKnown.isEmpty() ? QString() : QFileInfo(location.toLocalFile()).path();

    if (status == import::ImportStatusDeniedPermissions) {
        // The user can only give the program the rights to the folder; the
        // song is then imported again from where it was.
        const QUrl folderURL = QUrl::fromLocalFile(folder);
        // The callback gets its own reference to the file manager, so it works even if the
        // controller is gone by then.
        const std::shared_ptr<CVLFileManager> fileManager = m_fileManager;
        NSOpenPanel_CVLEnhancements::showOpenPanelForRightsAccessTo(
            folderURL, QFileInfo(folder).fileName(), [song, fileManager](const QUrl &granted) {
                // An empty URL means that no access was granted; the status stays as it is and the
                // question can be asked again.
                if (granted.isEmpty())
                    return;
                // The bookmark is made before the status is reset, so the granted folder is on
                // record by the time the song counts as not imported.
                fileManager->createBookmarkFromFileURL(granted);
                song->cvlPerformBlock([song] { import::setImportStatus(*song, import::ImportStatusNotImported); });
            });
        return;
    }

    // With no location there is no file name, and the song's title stands in for it.
    const QString name = location.isEmpty() ? title : QFileInfo(location.toLocalFile()).fileName();
    QString shownPath = location.isEmpty() ? QString() : location.toLocalFile();
    // A blank path would leave a gap in the message, so the translated "Not Found" is shown
    // instead.
    if (shownPath.trimmed().isEmpty())
        shownPath = localized(QStringLiteral("Not Found"));
    pf::OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = false;
    request.allowedMimeTypes = CVLFileManager::mediaFileUTIs();
    request.directory = folder;
    request.window = QApplication::activeWindow();
    request.title = format(QStringLiteral("Practyx could not open %@"), {name});
    request.message = format(QStringLiteral("Practyx is unable to open the song file for %@\nIt was last found in the "
                                            "following location:\n%@\n\nPlease tell Practyx where it can be found now, "
                                            "or cancel and put it back where it used to be."),
                             {title, shownPath});
    const std::weak_ptr<CVLMediaController> weakSelf = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    pf::AlertPresenter::current()->presentOpenPanel(request, [weakSelf, song](int response, const QList<QUrl> &urls) {
        const auto self = weakSelf.lock();
        // Cancelling, choosing nothing or losing the controller in the meantime leaves the song
        // unchanged.
        if (!self || response != pf::kModalResponseOK || urls.isEmpty())
            return;
        // The bookmark comes first, before the song is pointed at the new file. The panel allows a
        // single file, so the first URL is the choice.
        self->m_fileManager->createBookmarkFromFileURL(urls.first());
        self->updateMild(song, urls.first(), true);
    });
}

// Compares the chosen item's length with the song's and picks the alert to show. The song is not
// changed here; that happens when the user presses "Use Song".
void CVLMediaController::relinkMild(const Song &song, qint64 persistentID)
{
    const MediaItem item = mpMediaItemFromPersistentID(QVariant(persistentID));
    if (!item || !song)
        return;
    double itemDuration = 0;
    {
        // The library lock covers just this read. It is free again before the wait for the song's
        // queue, and before the alerts call descriptionOfMediaItem, which takes the same lock.
        std::lock_guard lock(m_mpMediaLibraryLock);
        itemDuration = item->cvlPlaybackDurationAsInterval();
    }
    double songDuration = 0;
    onQueueOf(song, [&] { songDuration = import::playbackDurationAsInterval(*song); });
    // The difference counts in both directions, and one that is exactly the tolerance still passes
    // as a match.
    if (std::abs(itemDuration - songDuration) > kMatchDurationTolerance)
        showRelinkDurationWarningAlert(song, item);
    else
        showRelinkSongSelectedAlert(song, item);
}

// Builds the four-line text that both alerts use for the item and for the song, so the two can be
// compared line by line.
QString CVLMediaController::descriptionWithTitle(const QString &title, const QString &album, const QString &artist,
                                                 const QString &durationString)
{
    const auto orPlaceholder = [](const QString &value, const char *placeholder) {
        // Texts made of nothing but spaces count as missing too. A song without an album shows the
        // translated "<No Album Title>" in its place.
        return value.trimmed().isEmpty() ? localized(QString::fromUtf8(placeholder)) : value;
    };
    return format(QStringLiteral("%@: \"%@\"\n%@: \"%@\"\n%@: \"%@\"\n%@: %@"),
                  {localized(QStringLiteral("Title")), orPlaceholder(title, "<No Title>"),
                   localized(QStringLiteral("Album")), orPlaceholder(album, "<No Album Title>"),
                   localized(QStringLiteral("Artist")), orPlaceholder(artist, "<No Artist>"),
                   localized(QStringLiteral("Duration")), orPlaceholder(durationString, "0")});
}

QString CVLMediaController::descriptionOfTitleAlbumArtistDurationForMild(const Song &song)
{
    // The values are fetched on the song's queue, and the text is put together outside it.
    const SongValues values = valuesOf(song);
    return descriptionWithTitle(values.title, values.album, values.artist, values.duration);
}

QString CVLMediaController::descriptionOfMediaItem(const MediaItem &item)
{
    // Held while all four values are read. The item is used without a test, so callers must pass
    // one that is not null; both alerts check it first.
    std::lock_guard lock(m_mpMediaLibraryLock);
    return descriptionWithTitle(item->title(), item->cvlAlbumAsString(), item->artist(),
                                import::durationText(item->cvlPlaybackDurationAsInterval()));
}

// Shows the two-button alert that both relink cases share. Cancel has no action attached, so it
// leaves the song alone.
void CVLMediaController::showRelinkAlert(const Song &song, const MediaItem &item, const QString &title,
                                         const QString &message)
{
    // The button's action keeps the song and the item but not the controller. If the controller is
    // gone when the button is pressed, nothing happens.
    const std::weak_ptr<CVLMediaController> weakSelf = std::static_pointer_cast<CVLMediaController>(shared_from_this());
    CVLLibraryAlerts::show(
        title, message, {localized(QStringLiteral("Cancel")), {}},
        {{localized(QStringLiteral("Use Song")), [weakSelf, song, item](bool) {
              // The button is pressed later on, so the update has to go to the song's queue again;
              // this is the step that links the song to the item.
              if (const auto self = weakSelf.lock())
                  onQueueOf(song, [&] { self->updateMild(song, item, self->managedObjectContext(), true); });
          }}});
}

void CVLMediaController::showRelinkDurationWarningAlert(const Song &song, const MediaItem &item)
{
    if (!song || !item)
        return;
    // The text runs from the mismatch message to the chosen item and then the original song, so
    // both durations can be seen before deciding.
    showRelinkAlert(
        song, item, localized(QStringLiteral("Song Is Not Same Duration")),
        format(QStringLiteral("%@\n\n%@\n\n%@\n\n%@"),
               {localized(QStringLiteral("Song duration mismatch message")), descriptionOfMediaItem(item),
                localized(QStringLiteral("Original Song")), descriptionOfTitleAlbumArtistDurationForMild(song)}));
}

void CVLMediaController::showRelinkSongSelectedAlert(const Song &song, const MediaItem &item)
{
    if (!song || !item)
        return;
    // Durations that match still need the user's consent: the same two buttons are shown, without
    // the mismatch message.
    showRelinkAlert(song, item, localized(QStringLiteral("Song Selected")),
                    format(QStringLiteral("%@\n\n%@\n\n%@"),
                           {descriptionOfMediaItem(item), localized(QStringLiteral("Original Song")),
                            descriptionOfTitleAlbumArtistDurationForMild(song)}));
}

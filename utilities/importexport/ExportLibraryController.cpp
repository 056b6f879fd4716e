/*
 * Exports the music library as a folder of CSV texts. The user names a folder in a save dialog,
 * and a task then creates it, asks the installed provider for the contents once and passes that
 * one snapshot to the text builders, so the files agree with each other. Every file goes through
 * the same atomic write, which raises its own alert on failure while the export carries on with
 * the next. Only a failure to create the main folder ends the run early. The provider and the
 * reveal hook are shared by the whole program and have to be set before an export needs them.
 */
#include "ExportLibraryController.h"

#include "AlertPresenter.h"
#include "AtomicFile.h"
#include "CVLBundleStrings.h"
#include "CVLMacTaskProgressWindowController.h"
#include "CVLTask.h"
#include "PRPAlertView.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// The English text serves as both key and default value.
QString exportText(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

QString format(const QString &pattern, const QStringList &arguments)
{
    return CVLBundleStrings::formatWithTexts(pattern, arguments);
}

// The platform's text for a missing object.
const QString kMissing = QStringLiteral("(null)");

// The bridge's own library playlist lists every item; it gets no file.
const QString kLibraryPlaylistName = QStringLiteral("Library");
// Playlists of this kind are still listed and counted in the summaries; only their own file is
// left out.
constexpr quint64 kSkippedPlaylistKind = 3;

// Returned by reference, so the setter replaces the stored function. It starts out empty, and
// calling an empty std::function throws, which is why createFiles tests it first.
ExportLibraryController::ContentsProvider &contentsProvider()
{
    static ExportLibraryController::ContentsProvider provider;
    return provider;
}

ExportLibraryController::RevealHook &revealHook()
{
    static ExportLibraryController::RevealHook hook;
    return hook;
}

QString csvPath(const QString &folder, const QString &name)
{
    return format(QStringLiteral("%@/%@.csv"), {folder, name});
}

// The file name is translated too, so the names on disk follow the program's language. The result
// is dropped on purpose: one failed file does not stop the rest.
void writeFile(const QString &folder, const QString &name, const QString &contents)
{
    (void)ExportLibraryController::createFile(csvPath(folder, exportText(name)), contents); // alerts itself
}

} // namespace

void ExportLibraryController::setContentsProvider(ContentsProvider provider)
{
    contentsProvider() = std::move(provider);
}

void ExportLibraryController::setRevealHook(RevealHook hook)
{
    revealHook() = std::move(hook);
}

void ExportLibraryController::exportLibrary(QWidget *window)
{
    launchFilePicker(window, [](const QUrl &url) { createFiles(url); });
}

// Returns while the dialog is still open. The callback is therefore copied into the connection,
// and the dialog deletes itself on closing. Cancelling emits no accepted signal, so the callback
// does not run.
void ExportLibraryController::launchFilePicker(QWidget *window, const std::function<void(const QUrl &url)> &callback)
{
    auto *parent = window ? window : pf::MessageBoxAlertPresenter::mainWindow();
    auto *panel = new QFileDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    // The folder usually does not exist yet, so the dialog has to accept a name that matches
    // nothing on disk.
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    panel->selectFile(getNameWithDate(exportText(QStringLiteral("Library"))));
    QObject::connect(panel, &QFileDialog::accepted, panel, [panel, callback]() {
        const auto urls = panel->selectedUrls();
        if (!urls.isEmpty() && callback)
            callback(urls.first());
    });
    panel->open();
}

void ExportLibraryController::createFiles(const QUrl &url)
{
    // A URL that is not a local file gives an empty path here. The task captures the path by value
    // because it may run after this call has returned.
    const QString folder = url.toLocalFile();
    auto task =
        CVLTask::taskWithName(QString(), QVariant(), QVariant(), [folder](const std::shared_ptr<CVLTask> &task) {
            if (task->state() != CVLTask::Running)
                return;
            task->setProgress(0.0f);
            if (!createDirectory(folder)) {
                task->complete();
                return;
            }
            // Without a provider the export still writes its four main files, with headers and
            // zero counts.
            const ExportLibraryContents library = contentsProvider() ? contentsProvider()() : ExportLibraryContents{};
            task->setProgress(0.2f);
            writeFile(folder, QStringLiteral("General"), buildCSVGeneralInfoContents(library));
            task->setProgress(0.4f);
            writeFile(folder, QStringLiteral("Library"), buildCSVLibraryContents(library));
            task->setProgress(0.6f);
            writeFile(folder, QStringLiteral("Filtered"), buildCSVFilteredOutContents(library));
            task->setProgress(0.8f);
            writeFile(folder, QStringLiteral("Playlist"), buildCSVPlaylistsContents(library));
            task->setProgress(0.9f);
            createPlaylistFiles(folder, library);
            task->setProgress(1.0f);
            // Reached even when single files failed, so the user sees whatever was written.
            launchDirectoryWithFinder(QUrl::fromLocalFile(folder));
            task->complete();
        });
    // The window keeps itself.
    (void)CVLMacTaskProgressWindowController::presentTaskProgress(task, pf::MessageBoxAlertPresenter::mainWindow(), 0);
    // Started only after the progress window has been given the task, so that the window can
    // follow it from the first step.
    task->run();
}

// mkpath also succeeds for a folder that is already there, so exporting into an existing folder is
// allowed and its main files are replaced. On failure the user has been alerted by the time this
// returns false.
bool ExportLibraryController::createDirectory(const QString &path)
{
    if (QDir().mkpath(path) && QFileInfo(path).isDir())
        return true;
    alertError(format(QStringLiteral("%@\n%@"), {exportText(QStringLiteral("Failed to create folder")), path}));
    return false;
}

bool ExportLibraryController::createFile(const QString &path, const QString &contents)
{
    const pf::Status written = pf::writeFileAtomically(path, contents.toUtf8());
    if (written.ok())
        return true;
    alertError(format(QStringLiteral("%@\n%@"), {exportText(QStringLiteral("Failed to create file")), path}));
    return false;
}

bool ExportLibraryController::fileExists(const QString &path)
{
    return QFileInfo::exists(path);
}

QString ExportLibraryController::buildCSVGeneralInfoContents(const ExportLibraryContents &library)
{
    QString text =
        format(QStringLiteral("%@, %@  \n"), {exportText(QStringLiteral("Key")), exportText(QStringLiteral("Value"))});
    // Appends one row per call, such as "Number of media items, 12" for twelve items, with the
    // label translated.
    const auto line = [&text](const QString &label, quint64 count) {
        text += format(QStringLiteral("%@, %@ \n"), {exportText(label), QString::number(count)});
    };
    line(QStringLiteral("Number of media items"), quint64(library.mediaItems.size()));
    line(QStringLiteral("Number of playlists"), quint64(library.playlists.size()));
    line(QStringLiteral("Number of artists"), library.artistCount);
    line(QStringLiteral("Number of albums"), library.albumCount);
    return text;
}

QString ExportLibraryController::buildCSVLibraryContents(const ExportLibraryContents &library)
{
    return getMediaItemCSV(library.mediaItems);
}

QString ExportLibraryController::buildCSVFilteredOutContents(const ExportLibraryContents &library)
{
    return getMediaItemCSV(library.filteredMediaItems);
}

// Lists every playlist, including those createPlaylistFiles passes over, so this table can have
// more rows than there are playlist files.
QString ExportLibraryController::buildCSVPlaylistsContents(const ExportLibraryContents &library)
{
    QString text =
        format(QStringLiteral("%@, %@, %@ \n"), {exportText(QStringLiteral("Name")), exportText(QStringLiteral("Kind")),
                                                 exportText(QStringLiteral("Number of media items"))});
    for (const auto &playlist : library.playlists)
        text += format(QStringLiteral("%@, %@, %@ \n"), {getSafeCSV(playlist.name), QString::number(playlist.kind),
                                                         QString::number(playlist.mediaItems.size())});
    return text;
}

// An empty playlist still yields the header row, so its file is never blank.
QString ExportLibraryController::buildCSVPlaylistContents(const ExportLibraryPlaylist &playlist)
{
    QString text = format(QStringLiteral("%@, %@, %@ \n"),
                          {exportText(QStringLiteral("Title")), exportText(QStringLiteral("Artist")),
                           exportText(QStringLiteral("Album"))});
    for (const auto &item : playlist.mediaItems)
        text += format(QStringLiteral("%@, %@, %@ \n"),
                       {getSafeCSV(item.title), getSafeCSV(item.artist), getSafeCSV(item.album)});
    return text;
}

void ExportLibraryController::createPlaylistFiles(const QString &folder, const ExportLibraryContents &library)
{
    if (library.playlists.isEmpty())
        return;
    // The subfolder shares its translated name with the playlist summary, but the summary ends in
    // ".csv", so the two do not collide.
    const QString subfolder = format(QStringLiteral("%@/%@"), {folder, exportText(QStringLiteral("Playlist"))});
    if (!createDirectory(subfolder))
        return;
    for (const auto &playlist : library.playlists) {
        // The name is compared with the untranslated word, exactly and with case.
        if (playlist.name == kLibraryPlaylistName || playlist.kind == kSkippedPlaylistKind)
            continue;
        const QString safeName = getSafeFileName(playlist.name);
        QString path = csvPath(subfolder, safeName);
        // Different names can become the same file name: "Road Trip" and "Road_Trip" both give
        // "Road_Trip". The second one gets "-duplicate-name" and a random number added, so the
        // first file is not overwritten. A playlist file left by an earlier export into the same
        // folder has the same effect.
        if (fileExists(path)) {
            const auto number = qint32(QRandomGenerator::global()->generate());
            path = format(QStringLiteral("%@/%@%@%@.csv"),
                          {subfolder, safeName, QStringLiteral("-duplicate-name"), QString::number(number)});
        }
        (void)createFile(path, buildCSVPlaylistContents(playlist)); // alerts itself
    }
}

QString ExportLibraryController::getMediaItemCSV(const QList<ExportLibraryItem> &items)
{
    QString text = getMediaItemCSVHeader();
    for (const auto &item : items)
        text += getMediaItemCSVValues(item);
    return text;
}

QString ExportLibraryController::getMediaItemCSVHeader()
{
    QStringList labels;
    // The order of these labels has to match the order of the values in getMediaItemCSVValues, and
    // their number the nine placeholders below. A new column means changing both methods.
    for (const char *label :
         {"Title", "Artist", "Album", "Cloud", "Duration", "Genre", "Composer", "Lyrics", "Asset URL"})
        labels << exportText(QString::fromLatin1(label));
    return format(QStringLiteral("%@, %@, %@, %@, %@, %@, %@, %@, %@ \n"), labels);
}

QString ExportLibraryController::getMediaItemCSVValues(const ExportLibraryItem &item)
{
    // An item without a URL gives a null string, so getSafeCSV writes "(null)". Otherwise the URL
    // is percent-encoded, a space becoming "%20".
    const QString url = item.assetURL.isEmpty() ? QString() : item.assetURL.toString(QUrl::FullyEncoded);
    return format(QStringLiteral("%@, %@, %@, %@, %@, %@, %@, %@, %@ \n"),
                  {getSafeCSV(item.title), getSafeCSV(item.artist), getSafeCSV(item.album),
                   QString::number(item.isCloud ? 1 : 0), QString::number(item.playbackDuration),
                   getSafeCSV(item.genre), getSafeCSV(item.composer), getSafeCSV(item.lyrics), getSafeCSV(url)});
}

QString ExportLibraryController::getSafeCSV(const QString &text)
{
    // Null and empty differ here: a null text prints as "(null)", an empty one as an empty cell.
    if (text.isNull())
        return kMissing;
    QString safe = text;
    // Commas go first, so a comma alone never causes quoting. The text A, "B" becomes A; "B", then
    // its quotes are doubled and the whole is wrapped, giving "A; ""B""".
    safe.replace(QLatin1Char(','), QLatin1Char(';'));
    if (safe.contains(QLatin1Char('"')) || safe.contains(QLatin1Char('\r')) || safe.contains(QLatin1Char('\n'))) {
        // Doubling has to come before wrapping, or the outer quotes would be doubled as well.
        safe.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        safe = QLatin1Char('"') + safe + QLatin1Char('"');
    }
    return safe;
}

// Spaces become underscores and slashes vanish, so "AC/DC Live" gives "ACDC_Live". A slash left in
// would be read as a folder separator when the path is built.
QString ExportLibraryController::getSafeFileName(const QString &name)
{
    QString safe = name;
    safe.replace(QLatin1Char(' '), QLatin1Char('_'));
    safe.remove(QLatin1Char('/'));
    return safe;
}

// The time is written with hyphens because colons are not allowed in file names on every platform.
// Year first means that folders sorted by name are also sorted by time.
QString ExportLibraryController::getNameWithDate(const QString &name)
{
    return format(QStringLiteral("%@_%@"),
                  {name, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))});
}

void ExportLibraryController::alertError(const QString &message)
{
    PRPAlertView::showWithTitle(exportText(QStringLiteral("An error occurred")), message,
                                exportText(QStringLiteral("OK")));
}

// An installed hook replaces the desktop call entirely; the two never both run.
void ExportLibraryController::launchDirectoryWithFinder(const QUrl &folder)
{
    if (revealHook())
        revealHook()(folder);
    else
        QDesktopServices::openUrl(folder);
}

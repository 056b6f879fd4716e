/*
 * Keeps the one installed music library of the process, opens it from the folder in the user
 * defaults, watches that folder, finds items that match a song and asks the user for folders.
 * sharedLibrary() is the hub: it compares the stored folder default with the one last opened and
 * replaces the library when they differ; status, location and direct look-ups go through it. A new
 * location starts a watch, whose events become change notifications on the main queue.
 * Process-wide state is guarded by g_libraryLock, an object's own state by m_mutex.
 */
#include "CVLIMediaLibrary.h"

#include "AlertPresenter.h"
#include "CVLBundleStrings.h"
#include "CVLITunesManager.h"
#include "CVLMediaItem.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "MusicFolderLibrary.h"
#include "NSString_Levenshtein.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Guards the installed library and the three values below. Where both locks are needed, m_mutex is
// taken first (startWatchLocked() calls musicLibrary() under it), so m_mutex must not be taken
// while this one is held.
std::mutex g_libraryLock;
// Nothing installed yet: the library is an empty stand-in.
bool g_placeholder = true;
// The installed library is the music folder's, made for this folder default.
bool g_fromFolderDefault = false;
// The stored default as it was when the library was opened; sharedLibrary() and the defaults
// observer take a difference from the current one as the sign to open again.
QString g_folderDefaultSeen;

std::shared_ptr<pf::MusicLibrary> &installedLibrary()
{
    // Never destroyed: queries may run while the process ends.
    static auto *library = new std::shared_ptr<pf::MusicLibrary>(std::make_shared<pf::MusicLibrary>());
    return *library;
}

// One text of the song asked about, lower-cased once for a whole search,
// with its words. Blank runs count as one blank and the ends are trimmed, so
// that a tag with a stray blank holds no empty word (which would cover any
// text at 0); a text without words matches nothing.
struct GivenText {
    explicit GivenText(const QString &text) : lowered(text.toLower())
    {
        NSString_Levenshtein::splitIntoWordViews(lowered, words);
    }
    // A copy's views would still point into the text of the object it was copied from. This also
    // makes DescribedSong uncopyable, so it is handed on by reference.
    GivenText(const GivenText &) = delete;
    GivenText &operator=(const GivenText &) = delete;
    const QString lowered;
    NSString_Levenshtein::WordViews words; // views into `lowered`
};

struct DescribedSong {
    DescribedSong(const QString &t, const QString &ar, const QString &al, double d)
        : title(t), artist(ar), album(al), duration(d)
    {
    }
    const GivenText title;
    const GivenText artist;
    const GivenText album;
    const double duration;
};

// The item's text scored against the given one (item as receiver, no gain,
// cost 1); -1 when either has no words. At or above 1 the exact value is not
// worked out: neither test needs it.
double textScore(const QString &itemText, const GivenText &given)
{
    if (given.words.isEmpty())
        return -1.0;
    // Kept per thread so that its storage can serve many calls. The views point into the local
    // `lowered` below and mean nothing once this function has returned.
    thread_local NSString_Levenshtein::WordViews words;
    const QString lowered = itemText.toLower();
    NSString_Levenshtein::splitIntoWordViews(lowered, words);
    if (words.isEmpty())
        return -1.0;
    return NSString_Levenshtein::boundedScoreOfWordViews(words, given.words, 1, 1.0);
}

// An exact verdict is a similar one too: three scores of 0 leave `exact` standing and set
// `similar`.
struct Verdict {
    bool exact = false;
    bool similar = false;
};

// Both tests at once, each text scored only while an answer is still open.
Verdict judge(const CVLIMediaItem &item, const DescribedSong &song)
{
    // Written as a negated <= so that a duration that is not a number fails here as well. The
    // length is a condition for both answers, and no text is scored for an item that misses it.
    if (!(std::fabs(item.cvlPlaybackDurationAsInterval() - song.duration) <=
          CVLIMediaLibrary::kRecommendationDurationTolerance))
        return {};
    // Exact holds until one text scores other than 0, and the -1 of a text without words counts as
    // such. Similar needs just one text from 0 up to, but not including, 1. With artist 0 and
    // album 0.4, the album clears `exact` while `similar` is already set, so the loop ends and the
    // title is not scored.
    Verdict verdict{true, false};
    const std::pair<QString, const GivenText *> texts[] = {
        {item.artist(), &song.artist}, {item.album(), &song.album}, {item.title(), &song.title}};
    for (const auto &[itemText, given] : texts) {
        const double score = textScore(itemText, *given);
        if (score != 0.0)
            verdict.exact = false;
        if (score >= 0.0 && score < 1.0)
            verdict.similar = true;
        if (verdict.similar && !verdict.exact)
            break;
    }
    return verdict;
}

QString text(const QString &key, const QString &value = {})
{
    // With no value given, the key is passed as the value too. The test is for null, not for
    // empty, so a caller can still hand in an empty text on purpose.
    return CVLBundleStrings::localizedString(key, value.isNull() ? key : value, QStringLiteral("Localizable"));
}

// The folder default as stored; a text no path can be is reported by its length only.
QString folderDefault()
{
    return pf::UserDefaults::standardUserDefaults()->stringForKey(pf::MusicFolderLibrary::kFolderPathDefaultsKey);
}

// The persistent ID of either reading of a number; none for anything else.
std::optional<quint64> persistentIDOf(const QVariant &value)
{
    // Unsigned types are read as they are. Other values go through the signed reading and keep
    // their bits, so a stored -1 becomes 18446744073709551615; this is how an ID in the upper half
    // of the range survives being kept as a signed number. A value that does not convert, nil
    // included, gives none.
    bool ok = false;
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong ||
        value.typeId() == QMetaType::UInt) {
        const quint64 id = value.toULongLong(&ok);
        return ok ? std::optional(id) : std::nullopt;
    }
    const qint64 id = value.toLongLong(&ok);
    return ok ? std::optional(quint64(id)) : std::nullopt;
}

// Runs `block` on the main thread: at once when already there.
void onMainThread(std::function<void()> block)
{
    // The block may have run to its end before this returns. Callers must therefore not hold
    // m_mutex, which the answers to the panels take themselves.
    if (pf::DispatchQueue::isMainThread())
        block();
    else
        pf::DispatchQueue::main()->async(std::move(block));
}

} // namespace

// Serves as the token of one watch: an event observer compares its own Watch with m_watch by
// pointer, so a later watch of the same folder still counts as a different one.
struct CVLIMediaLibrary::Watch {
    QString folder;
};

CVLIMediaLibrary::CVLIMediaLibrary() = default;

CVLIMediaLibrary::~CVLIMediaLibrary()
{
    // The observation exists only once a watch has been started. Its closure holds a weak
    // reference, so it does not keep this object alive.
    if (m_defaultsObservation)
        pf::NotificationCenter::defaultCenter().removeObserver(m_defaultsObservation.get());
}

std::shared_ptr<CVLIMediaLibrary> CVLIMediaLibrary::defaultMediaLibrary()
{
    // The pointer is never deleted, so the destructor does not run at process end. An instance
    // must be held by a shared_ptr, because the prompts, the watch and the posts call
    // shared_from_this().
    static const auto *library = new std::shared_ptr<CVLIMediaLibrary>(std::make_shared<CVLIMediaLibrary>());
    return *library;
}

void CVLIMediaLibrary::setMusicLibrary(std::shared_ptr<pf::MusicLibrary> library)
{
    // The library replaced ends outside the lock: ending waits for its reading.
    std::shared_ptr<pf::MusicLibrary> replaced;
    // Locals end in reverse order, so the lock has to be declared after `replaced` to be released
    // before the old library ends.
    std::lock_guard lock(g_libraryLock);
    g_placeholder = !library;
    g_fromFolderDefault = false;
    replaced = std::exchange(installedLibrary(), library ? std::move(library) : std::make_shared<pf::MusicLibrary>());
}

std::shared_ptr<pf::MusicLibrary> CVLIMediaLibrary::musicLibrary()
{
    std::lock_guard lock(g_libraryLock);
    return installedLibrary();
}

void CVLIMediaLibrary::openMusicFolderLibrary()
{
    // Read before the folder is worked out: if the default changes in between, the older text is
    // the one remembered, and the next sharedLibrary() call sees the difference and opens again.
    const QString seen = folderDefault();
    const QString folder = pf::MusicFolderLibrary::configuredFolderPath();
    setMusicLibrary(pf::MusicFolderLibrary::create(folder));
    {
        std::lock_guard lock(g_libraryLock);
        // Has to follow setMusicLibrary(), which clears this flag. Without it the library would
        // count as installed by hand and would ignore later changes of the folder default.
        g_fromFolderDefault = true;
        g_folderDefaultSeen = seen;
    }
    const auto bridge = defaultMediaLibrary();
    // Starts the watch of the folder, and says at start what the library reads.
    const QUrl location = bridge->iTunesLibraryFileURL();
    pf::log("openMusicFolderLibrary", QStringLiteral("Music folder: %1, access status %2")
                                          .arg(location.isEmpty() ? QStringLiteral("none") : location.toLocalFile())
                                          .arg(bridge->iTunesLibraryAccessStatus()));
}

bool CVLIMediaLibrary::isAvailable() const
{
    // Asks the library as it is installed. Unlike sharedLibrary(), this opens nothing and does not
    // look at the folder default.
    return musicLibrary()->isAvailable();
}

QList<std::shared_ptr<CVLIMediaItem>> CVLIMediaLibrary::allMediaItems() const
{
    QList<std::shared_ptr<CVLIMediaItem>> items;
    for (const pf::MusicLibraryItem &record : musicLibrary()->items())
        items.append(CVLMediaItem::itemWithRecord(record));
    return items;
}

QList<std::shared_ptr<CVLIMediaItem>> CVLIMediaLibrary::findRecommendedMediaItemsWith(const QString &title,
                                                                                      const QString &artist,
                                                                                      const QString &album,
                                                                                      double duration) const
{
    QList<std::shared_ptr<CVLIMediaItem>> exact;
    QList<std::shared_ptr<CVLIMediaItem>> similar;
    const CVLITunesManager &manager = CVLITunesManager::sharedInstance();
    // The search runs over the manager's items and not over the installed library, so without a
    // connection the answer is empty.
    if (manager.isConnected()) {
        const DescribedSong song(title, artist, album, duration);
        for (const std::shared_ptr<CVLMediaItem> &item : manager.mediaItems()) {
            if (!item)
                continue;
            const Verdict verdict = judge(*item, song);
            if (verdict.exact)
                exact.append(item);
            if (verdict.similar && exact.isEmpty())
                similar.append(item); // similar ones are answered only without an exact one
        }
    }
    // Similar items gathered before the first exact one turned up are dropped here, so the answer
    // never mixes the two kinds.
    QList<std::shared_ptr<CVLIMediaItem>> candidates = exact.isEmpty() ? similar : exact;
    // Equally close: the smaller ID first, so that the order does not follow the cache's.
    std::sort(candidates.begin(), candidates.end(), [duration](const auto &a, const auto &b) {
        // For a song of 200 seconds, an item of 200.1 comes before one of 199.8. Both differences
        // are real numbers here, since judge() has turned away the others; the sort needs that for
        // a consistent order.
        const double da = std::fabs(a->cvlPlaybackDurationAsInterval() - duration);
        const double db = std::fabs(b->cvlPlaybackDurationAsInterval() - duration);
        return da != db ? da < db : a->persistentID() < b->persistentID();
    });
    return candidates;
}

bool CVLIMediaLibrary::compareIsExactTAAMatchMediaItem(const std::shared_ptr<CVLIMediaItem> &item, const QString &title,
                                                       const QString &artist, const QString &album,
                                                       double duration) const
{
    // A null item matches nothing. The song's texts are lowered and split again on each call,
    // which findRecommendedMediaItemsWith() does once for its whole search.
    return item && judge(*item, DescribedSong(title, artist, album, duration)).exact;
}

bool CVLIMediaLibrary::compareIsSimilarMediaItem(const std::shared_ptr<CVLIMediaItem> &item, const QString &title,
                                                 const QString &artist, const QString &album, double duration) const
{
    return item && judge(*item, DescribedSong(title, artist, album, duration)).similar;
}

// ---- the library and its access ----

std::shared_ptr<pf::MusicLibrary> CVLIMediaLibrary::sharedLibrary()
{
    bool reopened = false;
    std::shared_ptr<pf::MusicLibrary> library;
    std::shared_ptr<pf::MusicLibrary> replaced; // ends outside the lock: ending waits for its reading
    {
        std::lock_guard lock(g_libraryLock);
        if (!g_placeholder && !g_fromFolderDefault)
            return installedLibrary(); // one the program or a test installed
        // Taken before the folder path, as in openMusicFolderLibrary(), so that a change in
        // between shows up as a difference on the next call.
        const QString seen = folderDefault();
        if (!g_placeholder && seen == g_folderDefaultSeen)
            return installedLibrary();
        const QString folder = pf::MusicFolderLibrary::configuredFolderPath();
        if (folder.isEmpty()) {
            pf::log("sharedLibrary", QStringLiteral("iTunesLibrary Error: %1")
                                         .arg(QStringLiteral("no music folder can be read as the library")));
            if (g_fromFolderDefault) {
                // The folder it read is no longer the user's.
                replaced = std::exchange(installedLibrary(), std::make_shared<pf::MusicLibrary>());
                g_placeholder = true;
                g_fromFolderDefault = false;
                reopened = true;
            }
        } else {
            reopened = !g_placeholder;
            // Opened under the lock, so that two threads asking at once do not both open the
            // folder: the second finds the default already seen and gets the same library.
            replaced = std::exchange(installedLibrary(), pf::MusicFolderLibrary::create(folder));
            g_placeholder = false;
            g_fromFolderDefault = true;
            g_folderDefaultSeen = seen;
            library = installedLibrary();
        }
    }
    // Done after g_libraryLock is released: setITunesLibraryFileURL() takes m_mutex and, through
    // startWatchLocked(), g_libraryLock again, which would block for good if it were still held
    // here. For the same reason sharedLibrary() must not be called with m_mutex held.
    if (reopened) {
        // A new folder: watch it, even where the location reads the same.
        const QString folder = library ? library->mediaFolderLocation() : QString();
        setITunesLibraryFileURL(folder.isEmpty() ? QUrl() : QUrl::fromLocalFile(folder), true);
    }
    return library;
}

int CVLIMediaLibrary::iTunesLibraryAccessStatus()
{
    const auto library = sharedLibrary();
    // A null library and one that cannot be read give the same answer, "not found".
    return library && library->canBeRead() ? kAccessStatusOK : kAccessStatusNotFound;
}

void CVLIMediaLibrary::promptUserToGainAccessToITunesLibrary(AccessBlock block)
{
    const int status = iTunesLibraryAccessStatus();
    if (status == kAccessStatusPermissionDenied) {
        promptUserITunesLibraryPermissionDenied(std::move(block));
    } else if (status == kAccessStatusNotFound) {
        const auto self = std::static_pointer_cast<CVLIMediaLibrary>(shared_from_this());
        promptUserITunesLibraryNotFound([self, block = std::move(block)](int after) {
            QUrl location;
            {
                // The location is copied under the lock and the block is called after its release,
                // so the block may call back into this object. The captured `self` keeps the
                // object alive while the alert is open.
                std::lock_guard lock(self->m_mutex);
                location = self->m_libraryFileURL;
            }
            if (block)
                block(after, location);
        });
    } else if (block) {
        QUrl location;
        {
            std::lock_guard lock(m_mutex);
            location = m_libraryFileURL;
        }
        block(status, location);
    }
}

void CVLIMediaLibrary::promptUserITunesLibraryNotFound(std::function<void(int status)> done)
{
    const QUrl location = iTunesLibraryFileURL();
    const QString folderText = location.isEmpty() ? text(QStringLiteral("Not Found")) : location.toLocalFile();
    pf::AlertRequest request;
    request.title = text(QStringLiteral("iTunes library not found"));
    request.message = CVLBundleStrings::formatWithTexts(
        text(QStringLiteral("The folder \"%@\" cannot be found. Please choose a iTunes library in iTunes and Retry.")),
        {folderText});
    request.buttons = {text(QStringLiteral("OK")), text(QStringLiteral("Choose Music Folder…"))};
    // The index of "OK" in the list above. The answer code counts the buttons in the same order,
    // so changing their order means changing this index and the test on the code below.
    request.cancelButton = 0;
    const auto self = std::static_pointer_cast<CVLIMediaLibrary>(shared_from_this());
    onMainThread([self, request, location, done = std::move(done)] {
        pf::AlertPresenter::current()->present(request, [self, location, done](int code, bool, const QString &) {
            // The second button, "Choose Music Folder…", is the only answer that goes on. Any
            // other code leaves things as they are and reports "not found".
            if (code != pf::AlertRequest::kFirstButtonCode + 1) {
                if (done)
                    done(kAccessStatusNotFound);
                return;
            }
            // The user picks the folder the library reads from now on.
            const QUrl start = location.isEmpty() ? QUrl::fromLocalFile(QDir::homePath()) : location;
            cvliMediaShowOpenPanelForRightsAccessTo(
                start, text(QStringLiteral("iTunes Media")), QString(), [self, done](const QUrl &picked) {
                    // The pick takes effect through the stored default: the status question below
                    // runs sharedLibrary(), which sees the new text and opens that folder. After a
                    // cancelled panel nothing is stored, and the question is answered from the old
                    // default.
                    if (!picked.isEmpty() && picked.isLocalFile()) {
                        pf::UserDefaults::standardUserDefaults()->setObject(
                            picked.toLocalFile(), pf::MusicFolderLibrary::kFolderPathDefaultsKey);
                    }
                    const int status = self->iTunesLibraryAccessStatus();
                    if (done)
                        done(status);
                });
        });
    });
}

void CVLIMediaLibrary::promptUserITunesLibraryPermissionDenied(AccessBlock block)
{
    const QUrl location = iTunesLibraryFileURL();
    // The panel starts one level up, for example at /home/u for a library in /home/u/Music, or at
    // the root when no location is known.
    const QUrl parent = location.isEmpty() ? QUrl::fromLocalFile(QStringLiteral("/"))
                                           : QUrl::fromLocalFile(QFileInfo(location.toLocalFile()).absolutePath());
    const auto self = std::static_pointer_cast<CVLIMediaLibrary>(shared_from_this());
    onMainThread([self, location, parent, block = std::move(block)] {
        cvliMediaShowOpenPanelForRightsAccessTo(parent, text(QStringLiteral("iTunes Library")), QString(),
                                                [self, location, block](const QUrl &picked) {
                                                    if (picked.isEmpty()) {
                                                        if (block)
                                                            block(kAccessStatusPermissionDenied, location);
                                                        return;
                                                    }
                                                    self->createBookmarkFromFileURL(picked);
                                                    self->setITunesLibraryFileURL(location, true);
                                                    if (block)
                                                        block(kAccessStatusOK, location);
                                                });
    });
}

QUrl CVLIMediaLibrary::iTunesLibraryFileURL()
{
    const auto library = sharedLibrary();
    const QString folder = library ? library->mediaFolderLocation() : QString();
    // Without a library folder the last location set is answered, which may be empty.
    if (folder.isEmpty()) {
        std::lock_guard lock(m_mutex);
        return m_libraryFileURL;
    }
    const QUrl url = QUrl::fromLocalFile(folder);
    pf::log("iTunesLibraryFileURL", QStringLiteral("Found the following recent iTunes libraries: (%1)").arg(folder));
    // A folder above the library that cannot be read may be covered by a
    // grant; this system needs nothing started on it.
    const QString parent = QFileInfo(folder).absolutePath();
    // The result is not needed, but the look-up has an effect: a stored grant that no longer
    // resolves is logged and removed.
    if (!QFileInfo(parent).isReadable())
        (void)bookmarkURLFromFileURL(QUrl::fromLocalFile(parent)); // only looked up, as the grant's check
    // Not forced, so that asking for the location again leaves a running watch alone; a different
    // folder moves the watch there.
    setITunesLibraryFileURL(url, false);
    return url;
}

void CVLIMediaLibrary::setITunesLibraryFileURL(const QUrl &url, bool forceSetupITunesLibraryDispatchSource)
{
    std::lock_guard lock(m_mutex);
    // An unchanged URL without force ends the call. With force the watch is made anew, which
    // sharedLibrary() needs when a new library object reads the same folder: the event observer
    // sits on the old one.
    if (url != m_libraryFileURL) {
        m_libraryFileURL = url;
        pf::log(
            "setITunesLibraryFileURL",
            QStringLiteral("Using iTunes Library: %1").arg(url.isEmpty() ? QStringLiteral("none") : url.toLocalFile()));
    } else if (!forceSetupITunesLibraryDispatchSource) {
        return;
    }
    // Dropping the watch makes the old observer's weak reference expire, so its late events are
    // ignored. The deleted mark belonged to that watch and goes with it.
    if (m_watch) {
        m_fileWasDeleted = false;
        m_watch.reset();
    }
    if (!m_libraryFileURL.isEmpty())
        startWatchLocked();
}

void CVLIMediaLibrary::setupITunesLibraryFileDispatchSource()
{
    std::lock_guard lock(m_mutex);
    startWatchLocked();
}

void CVLIMediaLibrary::startWatchLocked()
{
    // The caller holds m_mutex from here to the end. An empty or non-local URL gives an empty path
    // and so no watch.
    const QString folder = m_libraryFileURL.toLocalFile();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return; // cannot be opened: no watch, nothing posted
    const auto watch = std::make_shared<Watch>();
    watch->folder = folder;
    m_watch = watch;
    const std::weak_ptr<CVLIMediaLibrary> weakSelf = std::static_pointer_cast<CVLIMediaLibrary>(shared_from_this());
    // musicLibrary() and not sharedLibrary(), which could come back to setITunesLibraryFileURL()
    // and its lock. The observer is attached only if the installed library is a music folder's and
    // reads this very folder; for others the watch stands without events.
    if (const auto library = std::dynamic_pointer_cast<pf::MusicFolderLibrary>(musicLibrary());
        library && library->mediaFolderLocation() == folder) {
        const std::weak_ptr<Watch> weakWatch = watch;
        // The library stores this closure, so it holds only weak references and keeps neither this
        // object nor an old watch alive.
        library->setEventObserver([weakSelf, weakWatch](pf::MusicFolderEvent event) {
            const auto self = weakSelf.lock();
            const auto current = weakWatch.lock();
            if (!self || !current)
                return;
            // Counted under the lock and posted after it. The events Gone, Changed, Back give 0, 0
            // and 2 posts: a change is passed over while the folder is away, and its return makes
            // up for it.
            int posts = 0;
            {
                std::lock_guard lock(self->m_mutex);
                if (self->m_watch != current)
                    return; // a watch since replaced
                switch (event) {
                case pf::MusicFolderEvent::Changed:
                    posts = self->m_fileWasDeleted ? 0 : 1;
                    break;
                case pf::MusicFolderEvent::Gone:
                    self->m_fileWasDeleted = true;
                    break;
                case pf::MusicFolderEvent::Back:
                    // The returned folder is watched anew (its first post) and changed (one more).
                    self->m_fileWasDeleted = false;
                    posts = 2;
                    break;
                }
            }
            for (int i = 0; i < posts; ++i)
                self->postLibraryDidChangeNotification();
        });
    }
    // Registered once and kept over later watches, since it concerns the stored default and not a
    // certain folder.
    if (!m_defaultsObservation) {
        // A new music folder chosen elsewhere (preferences) is read and watched at once.
        m_defaultsObservation = pf::NotificationCenter::defaultCenter().addObserverForName(
            pf::kUserDefaultsDidChangeNotification, nullptr, {}, [weakSelf](const pf::Notification &) {
                bool changed = false;
                {
                    std::lock_guard lock(g_libraryLock);
                    // A library installed by hand is left alone whatever the default says. Other
                    // defaults changing, the granted folders for example, also end here.
                    changed = g_fromFolderDefault && folderDefault() != g_folderDefaultSeen;
                }
                if (!changed)
                    return;
                // Handed to the main queue because sharedLibrary() may take m_mutex, which the
                // thread changing the defaults can be holding: writeBookmarksLocked() stores under
                // it.
                pf::DispatchQueue::main()->async([weakSelf] {
                    if (const auto self = weakSelf.lock())
                        (void)self->sharedLibrary(); // made again for the new folder
                });
            });
    }
    // Starting a watch counts as a change in itself, so listeners read the library again after a
    // move to another folder.
    postLibraryDidChangeNotification();
}

void CVLIMediaLibrary::postLibraryDidChangeNotification()
{
    const auto self = std::static_pointer_cast<CVLIMediaLibrary>(shared_from_this());
    // Queued even when already on the main thread, because startWatchLocked() calls this with
    // m_mutex held and observers must be free to ask the library. The captured `self` keeps the
    // raw sender pointer valid until the post.
    pf::DispatchQueue::main()->async([self] {
        pf::Notification notification;
        notification.name = CVLIMediaLibraryDidChangeNotification;
        notification.sender = self.get();
        notification.object = self;
        pf::NotificationCenter::defaultCenter().post(notification);
    });
}

QString CVLIMediaLibrary::iTunesCommonRootMusicDirectory()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_commonRootMusicDirectory)
            return *m_commonRootMusicDirectory;
    }
    // Asked with m_mutex released, since sharedLibrary() may take it. Another thread can fill in
    // the value meanwhile, hence the second test below: the first one stored is what both answer.
    const auto library = sharedLibrary();
    const QString folder = library ? library->mediaFolderLocation() : QString();
    std::lock_guard lock(m_mutex);
    if (!m_commonRootMusicDirectory)
        m_commonRootMusicDirectory = folder.isEmpty() ? QStringLiteral("/") : folder;
    return *m_commonRootMusicDirectory;
}

QUrl CVLIMediaLibrary::iTunesMusicDirectoryFileURL()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_musicDirectoryFileURL.isEmpty())
            return m_musicDirectoryFileURL;
    }
    const QString root = iTunesCommonRootMusicDirectory();
    const QUrl url = QUrl::fromLocalFile(root);
    const QFileInfo info(root);
    // A folder needs the execute right as well as the read right for the files in it to be
    // reached. Failing that, a grant on the folder or on one above it is enough.
    if ((info.isDir() && info.isReadable() && info.isExecutable()) || !bookmarkURLFromFileURL(url).isEmpty()) {
        std::lock_guard lock(m_mutex);
        m_musicDirectoryFileURL = url;
        return url;
    }
    // The panel is answered later, so this call returns an empty URL. A caller has to ask again
    // after the user has granted access.
    askForMusicDirectory(url);
    return {};
}

void CVLIMediaLibrary::askForMusicDirectory(const QUrl &root)
{
    {
        std::lock_guard lock(m_mutex);
        // The mark is tested and set under one lock, so two threads cannot both open a panel. It
        // is cleared in the panel's answer, picked or cancelled.
        if (m_askingForMusicDirectory)
            return; // one panel at a time
        m_askingForMusicDirectory = true;
    }
    // The explanation is shown only for the root directory, which iTunesCommonRootMusicDirectory()
    // answers when there is no library folder. For other folders the panel shows its standard text
    // alone.
    const QString message =
        root.toLocalFile() == QLatin1String("/")
            ? text(QStringLiteral("Practyx Mac has determined that some iTunes Media files are outside of the "
                                  "\"iTunes Music\" folder.\nTo provide the best user experience, Practyx Mac "
                                  "requires read access to your disk.\n\n"),
                   QStringLiteral("Practyx has determined that some iTunes Media files are outside of the "
                                  "\"iTunes Music\" folder.\nTo provide the best user experience, Practyx requires "
                                  "read access to files on your computer.\n\n"))
            : QString();
    const auto self = std::static_pointer_cast<CVLIMediaLibrary>(shared_from_this());
    onMainThread([self, root, message] {
        cvliMediaShowOpenPanelForRightsAccessTo(root, text(QStringLiteral("iTunes Media")), message,
                                                [self, root](const QUrl &picked) {
                                                    // Comes before the lock below, because
                                                    // createBookmarkFromFileURL() takes m_mutex itself.
                                                    if (!picked.isEmpty())
                                                        self->createBookmarkFromFileURL(picked);
                                                    std::lock_guard lock(self->m_mutex);
                                                    self->m_askingForMusicDirectory = false;
                                                    if (!picked.isEmpty())
                                                        self->m_musicDirectoryFileURL = root;
                                                });
    });
}

// ---- granted folders ----

void CVLIMediaLibrary::loadBookmarksLocked()
{
    // The caller holds m_mutex. The defaults are read once, and from then on the copy in memory is
    // the one consulted.
    if (m_bookmarks)
        return;
    const QVariant stored =
        pf::UserDefaults::standardUserDefaults()->objectForKey(CVLIMediaLibraryITunesLibrarySecurityBookmarkKey);
    if (stored.isValid() && stored.typeId() != QMetaType::QVariantMap) {
        pf::log(__func__, QStringLiteral("Ignored the granted folders: a %1, not a dictionary").arg(stored.typeName()));
    }
    // m_bookmarks is set after this in every case, so callers may dereference it. A stored value
    // of another type counts as no grants and is overwritten by the next write.
    m_bookmarks = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
}

void CVLIMediaLibrary::writeBookmarksLocked()
{
    // Stores the whole dictionary, so it needs loadBookmarksLocked() first; otherwise there is
    // nothing to dereference. When storing fails, the change still holds in memory.
    if (!pf::UserDefaults::standardUserDefaults()->setObject(*m_bookmarks,
                                                             CVLIMediaLibraryITunesLibrarySecurityBookmarkKey))
        pf::log(__func__, QStringLiteral("Could not keep the granted folders"));
}

QVariantMap CVLIMediaLibrary::fileToBookmarkDictionary()
{
    std::lock_guard lock(m_mutex);
    loadBookmarksLocked();
    return *m_bookmarks;
}

void CVLIMediaLibrary::createBookmarkFromFileURL(const QUrl &url)
{
    // Cleaning turns "/a//b/" into "/a/b". The look-up cleans its path in the same way and
    // compares whole keys, so an uncleaned key would never be found.
    const QString path = url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo::exists(path)) {
        pf::log("createBookmarkFromFileURL",
                QStringLiteral("Could not create security bookmark for fileURL:%1 error:%2")
                    .arg(url.toString(), QStringLiteral("no such folder")));
        return;
    }
    std::lock_guard lock(m_mutex);
    loadBookmarksLocked();
    // The value has to be a byte array: the look-up rejects other types and removes their entry.
    m_bookmarks->insert(path, path.toUtf8());
    writeBookmarksLocked();
}

QUrl CVLIMediaLibrary::bookmarkURLFromFileURL(const QUrl &url)
{
    QString path = url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : url.path();
    std::lock_guard lock(m_mutex);
    loadBookmarksLocked();
    // Climbs from the path towards the root, so a grant on a folder covers what lies below it and
    // the nearest one decides. An entry that no longer resolves is removed and ends the search
    // without a look at the folders above.
    while (true) {
        const auto entry = m_bookmarks->constFind(path);
        if (entry != m_bookmarks->constEnd()) {
            // A grant is the granted folder's path; it resolves while that folder is there.
            const QVariant data = entry.value();
            const QString granted =
                data.typeId() == QMetaType::QByteArray ? QString::fromUtf8(data.toByteArray()) : QString();
            QString error;
            if (data.typeId() != QMetaType::QByteArray)
                error = QStringLiteral("a %1, not data").arg(data.typeName());
            else if (!QDir::isAbsolutePath(granted))
                error = QStringLiteral("not an absolute path");
            else if (!QFileInfo(granted).isDir())
                error = QStringLiteral("no such folder");
            if (error.isEmpty())
                return QUrl::fromLocalFile(granted);
            pf::log("bookmarkURLFromFileURL",
                    QStringLiteral("Could not obtain security bookmark for path:%1 error:%2").arg(path, error));
            m_bookmarks->remove(path);
            writeBookmarksLocked();
            return {};
        }
        if (path.isEmpty() || path == QLatin1String("/"))
            return {};
        // "/home/u" has its last slash at 5 and becomes "/home"; that has it at 0 and becomes "/",
        // which is looked up before the loop ends. A relative "a" has no slash and becomes empty,
        // which ends the loop in the same way.
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        path = slash <= 0 ? (slash == 0 ? QStringLiteral("/") : QString()) : path.left(slash);
    }
}

void CVLIMediaLibrary::removeBookmarkForPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    loadBookmarksLocked();
    // The path must be the key exactly as stored, in its cleaned form; it is not cleaned here. An
    // unknown path removes nothing, yet the dictionary is written all the same.
    m_bookmarks->remove(path);
    writeBookmarksLocked();
}

QStringList CVLIMediaLibrary::supportedUTIs()
{
    // The document types of the program's desktop entry.
    static const QStringList types = {
        QStringLiteral("audio/mpeg"),
        QStringLiteral("audio/mp4"),
        QStringLiteral("audio/x-m4a"),
        QStringLiteral("audio/aac"),
        QStringLiteral("audio/x-wav"),
        QStringLiteral("audio/wav"),
        QStringLiteral("audio/flac"),
        QStringLiteral("audio/x-flac"),
        QStringLiteral("audio/ogg"),
        QStringLiteral("audio/x-vorbis+ogg"),
        QStringLiteral("audio/x-opus+ogg"),
        QStringLiteral("audio/x-flac+ogg"),
        QStringLiteral("audio/x-aiff"),
        QStringLiteral("audio/aiff"),
        QStringLiteral("audio/x-aifc"),
        QStringLiteral("audio/x-caf"),
        QStringLiteral("audio/basic"),
        QStringLiteral("video/mp4"),
        QStringLiteral("video/x-m4v"),
        QStringLiteral("video/quicktime"),
        QStringLiteral("application/x-practyx-settings"),
    };
    return types;
}

// ---- direct look-ups ----

std::optional<pf::MusicLibraryItem> CVLIMediaLibrary::mediaItemWithPersistentID(const QVariant &persistentID)
{
    const auto id = persistentIDOf(persistentID);
    const auto library = sharedLibrary();
    // A value that is no number and a missing library both give none, so callers cannot tell these
    // apart from an unknown ID.
    if (!id || !library)
        return std::nullopt;
    return library->itemWithPersistentID(*id);
}

QImage CVLIMediaLibrary::artworkForPersistentId(const QVariant &persistentID)
{
    const auto item = mediaItemWithPersistentID(persistentID);
    const auto library = sharedLibrary();
    // A null image stands for an unknown item as well as for a missing library.
    return item && library ? library->artworkImage(*item) : QImage();
}

std::optional<pf::MusicLibraryPlaylist> CVLIMediaLibrary::playlist(const QVariant &persistentID)
{
    const auto id = persistentIDOf(persistentID);
    const auto library = sharedLibrary();
    if (!id || !library)
        return std::nullopt;
    // Searched one by one; the first playlist with the ID is the answer.
    for (const pf::MusicLibraryPlaylist &playlist : library->allPlaylists()) {
        if (playlist.persistentID == *id)
            return playlist;
    }
    return std::nullopt;
}

// ---- the access panel ----

void CVLIMediaLibrary::cvliMediaShowOpenPanelForRightsAccessTo(const QUrl &url, const QString &name,
                                                               const QString &panelMessage,
                                                               std::function<void(const QUrl &picked)> completion)
{
    const QString processName = QCoreApplication::applicationName();
    pf::OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.canCreateDirectories = false;
    request.title = name.isEmpty()
                        ? text(QStringLiteral("Media Library Usage Description"))
                        : CVLBundleStrings::formatWithTexts(text(QStringLiteral("Allow Access to %@")), {name});
    request.prompt = text(QStringLiteral("Allow"));
    // The three places are filled in order: the caller's message, then the program's name twice.
    // The message stands directly before "Due to", so it has to bring its own line breaks, as the
    // one from askForMusicDirectory() does; an empty one leaves no gap.
    request.message = CVLBundleStrings::formatWithTexts(
        text(QStringLiteral("%@Due to system security features that protect your data from malicious attacks\n%@ does "
                            "not have the necessary rights to access your media files.\nTo give %@ access to your "
                            "media files click the \"Allow\" button.")),
        {panelMessage, processName, processName});
    // Only where the panel starts; the user may pick another folder, so callers must work with the
    // URL they are given.
    request.directory = url.toLocalFile();
    pf::AlertPresenter::current()->presentOpenPanel(
        request, [url, completion = std::move(completion)](int response, const QList<QUrl> &urls) {
            // A cancelled panel gives an empty URL. The completion is called in that case too, and
            // askForMusicDirectory() relies on it to allow the next panel.
            const QUrl picked = response == pf::kModalResponseOK && !urls.isEmpty() ? urls.first() : QUrl();
            // A different pick is logged but not refused; a cancelled panel normally shows up here
            // as "(null)".
            if (picked != url) {
                pf::log("cvliMediaShowOpenPanelForRightsAccessTo",
                        QStringLiteral("Practyx requested access to %1 but received access to %2")
                            .arg(url.toString(), picked.isEmpty() ? QStringLiteral("(null)") : picked.toString()));
            }
            if (completion)
                completion(picked);
        });
}

/*
 * Runs one HTTP download into a new file and reports its state as it goes. startDownload hands
 * weak handlers to a network transfer; the response picks a name and opens the file, data is
 * appended to it, and finish, failure, refusal and cancel all end in handleConnectionCompletion,
 * which runs the completion and then clears the transfer's state. Status, text and lengths are
 * tied together by recomputeProgress, so the order of the setters matters. Nothing here locks, so
 * calls and transfer reports must not overlap on different threads. A download can also be copied,
 * or saved to a record and rebuilt from it.
 */
#include "CVLURLDownload.h"

#include "Assert.h"
#include "CVLBundleStrings.h"
#include "CVLUUID.h"
#include "Log.h"
#include "NSString_CVLDrawing.h"
#include "NetworkAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvlurldownload {

// Shared by all downloads and read in startDownload, so a change affects later starts and not a
// running transfer.
std::chrono::milliseconds g_stallTimeout = pf::network::kDefaultStallTimeout;
std::chrono::milliseconds g_totalTimeout = pf::network::kDefaultTotalTimeout;

QString localized(const char *key)
{
    const QString text = QString::fromUtf8(key);
    return CVLBundleStrings::localizedString(text, text, QStringLiteral("Localizable"));
}

QString localized(const QString &key)
{
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

// A header name as HTTP allows it (a token).
bool isToken(const QString &name)
{
    // An empty name is refused here because the loop below would let it pass.
    if (name.isEmpty())
        return false;
    static const QString extra = QStringLiteral("!#$%&'*+-.^_`|~");
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || extra.contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// The header fields the caller asked for; none at all when any of them
// could split a header or name one that is not a name.
QList<QPair<QByteArray, QByteArray>> requestHeaders(const QVariantMap &extraInfo)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    const QVariant value = extraInfo.value(kCVLURLDownloadExtraInfoHTTPHeadersKey);
    if (!value.isValid())
        return headers;
    // A wrong type is logged and the download goes on without extra headers; it doesn't fail.
    if (value.typeId() != QMetaType::QVariantMap) {
        pf::log("requestHeaders", QStringLiteral("Header fields ignored: not a dictionary"));
        return headers;
    }
    const QVariantMap map = value.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QString text = it.value().toString();
        // A carriage return or line feed in a value would end the header line and begin another.
        // One bad entry drops the whole set, so a request never goes out with half of its headers.
        if (!isToken(it.key()) || it.value().typeId() != QMetaType::QString || text.contains(QLatin1Char('\r')) ||
            text.contains(QLatin1Char('\n')) || text.contains(QChar(0))) {
            pf::log("requestHeaders", QStringLiteral("Header fields ignored: a name or value is not allowed"));
            return {};
        }
        // toLatin1 loses nothing here, since isToken let only ASCII through.
        headers.append({it.key().toLatin1(), text.toUtf8()});
    }
    return headers;
}

QString extensionOf(const QString &name)
{
    // A leading dot doesn't start an extension, so .profile has none, and neither does a name
    // without a dot. More than 16 characters after the dot count as part of the name, which keeps
    // a long tail from using up the room when names are shortened.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || name.size() - dot - 1 > 16)
        return {};
    return name.mid(dot + 1);
}

} // namespace cvlurldownload

using namespace cvlurldownload;

std::shared_ptr<CVLURLDownload> CVLURLDownload::downloadWithURL(const QUrl &url, const QUrl &localDirectory,
                                                                const QVariantMap &extraInfo, Completion completion)
{
    // Nothing is sent until startDownload is called. The object has to live in a shared_ptr,
    // because self() depends on it.
    return std::make_shared<CVLURLDownload>(url, localDirectory, extraInfo, std::move(completion));
}

CVLURLDownload::CVLURLDownload(QUrl url, QUrl localDirectory, QVariantMap extraInfo, Completion completion)
    : m_downloadURL(std::move(url)), m_destinationDirectory(std::move(localDirectory)),
      m_extraInfo(std::move(extraInfo)), m_completionBlock(std::move(completion))
{
}

CVLURLDownload::~CVLURLDownload()
{
    // The transfer goes before the descriptor it feeds is closed. The file itself stays on disk.
    m_transfer.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

void CVLURLDownload::setStallTimeoutForTesting(int milliseconds)
{
    g_stallTimeout = milliseconds > 0 ? std::chrono::milliseconds(milliseconds) : pf::network::kDefaultStallTimeout;
}

void CVLURLDownload::setTotalTimeoutForTesting(int milliseconds)
{
    g_totalTimeout = milliseconds > 0 ? std::chrono::milliseconds(milliseconds) : pf::network::kDefaultTotalTimeout;
}

std::shared_ptr<CVLURLDownload> CVLURLDownload::self()
{
    return std::static_pointer_cast<CVLURLDownload>(shared_from_this());
}

int CVLURLDownload::addStatusObserver(StatusObserver observer)
{
    // Tokens count up and are not reused, so removing an old token can't hit a newer observer.
    const int token = m_nextObserver++;
    m_observers.emplace_back(token, std::move(observer));
    return token;
}

void CVLURLDownload::removeStatusObserver(int token)
{
    std::erase_if(m_observers, [token](const auto &entry) { return entry.first == token; });
}

void CVLURLDownload::setDownloadStatus(qint32 status)
{
    // Observers hear of changes of status only. A new text under the same status, such as the
    // running KB count, is stored without a call.
    if (m_downloadStatus == status)
        return;
    m_downloadStatus = status;
    const auto observers = m_observers; // an observer may remove itself
    // Keeps the download alive through the loop, even if an observer drops the last outside
    // reference. Since the list was copied, an observer removed by another one during this round
    // is still called once.
    auto me = self();
    for (const auto &[token, observer] : observers)
        if (observer)
            observer(me);
}

void CVLURLDownload::setStatus(qint32 status, const QString &text)
{
    // The text is set first, so that observers called by setDownloadStatus already see the text
    // that belongs to the new status.
    m_statusString = text;
    setDownloadStatus(status);
}

void CVLURLDownload::setPlaylistPersistentID(const QVariant &persistentID)
{
    QVariantMap info = m_extraInfo;
    // An invalid value removes the key instead of storing an empty entry.
    if (persistentID.isValid())
        info.insert(kCVLURLDownloadExtraInfoPlaylistKey, persistentID);
    else
        info.remove(kCVLURLDownloadExtraInfoPlaylistKey);
    m_extraInfo = info;
}

void CVLURLDownload::setExpectedLength(qint64 length)
{
    m_expectedLength = length;
    recomputeProgress();
}

void CVLURLDownload::setCurrentLength(qint64 length)
{
    m_currentLength = length;
    recomputeProgress();
}

void CVLURLDownload::recomputeProgress()
{
    // With an unknown or zero length there is nothing to divide by, and -1 stands for no
    // percentage.
    if (m_expectedLength < 1) {
        m_downloadPercent = -1;
        return;
    }
    // Outside Downloading the text belongs to the status, for instance "Complete" or an error, and
    // a change of length must not overwrite it.
    if (m_downloadStatus != Downloading)
        return;
    // A fraction, not a number up to 100: 512000 of 2048000 bytes gives 0.25 and the text "(500 /
    // 2000 KB)".
    m_downloadPercent = float(double(m_currentLength) / double(m_expectedLength));
    QString text = localized("%@ (%d / %d KB)");
    text = CVLBundleStrings::formatWithTexts(text, {localized("Downloading")});
    // Each pass fills the first %d still left, so the current size must come before the total.
    for (const qint64 value : {m_currentLength / 1024, m_expectedLength / 1024}) {
        const qsizetype at = text.indexOf(QLatin1String("%d"));
        if (at >= 0)
            text.replace(at, 2, QString::number(value));
    }
    m_statusString = text;
}

QString CVLURLDownload::suggestedFilename()
{
    // The first answer is kept: the caller's name, then the open local file's, then the last part
    // of the URL. Asked before the file is opened, it stays with the URL's name even if the file
    // gets another.
    if (m_suggestedFilename.isNull()) {
        const QString fromInfo = m_extraInfo.value(kCVLURLDownloadExtraInfoFileNameKey).toString();
        if (!fromInfo.isEmpty())
            m_suggestedFilename = fromInfo;
        else if (m_localFileURL.isLocalFile())
            m_suggestedFilename = QFileInfo(m_localFileURL.toLocalFile()).fileName();
        else
            m_suggestedFilename = m_downloadURL.fileName();
    }
    return m_suggestedFilename;
}

// ---- names ----

QString CVLURLDownload::safeFileName(const QString &name)
{
    // Decoding comes before the cut, so an escaped separator is treated like a plain one:
    // a%2F..%2Fb.mp3 becomes a/../b.mp3 and then b.mp3. It is done once, so %252F stays as the
    // text %2F.
    QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(name.toUtf8()));
    const qsizetype cut = std::max(decoded.lastIndexOf(QLatin1Char('/')), decoded.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        decoded = decoded.mid(cut + 1);
    QString out;
    out.reserve(decoded.size());
    for (const QChar c : decoded)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            out.append(c);
    // An empty result means that no usable name is left. "." and ".." name folders and are
    // refused, also when they came in as escapes such as %2E%2E.
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return {};
    return truncatedFileName(out, kMaxFileNameBytes);
}

QString CVLURLDownload::truncatedFileName(const QString &name, int maxBytes)
{
    // The limit counts UTF-8 bytes, not characters, so a name with accents reaches it sooner.
    if (name.toUtf8().size() <= maxBytes)
        return name;
    QString extension = extensionOf(name);
    QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    const QString tail = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // The extension is kept whole and the base gives way. With maxBytes 20, thirty letters and
    // .mp3 leave room for 16, giving 16 letters and .mp3.
    const qsizetype room = maxBytes - tail.toUtf8().size();
    QString kept;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < base.size();) {
        // A whole character: a surrogate pair stays together.
        const qsizetype width = base.at(i).isHighSurrogate() && i + 1 < base.size() ? 2 : 1;
        const QString character = base.mid(i, width);
        const qsizetype size = character.toUtf8().size();
        if (bytes + size > room)
            break;
        kept += character;
        bytes += size;
        i += width;
    }
    // An escape cut in two would read as something else.
    const qsizetype percent = kept.lastIndexOf(QLatin1Char('%'));
    // Only a percent sign in the last two places can be a broken escape: ab%4 becomes ab, while
    // ab%41 is kept.
    if (percent >= 0 && percent >= kept.size() - 2)
        kept.truncate(percent);
    return kept + tail;
}

QString CVLURLDownload::encodedFileName(const QString &name, int maxBytes)
{
    const QString whole = NSString_CVLDrawing::encodedURLString(name);
    if (whole.size() <= maxBytes) // encoded: ASCII, a byte a character
        return whole;
    // Cut before encoding, a whole character at a time: an encoded name cut
    // between the escapes of one character names invalid UTF-8.
    const QString extension = extensionOf(name);
    const QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    const QString tail =
        extension.isEmpty() ? QString() : NSString_CVLDrawing::encodedURLString(QLatin1Char('.') + extension);
    // The extension is encoded first, because its escapes take bytes from the room left for the
    // base.
    const qsizetype room = maxBytes - tail.size();
    QString kept;
    for (qsizetype i = 0; i < base.size();) {
        const qsizetype width = base.at(i).isHighSurrogate() && i + 1 < base.size() ? 2 : 1;
        const QString character = NSString_CVLDrawing::encodedURLString(base.mid(i, width));
        // Stops at the first character whose encoded form doesn't fit, even if a later, shorter
        // one would; the result is always a prefix of the name.
        if (kept.size() + character.size() > room)
            break;
        kept += character;
        i += width;
    }
    return kept + tail;
}

// ---- transfer ----

void CVLURLDownload::startDownload()
{
    // Drops an earlier transfer before a new one begins. The cancel request is not cleared here: a
    // restart after a cancel needs setCancelRequested(false) first, or the download ends as
    // Cancelled again.
    m_transfer.reset();
    m_hasResponse = false;
    setStatus(Queued, localized("Queued"));
    pf::network::Transfer::Options options;
    options.maxBytes = pf::network::kSongBytes;
    // The caller can lower the limit but not raise it above kSongBytes. A missing or unreadable
    // value converts to 0 and leaves the default.
    if (const qint64 cap = m_extraInfo.value(kCVLURLDownloadExtraInfoMaxBytesKey).toLongLong(); cap > 0)
        options.maxBytes = std::min(cap, pf::network::kSongBytes);
    options.stallTimeout = g_stallTimeout;
    options.totalTimeout = g_totalTimeout;
    options.headers = requestHeaders(m_extraInfo);
    // The download owns the transfer and the transfer holds the handlers; strong pointers in them
    // would form a cycle, and neither would be freed.
    std::weak_ptr<CVLURLDownload> weak = self();
    pf::network::Transfer::Handlers handlers;
    handlers.response = [weak](const pf::network::Transfer::Response &response) {
        if (auto me = weak.lock())
            me->didReceiveResponse(response.url, response.statusCode, response.expectedLength,
                                   response.suggestedFilename, response.mimeType);
    };
    handlers.data = [weak](const QByteArray &bytes) {
        if (auto me = weak.lock())
            me->didReceiveData(bytes);
    };
    handlers.finished = [weak] {
        if (auto me = weak.lock())
            me->didFinishLoading();
    };
    handlers.failed = [weak](const QString &error) {
        if (auto me = weak.lock())
            me->didFail(localized(error));
    };
    QString refusal;
    m_transfer = pf::network::Transfer::start(m_downloadURL, options, std::move(handlers), &refusal);
    if (!m_transfer) {
        // Refused before anything was sent: still an end, so the completion runs.
        setStatus(Failed, refusal.isEmpty() ? localized("Failed to connect to server.") : localized(refusal));
        handleConnectionCompletion();
    }
}

void CVLURLDownload::didReceiveResponse(const QUrl &url, int statusCode, qint64 expectedLength,
                                        const QString &suggested, const QString &mimeType)
{
    m_hasResponse = true;
    m_responseURL = url;
    m_responseMimeType = mimeType;
    // Bytes are counted from zero for each response, so a restarted download doesn't add to its
    // earlier count.
    setCurrentLength(0);
    // An error page is not saved as the file. Failed is set before didFinishLoading, which keeps
    // that status and would otherwise report Complete.
    if (statusCode >= 400) {
        setStatus(Failed, CVLBundleStrings::formatWithTexts(
                              QStringLiteral("%@ %@"),
                              {localized("Failed"), localized(pf::network::httpReasonPhrase(statusCode))}));
        if (m_transfer)
            m_transfer->cancel();
        didFinishLoading();
        return;
    }
    // The status comes before the expected length, because recomputeProgress writes the KB text
    // only while Downloading.
    if (!m_cancelRequested)
        setStatus(Downloading, localized("Downloading"));
    setExpectedLength(expectedLength);
    const QString fromInfo = m_extraInfo.value(kCVLURLDownloadExtraInfoFileNameKey).toString();
    const QString chosen = !fromInfo.isEmpty() ? fromInfo : suggested;
    // The caller's name wins over the server's. When the chosen one has nothing usable, the last
    // part of the URL's path is taken.
    if (!safeFileName(chosen).isEmpty()) {
        openLocalFile(chosen, true);
    } else {
        // The path stays encoded for the split, so an escaped slash isn't taken for a separator
        // here. openLocalFile then decodes the name and, with encode false, leaves it so:
        // song%201.mp3 is stored as "song 1.mp3".
        const QString path = m_downloadURL.path(QUrl::FullyEncoded);
        openLocalFile(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1), false);
    }
}

void CVLURLDownload::openLocalFile(const QString &name, bool encode)
{
    closeLocalFile();
    const QString folder = QDir::cleanPath(QFileInfo(m_destinationDirectory.toLocalFile()).absoluteFilePath());
    // Only a folder made here gets the owner-only mode; an existing folder keeps its own.
    if (!folder.isEmpty() && !QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    // A restart takes the place of its own partial file, and of nothing else.
    const QString partial = QFileInfo(m_extraInfo.value(kCVLURLDownloadExtraInfoPartialFileKey).toString()).fileName();
    if (!partial.isEmpty() && partial != QLatin1String("..") && partial != QLatin1String(".")) {
        struct stat info {};
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + partial);
        // lstat looks at the entry itself, so a symbolic link under that name is left alone, as is
        // a folder.
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(path.constData());
    }

    QString fileName = safeFileName(name);
    if (encode && !fileName.isEmpty())
        fileName = encodedFileName(fileName, kMaxFileNameBytes);
    const QString extension = extensionOf(fileName);
    const auto create = [&](const QString &candidate) {
        const QString path = folder + QLatin1Char('/') + candidate;
        // The check alone.
        (void)PF_ASSERT(QFileInfo(path).absolutePath() == folder, "a download file lies directly in its folder");
        // O_EXCL makes the open fail with EEXIST when the name is taken, so checking and creating
        // are one step and no existing file is overwritten. The mode lets only the owner read and
        // write.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return std::pair{fd, path};
    };
    int fd = -1;
    QString path;
    if (!fileName.isEmpty() && !folder.isEmpty()) {
        const QString base = extension.isEmpty() ? fileName : fileName.left(fileName.size() - extension.size() - 1);
        // The first try uses the plain name, the next ones "song 2.mp3", "song 3.mp3" and so on up
        // to 1000.
        for (int n = 1; n <= 1000 && fd < 0; ++n) {
            QString candidate = fileName;
            // The 8 bytes set aside cover the longest addition, " 1000" with the dot of the
            // extension, which is 6 bytes. Without them a name already at the limit would grow
            // past it.
            if (n > 1)
                candidate = truncatedFileName(base, kMaxFileNameBytes - 8 - int(extension.toUtf8().size())) +
                            QStringLiteral(" %1").arg(n) +
                            (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
            std::tie(fd, path) = create(candidate);
            // Another number helps only when the name is taken. On any other error the loop ends
            // and a UUID name is tried, in case the name itself was the trouble.
            if (fd < 0 && errno != EEXIST)
                break;
        }
    }
    if (fd < 0 && !folder.isEmpty()) {
        const QString uuid = CVLUUID().asString().value_or(QStringLiteral("download"));
        std::tie(fd, path) = create(extension.isEmpty() ? uuid : uuid + QLatin1Char('.') + extension);
    }
    // Failed is set first, so didFinishLoading keeps it, runs the completion and clears up as for
    // other failures.
    if (fd < 0) {
        setStatus(Failed, localized("Could not create temporary file."));
        if (m_transfer)
            m_transfer->cancel();
        didFinishLoading();
        return;
    }
    m_fd = fd;
    m_localFileURL = QUrl::fromLocalFile(path);
    // Remembered for a restart, which removes this file before making its own. extraInfo is part
    // of the archived record, so the name is saved with it.
    m_extraInfo.insert(kCVLURLDownloadExtraInfoPartialFileKey, QFileInfo(path).fileName());
}

void CVLURLDownload::closeLocalFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Reset so that a second close does nothing; the system may already have given the old number
    // to another file.
    m_fd = -1;
}

void CVLURLDownload::didReceiveData(const QByteArray &bytes)
{
    // Without an open file the bytes are dropped, which covers data arriving after the download
    // has ended.
    if (m_fd < 0)
        return;
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so the loop moves on by what was written. An
        // interrupted call is repeated, and any other failure, such as a full disk, ends the
        // download.
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            didFail(localized("Could not write the downloaded file."));
            if (m_transfer)
                m_transfer->cancel();
            return;
        }
        data += written;
        left -= written;
    }
    // Counted once the whole block is written, so the progress doesn't run ahead of the file.
    setCurrentLength(m_currentLength + bytes.size());
}

void CVLURLDownload::didFinishLoading()
{
    // A cancel request outranks the other ends. Failed set by a caller is kept, and only what
    // remains is Complete.
    if (m_cancelRequested) {
        setStatus(Cancelled, localized("Cancelled"));
    } else if (m_downloadStatus != Failed) {
        setStatus(Complete, localized("Complete"));
        // The length received becomes the expected one, so the completion sees two equal numbers
        // even when the server gave none. It follows the status, or recomputeProgress would
        // replace "Complete" with the KB text.
        setExpectedLength(m_currentLength);
    }
    handleConnectionCompletion();
}

void CVLURLDownload::didFail(const QString &error)
{
    setStatus(Failed, error);
    handleConnectionCompletion();
}

void CVLURLDownload::setCancelRequested(bool cancel)
{
    if (!cancel) {
        m_cancelRequested = false;
        return;
    }
    // Past Downloading only the flag is set: the status stays and the completion doesn't run a
    // second time.
    if (m_downloadStatus > Downloading) {
        m_cancelRequested = true;
        return;
    }
    m_cancelRequested = true;
    setStatus(Cancelling, localized("Cancelling"));
    if (m_transfer)
        m_transfer->cancel();
    // The end is not left to the transfer. The status becomes Cancelled and the completion runs
    // inside this call, also for a download that was never started.
    didFinishLoading();
}

void CVLURLDownload::handleConnectionCompletion()
{
    // The transfer is over: nothing reports after this.
    if (m_transfer)
        m_transfer->cancel();
    // The completion may drop the last outside reference, and the steps after it still use this
    // object.
    auto keep = self();
    if (m_completionBlock)
        m_completionBlock(keep);
    if (m_downloadStatus <= Queued || m_downloadStatus == Cancelled || m_downloadStatus == Failed)
        setCurrentLength(0);
    closeLocalFile();
    // What a failed transfer wrote is no file of anyone's: it goes (only the
    // plain file this download made; a link put in its place stays).
    if (m_downloadStatus == Failed && m_localFileURL.isLocalFile()) {
        const QByteArray path = QFile::encodeName(m_localFileURL.toLocalFile());
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(path.constData());
    }
    m_localFileURL = QUrl();
    // Deleted later: this may run inside the transfer's own report.
    if (m_transfer)
        m_transfer.release()->deleteLater();
    m_hasResponse = false;
    m_responseURL = QUrl();
    m_responseMimeType.clear();
    // Puts the percentage back to -1. The status text stays, because the status is no longer
    // Downloading.
    setExpectedLength(-1);
}

std::shared_ptr<CVLURLDownload> CVLURLDownload::copy() const
{
    // The copy shares the completion but takes no transfer, descriptor or observers, so it neither
    // receives data nor closes the original's file.
    auto other =
        std::make_shared<CVLURLDownload>(m_downloadURL, m_destinationDirectory, m_extraInfo, m_completionBlock);
    // Fields are set directly: the setters would recompute the progress from half-copied values.
    other->m_statusString = m_statusString;
    other->m_localFileURL = m_localFileURL;
    other->m_responseURL = m_responseURL;
    other->m_responseMimeType = m_responseMimeType;
    other->m_hasResponse = m_hasResponse;
    other->m_suggestedFilename = m_suggestedFilename;
    other->m_downloadStatus = m_downloadStatus;
    other->m_downloadPercent = m_downloadPercent;
    other->m_expectedLength = m_expectedLength;
    other->m_currentLength = m_currentLength;
    other->m_cancelRequested = m_cancelRequested;
    return other;
}

// ---- the archived record ----

const QStringList &CVLURLDownload::archiveKeys()
{
    static const QStringList keys{QStringLiteral("downloadURL"),          QStringLiteral("extraInfo"),
                                  QStringLiteral("downloadStatus"),       QStringLiteral("statusString"),
                                  QStringLiteral("expectedLength"),       QStringLiteral("currentLength"),
                                  QStringLiteral("destinationDirectory"), QStringLiteral("suggestedFilename")};
    return keys;
}

CVLKeyedInstance CVLURLDownload::archiveRecord()
{
    CVLKeyedInstance record;
    record.className = QStringLiteral("CVLURLDownload");
    record.objects.insert(QStringLiteral("downloadURL"), m_downloadURL);
    record.objects.insert(QStringLiteral("extraInfo"), m_extraInfo);
    // Stored as a 64-bit integer, because fromArchiveRecord accepts no other type; a plain 32-bit
    // value would get the whole record refused.
    record.scalars.insert(QStringLiteral("downloadStatus"), qint64(m_downloadStatus));
    if (!m_statusString.isNull())
        record.objects.insert(QStringLiteral("statusString"), m_statusString);
    record.scalars.insert(QStringLiteral("expectedLength"), m_expectedLength);
    record.scalars.insert(QStringLiteral("currentLength"), m_currentLength);
    record.objects.insert(QStringLiteral("destinationDirectory"), m_destinationDirectory);
    // Settles and keeps the suggested name if it wasn't asked for before, which is why this method
    // isn't const.
    const QString name = suggestedFilename();
    if (!name.isNull())
        record.objects.insert(QStringLiteral("suggestedFilename"), name);
    return record;
}

std::shared_ptr<CVLURLDownload> CVLURLDownload::fromArchiveRecord(const CVLKeyedInstance &record)
{
    if (record.className != QLatin1String("CVLURLDownload"))
        return nullptr;
    // Three outcomes: nullopt refuses the record, an optional holding an invalid QVariant means an
    // absent field that may be absent, and otherwise it holds the value. A missing statusString is
    // accepted, while one stored as a number is not.
    const auto object = [&](const char *key, QMetaType::Type type, bool required) -> std::optional<QVariant> {
        const QVariant value = record.objects.value(QString::fromLatin1(key));
        if (!value.isValid())
            return required ? std::nullopt : std::optional<QVariant>(QVariant());
        if (value.typeId() != type)
            return std::nullopt;
        return value;
    };
    const auto integer = [&](const char *key) -> std::optional<qint64> {
        const QVariant value = record.scalars.value(QString::fromLatin1(key));
        // The numbers have no default: a missing one has no type, fails this test and refuses the
        // record.
        if (value.typeId() != QMetaType::LongLong)
            return std::nullopt;
        return value.toLongLong();
    };
    const auto url = object("downloadURL", QMetaType::QUrl, true);
    const auto info = object("extraInfo", QMetaType::QVariantMap, false);
    const auto status = integer("downloadStatus");
    const auto text = object("statusString", QMetaType::QString, false);
    const auto expected = integer("expectedLength");
    const auto current = integer("currentLength");
    const auto directory = object("destinationDirectory", QMetaType::QUrl, true);
    const auto name = object("suggestedFilename", QMetaType::QString, false);
    // The status is checked as 64 bits before it is narrowed, so a huge number can't wrap into the
    // valid range. The folder must be local, since files are created in it.
    if (!url || !info || !status || !text || !expected || !current || !directory || !name || *status < None ||
        *status > Complete || !directory->toUrl().isLocalFile()) {
        pf::log(__func__, QStringLiteral("A download record with a field of the wrong kind was left out"));
        return nullptr;
    }
    // Callbacks can't be archived, so the rebuilt download has no completion and no observers.
    auto download = std::make_shared<CVLURLDownload>(url->toUrl(), directory->toUrl(), info->toMap(), Completion());
    download->m_downloadStatus = qint32(*status);
    download->m_statusString = text->toString();
    // The lengths come after the status, which recomputeProgress looks at: a record saved while
    // Downloading gets its percentage and KB text worked out again.
    download->setExpectedLength(*expected);
    download->setCurrentLength(*current);
    if (name->isValid())
        download->m_suggestedFilename = name->toString();
    return download;
}

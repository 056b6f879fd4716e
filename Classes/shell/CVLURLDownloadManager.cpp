/*
 * Queues the links the policy allows and fetches them one after another into new files.
 * enqueueDownloadWithURL calls startNext when nothing is running; startNext opens the file and
 * ties the reply's signals to it; finish closes the file, tells the completion and calls startNext
 * again. m_current, m_reply and m_file belong to the running download and are cleared together in
 * finish. A text in m_current->m_failure marks the download as lost before its reply has ended.
 */
#include "CVLURLDownloadManager.h"

#include "AtomicFile.h"
#include "Log.h"
#include "ShellTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

#include <sys/stat.h>

using ShellTexts::text;

namespace {

// A file name of our own from the URL's last part: no folders, no hidden
// name, nothing a file system refuses.
QString safeDownloadName(const QUrl &url)
{
    // The path comes decoded, so an escaped slash counts as a folder break too. "/a/.song.mp3"
    // gives ".song.mp3"; "/a/" gives an empty name.
    QString name = QFileInfo(url.path()).fileName();
    QString out;
    for (const QChar c : name)
        if (c.unicode() >= 0x20 && c != QLatin1Char('/') && c != QLatin1Char('\\') && c.unicode() != 0x7F)
            out.append(c);
    // A leading dot would hide the file: ".song.mp3" becomes "song.mp3", while ".." becomes empty
    // and ends as "download".
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    out = out.left(200);
    return out.isEmpty() ? QStringLiteral("download") : out;
}

} // namespace

CVLURLDownload::CVLURLDownload(QUrl url, QVariantMap extraInfo, Completion completion)
    : m_url(std::move(url)), m_extraInfo(std::move(extraInfo)), m_completion(std::move(completion))
{
}

QString CVLURLDownload::statusString() const
{
    switch (m_status) {
    case Queued: return text("Queued");
    case Downloading: return text("Downloading");
    case Cancelling: return text("Cancelling");
    case Cancelled: return text("Cancelled");
    case Failed: return m_failure.isEmpty() ? text("Download failed") : m_failure;
    case Complete: return text("Complete");
    default: return QString();
    }
}

CVLURLDownloadManager &CVLURLDownloadManager::sharedCVLURLDownloadManager()
{
    // Created at first use and not deleted, so the destructor does not run for this instance at
    // exit.
    static CVLURLDownloadManager *manager = new CVLURLDownloadManager;
    return *manager;
}

CVLURLDownloadManager::CVLURLDownloadManager() = default;

CVLURLDownloadManager::~CVLURLDownloadManager()
{
    if (m_reply)
        m_reply->abort();
    delete m_network;
}

bool CVLURLDownloadManager::isAllowedByDefault(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString CVLURLDownloadManager::downloadFolder() const
{
    if (!m_folder.isEmpty())
        return m_folder;
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/Downloads");
}

QNetworkAccessManager *CVLURLDownloadManager::network()
{
    if (!m_network)
        m_network = new QNetworkAccessManager;
    return m_network;
}

std::shared_ptr<CVLURLDownload> CVLURLDownloadManager::enqueueDownloadWithURL(const QUrl &url,
                                                                              const QVariantMap &extraInfo,
                                                                              Completion completion)
{
    // A refused URL gives null and its completion is not called, so the caller must check the
    // result.
    if (!isAllowed(url)) {
        pf::log(__func__, QStringLiteral("Download refused: %1").arg(url.scheme()));
        return nullptr;
    }
    // The default completion is taken at queueing time; setting another one later leaves downloads
    // already queued as they are.
    auto download = std::make_shared<CVLURLDownload>(url, extraInfo, completion ? completion : m_defaultCompletion);
    download->m_status = CVLURLDownload::Queued;
    m_queue.push_back(download);
    // When the file cannot be opened, startNext finishes at once, so the completion may run before
    // this method returns.
    if (!m_current)
        startNext();
    return download;
}

void CVLURLDownloadManager::startNext()
{
    if (m_current || m_queue.empty())
        return;
    m_current = m_queue.front();
    m_queue.pop_front();
    const QString folder = downloadFolder();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const QString name = safeDownloadName(m_current->m_url);
    const QString base = QFileInfo(name).completeBaseName();
    const QString suffix = QFileInfo(name).suffix();
    // Number 0 tries the plain name, later ones put the number before the last suffix:
    // "song.tar.gz" is followed by "song.tar-1.gz".
    const QString path = pf::firstFreePath([&](int n) {
        if (n == 0)
            return folder + QLatin1Char('/') + name;
        return folder + QLatin1Char('/') + base + QStringLiteral("-%1").arg(n) +
               (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
    });
    // A new file only: a download never writes over anything.
    m_file = std::make_unique<QFile>(path);
    // NewOnly makes the open fail if a file took this name after firstFreePath looked.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        finish(CVLURLDownload::Failed, QStringLiteral("Cannot write %1: %2").arg(path, m_file->errorString()));
        return;
    }
    m_file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_current->m_status = CVLURLDownload::Downloading;

    QNetworkRequest request(m_current->m_url);
    // Every hop of a redirect must pass the same policy as the link.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = network()->get(request);
    m_reply = reply;
    // Under this policy the reply waits at a redirect until redirectAllowed is emitted. The
    // failure text is set before abort(), because abort() emits finished at once and that handler
    // reads it.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [this, reply](const QUrl &target) {
        if (isAllowed(target)) {
            emit reply->redirectAllowed();
        } else {
            m_current->m_failure = text("The download was redirected to an address that is not secure.");
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
        // This header lets a large download stop early; it may be absent or wrong, so the bytes
        // are counted as they arrive as well.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxDownloadBytes && m_current->m_failure.isEmpty()) {
            m_current->m_failure = text("The download is larger than 2 GB.");
            // Not from inside the reply's own report.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] {
        // Read even when the download is already lost: data may still come in before a queued
        // abort runs, and it is dropped here.
        const QByteArray bytes = reply->readAll();
        if (!m_current->m_failure.isEmpty())
            return;
        // The limit itself passes: 2147483648 bytes are accepted, one more is not. Nothing may use
        // m_current after abort(), since finish has run by then and the next download may be in
        // its place.
        if (m_file->size() + bytes.size() > kMaxDownloadBytes) {
            m_current->m_failure = text("The download is larger than 2 GB.");
            reply->abort();
            return;
        }
        if (m_file->write(bytes) != bytes.size()) {
            m_current->m_failure = QStringLiteral("Cannot write %1: %2").arg(m_file->fileName(), m_file->errorString());
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        // The reply is still emitting its signal, so it is deleted later from the event loop.
        reply->deleteLater();
        if (!m_current)
            return;
        if (reply->error() == QNetworkReply::NoError) {
            // Bytes that no readyRead delivered are still in the reply; they pass the same size
            // and write checks.
            const QByteArray rest = reply->readAll();
            if (m_file->size() + rest.size() > kMaxDownloadBytes)
                m_current->m_failure = text("The download is larger than 2 GB.");
            else if (m_file->write(rest) != rest.size())
                m_current->m_failure = QStringLiteral("Cannot write %1").arg(m_file->fileName());
        }
        // Stored before finish, so that the completion can read them.
        m_current->m_responseURL = reply->url();
        m_current->m_responseMimeType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        // Without an HTTP status this is 0 and passes. The order below matters: after an abort the
        // reply has an error of its own, and the reason kept in m_failure must win over it. Qt
        // reports 404 and the like as errors, so the 300 test catches answers such as an
        // unfollowed redirect.
        const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!m_current->m_failure.isEmpty())
            finish(CVLURLDownload::Failed, m_current->m_failure);
        else if (reply->error() != QNetworkReply::NoError)
            finish(CVLURLDownload::Failed, reply->errorString());
        else if (http >= 300)
            finish(CVLURLDownload::Failed, ShellTexts::format(text("The server answered %@."), {QString::number(http)}));
        else
            finish(CVLURLDownload::Complete, QString());
    });
}

void CVLURLDownloadManager::finish(int status, const QString &failure)
{
    // Emptied first, so that a completion which queues another download can start it at once; the
    // startNext at the end then finds m_current set and returns.
    auto download = std::exchange(m_current, nullptr);
    m_reply = nullptr;
    if (m_file) {
        m_file->close();
        // What failed leaves nothing behind.
        if (status != CVLURLDownload::Complete)
            m_file->remove();
        else
            download->m_localFileURL = QUrl::fromLocalFile(m_file->fileName());
        m_file.reset();
    }
    download->m_status = status;
    download->m_failure = failure;
    if (status == CVLURLDownload::Failed)
        pf::log("finish", QStringLiteral("Download failed: %1").arg(failure));
    // Runs after the status, the failure and the file's URL are set and the file is closed, so the
    // completion can open the result.
    if (download->m_completion)
        download->m_completion(download);
    startNext();
}

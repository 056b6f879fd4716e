#include "TSLibraryImport.h"

#include "AtomicFile.h"
#include "AudioFileReader.h"
#include "AudioStreamCopy.h"
#include "CVLFileManager.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtEndian>

#include <utility>
#include <vector>

namespace {

constexpr qint64 kUnknownError = -65536;

std::atomic<int> &progressIntervalMs()
{
    static std::atomic<int> interval{int(TSLibraryImport::kProgressInterval.count())};
    return interval;
}

// Movies convert one at a time, away from the queues that wait for them.
const std::shared_ptr<pf::DispatchQueue> &conversionQueue()
{
    static const auto queue = pf::DispatchQueue::create(QStringLiteral("com.corvellasoft.TSLibraryImport.conversion"),
                                                        pf::DispatchQueue::Priority::Background);
    return queue;
}

// Runs work on the main thread: at once when already there.
void onMain(pf::DispatchQueue::Block work)
{
    if (pf::DispatchQueue::isMainThread())
        work();
    else
        pf::DispatchQueue::main()->async(std::move(work));
}
constexpr qint64 kCopyPiece = 102400;

pf::Error unknownError(const QString &reason)
{
    return pf::Error::make(kTSLibraryImportErrorDomain, kUnknownError, reason);
}

pf::Error doImportAssetError(qint64 code, const QString &reason)
{
    pf::Error e = pf::Error::make(kDoImportAssetErrorDomain, code);
    e.userInfo.insert(QStringLiteral("reason"), reason);
    return e;
}

// Copies `size` bytes from `in` into the writer in pieces.
pf::Status copyBytes(QFile &in, qint64 size, pf::AtomicFileWriter &out, const QString &inPath)
{
    std::vector<char> piece(std::size_t(std::min(size, kCopyPiece)) + 1);
    while (size > 0) {
        const qint64 want = std::min(size, kCopyPiece);
        const qint64 got = in.read(piece.data(), want);
        if (got <= 0)
            return pf::posixFileError(EIO, QStringLiteral("cannot read"), inPath);
        if (pf::Status s = out.write(piece.data(), got); !s)
            return s;
        size -= got;
    }
    return {};
}

// Judged before any byte is copied: a file the decoder refuses would only
// leave a copy (as large as the source, however sparse that was) behind a
// song that can never play. Its first frames must decode too, not only its
// header; every refusal reads as an invalid format, as the analysis would.
pf::Status checkDecodes(const QString &path)
{
    auto reader = pf::AudioFileReader::open(path, 0, 2);
    if (!reader) {
        const pf::Error &error = reader.error();
        if (error.domain == pf::kAudioFileErrorDomain && error.code == qint64(pf::AudioFileErrorCode::CannotOpen))
            return error;
        return pf::audioFileError(pf::AudioFileErrorCode::InvalidFormat, error.localizedDescription());
    }
    constexpr qint64 kFrames = 1024;
    std::vector<float> frames(std::size_t(kFrames * (*reader)->channels()));
    const pf::Result<qint64> read = (*reader)->readInterleavedFloat(frames.data(), kFrames);
    if (!read)
        return pf::audioFileError(pf::AudioFileErrorCode::InvalidFormat, read.error().localizedDescription());
    if (*read <= 0)
        return pf::audioFileError(pf::AudioFileErrorCode::InvalidFormat, QStringLiteral("no audio frames"));
    return {};
}

// A plain copy that appears at the target complete or not at all.
pf::Status copyFileDurably(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return pf::posixFileError(in.error() == QFileDevice::PermissionsError ? EACCES : ENOENT,
                                  QStringLiteral("cannot open"), from);
    auto out = pf::AtomicFileWriter::create(to);
    if (!out)
        return out.error();
    if (pf::Status s = copyBytes(in, in.size(), **out, from); !s)
        return s;
    return (*out)->commit();
}

} // namespace

void TSLibraryImport::setProgressIntervalForTesting(std::chrono::milliseconds interval)
{
    progressIntervalMs() = int(std::max<qint64>(1, interval.count()));
}

TSLibraryImport::~TSLibraryImport()
{
    // Every block that touches the timer holds the importer while it runs,
    // so none is running now.
    if (QTimer *timer = m_exportProgressTimer)
        onMain([timer] {
            timer->stop();
            timer->deleteLater();
        });
}

qint64 TSLibraryImport::status() const
{
    return m_importError ? qint64(StatusFailed) : m_status.load();
}

void TSLibraryImport::importAsset(const QUrl &assetURL, const QUrl &outputURL, Block completion, Block progress)
{
    m_status = StatusUnknown;
    m_importError.reset();
    m_progress = 0.0f;
    m_outputURL = outputURL;
    if (outputURL.isEmpty()) {
        importFailed(unknownError(QStringLiteral("no output URL")), completion);
        return;
    }
    if (assetURL.isLocalFile()) {
        const QFileInfo asset(assetURL.toLocalFile());
        if (!asset.isReadable()) {
            // No sandbox here: a source that exists but cannot be read is a
            // matter of the file system's rights, which no panel grants.
            const QFileInfo folder(asset.absolutePath());
            if (!asset.exists() && folder.isReadable()) {
                importFailed(pf::Error::make(kNSURLErrorDomain, kNSURLErrorFileDoesNotExist), completion);
                return;
            }
            pf::Error denied = pf::Error::make(kNSURLErrorDomain, kNSURLErrorNoPermissionsToReadFile,
                                               QStringLiteral("User denied access to media."));
            denied.userInfo.insert(QStringLiteral("NSErrorFailingURLStringKey"), folder.fileName());
            importFailed(denied, completion);
            return;
        }
    }
    doImportAsset(assetURL, outputURL, completion, progress);
}

void TSLibraryImport::doImportAsset(const QUrl &assetURL, const QUrl &outputURL, const Block &completion,
                                    const Block &progress)
{
    if (assetURL.isEmpty() || outputURL.isEmpty()) {
        importFailed(doImportAssetError(1, QStringLiteral("nil url")), completion);
        return;
    }
    if (!CVLFileManager::validIpodLibraryURL(assetURL)) {
        importFailed(doImportAssetError(2, QStringLiteral("Invalid iPod Library URL: %1").arg(assetURL.toString())),
                     completion);
        return;
    }
    if (assetURL == outputURL) { // linked in place
        importCompleted(completion);
        return;
    }
    if (!assetURL.isLocalFile()) {
        // Music-library items reach us as files; a URL still unresolved has no asset.
        importFailed(
            doImportAssetError(3, QStringLiteral("Couldn't create AVURLAsset with url: %1").arg(assetURL.toString())),
            completion);
        return;
    }
    const QString from = assetURL.toLocalFile(), to = outputURL.toLocalFile();
    // The old output stays until the new one is complete: the rename replaces it.
    if (!CVLFileManager::isVideoAsset(assetURL)) {
        if (pf::Status decodes = checkDecodes(from); !decodes)
            importFailed(decodes.error(), completion);
        else if (pf::Status copied = copyFileDurably(from, to); !copied)
            importFailed(copied.error(), completion);
        else
            importCompleted(completion);
        return;
    }
    m_status = StatusExporting;
    exportProgressTimerStart(progress);
    const auto self = shared_from_this();
    conversionQueue()->async([self, from, to, completion] {
        const pf::Status converted = pf::copyAudioToM4A(from, to, [&](float fraction) { self->m_progress = fraction; });
        if (!converted)
            self->importFailed(converted.error(), completion);
        else
            self->importCompleted(completion);
    });
}

void TSLibraryImport::importCompleted(const Block &completion)
{
    m_status = StatusCompleted;
    m_importError.reset();
    exportProgressTimerStop();
    executeBlock(completion);
}

void TSLibraryImport::importFailed(const pf::Error &error, const Block &completion)
{
    m_status = StatusFailed;
    m_importError = error;
    PF_LOG(QStringLiteral("importFailedWithError:%1").arg(error.description()));
    exportProgressTimerStop();
    executeBlock(completion);
}

void TSLibraryImport::executeBlock(const Block &block)
{
    if (!block)
        return;
    if (!m_queue) {
        block(*this);
        return;
    }
    std::weak_ptr<TSLibraryImport> weak = weak_from_this();
    m_queue->async([weak, block] {
        if (const auto self = weak.lock())
            block(*self);
    });
}

void TSLibraryImport::exportProgressTimerStart(const Block &progress)
{
    const std::weak_ptr<TSLibraryImport> weak = weak_from_this();
    const int interval = progressIntervalMs();
    onMain([weak, progress, interval] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->dropExportProgressTimer();
        if (!progress)
            return;
        auto *timer = new QTimer;
        timer->setInterval(interval);
        QObject::connect(timer, &QTimer::timeout, timer, [weak, progress] {
            if (const auto importer = weak.lock())
                importer->exportProgressTimerFired(progress);
        });
        timer->start();
        self->m_exportProgressTimer = timer;
    });
}

void TSLibraryImport::exportProgressTimerStop()
{
    const std::weak_ptr<TSLibraryImport> weak = weak_from_this();
    onMain([weak] {
        if (const auto self = weak.lock())
            self->dropExportProgressTimer();
    });
}

void TSLibraryImport::dropExportProgressTimer()
{
    // Later, not now: this may run inside the timer's own firing.
    if (QTimer *timer = std::exchange(m_exportProgressTimer, nullptr)) {
        timer->stop();
        timer->deleteLater();
    }
}

void TSLibraryImport::exportProgressTimerFired(const Block &progress)
{
    // Looked at where the block runs: an ending sets its status before it
    // queues the completion, so no progress block runs after the completion.
    executeBlock([progress](TSLibraryImport &importer) {
        if (importer.m_status == StatusExporting)
            progress(importer);
    });
}

pf::Status TSLibraryImport::extractQuicktimeMovie(const QString &movie, const QString &output)
{
    QFile in(movie);
    if (!in.open(QIODevice::ReadOnly))
        return unknownError(QStringLiteral("Couldn't open source file"));
    const qint64 end = in.size();
    qint64 at = 0;
    // Top-level atoms: a 32-bit size (1: a 64-bit size follows; 0: the last
    // atom) and a type. Every size is checked against the header and the end
    // of the file, so a hostile movie can neither loop, step back nor make
    // us read past its end.
    while (end - at >= 8) {
        uchar header[16];
        if (!in.seek(at) || in.read(reinterpret_cast<char *>(header), 8) != 8)
            return unknownError(QStringLiteral("Couldn't read source file"));
        quint64 size = qFromBigEndian<quint32>(header);
        const QByteArray type(reinterpret_cast<const char *>(header + 4), 4);
        qint64 headerSize = 8;
        if (size == 0)
            break;
        if (size == 1) {
            if (end - at < 16 || in.read(reinterpret_cast<char *>(header + 8), 8) != 8)
                return unknownError(QStringLiteral("Truncated atom header"));
            size = qFromBigEndian<quint64>(header + 8);
            headerSize = 16;
        }
        if (size < quint64(headerSize))
            return unknownError(QStringLiteral("Bad atom size %1").arg(size));
        if (size > quint64(end - at))
            return unknownError(
                QStringLiteral("Atom '%1' runs past the end of the file").arg(QString::fromLatin1(type.toHex())));
        if (type == "mdat") {
            auto out = pf::AtomicFileWriter::create(output);
            if (!out)
                return unknownError(QStringLiteral("Couldn't open destination file"));
            if (pf::Status s = copyBytes(in, qint64(size) - headerSize, **out, movie); !s)
                return unknownError(s.error().localizedDescription());
            if (pf::Status s = (*out)->commit(); !s)
                return unknownError(s.error().localizedDescription());
            return {};
        }
        at += qint64(size);
    }
    return unknownError(QStringLiteral("Didn't find mdat chunk"));
}

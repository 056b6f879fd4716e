#include "AtomicFile.h"

#include "Log.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// ".<name>.<random>.part" beside the target: hidden, and recognisable as ours.
// The name is cut (at a character) so that the whole fits the folder's limit
// on a name: any name the file system takes for the target can be written.
QString temporaryNameFor(const QString &target)
{
    const QFileInfo info(target);
    const QString suffix = QLatin1Char('.') + QString::number(QRandomGenerator::global()->generate() % 0x1000000, 36) +
                           QStringLiteral(".part");
    const long limit = ::pathconf(encoded(info.absolutePath()).constData(), _PC_NAME_MAX);
    const qsizetype room = (limit > 0 ? qsizetype(limit) : 255) - 1 - encoded(suffix).size();
    QString name = info.fileName();
    while (!name.isEmpty() && encoded(name).size() > room)
        name.chop(name.size() > 1 && name.back().isLowSurrogate() && name.at(name.size() - 2).isHighSurrogate() ? 2
                                                                                                                : 1);
    return info.absolutePath() + QStringLiteral("/.") + name + suffix;
}

// The file a write to `path` must replace: a link stays a link.
QString resolvedTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(info.symLinkTarget()).absoluteFilePath() : canonical;
}

// The last step of every replacement: the content is on disk, now the name.
Status renameIntoPlace(const QString &temporary, const QString &target, Durability durability = Durability::Durable)
{
    if (::rename(encoded(temporary).constData(), encoded(target).constData()) != 0)
        return posixFileError(errno, QStringLiteral("cannot replace"), target);
    if (durability == Durability::Visible)
        return {};
    // The new name lives in the folder. The content is in place either way, so
    // a failure here is only logged: the caller could not do better.
    if (Status folder = syncToDisk(folderOf(target)); !folder)
        PF_LOG(folder.error().localizedDescription());
    return {};
}

int closeChecked(int fd)
{
    // Some file systems report a failed write only here; EINTR leaves the descriptor closed.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

} // namespace

Error posixFileError(int errnoValue, const QString &what, const QString &path)
{
    Error e =
        Error::make(kPOSIXErrorDomain, errnoValue,
                    QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errnoValue))));
    e.userInfo.insert(QStringLiteral("NSFilePath"), path);
    return e;
}

QString firstFreePath(const std::function<QString(int n)> &nameFor, const QStringList &companionSuffixes)
{
    for (int n = 0;; ++n) {
        const QString candidate = nameFor(n);
        bool taken = QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink();
        for (const QString &suffix : companionSuffixes)
            taken = taken || QFileInfo::exists(candidate + suffix);
        if (!taken)
            return candidate;
    }
}

Status writeAllToDescriptor(int fd, const void *data, qint64 size, const QString &path)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return posixFileError(errno, QStringLiteral("cannot write"), path);
        if (n == 0) // not seen for regular files; never spin on it
            return posixFileError(EIO, QStringLiteral("cannot write"), path);
        p += n;
        size -= n;
    }
    return {};
}

Status syncToDisk(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return posixFileError(errno, QStringLiteral("cannot open"), path);
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (rc != 0)
        return posixFileError(rc, QStringLiteral("cannot write to disk"), path);
    return {};
}

Status replaceFileDurably(const QString &target, const QString &replacement)
{
    if (Status synced = syncToDisk(replacement); !synced)
        return synced;
    return renameIntoPlace(replacement, target);
}

Result<std::unique_ptr<AtomicFileWriter>> AtomicFileWriter::create(const QString &path)
{
    const QString target = resolvedTarget(path);
    const QString folder = folderOf(target);
    // An unnamed file leaves nothing behind when the process dies before commit.
    int fd = ::open(encoded(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    QString named;
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // This file system cannot make unnamed files: a named one instead.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            named = temporaryNameFor(target);
            fd = ::open(encoded(named).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return posixFileError(errno, QStringLiteral("cannot create a file in"), folder);
    struct stat existing {};
    if (::stat(encoded(target).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        (void)::fchmod(fd, existing.st_mode & 07777); // best effort: the content matters more than the mode
    return std::unique_ptr<AtomicFileWriter>(new AtomicFileWriter(target, fd, named));
}

AtomicFileWriter::AtomicFileWriter(QString target, int fd, QString namedTemporary)
    : m_target(std::move(target)), m_fd(fd), m_temporary(std::move(namedTemporary))
{
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

Status AtomicFileWriter::write(const void *data, qint64 size)
{
    if (m_fd < 0)
        return posixFileError(EBADF, QStringLiteral("cannot write"), m_target);
    return writeAllToDescriptor(m_fd, data, size, m_target);
}

Result<qint64> AtomicFileWriter::seek(qint64 offset, int whence)
{
    const off_t at = m_fd < 0 ? off_t(-1) : ::lseek(m_fd, off_t(offset), whence);
    if (at < 0)
        return posixFileError(m_fd < 0 ? EBADF : errno, QStringLiteral("cannot seek in"), m_target);
    return qint64(at);
}

Result<qint64> AtomicFileWriter::size() const
{
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return posixFileError(m_fd < 0 ? EBADF : errno, QStringLiteral("cannot read the size of"), m_target);
    return qint64(info.st_size);
}

Status AtomicFileWriter::commit(Durability durability)
{
    if (m_fd < 0)
        return posixFileError(EBADF, QStringLiteral("cannot write"), m_target);
    const int fd = m_fd;
    m_fd = -1;
    int rc = durability == Durability::Visible || ::fsync(fd) == 0 ? 0 : errno;
    if (rc == 0 && m_temporary.isEmpty()) {
        // Give the unnamed file a name beside the target, to rename it over it.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_temporary = temporaryNameFor(m_target);
            rc =
                ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded(m_temporary).constData(), AT_SYMLINK_FOLLOW) == 0
                    ? 0
                    : errno;
            if (rc != EEXIST)
                break;
        }
        if (rc != 0)
            m_temporary.clear();
    }
    if (const int closed = closeChecked(fd); rc == 0)
        rc = closed;
    if (rc != 0) {
        discard();
        return posixFileError(rc, QStringLiteral("cannot write"), m_target);
    }
    Status placed = renameIntoPlace(m_temporary, m_target, durability);
    if (placed)
        m_temporary.clear();
    discard();
    return placed;
}

void AtomicFileWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(encoded(m_temporary).constData());
        m_temporary.clear();
    }
}

Status writeFileAtomically(const QString &path, const QByteArray &bytes, Durability durability)
{
    auto writer = AtomicFileWriter::create(path);
    if (!writer)
        return writer.error();
    if (Status written = (*writer)->write(bytes.constData(), bytes.size()); !written)
        return written;
    return (*writer)->commit(durability);
}

} // namespace pf

#include "CVLExportFile.h"

#include "AtomicFile.h"
#include "CVLFileManager.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

int exportPercentageDoneForStatusAndValue(int status, int value)
{
    switch (status) {
    case CVLExportStatusNone:
    case CVLExportStatusInitialized:
    case CVLExportStatusFailed:
    case CVLExportStatusCancelled:
        return 0;
    case CVLExportStatusCompleted:
    case CVLExportStatusSent:
        return 99;
    default:
        return std::clamp(value, 0, 99);
    }
}

bool fileNeedsConversionForExportWithSrcExtension(const QString &extension)
{
    return extension.isEmpty() || extension == QLatin1String("caf");
}

QString exportFileExtensionForFormat(quint64 format)
{
    switch (format) {
    case 0:
        return QStringLiteral("m4a");
    case 1:
        return QStringLiteral("aiff");
    case 2:
        return QStringLiteral("wav");
    default:
        return QString();
    }
}

int exportBitRateForIndex(quint64 index)
{
    static constexpr int kRates[] = {128000, 192000, 256000, 320000};
    return index < std::size(kRates) ? kRates[index] : kRates[0];
}

namespace {

const QString kWorkingFilePrefix = QStringLiteral("exportTmpFile-");
constexpr time_t kLegacyWorkingFileAge = 24 * 3600;

// The process a working file's name says made it: "exportTmpFile-<pid>-XXXXXX.ext";
// 0 for a name of another form.
pid_t makerOf(const QString &name)
{
    const qsizetype dash = name.indexOf(QLatin1Char('-'), kWorkingFilePrefix.size());
    bool ok = false;
    const qint64 pid =
        dash < 0 ? 0 : name.mid(kWorkingFilePrefix.size(), dash - kWorkingFilePrefix.size()).toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid_t(pid) : 0;
}

} // namespace

int removeStaleExportWorkingFiles(const QString &folder)
{
    const QString directory = folder.isEmpty() ? CVLFileManager::sharedCVLFileManager()->tmpDataDirectory() : folder;
    const QStringList names =
        QDir(directory).entryList({kWorkingFilePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    int removed = 0;
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(directory + QLatin1Char('/') + name);
        struct stat info;
        // Only plain files of this user: a link is never followed nor taken for one.
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid())
            continue;
        // Kept while the process that made it runs: an export of another
        // window of this run, or of another run of the program.
        const pid_t maker = makerOf(name);
        if (maker == ::getpid() || (maker > 0 && (::kill(maker, 0) == 0 || errno == EPERM)))
            continue;
        // A name without its process (an earlier version's) goes only once
        // nothing has written it for a day: its export may still be running.
        if (maker == 0 && ::time(nullptr) - info.st_mtime < kLegacyWorkingFileAge)
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    return removed;
}

pf::Result<QString> createExportWorkingFile(const QString &extension, const QString &folder)
{
    const QString directory = folder.isEmpty() ? CVLFileManager::sharedCVLFileManager()->tmpDataDirectory() : folder;
    const QByteArray encodedDirectory = QFile::encodeName(directory);
    struct stat info;
    if (::lstat(encodedDirectory.constData(), &info) != 0)
        return pf::posixFileError(errno, QStringLiteral("cannot use"), directory);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return pf::posixFileError(EPERM, QStringLiteral("cannot use"), directory);
    if ((info.st_mode & 077) && ::chmod(encodedDirectory.constData(), 0700) != 0)
        return pf::posixFileError(errno, QStringLiteral("cannot protect"), directory);

    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    // Named after this process, so that a later start can tell a file left
    // by a killed export from one an export still writes.
    QByteArray pattern = QFile::encodeName(directory + QLatin1Char('/') + kWorkingFilePrefix +
                                           QString::number(::getpid()) + QStringLiteral("-XXXXXX") + suffix);
    const int fd = ::mkstemps(pattern.data(), int(QFile::encodeName(suffix).size()));
    if (fd < 0)
        return pf::posixFileError(errno, QStringLiteral("cannot create"), QFile::decodeName(pattern));
    ::close(fd);
    return QFile::decodeName(pattern);
}

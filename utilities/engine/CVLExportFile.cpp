#include "CVLExportFile.h"

#include "AtomicFile.h"
#include "CVLFileManager.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
    QByteArray pattern = QFile::encodeName(directory + QStringLiteral("/exportTmpFile-XXXXXX") + suffix);
    const int fd = ::mkstemps(pattern.data(), int(QFile::encodeName(suffix).size()));
    if (fd < 0)
        return pf::posixFileError(errno, QStringLiteral("cannot create"), QFile::decodeName(pattern));
    ::close(fd);
    return QFile::decodeName(pattern);
}

/*
 * Reads exported settings files as dictionaries or backups and lets another component take over
 * the import. importUserConfig asks the installed importer first and returns whatever it answers;
 * with none installed it goes through readDictionary and dictionaryFromData and builds the backup
 * itself. The importer is the only shared state, and it is guarded by one process-wide mutex. The
 * reading functions touch no shared state and don't take that lock.
 */
#include "PractyxSettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cerrno>
#include <mutex>

namespace {

// A function-local static is built on first use, so an importer can be installed even while other
// static objects are still being constructed.
std::mutex &importerLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a reference to the shared slot, so callers must hold importerLock for as long as they
// use it.
PractyxSettingsFile::Importer &installedImporter()
{
    static PractyxSettingsFile::Importer importer;
    return importer;
}

// Returning nullopt lets a failed check fill the error and leave the function in one statement.
std::nullopt_t failed(pf::Error *error, qint64 code, const QString &description)
{
    if (error)
        *error = pf::Error::make(pf::kPOSIXErrorDomain, code, description);
    return std::nullopt;
}

} // namespace

std::optional<QVariantMap> PractyxSettingsFile::readDictionary(const QUrl &fileURL, pf::Error *error)
{
    if (!fileURL.isLocalFile())
        return failed(error, EINVAL, QStringLiteral("Not a file: %1").arg(fileURL.toString()));
    const QString path = fileURL.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists())
        return failed(error, ENOENT, QStringLiteral("No such file: %1").arg(info.fileName()));
    if (!info.isFile())
        return failed(error, EISDIR, QStringLiteral("Not a file: %1").arg(info.fileName()));
    if (info.size() > kMaximumSettingsFileSize)
        return failed(error, EFBIG, QStringLiteral("The settings file %1 is too large.").arg(info.fileName()));
    QFile file(path);
    // Both strings go into one arg call, so a file name that contains "%2" is not itself filled
    // with the error text.
    if (!file.open(QIODevice::ReadOnly))
        return failed(error, EACCES, QStringLiteral("Cannot read %1: %2").arg(info.fileName(), file.errorString()));
    // Read no more than the limit, even when the file grew since it was measured.
    const QByteArray data = file.read(kMaximumSettingsFileSize + 1);
    // The read asks for one byte above the limit, so a result of 67108865 bytes shows the file is
    // too large without loading the rest.
    if (data.size() > kMaximumSettingsFileSize)
        return failed(error, EFBIG, QStringLiteral("The settings file %1 is too large.").arg(info.fileName()));
    return dictionaryFromData(data, info.fileName(), error);
}

std::optional<QVariantMap> PractyxSettingsFile::dictionaryFromData(const QByteArray &data, const QString &fileName,
                                                                   pf::Error *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failed(error, EINVAL,
                      QStringLiteral("%1 is not a settings file: %2 at offset %3")
                          .arg(fileName, parseError.errorString())
                          .arg(parseError.offset));
    if (!document.isObject())
        return failed(error, EINVAL, QStringLiteral("%1 is not a settings file.").arg(fileName));
    return document.object().toVariantMap();
}

PractyxCloudBackupDataRef PractyxSettingsFile::userConfigFromData(const QByteArray &data, const QString &fileName,
                                                                  const QString &name, pf::Error *error)
{
    // The error was already filled in by dictionaryFromData, so the empty result is only passed
    // on. This path doesn't consult the importer.
    auto dictionary = dictionaryFromData(data, fileName, error);
    if (!dictionary)
        return nullptr;
    dictionary->insert(PractyxCloudBackupData::kBackupNameKey, name);
    auto backup = PractyxCloudBackupData::practyxCloudBackupDataWithKey(QStringLiteral("ucb_") + name, *dictionary);
    // No songs is not an error: the result is null and the error stays as the caller left it.
    if (backup->trackDataArray().isEmpty())
        return nullptr;
    return backup;
}

void PractyxSettingsFile::setImporter(Importer importer)
{
    std::lock_guard lock(importerLock());
    // Replaces the importer set before; an empty function brings back the plain reading in
    // importUserConfig.
    installedImporter() = std::move(importer);
}

PractyxCloudBackupDataRef PractyxSettingsFile::importUserConfig(const QUrl &fileURL, const QString &name,
                                                                pf::Error *error)
{
    // The importer is copied under the lock and called after it, so a slow import blocks no other
    // thread at the mutex, and an importer that calls setImporter doesn't deadlock.
    Importer importer;
    {
        std::lock_guard lock(importerLock());
        importer = installedImporter();
    }
    if (importer)
        return importer(fileURL, name, error);
    auto dictionary = readDictionary(fileURL, error);
    if (!dictionary)
        return nullptr;
    dictionary->insert(PractyxCloudBackupData::kBackupNameKey, name);
    auto backup = PractyxCloudBackupData::practyxCloudBackupDataWithKey(QStringLiteral("ucb_") + name, *dictionary);
    if (backup->trackDataArray().isEmpty())
        return nullptr;
    return backup;
}

/*
 * Reads an exported settings file from disk and turns it into a named backup object.
 * importUserConfig checks the URL, the path and the size, reads the bytes and hands them to
 * userConfigFromData, which parses the JSON and builds the backup. Both return null on failure,
 * and fill the error only if the caller passed one.
 */
#include "PractyxCloudSyncController.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cerrno>

std::shared_ptr<PractyxCloudSyncController> PractyxCloudSyncController::sharedPractyxCloudSyncController()
{
    // Created on the first call; the language makes that initialization happen once even when
    // threads race for it.
    static const auto shared = std::make_shared<PractyxCloudSyncController>();
    return shared;
}

PractyxCloudBackupDataRef PractyxCloudSyncController::importUserConfig(const QUrl &fileURL, const QString &name,
                                                                      pf::Error *error)
{
    const auto fail = [&](qint64 code, const QString &description) -> PractyxCloudBackupDataRef {
        if (error)
            *error = pf::Error::make(pf::kPOSIXErrorDomain, code, description);
        return nullptr;
    };
    if (!fileURL.isLocalFile())
        return fail(EINVAL, QStringLiteral("Not a file: %1").arg(fileURL.toString()));
    const QString path = fileURL.toLocalFile();
    const QFileInfo info(path);
    // Existence is tested before the kind of file, so a missing path gives ENOENT and a directory
    // gives EISDIR.
    if (!info.exists())
        return fail(ENOENT, QStringLiteral("No such file: %1").arg(info.fileName()));
    if (!info.isFile())
        return fail(EISDIR, QStringLiteral("Not a file: %1").arg(info.fileName()));
    if (info.size() > kMaximumSettingsFileSize)
        return fail(EFBIG, QStringLiteral("The settings file %1 is too large.").arg(info.fileName()));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(EACCES, QStringLiteral("Cannot read %1: %2").arg(info.fileName(), file.errorString()));
    // Read no more than the limit, even when the file grew since it was measured.
    const QByteArray data = file.read(kMaximumSettingsFileSize + 1);
    // The extra byte asked for reveals an oversized file: 67108864 bytes pass, while 67108865
    // fail.
    if (data.size() > kMaximumSettingsFileSize)
        return fail(EFBIG, QStringLiteral("The settings file %1 is too large.").arg(info.fileName()));
    return userConfigFromData(data, info.fileName(), name, error);
}

PractyxCloudBackupDataRef PractyxCloudSyncController::userConfigFromData(const QByteArray &data,
                                                                        const QString &fileName, const QString &name,
                                                                        pf::Error *error)
{
    const auto fail = [&](qint64 code, const QString &description) -> PractyxCloudBackupDataRef {
        if (error)
            *error = pf::Error::make(pf::kPOSIXErrorDomain, code, description);
        return nullptr;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(EINVAL, QStringLiteral("%1 is not a settings file: %2 at offset %3")
                                .arg(fileName, parseError.errorString())
                                .arg(parseError.offset));
    // Valid JSON may still be an array such as [1, 2], which has no keys to build a backup from.
    if (!document.isObject())
        return fail(EINVAL, QStringLiteral("%1 is not a settings file.").arg(fileName));
    QVariantMap dictionary = document.object().toVariantMap();
    // Replaces a name the file itself carries under this key, so the caller's name wins.
    dictionary.insert(PractyxCloudBackupData::kBackupNameKey, name);
    // The name "Jazz" gives the key "ucb_Jazz", so two imports with the same name get the same
    // key.
    auto backup = PractyxCloudBackupData::practyxCloudBackupDataWithKey(QStringLiteral("ucb_") + name, dictionary);
    // Null with the error left untouched means the file was readable but held no songs; callers
    // tell this from a failure by looking at the error.
    if (backup->trackDataArray().isEmpty())
        return nullptr;
    return backup;
}

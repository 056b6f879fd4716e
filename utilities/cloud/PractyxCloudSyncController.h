#pragma once
// The cloud backup controller, in the least form the song library needs:
// reading an exported settings file into a backup.
#include "PractyxCloudBackupData.h"

#include "Error.h"

#include <QUrl>

#include <memory>

class PractyxCloudSyncController {
public:
    // A settings file larger than this is refused rather than read whole.
    static constexpr qint64 kMaximumSettingsFileSize = 64ll * 1024 * 1024;

    static std::shared_ptr<PractyxCloudSyncController> sharedPractyxCloudSyncController();

    // The backup of an exported settings file (a JSON object) named `name`;
    // none with the read or parse error, or none without an error when the
    // file holds no songs.
    PractyxCloudBackupDataRef importUserConfig(const QUrl &fileURL, const QString &name, pf::Error *error);
    // The same for the file's bytes, read already; `fileName` names the file
    // in the error.
    static PractyxCloudBackupDataRef userConfigFromData(const QByteArray &data, const QString &fileName,
                                                        const QString &name, pf::Error *error);
};

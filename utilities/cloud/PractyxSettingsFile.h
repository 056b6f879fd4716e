#pragma once
// An exported settings file (a JSON object of song settings) read as a
// backup. The song library reads every settings file it is handed through
// importUserConfig: the backup controller, once it runs, installs itself as
// the importer and so keeps each file as a user backup; without one the file
// is only read.
#include "PractyxCloudBackupData.h"

#include "Error.h"

#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class PractyxSettingsFile {
public:
    // A settings file larger than this is refused rather than read whole.
    static constexpr qint64 kMaximumSettingsFileSize = 64ll * 1024 * 1024;

    // The file's JSON object; none with the read or parse error.
    [[nodiscard]] static std::optional<QVariantMap> readDictionary(const QUrl &fileURL, pf::Error *error);
    // The same for bytes read already; `fileName` names the file in the error.
    [[nodiscard]] static std::optional<QVariantMap> dictionaryFromData(const QByteArray &data, const QString &fileName,
                                                                       pf::Error *error);
    // A backup of the bytes kept nowhere, named `name`; none with the error,
    // or none without an error when they hold no songs.
    [[nodiscard]] static PractyxCloudBackupDataRef userConfigFromData(const QByteArray &data, const QString &fileName,
                                                                      const QString &name, pf::Error *error);

    // Turns a settings file into a backup; none with the error, or none
    // without one when the file holds no songs.
    using Importer =
        std::function<PractyxCloudBackupDataRef(const QUrl &fileURL, const QString &name, pf::Error *error)>;
    static void setImporter(Importer importer);
    // Through the installed importer, else read without being kept.
    [[nodiscard]] static PractyxCloudBackupDataRef importUserConfig(const QUrl &fileURL, const QString &name,
                                                                    pf::Error *error);
};

/*
 * Turns a JSON file of the user into the table of server origins and feature texts, and keeps one
 * loaded copy for the run. serviceConfiguration() leads: it finds the path, has
 * loadServiceConfiguration() parse the file, then reads the PEM file named there and adds its
 * certificates to the network layer's list. Both files pass through readOwnFile(), which gives
 * empty bytes for one it refuses. Call serviceConfiguration() before the first transfer, since
 * extra authorities have to be set by then.
 */
#include "ServiceConfiguration.h"

#include "Log.h"
#include "NetworkAccess.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf::network {

namespace {

// Read only when it is a regular file of this user that no one else may
// change: otherwise another account could send the program elsewhere.
QByteArray readOwnFile(const QString &path, qint64 limit)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use fstat
    // on the open descriptor, so they judge the very file that is then read, even if the path is
    // swapped meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    struct stat info {};
    QByteArray bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 && info.st_size <= limit) {
        QFile file;
        // A QFile opened on a descriptor does not close it by default, so the close below is what
        // releases it.
        if (file.open(fd, QIODevice::ReadOnly))
            bytes = file.read(limit);
    } else {
        pf::log("readOwnFile", QStringLiteral("Ignored %1: not the user's own, or writable by others").arg(path));
    }
    ::close(fd);
    return bytes;
}

} // namespace

ServiceConfiguration loadServiceConfiguration(const QString &path)
{
    ServiceConfiguration configuration; // the built-in values: none in this tree
    if (path.isEmpty() || !QFile::exists(path))
        return configuration;
    const QByteArray bytes = readOwnFile(path, 1024 * 1024);
    if (bytes.isEmpty())
        return configuration;
    // Text that is not valid JSON, or that has an array at the top, gives an empty object here;
    // the loops then add nothing.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    const QJsonObject origins = root.value(QStringLiteral("origins")).toObject();
    for (auto it = origins.begin(); it != origins.end(); ++it) {
        const QUrl origin(it.value().toString());
        if (isSecureURL(origin))
            configuration.origins.insert(it.key(), origin);
        else
            pf::log(__func__, QStringLiteral("Left out %1: not an https address").arg(it.key()));
    }
    const QJsonObject values = root.value(QStringLiteral("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.value().isString())
            configuration.values.insert(it.key(), it.value().toString());
    configuration.certificateAuthorityFile = root.value(QStringLiteral("certificateAuthorityFile")).toString();
    return configuration;
}

QString serviceConfigurationPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/services.json");
}

const ServiceConfiguration &serviceConfiguration()
{
    // The static's initialiser runs once, at the first call, even when several threads arrive
    // together.
    static const ServiceConfiguration configuration = [] {
        ServiceConfiguration loaded = loadServiceConfiguration(serviceConfigurationPath());
        if (!loaded.certificateAuthorityFile.isEmpty()) {
            const QByteArray pem = readOwnFile(loaded.certificateAuthorityFile, 1024 * 1024);
            const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
            if (certificates.isEmpty())
                pf::log("serviceConfiguration",
                        QStringLiteral("No certificate read from %1").arg(loaded.certificateAuthorityFile));
            else
                setExtraCertificateAuthorities(extraCertificateAuthorities() + certificates);
        }
        return loaded;
    }();
    return configuration;
}

QString featureUnavailableText()
{
    return QStringLiteral("This feature has no server in this version of Practyx.");
}

} // namespace pf::network

#include "CVLStoreFiles.h"

#include <QDir>
#include <QStandardPaths>

namespace CVLStoreFiles {

QString dataDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Practyx");
}

QString libraryDirectory()
{
    const QString directory = dataDirectory() + QStringLiteral("/Library/Application Support");
    QDir().mkpath(directory);
    return directory;
}

} // namespace CVLStoreFiles

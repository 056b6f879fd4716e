#pragma once
// Where the store lives: "Library/Application Support" inside the program's
// data directory, made when first asked for.
#include <QString>

namespace CVLStoreFiles {

inline const QString kStoreFileName = QStringLiteral("Sonoverse.sqlite");
inline const QString kMigrationFileName = QStringLiteral("SonoverseTmp.sqlite");

// The program's data directory (XDG data home + "/Practyx").
QString dataDirectory();
// dataDirectory() + "/Library/Application Support", created when missing.
QString libraryDirectory();

} // namespace CVLStoreFiles

#pragma once
// The names of the store's files in the library directory (the file manager
// decides where that directory is).
#include <QString>

namespace CVLStoreFiles {

inline const QString kStoreFileName = QStringLiteral("Sonoverse.sqlite");
inline const QString kMigrationFileName = QStringLiteral("SonoverseTmp.sqlite");

} // namespace CVLStoreFiles

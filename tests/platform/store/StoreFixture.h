#pragma once
// A small model with the shapes the program uses: playlists with ordered
// songs and cascading children, songs with cascading marks.
#include "ManagedObjectModel.h"

#include <QTemporaryDir>

#include <memory>

namespace storetest {

std::shared_ptr<pf::ManagedObjectModel> makeModel();
QByteArray fileBytes(const QString &path);
QStringList directoryEntries(const QString &dir);

} // namespace storetest

#pragma once
// The durability scenario over the program's own model, with the store
// opened by the store stack as the program opens it: a store left with the
// journal of a save cut short must open with its last committed songs, never
// be put aside or replaced.
#include "CVLStoreStack.h"
#include "DurabilityScenario.h"

#include <QDir>
#include <QFileInfo>

namespace storestacktest {

inline durability::Schema durabilityModelSchema()
{
    durability::Schema schema;
    schema.open = [](const QString &path) -> pf::Result<std::shared_ptr<pf::PersistentStoreCoordinator>> {
        const QDir library = QFileInfo(path).dir();
        CVLStoreStack::Setup setup;
        setup.libraryDirectory = library.path();
        setup.defaults = pf::UserDefaults::create(library.filePath(QStringLiteral("../durability-defaults.plist")));
        auto stack = CVLStoreStack::create(std::move(setup));
        auto coordinator = stack->persistentStoreCoordinator();
        if (!stack->movedAsideStorePath().isEmpty())
            return pf::Error::make(pf::kStoreErrorDomain, pf::StoreErrorNotAStore,
                                   QStringLiteral("the store was put aside as %1").arg(stack->movedAsideStorePath()));
        if (!coordinator->hasStore())
            return pf::Error::make(pf::kStoreErrorDomain, pf::StoreErrorNoStore, QStringLiteral("no store was added"));
        return coordinator;
    };
    schema.counterEntity = QStringLiteral("CVLMediaPlaylist");
    schema.counterNumberKey = QStringLiteral("sortIndex");
    schema.counterNameKey = QStringLiteral("name");
    schema.counterSongsKey = QStringLiteral("mediaItems");
    schema.songEntity = QStringLiteral("CVLMediaItemLocalData");
    schema.songTitleKey = QStringLiteral("title");
    schema.songNumberKey = QStringLiteral("playbackDuration");
    schema.songBytesKey = QStringLiteral("lyricsAttributedString");
    schema.songMarksKey = QStringLiteral("audioMark");
    schema.markEntity = QStringLiteral("CVLAudioMark");
    schema.markNumberKey = QStringLiteral("time");
    return schema;
}

} // namespace storestacktest

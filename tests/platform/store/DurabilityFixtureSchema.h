/*
 * Fills the schema that the durability scenario runs on with the entity and key names of the small
 * fixture model, so the scenario itself need not know them.
 */
#pragma once
// The durability scenario over the small model of StoreFixture.h.
#include "DurabilityScenario.h"
#include "StoreFixture.h"

namespace storetest {

inline durability::Schema durabilitySchema()
{
    durability::Schema schema;
    // Each call builds a new coordinator with a fresh model, so nothing carries over in memory
    // between openings. A failed addStore returns its error in place of the coordinator.
    schema.open = [](const QString &path) -> pf::Result<std::shared_ptr<pf::PersistentStoreCoordinator>> {
        auto coordinator = pf::PersistentStoreCoordinator::create(makeModel());
        if (pf::Status s = coordinator->addStore(path); !s)
            return s.error();
        return coordinator;
    };
    schema.counterEntity = QStringLiteral("Playlist");
    schema.counterNumberKey = QStringLiteral("sortIndex");
    schema.counterNameKey = QStringLiteral("name");
    schema.counterSongsKey = QStringLiteral("mediaItems");
    schema.songEntity = QStringLiteral("Song");
    schema.songTitleKey = QStringLiteral("title");
    schema.songNumberKey = QStringLiteral("duration");
    schema.songBytesKey = QStringLiteral("artwork");
    schema.songMarksKey = QStringLiteral("marks");
    schema.markEntity = QStringLiteral("Mark");
    schema.markNumberKey = QStringLiteral("position");
    return schema;
}

} // namespace storetest

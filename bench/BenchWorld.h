#pragma once
// The world of the benches that drive the program's views and windows: a store
// in a temporary folder with its configuration, real playback controllers over
// it, and songs ready to play, made the way the program makes them. A bench
// builds its own scene on top and measures only its own work.
#include "AudioPlaybackController.h"
#include "CVLConfigData.h"
#include "CVLDataModel.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Loop.h"
#include "CVLPlaybackParams.h"
#include "ManagedObjectContext.h"
#include "PersistentStoreCoordinator.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace benchworld {

// Set-up steps must work: a bench over a half-made store measures nothing.
inline void require(const pf::Status &status, const char *step)
{
    if (!status) {
        std::fprintf(stderr, "%s failed: %s\n", step, qPrintable(status.error().description()));
        std::abort();
    }
}

// The program's playback controller, made by the bench (the shell makes the
// shared one).
class Controller : public AudioPlaybackController {
public:
    static std::shared_ptr<Controller> make(const std::shared_ptr<CVLConfigData> &config)
    {
        auto c = std::make_shared<Controller>();
        c->construct(config);
        return c;
    }
};

// The store on its own file, its main-queue context and the configuration
// record with its default playback parameters.
struct Store {
    QTemporaryDir dir;
    std::shared_ptr<pf::PersistentStoreCoordinator> coordinator =
        pf::PersistentStoreCoordinator::create(CVLDataModel::model());
    std::shared_ptr<pf::ManagedObjectContext> context;
    std::shared_ptr<CVLConfigData> config;

    explicit Store(const QString &fileName = QStringLiteral("Bench.sqlite"))
    {
        require(coordinator->addStore(dir.filePath(fileName)), "opening the store");
        context = pf::ManagedObjectContext::create(pf::ManagedObjectContext::ConcurrencyType::MainQueue, coordinator);
        config = std::dynamic_pointer_cast<CVLConfigData>(
            context->insertNewObjectForEntityForName(CVLConfigData::kEntityName));
        require(config->setDefaultPlaybackParams(CVLPlaybackParams::createInContext(context)),
                "the configuration's parameters");
    }

    // A playback controller over this store's configuration; the bench tears it down.
    std::shared_ptr<Controller> makeController() const { return Controller::make(config); }

    // An imported song of `seconds` with its own playback parameters, playing
    // from start to end.
    std::shared_ptr<CVLMediaItemLocalData> makeSong(double seconds) const
    {
        auto song = std::dynamic_pointer_cast<CVLMediaItemLocalData>(
            context->insertNewObjectForEntityForName(CVLMediaItemLocalData::kEntityName));
        require(song->setPlaybackParams(CVLPlaybackParams::createInContext(context)), "the song's parameters");
        require(song->setConfigData(config), "the song's configuration");
        song->setImportStatusNumber(7);
        CVLMediaItemLocalData_Loop::setPlaybackDuration(*song, seconds);
        CVLMediaItemLocalData_Loop::setPlaybackEndTime(*song, seconds);
        return song;
    }
};

} // namespace benchworld

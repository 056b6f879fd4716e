// Stored band gains below -24 dB: counting the user presets and songs that
// hold one, and raising every such gain to exactly -24 dB through the live
// bands, so that each change takes the normal path of a band edit.
#include "EqualizerController.h"

#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaController.h"
#include "CVLMediaItemLocalData.h"
#include "NSManagedObjectContext_Enhancements.h"

#include <mutex>

namespace {

// The comparison is strict: a stored gain of -30 dB counts, one at exactly the floor does not.
// Bands already raised are therefore not found again by a second run. An empty list gives false.
bool anyBelow(const QList<std::shared_ptr<CVLEqualizerFilterData>> &bands)
{
    for (const auto &band : bands)
        if (band->gainAsDouble() < EqualizerController::kMigrationGainFloor)
            return true;
    return false;
}

// A song may lack one of its two equalizers; a null one counts as having nothing to raise.
bool equalizerBelow(const std::shared_ptr<CVLEqualizerData> &data)
{
    return data && anyBelow(data->equalizerFilters());
}

// Reads and writes the controller's live bands, so the controller must already be bound to the
// preset or equalizer being repaired. With bands at -30, -24 and -12 dB, just the first is
// assigned.
void raiseBands(const EqualizerController &controller)
{
    for (const auto &band : controller.equalizerFilters())
        if (band->gain() < EqualizerController::kMigrationGainFloor)
            band->setGain(EqualizerController::kMigrationGainFloor);
}

std::mutex &sourceLock()
{
    // Created on first use, so callers do not depend on the order in which static objects of
    // different files are constructed.
    static std::mutex lock;
    return lock;
}

std::shared_ptr<CVLEqualizerPlaybackSource> &installedSource()
{
    static std::shared_ptr<CVLEqualizerPlaybackSource> source;
    return source;
}

std::shared_ptr<CVLConfigData> sharedConfiguration()
{
    const auto library = CVLMediaController::sharedCVLMediaController();
    return library ? library->configData() : nullptr;
}

} // namespace

// Replacing a shared_ptr while another thread copies it is a data race, so the setter and the
// getter take the same lock.
void EqualizerController::setPlaybackSource(std::shared_ptr<CVLEqualizerPlaybackSource> source)
{
    std::lock_guard lock(sourceLock());
    installedSource() = std::move(source);
}

// Hands out a copy of the pointer, made under the lock. The caller's copy keeps the source alive
// even if another one is installed meanwhile.
std::shared_ptr<CVLEqualizerPlaybackSource> EqualizerController::playbackSource()
{
    std::lock_guard lock(sourceLock());
    return installedSource();
}

void EqualizerController::calculateNumberOfEQPresetsAndTunesLessThanMinus24dB(MigrationCountBlock block)
{
    calculateNumberOfEQPresetsAndTunesLessThanMinus24dB(sharedConfiguration(), std::move(block));
}

void EqualizerController::adjustFiltersWithMinusLessThan24dbGainPresetUpdatedBlock(PresetUpdatedBlock updated,
                                                                                   ProgressBlock progress,
                                                                                   Block completion)
{
    adjustFiltersWithMinusLessThan24dbGain(sharedConfiguration(), std::move(updated), std::move(progress),
                                           std::move(completion));
}

void EqualizerController::calculateNumberOfEQPresetsAndTunesLessThanMinus24dB(
    const std::shared_ptr<CVLConfigData> &config, MigrationCountBlock block)
{
    // With no configuration there is no context to run on: nothing is queued and the block is not
    // called.
    if (!config)
        return;
    NSManagedObjectContext_Enhancements::cvlPerformBlock(config->managedObjectContext(), [config, block] {
        quint64 presets = 0, songs = 0, total = 0;
        for (const auto &preset : config->equalizerPresets()) {
            // The total counts each preset, modifiable or not, and each song, because the
            // adjusting run below advances its progress once for each of them. With 20 presets and
            // 100 songs the total is 120, however few need raising.
            ++total;
            if (preset->modifiable().toBool() && anyBelow(preset->equalizerFilters()))
                ++presets;
        }
        for (const auto &song : config->mediaItems()) {
            ++total;
            // A song counts once, even if both its playback and its line equalizer hold a gain
            // that is too low.
            if (equalizerBelow(song->playbackEQ()) || equalizerBelow(song->lineEQ()))
                ++songs;
        }
        if (block)
            block(presets, songs, total);
    });
}

void EqualizerController::adjustFiltersWithMinusLessThan24dbGain(const std::shared_ptr<CVLConfigData> &config,
                                                                 PresetUpdatedBlock updated, ProgressBlock progress,
                                                                 Block completion)
{
    if (!config)
        return;
    const auto controller = create(QStringLiteral("Filter Adjustments"));
    controller->setConfigData(config);
    // Everything is captured by value: the block holds its own references to the short-lived
    // controller and the configuration, and its own copies of the callbacks, so it does not depend
    // on this call still being active.
    NSManagedObjectContext_Enhancements::cvlPerformBlock(config->managedObjectContext(), [=] {
        quint64 step = 0;
        if (progress) {
            // Progress starts with 0 and then reports the number of finished items. With 2 presets
            // and 3 songs the calls are 0, 1, 2, 3, 4, 5.
            progress(0);
            step = 1;
        }
        auto advance = [&] {
            if (progress)
                progress(step);
            ++step;
        };
        for (const auto &preset : config->equalizerPresets()) {
            if (preset->modifiable().toBool() && anyBelow(preset->equalizerFilters())) {
                // Binding comes first, since the raising works on the controller's live bands and
                // the picture is saved to the bound preset. The picture is redrawn after the gains
                // have changed, before the caller hears of the update.
                controller->setEqualizerPreset(preset);
                raiseBands(*controller);
                controller->updateEqualizerPresetImage();
                if (updated)
                    updated(preset);
            }
            advance();
        }
        controller->setEqualizerPreset(nullptr);

        // The source and its current song are read once for the whole pass, while the two live
        // controllers are asked for again at each song.
        const auto source = playbackSource();
        const auto current = source ? source->currentItemLocalData() : nullptr;
        // A live controller is used only while it is bound to this song's own
        // equalizer; with a global equalizer switched on it is bound to the
        // global one, and the song's own bands are repaired through the
        // short-lived controller like any other song's.
        auto repair = [&](const std::shared_ptr<CVLEqualizerData> &data,
                          const std::shared_ptr<EqualizerController> &live, bool isCurrent) {
            if (!equalizerBelow(data))
                return;
            if (isCurrent && live && live->equalizerData() == data) {
                // Leaves the short-lived controller unbound while the live one makes the edit.
                controller->setEqualizerData(nullptr);
                raiseBands(*live);
            } else {
                controller->setEqualizerData(data);
                raiseBands(*controller);
            }
        };
        for (const auto &song : config->mediaItems()) {
            const bool isCurrent = current && song == current;
            repair(song->playbackEQ(), source ? source->mediaEqController() : nullptr, isCurrent);
            repair(song->lineEQ(), source ? source->inputEqController() : nullptr, isCurrent);
            advance();
        }
        // Unbinds the last song's equalizer before the save is requested and completion is called.
        controller->setEqualizerData(nullptr);
        NSManagedObjectContext_Enhancements::cvlSaveContextAsync(config->managedObjectContext());
        if (completion)
            completion();
    });
}

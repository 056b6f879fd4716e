/*
 * Builds the object graph that preset tests start from and grows it on request. Constructing a
 * PresetSong publishes a registry through a static setter, makes the configuration with its three
 * global objects, then makes the first song and attaches it to that configuration. The helpers for
 * effects, presets and equalizer bands all work in the one store context, so their objects can be
 * related to each other. Failed steps are reported as test failures by the helpers themselves.
 */
#pragma once
// A song of the program's model with its configuration (global objects
// included), effects on both lists and presets, in a main-queue store of its
// own, for the preset tests of the store and of the preset slots.
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLMediaItemLocalData_Enhancements.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLModelEffectParameter.h"
#include "CVLModelPractyxPreset.h"
#include "CVLPlaybackParams.h"
#include "SongRecordFixture.h"
#include "StoreRecordFixture.h"

#include <QStringList>

#include <gtest/gtest.h>

// GoogleTest finds this printer by argument-dependent lookup, so it stays in the global namespace
// with QStringList; a failed comparison then shows lists as {m1, m3}.
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{' << list.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace presettest {

class PresetSong {
public:
    PresetSong()
    {
        // The member initializers have already run here, so m_registry is set although it is
        // declared last.
        CVLMediaItemLocalData_Files::setLibraryServices(m_registry);
        config = store.insert<CVLConfigData>();
        const auto context = store.context;
        if (!config->globalPlaybackParams()) {
            EXPECT_OK(config->setGlobalPlaybackParams(CVLPlaybackParams::createInContext(context)));
        }
        if (!config->globalPlaybackEQData()) {
            EXPECT_OK(config->setGlobalPlaybackEQData(CVLEqualizerData::createInContext(context)));
        }
        if (!config->globalLineEQData()) {
            EXPECT_OK(config->setGlobalLineEQData(CVLEqualizerData::createInContext(context)));
        }
        song = newSong();
    }
    // The body runs before the members are destroyed, so the setting is withdrawn while the
    // registry still exists. It is static: with two PresetSongs alive, the first one destroyed
    // clears it for both.
    ~PresetSong() { CVLMediaItemLocalData_Files::setLibraryServices(nullptr); }

    // Another song of the same configuration.
    std::shared_ptr<CVLMediaItemLocalData> newSong()
    {
        auto made = CVLMediaItemLocalData_Enhancements::createInContext(store.context);
        EXPECT_TRUE(made && made->playbackParams() && made->playbackEQ() && made->lineEQ());
        // Only a list the new song lacks is added, so one that creation supplied is not replaced.
        if (!made->mediaEffects()) {
            EXPECT_OK(made->setMediaEffects(store.insert<CVLModelEffectList>()));
        }
        if (!made->inputEffects()) {
            EXPECT_OK(made->setInputEffects(store.insert<CVLModelEffectList>()));
        }
        EXPECT_TRUE(config->addObjectForKey(QStringLiteral("mediaItems"), made).ok());
        return made;
    }

    // An effect named `name` at the end of the song's music or input list.
    std::shared_ptr<CVLModelEffect> effect(bool input, const QString &uuid, bool enabled,
                                           const std::shared_ptr<CVLMediaItemLocalData> &of = nullptr)
    {
        // Without an explicit owner the effect goes to the fixture's first song.
        const auto owner = of ? of : song;
        auto fx = CVLModelEffect::createInContext(store.context);
        fx->setUuid(uuid);
        EXPECT_NE(fx->parameterForKey(QStringLiteral("name"), true, QStringLiteral("FX ") + uuid), nullptr);
        EXPECT_NE(fx->parameterForKey(QStringLiteral("enabled"), true, enabled), nullptr);
        const auto list = input ? owner->inputEffects() : owner->mediaEffects();
        EXPECT_TRUE(list->addObjectForKey(QStringLiteral("effects"), fx).ok());
        return fx;
    }

    // A new preset of the song (or of no song).
    std::shared_ptr<CVLModelPractyxPreset> preset(const QVariant &buttonIndex = {}, bool ofTheSong = true)
    {
        auto made = CVLModelPractyxPreset::createInContext(store.context);
        made->setButtonIndex(buttonIndex);
        if (ofTheSong) {
            EXPECT_TRUE(song->addPresetsObject(made).ok());
        }
        return made;
    }

    static void band(const std::shared_ptr<CVLEqualizerData> &eq, double frequency, double gain)
    {
        auto b = std::dynamic_pointer_cast<CVLEqualizerFilterData>(
            eq->managedObjectContext()->insertNewObjectForEntityForName(CVLEqualizerFilterData::kEntityName));
        // ASSERT_TRUE returns from this function only; the calling test runs on after a failure.
        ASSERT_TRUE(b);
        EXPECT_OK(b->setValueForKey(QStringLiteral("frequency"), frequency));
        EXPECT_OK(b->setValueForKey(QStringLiteral("gain"), gain));
        EXPECT_OK(eq->addEqualizerFiltersObject(b));
    }

    static QStringList uuids(const QList<std::shared_ptr<CVLModelEffect>> &effects)
    {
        QStringList out;
        // List order is kept, so comparisons of the result also check order.
        for (const auto &e : effects)
            out << e->uuid();
        return out;
    }

    recordtest::Store store;
    std::shared_ptr<CVLConfigData> config;
    std::shared_ptr<CVLMediaItemLocalData> song;

private:
    std::shared_ptr<songrecord::Registry> m_registry = std::make_shared<songrecord::Registry>();
};

} // namespace presettest

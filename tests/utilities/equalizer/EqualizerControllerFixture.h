/*
 * Builds stored equalizers, presets and songs in one store and turns a controller's notifications
 * into short texts that compare with a plain list. A Fixture's records share one context and one
 * configuration, which it hands to each controller it makes. Queued main-thread work runs only
 * while events are processed, so a test settles between a change and its check. A Recorder hears
 * what its controller posts from its construction on, and taking the texts empties it, so each
 * check covers the steps since the last.
 */
#pragma once
// A store with a configuration, stored equalizers and presets built from
// (type, frequency, gain) triples, and a recorder of a controller's
// notifications as short texts.
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLMediaItemLocalData.h"
#include "EqualizerController.h"
#include "IndexSet.h"
#include "NotificationCenter.h"
#include "StoreRecordFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <functional>
#include <thread>

namespace eqtest {

// Filled in by position, as in {0, 1000, 3}. Width, resonance and bypass are not part of it:
// storedBand gives them fixed values.
struct Band {
    int type;
    double hz;
    double gain;
};

// Handling one event may queue another, hence several rounds. It does not wait, so work that
// finishes later on another thread needs settleUntil.
inline void settle(int rounds = 8)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}

// Processes events until the condition holds, for at most five seconds.
inline bool settleUntil(const std::function<bool()> &condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tried first, so one that already holds returns without processing any
    // events.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        // Gives other threads time to finish instead of spinning through the event loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Fixture {
public:
    Fixture() { config = store.insert<CVLConfigData>(); }

    // Returns a band in the store but not yet in any equalizer or preset. The caller has to add
    // it.
    std::shared_ptr<CVLEqualizerFilterData> storedBand(const Band &b)
    {
        auto band = CVLEqualizerFilterData::createInContext(store.context);
        band->setTypeAsEnum(quint64(b.type));
        band->setFrequencyAsDouble(b.hz);
        band->setGainAsDouble(b.gain);
        band->setBandwidthOctavesAsDouble(1.0);
        band->setResonanceAsDouble(1.0);
        band->setBypassAsBool(false);
        return band;
    }

    std::shared_ptr<CVLEqualizerData> equalizer(std::initializer_list<Band> bands)
    {
        auto data = CVLEqualizerData::createInContext(store.context);
        data->setBypass(false);
        for (const Band &b : bands)
            EXPECT_OK(data->addEqualizerFiltersObject(storedBand(b)));
        return data;
    }

    std::shared_ptr<CVLEqualizerPreset> preset(const QString &name, bool modifiable, std::initializer_list<Band> bands)
    {
        auto p = CVLEqualizerPreset::createWithName(name, modifiable, store.context);
        // The bands go in before the configuration gets the preset, so whatever follows the
        // configuration never meets it half filled.
        for (const Band &b : bands)
            EXPECT_OK(p->addEqualizerFiltersObject(storedBand(b)));
        EXPECT_OK(config->addEqualizerPresetsObject(p));
        return p;
    }

    std::shared_ptr<CVLMediaItemLocalData> song(std::initializer_list<Band> music, std::initializer_list<Band> input)
    {
        auto s = store.insert<CVLMediaItemLocalData>();
        EXPECT_OK(s->setPlaybackEQ(equalizer(music)));
        EXPECT_OK(s->setLineEQ(equalizer(input)));
        EXPECT_OK(config->addMediaItemsObject(s));
        return s;
    }

    // The controller has the configuration but no equalizer yet: a test sets one with
    // setEqualizerData. Two calls give two controllers on the same configuration.
    std::shared_ptr<EqualizerController> controller(const QString &title = QStringLiteral("Music"))
    {
        auto c = EqualizerController::create(title);
        c->setConfigData(config);
        return c;
    }

    // Declared before the configuration, so it exists when the constructor inserts the record and
    // goes after it.
    recordtest::Store store;
    std::shared_ptr<CVLConfigData> config;
};

inline QList<double> frequencies(const EqualizerController &c)
{
    QList<double> out;
    for (const auto &band : c.equalizerFilters())
        out << band->frequency();
    return out;
}

inline QList<double> gains(const EqualizerController &c)
{
    QList<double> out;
    for (const auto &band : c.equalizerFilters())
        out << band->gain();
    return out;
}

// A controller's list notifications as "will all", "will-remove 1",
// "did-remove 0", "add 2", "move 1", "did all", and "change 0x40", "bypass",
// "presets".
class Recorder {
public:
    explicit Recorder(const std::shared_ptr<EqualizerController> &controller, bool lists = true, bool others = false)
    {
        auto &center = pf::NotificationCenter::defaultCenter();
        auto add = [&](const QString &name, std::function<QString(const pf::Notification &)> text) {
            // Only notifications posted by this controller are taken. The texts are copied into
            // the observer because it runs long after this constructor has returned.
            m_tokens << center.addObserverForName(name, controller.get(), {},
                                                  [this, text](const pf::Notification &n) { m_seen << text(n); });
        };
        // No user info means the whole list changed. Kind 2 is an addition, 4 a move, and anything
        // else reads as a removal. Only the first index is shown, so an addition at 2 and 3 reads
        // "add 2".
        auto list = [](const char *all, const pf::Notification &n) {
            if (n.userInfo.isEmpty())
                return QString::fromLatin1(all);
            const int kind = n.userInfo.value(pf::kKeyValueChangeKindKey).toInt();
            const qsizetype index = n.userInfo.value(pf::kKeyValueChangeIndexesKey).value<pf::IndexSet>().firstIndex();
            // Compared as a string_view because == on two char pointers compares addresses.
            const char *what = kind == 2                             ? "add"
                               : kind == 4                           ? "move"
                               : std::string_view(all) == "will all" ? "will-remove"
                                                                     : "did-remove";
            return QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(index);
        };
        if (lists) {
            add(kCVLEqualizerFilterListWillChangeNotification,
                [list](const pf::Notification &n) { return list("will all", n); });
            add(kCVLEqualizerFilterListDidChangeNotification,
                [list](const pf::Notification &n) { return list("did all", n); });
        }
        if (others) {
            add(kCVLEqualizerFilterChangeNotification, [](const pf::Notification &n) {
                // Written in base 16, so bits of 64 read "change 0x40".
                return QStringLiteral("change 0x%1")
                    .arg(n.userInfo.value(kCVLEqualizerFilterChangeBitsKey).toUInt(), 0, 16);
            });
            add(kCVLEqualizerBypassChangedNotification,
                [](const pf::Notification &) { return QStringLiteral("bypass"); });
            add(kCVLEqualizerPresetsChangeNotification,
                [](const pf::Notification &) { return QStringLiteral("presets"); });
        }
    }
    // The observers point at this recorder, so one left registered would write into a destroyed
    // list.
    ~Recorder()
    {
        for (const auto &token : m_tokens)
            pf::NotificationCenter::defaultCenter().removeObserver(token.get());
    }
    QStringList take()
    {
        QStringList out = m_seen;
        m_seen.clear();
        return out;
    }

private:
    QList<pf::ObjectRef> m_tokens;
    QStringList m_seen;
};

} // namespace eqtest

/*
 * Keeps a list of live bands in step with a stored equalizer or preset, of which at most one is
 * bound, and hands them to the audio thread through a table. Edits go to the stored list on its
 * own queue; the observer of that list then makes or retires live bands and posts notifications.
 * One lock guards the binding, ranges and texts, another the band list, the table's band pointers
 * and the bands awaiting release; notifications go out with neither held. Retired bands stay alive
 * until the audio passes that may use them are over.
 */
#include "EqualizerController.h"

#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerPreset.h"
#include "CVLKVOManager.h"
#include "DispatchQueue.h"
#include "IndexSet.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <chrono>

using NSManagedObject_CVLAudioPlayer::cvlPerformBlock;
using NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait;
using NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync;

namespace {

QString localized(const char *english)
{
    const QString text = QString::fromUtf8(english);
    return CVLBundleStrings::localizedString(text, text, QStringLiteral("Localizable"));
}

// A band list's position of a band; -1 when it has none.
qsizetype positionOf(const QList<std::shared_ptr<CVLEqualizerFilter>> &list, const CVLEqualizerFilter *band)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).get() == band)
            return i;
    return -1;
}

// Null when the value holds no object or one of another class, so callers test the result and not
// the variant.
template <class T> std::shared_ptr<T> objectFrom(const QVariant &value)
{
    return value.canConvert<pf::ObjectRef>() ? std::dynamic_pointer_cast<T>(value.value<pf::ObjectRef>()) : nullptr;
}

} // namespace

const pf::KeyTable &EqualizerController::classKeyTable()
{
    // Built once, on top of the base class's table. The names are the keys that
    // willChangeValueForKey, didChangeValueForKey and setState pass in this class, so a key
    // renamed in one place must be renamed in the other.
    static const pf::KeyTable table =
        pf::KeyTable::extending(pf::Object::classKeyTable())
            .add("title", &EqualizerController::title, &EqualizerController::setTitle)
            .add("sampleRate", &EqualizerController::sampleRate, &EqualizerController::setSampleRate)
            .add("gainCenter", &EqualizerController::gainCenter, &EqualizerController::setGainCenter)
            .add("equalizerFilters", &EqualizerController::equalizerFilters)
            .add("equalizerCanAddMoreFilters", &EqualizerController::equalizerCanAddMoreFilters)
            .add("equalizerBypassed", &EqualizerController::equalizerBypassed)
            .add("equalizerBypassedAsString", &EqualizerController::equalizerBypassedAsString)
            .add("equalizerActive", &EqualizerController::equalizerActive)
            .add("equalizerData", &EqualizerController::equalizerData, &EqualizerController::setEqualizerData)
            .add("equalizerPreset", &EqualizerController::equalizerPreset, &EqualizerController::setEqualizerPreset)
            .add("configData", &EqualizerController::configData, &EqualizerController::setConfigData)
            .add("equalizerPresetBasis", &EqualizerController::equalizerPresetBasis)
            .add("equalizerPresetBasisModifiable", &EqualizerController::equalizerPresetBasisModifiable)
            .add("equalizerPresetBasisName", &EqualizerController::equalizerPresetBasisName)
            .add("equalizerPresetBasisLocalizedName", &EqualizerController::equalizerPresetBasisLocalizedName)
            .add("equalizerPresetMatches", &EqualizerController::equalizerPresetMatches)
            .add("equalizerPresetAsString", &EqualizerController::equalizerPresetAsString)
            .add("equalizerPresetUnsaved", &EqualizerController::equalizerPresetUnsaved)
            .add("equalizerPresetSaveEnabled", &EqualizerController::equalizerPresetSaveEnabled)
            .add("equalizerPresets", &EqualizerController::equalizerPresets)
            .add("equalizerPresetsCountNonModifiable", &EqualizerController::equalizerPresetsCountNonModifiable)
            .add("equalizerPresetNextUserDefinedName", &EqualizerController::equalizerPresetNextUserDefinedName);
    return table;
}

// ---- construction ----

EqualizerController::EqualizerController()
{
    m_equalizerBypassedAsString = localized("Equalizer Active");
    m_equalizerPresetAsString = localized("None");
}

std::shared_ptr<EqualizerController> EqualizerController::create(const QString &title)
{
    // setup runs after make_shared because weak_from_this gives an empty pointer inside the
    // constructor. The title is written without an announcement, as nobody observes the controller
    // yet.
    auto controller = std::make_shared<EqualizerController>();
    controller->m_title = title;
    controller->setup();
    return controller;
}

void EqualizerController::setup()
{
    installPresetImageRenderer();
    m_kvoManager = std::make_shared<CVLKVOManager>();
    m_basisKvoManager = std::make_shared<CVLKVOManager>();
    // The observers hold the controller weakly. A shared pointer in them would keep it alive while
    // it is registered, and the destructor that unregisters it would never run.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    auto &center = pf::NotificationCenter::defaultCenter();
    center.addObserver(
        this,
        [weak](const pf::Notification &n) {
            if (auto self = std::static_pointer_cast<EqualizerController>(weak.lock()))
                self->equalizerFilterDataModified(n);
        },
        CVLEqualizerFilterData::kChangeNotification);
    center.addObserver(
        this,
        [weak](const pf::Notification &n) {
            if (auto self = std::static_pointer_cast<EqualizerController>(weak.lock()))
                self->equalizerPresetsChangeNotification(n);
        },
        kCVLEqualizerPresetsChangeNotification);
    m_observingNotifications = true;
}

// The observers' weak pointers no longer lock at this point, so a late callback does nothing. The
// registrations are still removed, because they were made under this object's address.
EqualizerController::~EqualizerController()
{
    if (m_observingNotifications)
        pf::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_kvoManager)
        m_kvoManager->removeAllKvos();
    if (m_basisKvoManager)
        m_basisKvoManager->removeAllKvos();
    // Bands a view may still hold must not reach back into a controller that is gone.
    for (const auto &band : m_equalizerFilters)
        band->setDataSource(nullptr, false);
    for (const auto &d : m_equalizerFiltersDeleted)
        d.band->setDataSource(nullptr, false);
}

// ---- binding ----

std::shared_ptr<CVLEqualizerData> EqualizerController::equalizerData() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerData;
}

std::shared_ptr<CVLEqualizerPreset> EqualizerController::equalizerPreset() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerPreset;
}

// The equalizer comes first, and null means that nothing is bound. bind swaps both pointers under
// the same lock, so the pair is not read half changed.
pf::ObjectRef EqualizerController::boundObject() const
{
    std::lock_guard lock(m_stateLock);
    if (m_equalizerData)
        return m_equalizerData;
    return m_equalizerPreset;
}

std::shared_ptr<pf::ManagedObject> EqualizerController::boundManagedObject() const
{
    return std::dynamic_pointer_cast<pf::ManagedObject>(boundObject());
}

// Call on the bound object's queue.
QList<std::shared_ptr<CVLEqualizerFilterData>> EqualizerController::storedBands() const
{
    if (const auto data = equalizerData())
        return data->equalizerFilters();
    if (const auto preset = equalizerPreset())
        return preset->equalizerFilters();
    return {};
}

// Clearing the equalizer while a preset is bound ends at the first test, since null equals null,
// and leaves the preset alone. Otherwise a bound preset is unbound first in a bind of its own;
// that call finds no equalizer, so the two setters do not call each other endlessly.
void EqualizerController::setEqualizerData(const std::shared_ptr<CVLEqualizerData> &data)
{
    if (data == equalizerData())
        return;
    if (equalizerPreset())
        setEqualizerPreset(nullptr);
    bind(data, nullptr);
}

void EqualizerController::setEqualizerPreset(const std::shared_ptr<CVLEqualizerPreset> &preset)
{
    if (preset == equalizerPreset())
        return;
    if (equalizerData())
        setEqualizerData(nullptr);
    bind(nullptr, preset);
}

// The old bands are retired and the old object's observers removed before the pointers are
// swapped, so a late change of the old object cannot alter the new list. With both arguments null
// the controller ends up without bands and not bypassed.
void EqualizerController::bind(const std::shared_ptr<CVLEqualizerData> &data,
                               const std::shared_ptr<CVLEqualizerPreset> &preset)
{
    equalizerWillChangeAllFilters();
    equalizerFiltersRemoveAllObjects();

    const pf::ObjectRef old = boundObject();
    if (old)
        m_kvoManager->removeAllKvosForObject(old);
    willChangeValueForKey(data || !preset ? QStringLiteral("equalizerData") : QStringLiteral("equalizerPreset"));
    {
        std::lock_guard lock(m_stateLock);
        m_equalizerData = data;
        m_equalizerPreset = preset;
    }
    didChangeValueForKey(data || !preset ? QStringLiteral("equalizerData") : QStringLiteral("equalizerPreset"));

    std::weak_ptr<pf::Object> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<EqualizerController>(weak.lock()); };
    const pf::ObjectRef bound = data ? pf::ObjectRef(data) : pf::ObjectRef(preset);
    bool bypassed = false;
    if (bound) {
        // Observed before the stored bands are read, so that a band inserted in between is not
        // missed; one that arrives both ways is skipped the second time. Old values and the prior
        // call serve removals, new values insertions.
        m_kvoManager->addKvoWithObject(
            bound, this, QStringLiteral("equalizerFilters"),
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld | pf::KeyValueObservingOptionPrior,
            [self](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                if (auto s = self())
                    s->equalizerFiltersChanged(change);
            });
    }
    if (data) {
        // follow is called inside bind alone, so it may take data by reference. The block it
        // registers outlives bind and therefore holds copies: the weak pointer and the member
        // function to run.
        auto follow = [this, &data, self](const QString &key, void (EqualizerController::*react)()) {
            m_kvoManager->addKvoWithObject(
                data, this, key, pf::KeyValueObservingOptionNew,
                [self, react](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
                    if (auto s = self())
                        ((*s).*react)();
                });
        };
        follow(CVLEqualizerData::Keys::bypass, &EqualizerController::equalizerBypassedChanged);
        follow(CVLEqualizerData::Keys::presetBasis, &EqualizerController::equalizerPresetBasisChanged);
        follow(CVLEqualizerData::Keys::presetMatches, &EqualizerController::equalizerPresetMatchesChanged);

        // A matching equalizer is refreshed from the current version of its basis.
        QString basisName;
        bool matches = false;
        // Name, match and bypass flag are read in one block on the equalizer's queue, so they
        // belong to the same state.
        cvlPerformBlockAndWait(*data, [&] {
            basisName = data->presetBasis();
            matches = data->presetMatches().toBool();
            bypassed = data->bypass().toBool();
        });
        std::shared_ptr<CVLEqualizerPreset> basis;
        // An equalizer that does not match, or whose preset cannot be found, is shown with its own
        // stored bands instead.
        if (matches && !basisName.isEmpty())
            basis = equalizerFindPresetNamed(basisName);
        cvlPerformBlockAndWait(*data, [&] {
            if (basis) {
                doEqualizerLoadPreset(basis);
            } else {
                const auto bands = data->equalizerFilters();
                for (qsizetype i = 0; i < bands.size(); ++i)
                    equalizerFiltersAddObjectForFilterData(bands.at(i), i);
            }
        });
    } else if (preset) {
        cvlPerformBlockAndWait(*preset, [&] {
            const auto bands = preset->equalizerFilters();
            for (qsizetype i = 0; i < bands.size(); ++i)
                equalizerFiltersAddObjectForFilterData(bands.at(i), i);
        });
    }

    equalizerDidChangeAllFilters();
    // Taken in with the bands, not on a later turn of the store's queue: until
    // then the audio thread would run the new bands under the flag of the
    // equalizer bound before.
    doSetEqualizerBypassed(bypassed);
    // Called by hand, since the observers above were registered for later changes and do not
    // report the values already stored.
    equalizerPresetBasisChanged();
    equalizerPresetMatchesChanged();
}

void EqualizerController::setConfigData(const std::shared_ptr<CVLConfigData> &config)
{
    std::shared_ptr<CVLConfigData> old;
    {
        std::lock_guard lock(m_stateLock);
        if (config == m_configData)
            return;
        old = m_configData;
    }
    // The observers of the bound equalizer or preset live in the same manager, so just those of
    // the old configuration are removed.
    if (old)
        m_kvoManager->removeAllKvosForObject(old);
    willChangeValueForKey(QStringLiteral("configData"));
    {
        std::lock_guard lock(m_stateLock);
        m_configData = config;
    }
    didChangeValueForKey(QStringLiteral("configData"));
    if (config) {
        std::weak_ptr<pf::Object> weak = weak_from_this();
        m_kvoManager->addKvoWithObject(
            config, this, CVLConfigData::Keys::equalizerPresets, 0,
            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                if (auto self = std::static_pointer_cast<EqualizerController>(weak.lock()))
                    self->equalizerPresetsListChanged(change);
            });
    }
}

std::shared_ptr<CVLConfigData> EqualizerController::configData() const
{
    std::lock_guard lock(m_stateLock);
    return m_configData;
}

void EqualizerController::setTitle(const QString &title)
{
    setState(m_title, title, "title");
}

QString EqualizerController::title() const
{
    std::lock_guard lock(m_stateLock);
    return m_title;
}

void EqualizerController::setEqualizerAudioUnit(pf::AudioUnit *unit)
{
    std::lock_guard lock(m_stateLock);
    m_equalizerAudioUnit = unit;
}

pf::AudioUnit *EqualizerController::equalizerAudioUnit() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerAudioUnit;
}

// Announces a change around the write, and nothing when the value is equal. The lock is released
// before the announcements, because observers run inside them and may read the property through a
// getter that takes the same lock.
template <class T> void EqualizerController::setState(T &field, const T &value, const char *key)
{
    {
        std::lock_guard lock(m_stateLock);
        if (field == value)
            return;
    }
    willChangeValueForKey(QLatin1String(key));
    {
        std::lock_guard lock(m_stateLock);
        field = value;
    }
    didChangeValueForKey(QLatin1String(key));
}
// The template's body is in this source file, so code in other source files can link only to these
// instances. A further field type used there needs a line here.
template void EqualizerController::setState<bool>(bool &, const bool &, const char *);
template void EqualizerController::setState<QString>(QString &, const QString &, const char *);

// With a configuration the block goes to its context's queue; without one it runs at once on the
// calling thread. Callers must cope with both.
void EqualizerController::performBlock(Block block) const
{
    if (const auto config = configData())
        NSManagedObjectContext_Enhancements::cvlPerformBlock(config->managedObjectContext(), std::move(block));
    else if (block)
        block();
}

void EqualizerController::performBlockAndWait(const Block &block) const
{
    if (const auto config = configData())
        NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(config->managedObjectContext(), block);
    else if (block)
        block();
}

// ---- ranges ----

void EqualizerController::setSampleRate(double rate)
{
    // The upper end lies 10 Hz below half the sample rate, so 44100 gives 20 to 22040. Sorting the
    // ends keeps the range in order for tiny rates: 40 gives 10 to 20.
    const double upper = rate * 0.5 - 10;
    {
        std::lock_guard lock(m_stateLock);
        m_sampleRate = rate;
        m_frequencyRange = {std::min(upper, 20.0), std::max(upper, 20.0)};
    }
    equalizerDidChangeAllFilters();
}

double EqualizerController::sampleRate() const
{
    std::lock_guard lock(m_stateLock);
    return m_sampleRate;
}

// Holds until the next setSampleRate, which works the range out anew. An equal range is announced
// as well.
void EqualizerController::setFrequencyRange(CVLRange range)
{
    {
        std::lock_guard lock(m_stateLock);
        m_frequencyRange = range;
    }
    equalizerDidChangeAllFilters();
}

CVLRange EqualizerController::frequencyRange() const
{
    std::lock_guard lock(m_stateLock);
    return m_frequencyRange;
}

double EqualizerController::equalizerFrequencySize() const
{
    return frequencyRange().length();
}

// The inner block ends the lock before the notification goes out, since receivers may ask for the
// range again.
void EqualizerController::setGainRange(CVLRange range)
{
    {
        std::lock_guard lock(m_stateLock);
        if (range == m_gainRange)
            return;
        m_gainRange = range;
    }
    equalizerDidChangeAllFilters();
}

CVLRange EqualizerController::gainRange() const
{
    std::lock_guard lock(m_stateLock);
    return m_gainRange;
}

void EqualizerController::setGainCenter(double gain)
{
    {
        std::lock_guard lock(m_stateLock);
        if (gain == m_gainCenter)
            return;
        m_gainCenter = gain;
    }
    equalizerDidChangeAllFilters();
}

double EqualizerController::gainCenter() const
{
    std::lock_guard lock(m_stateLock);
    return m_gainCenter;
}

double EqualizerController::equalizerGainSizeAboveCenter() const
{
    std::lock_guard lock(m_stateLock);
    // For a range of -96 to 24 around a centre of 0 this is 24, and the size below is 96. Range
    // and centre are read under one lock, so they fit together.
    return m_gainRange.max - m_gainCenter;
}

double EqualizerController::equalizerGainSizeBelowCenter() const
{
    std::lock_guard lock(m_stateLock);
    return m_gainCenter - m_gainRange.min;
}

// The given band plays no part and its neighbours set no limits: the answer is the whole range, so
// bands may pass each other.
CVLRange EqualizerController::equalizerFrequencyOfNeighbors(const CVLEqualizerFilter &) const
{
    return frequencyRange();
}

void EqualizerController::equalizerFrequencyResponse(AudioUnitFrequencyResponseBin *bins, uint32_t responseSize) const
{
    if (!bins)
        return;
    // The size is in bytes: 1616 bytes are 101 bins of 16. At most 1024 bins are filled, and the
    // first negative frequency ends the list earlier, with its own magnitude left as it was.
    const size_t count = std::min<size_t>(1024, responseSize / sizeof(AudioUnitFrequencyResponseBin));
    for (size_t i = 0; i < count && bins[i].mFrequency >= 0; ++i) {
        double sum = 0;
        {
            // Decibels add where amplitudes multiply, so bands of 6 and -2 dB at this frequency
            // give 4; without bands the response is 0. The lock is taken per bin, which lets other
            // threads in between, so a change of the list can take effect in mid-curve.
            std::lock_guard lock(m_equalizerFiltersLock);
            for (const auto &band : m_equalizerFilters)
                sum += band->frequencyResponse(bins[i].mFrequency);
        }
        bins[i].mMagnitude = sum;
    }
}

// ---- bands ----

QList<std::shared_ptr<CVLEqualizerFilter>> EqualizerController::equalizerFilters() const
{
    // The copy shares ownership of the bands, so a caller can walk it without the lock while
    // others are added or retired.
    std::lock_guard lock(m_equalizerFiltersLock);
    return m_equalizerFilters;
}

bool EqualizerController::equalizerCanAddMoreFilters() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerCanAddMoreFilters;
}

std::shared_ptr<CVLEqualizerFilter>
EqualizerController::equalizerFilterForFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data) const
{
    if (!data)
        return nullptr;
    std::lock_guard lock(m_equalizerFiltersLock);
    for (const auto &band : m_equalizerFilters)
        if (band->filterData() == data)
            return band;
    return nullptr;
}

// Mirrors a change of the stored list. A removal is handled in the call that precedes the change,
// an insertion in the one that follows it. A band held in m_filterDataMoved is changing places:
// its removal is ignored and its insertion just clears the mark, so the live band survives.
void EqualizerController::equalizerFiltersChanged(const QVariantMap &change)
{
    const int kind = change.value(pf::kKeyValueChangeKindKey).toInt();
    const bool prior = change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool();
    if (kind == pf::KeyValueChangeRemoval && prior) {
        for (const QVariant &item : change.value(pf::kKeyValueChangeOldKey).toList()) {
            const auto data = objectFrom<CVLEqualizerFilterData>(item);
            if (data && data != m_filterDataMoved.lock())
                equalizerFiltersRemoveObjectForFilterData(data);
        }
    } else if (kind == pf::KeyValueChangeInsertion && !prior) {
        // The positions come with the change: the stored indexes are renumbered after it.
        const QList<qsizetype> positions = change.value(pf::kKeyValueChangeIndexesKey).value<pf::IndexSet>().toList();
        const QVariantList items = change.value(pf::kKeyValueChangeNewKey).toList();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const auto data = objectFrom<CVLEqualizerFilterData>(items.at(i));
            if (!data)
                continue;
            if (data == m_filterDataMoved.lock())
                m_filterDataMoved.reset();
            else
                equalizerFiltersAddObjectForFilterData(data, i < positions.size() ? positions.at(i) : -1);
        }
    }
}

// Stored data that already has a live band is skipped, so bind and the observer may both offer it.
// A negative position means that the stored index is looked up instead.
void EqualizerController::equalizerFiltersAddObjectForFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data,
                                                                 qsizetype at)
{
    if (!data || equalizerFilterForFilterData(data))
        return;
    const auto band = CVLEqualizerFilter::filterWithFilterData(data, this);
    quint64 stored = at >= 0 ? quint64(at) : 0;
    if (at < 0)
        cvlPerformBlockAndWait(*data, [&] { stored = data->index(); });
    qsizetype index = 0;
    willChangeValueForKey(QStringLiteral("equalizerFilters"));
    {
        std::lock_guard lock(m_equalizerFiltersLock);
        // A position past the end appends: 5 in a list of three bands becomes 3.
        index = stored < quint64(m_equalizerFilters.size()) ? qsizetype(stored) : m_equalizerFilters.size();
        m_equalizerFilters.insert(index, band);
        // Entered in the table under the same lock as in the list, so other holders of the lock
        // see both or neither.
        doAddFilterEntry(band.get());
    }
    didChangeValueForKey(QStringLiteral("equalizerFilters"));
    updateCanAddMoreFilters();
    equalizerDidAddFilter(band, index);
}

void EqualizerController::equalizerFiltersRemoveObjectForFilterData(const std::shared_ptr<CVLEqualizerFilterData> &data)
{
    const auto band = equalizerFilterForFilterData(data);
    if (!band)
        return;
    // Looked up while the band is still listed, because the notifications before and after the
    // removal both report where it stood.
    qsizetype index = -1;
    {
        std::lock_guard lock(m_equalizerFiltersLock);
        index = positionOf(m_equalizerFilters, band.get());
    }
    equalizerWillRemoveFilter(band, index);
    willChangeValueForKey(QStringLiteral("equalizerFilters"));
    {
        std::lock_guard lock(m_equalizerFiltersLock);
        retireBand(band);
    }
    didChangeValueForKey(QStringLiteral("equalizerFilters"));
    equalizerDidRemoveFilterAtIndex(index);
    updateCanAddMoreFilters();
    releaseDeletedFilters();
}

void EqualizerController::equalizerFiltersRemoveAllObjects()
{
    // Works on a copy, since retireBand shrinks the list during the loop. The reported positions
    // are those before the removal: three bands give 0, 1, 2 ahead of it and 0, 1, 2 again
    // afterwards.
    const auto bands = equalizerFilters();
    for (qsizetype i = 0; i < bands.size(); ++i)
        equalizerWillRemoveFilter(bands.at(i), i);
    willChangeValueForKey(QStringLiteral("equalizerFilters"));
    {
        std::lock_guard lock(m_equalizerFiltersLock);
        for (const auto &band : bands)
            retireBand(band);
        m_equalizerFilters.clear();
    }
    didChangeValueForKey(QStringLiteral("equalizerFilters"));
    for (qsizetype i = 0; i < bands.size(); ++i)
        equalizerDidRemoveFilterAtIndex(i);
    updateCanAddMoreFilters();
    releaseDeletedFilters();
}

void EqualizerController::updateCanAddMoreFilters()
{
    // The count is taken under the list's lock and the flag written afterwards under the state
    // lock, so the two are not nested here. setupEqualizerPresetUnsaved runs even when the flag
    // stays the same.
    qsizetype count = 0;
    {
        std::lock_guard lock(m_equalizerFiltersLock);
        count = m_equalizerFilters.size();
    }
    setState(m_equalizerCanAddMoreFilters, count < kMaximumNumberOfFilters, "equalizerCanAddMoreFilters");
    setupEqualizerPresetUnsaved();
}

// Makes the band in the stored list; the live one follows through equalizerFiltersChanged. Nothing
// happens when neither an equalizer nor a preset is bound. A negative type becomes 0, parametric.
void EqualizerController::equalizerFilterAdd(int type, double frequency, double gain)
{
    const auto data = equalizerData();
    const auto preset = data ? nullptr : equalizerPreset();
    const std::shared_ptr<pf::ManagedObject> owner =
        data ? std::static_pointer_cast<pf::ManagedObject>(data) : std::static_pointer_cast<pf::ManagedObject>(preset);
    if (!owner)
        return;
    cvlPerformBlockAndWait(*owner, [&] {
        const auto band = CVLEqualizerFilterData::createInContext(owner->managedObjectContext());
        if (!band)
            return;
        // Writes to a band just made in the running context cannot be refused.
        band->setTypeAsEnum(quint64(std::max(type, 0)));
        // The values are written before the insertion, which sorts by frequency and sets off the
        // making of the live band.
        band->setFrequencyAsDouble(frequency);
        band->setResonanceAsDouble(1.0);
        band->setGainAsDouble(gain);
        band->setBandwidthOctavesAsDouble(1.0);
        band->setBypassAsBool(false);
        doEqualizerFilterDataAdd(band);
        if (data && doEqualizerPresetBasisDelete())
            cvlSaveContextAsync(*data);
    });
}

// Call on the bound object's queue.
void EqualizerController::doEqualizerFilterDataAdd(const std::shared_ptr<CVLEqualizerFilterData> &band)
{
    // Keeps the list in rising order: the band goes before the first one with a higher frequency
    // and behind its equals. A new 1000 goes into 100, 1000, 5000 at position 2; without a higher
    // band it goes to the end.
    const auto bands = storedBands();
    qsizetype at = bands.size();
    const double frequency = band->frequencyAsDouble();
    for (qsizetype i = 0; i < bands.size(); ++i)
        if (bands.at(i)->frequencyAsDouble() > frequency) {
            at = i;
            break;
        }
    if (const auto data = equalizerData()) {
        (void)data->insertObjectInEqualizerFiltersAtIndex(band, at); // a live equalizer takes any band
        cvlSaveContextAsync(*data);
    } else if (const auto preset = equalizerPreset()) {
        (void)preset->insertObjectInEqualizerFiltersAtIndex(band, at); // made in its context
        cvlSaveContextAsync(*preset);
    }
}

void EqualizerController::equalizerFilterRemove(const std::shared_ptr<CVLEqualizerFilter> &band)
{
    const auto stored = band ? band->filterData() : nullptr;
    if (!stored)
        return;
    const auto data = equalizerData();
    const auto preset = data ? nullptr : equalizerPreset();
    const auto owner = boundManagedObject();
    if (!owner)
        return;
    cvlPerformBlockAndWait(*owner, [&] {
        const auto bands = data ? data->equalizerFilters() : preset->equalizerFilters();
        // Tested on the queue, because the band may have been removed before this block ran; then
        // there is nothing to do.
        if (!bands.contains(stored))
            return;
        if (data)
            (void)data->removeEqualizerFiltersObject(stored); // the band is in the list: nothing to refuse
        else
            (void)preset->removeEqualizerFiltersObject(stored); // one of its own
        // The stored band is deleted after it has left the list, a change that lets the observer
        // retire the live band first.
        CVLEqualizerFilterData::deleteFilterData(stored);
        if (data)
            (void)doEqualizerPresetBasisDelete(); // nothing to delete is fine
    });
}

void EqualizerController::equalizerFilterDataModified(const pf::Notification &notification)
{
    const auto data = std::dynamic_pointer_cast<CVLEqualizerFilterData>(notification.object);
    if (!data)
        return;
    const auto equalizer = equalizerData();
    const auto preset = equalizer ? nullptr : equalizerPreset();
    if (!equalizer && !preset)
        return;
    // The notification is received for stored bands of other equalizers and presets too, so the
    // owner is compared on the band's queue and foreign bands are ignored.
    bool ours = false;
    cvlPerformBlockAndWait(*data,
                           [&] { ours = equalizer ? data->equalizer() == equalizer : data->preset() == preset; });
    if (!ours)
        return;
    const uint32_t changes = notification.userInfo.value(QStringLiteral("changes")).toUInt();
    auto band = objectFrom<CVLEqualizerFilter>(notification.userInfo.value(QStringLiteral("notifier")));
    bool mustUpdate = false;
    if (!band || band->filterData() != data || !equalizerFilterForFilterData(data)) {
        // A band of another controller bound to the same stored band made the change.
        band = equalizerFilterForFilterData(data);
        if (!band)
            return;
        mustUpdate = true;
    }

    if (changes & CVLEqualizerFilterChangeFrequency) {
        const auto owner = boundManagedObject();
        // The target stays -1 when the stored order needs no change, and the live list is then
        // left alone.
        qsizetype from = -1, to = -1;
        if (owner)
            cvlPerformBlockAndWait(*owner, [&] {
                const auto bands = storedBands();
                from = bands.indexOf(data);
                if (from < 0)
                    return;
                // Looks for the first other band with a higher frequency; without one the band
                // belongs at the end. In 100, 200, 400, 800, the first band raised to 500 finds
                // 800 at position 3.
                qsizetype target = bands.size();
                const double frequency = data->frequencyAsDouble();
                for (qsizetype j = 0; j < bands.size(); ++j)
                    if (j != from && bands.at(j)->frequencyAsDouble() > frequency) {
                        target = j;
                        break;
                    }
                // The next higher band is already the direct neighbour, so the order holds: in
                // that list, 200 raised to 300 at position 1 finds 400 at 2. The last band stays
                // put in the same way when nothing is higher.
                if (target == from + 1)
                    return;
                // The target counts in the list without the moved band, so places behind it shift
                // down by one: 3 from position 0 becomes 2, giving 200, 400, 500, 800. A move
                // towards the front needs no shift.
                if (target > from)
                    --target;
                // The stored list's removal and insertion of a move leave the live band in place.
                m_filterDataMoved = data;
                // A member moved within its list.
                if (equalizer)
                    (void)equalizer->moveEqualizerFitlersObjectsAtIndexes(pf::IndexSet(from), target);
                // As above.
                else
                    (void)preset->moveEqualizerFitlersObjectsAtIndexes(pf::IndexSet(from), target);
                // Cleared here too, in case no insertion took the mark. Left in place, it would
                // make a later removal of this band go unnoticed.
                m_filterDataMoved.reset();
                to = target;
            });
        if (to >= 0) {
            willChangeValueForKey(QStringLiteral("equalizerFilters"));
            {
                std::lock_guard lock(m_equalizerFiltersLock);
                // The live list is searched for the band itself, as its position there need not
                // equal the stored one. QList::move needs both positions inside the list, hence
                // the test.
                const qsizetype at = positionOf(m_equalizerFilters, band.get());
                if (at >= 0 && to < m_equalizerFilters.size())
                    m_equalizerFilters.move(at, to);
            }
            didChangeValueForKey(QStringLiteral("equalizerFilters"));
            releaseDeletedFilters();
            equalizerDidMoveFilter(band, to);
            // Nothing to delete is fine.
            if (equalizer)
                cvlPerformBlockAndWait(*equalizer, [&] { (void)doEqualizerPresetBasisDelete(); });
            cvlSaveContextAsync(*owner);
        }
    }

    if (changes) {
        if (mustUpdate) {
            band->updateWithChanges(changes);
            if (changes & CVLEqualizerFilterChangeType) {
                std::lock_guard lock(m_equalizerFiltersLock);
                // After a type change the band's former filter has to outlast the audio passes
                // that may still use it. A band already waiting just gets the newer epoch, which
                // starts its wait again from the latest change.
                const uint64_t epoch = m_filterTableEpoch.load();
                auto it = std::find_if(m_filtersReplaced.begin(), m_filtersReplaced.end(),
                                       [&](const Deleted &d) { return d.band == band; });
                if (it != m_filtersReplaced.end())
                    it->epoch = epoch;
                else
                    m_filtersReplaced.push_back({band, epoch});
            }
            releaseDeletedFilters();
        }
        equalizerFilterDidChange(band, changes);
        equalizerPresetCheckMatch();
    }
}

// ---- bypass ----

void EqualizerController::setEqualizerBypassed(bool bypassed)
{
    // Writes the stored flag alone; the live one follows through the observer registered in bind.
    // Without a bound equalizer, and so with a preset, the call does nothing.
    const auto data = equalizerData();
    if (!data)
        return;
    cvlPerformBlockAndWait(*data, [&] {
        if (data->bypass().toBool() == bypassed)
            return;
        data->setBypass(bypassed); // a live equalizer takes its flag
        cvlSaveContextAsync(*data);
    });
}

void EqualizerController::equalizerBypassedChanged()
{
    const auto data = equalizerData();
    if (!data) {
        doSetEqualizerBypassed(false);
        return;
    }
    std::weak_ptr<pf::Object> weak = weak_from_this();
    // The block may run after another equalizer has been bound, so the binding is compared again.
    // Otherwise the flag of the former equalizer would overwrite the current one.
    cvlPerformBlock(*data, [weak, data] {
        if (auto self = std::static_pointer_cast<EqualizerController>(weak.lock()))
            if (self->equalizerData() == data)
                self->doSetEqualizerBypassed(data->bypass().toBool());
    });
}

void EqualizerController::doSetEqualizerBypassed(bool bypassed)
{
    willChangeValueForKey(QStringLiteral("equalizerBypassed"));
    // Stored atomically, so it can be read without the state lock. The announcements and the
    // notification go out even if the flag had this value before.
    m_equalizerBypassed.store(bypassed);
    didChangeValueForKey(QStringLiteral("equalizerBypassed"));
    setState(m_equalizerBypassedAsString, localized(bypassed ? "Equalizer Bypassed" : "Equalizer Active"),
             "equalizerBypassedAsString");
    post(kCVLEqualizerBypassChangedNotification);
}

bool EqualizerController::equalizerBypassed() const
{
    return m_equalizerBypassed.load();
}

QString EqualizerController::equalizerBypassedAsString() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerBypassedAsString;
}

// ---- filter table ----

filter_entry *EqualizerController::filterEntryForEqFilter(const CVLEqualizerFilter *band)
{
    // Asked for nullptr, the search finds a free slot. A slot marked for removal still holds its
    // band and does not count as free.
    for (filter_entry &entry : m_filterTable)
        if (entry.filter.load() == band)
            return &entry;
    return nullptr;
}

void EqualizerController::addFilterEntryForEqFilter(const CVLEqualizerFilter *band)
{
    std::lock_guard lock(m_equalizerFiltersLock);
    doAddFilterEntry(band);
}

// Call with m_equalizerFiltersLock held. A band that still has a slot, perhaps marked for removal,
// gets that one back instead of a second. When no slot is free the table stays as it is.
void EqualizerController::doAddFilterEntry(const CVLEqualizerFilter *band)
{
    if (!band)
        return;
    filter_entry *entry = filterEntryForEqFilter(band);
    if (!entry)
        entry = filterEntryForEqFilter(nullptr);
    if (!entry)
        return;
    // Cleared first: the audio thread must never see the new band with the old mark.
    entry->pendingRemoval.store(false);
    entry->filter.store(const_cast<CVLEqualizerFilter *>(band));
}

void EqualizerController::doRemoveFilterEntry(const CVLEqualizerFilter *band)
{
    // Null is turned away first, because the search would take it as a request for a free slot.
    filter_entry *entry = band ? filterEntryForEqFilter(band) : nullptr;
    if (!entry)
        return;
    // While the equalizer is active the slot is just marked, as an audio pass may be using the
    // pointer. Otherwise it is freed at once.
    if (m_equalizerActive.load())
        entry->pendingRemoval.store(true);
    else
        entry->filter.store(nullptr);
}

void EqualizerController::retireBand(const std::shared_ptr<CVLEqualizerFilter> &band)
{
    // Call with the lock held. The waiting list takes its share of the band before the live list
    // drops it, so the raw pointer in the table does not outlive the band.
    doRemoveFilterEntry(band.get());
    // Read after the mark: two more completed passes mean that no pass which
    // began before the mark (and so may still hold the band) is running.
    m_equalizerFiltersDeleted.push_back({band, m_filterTableEpoch.load()});
    m_equalizerFilters.removeOne(band);
}

void EqualizerController::removeFilterEntryForEqFilter(const CVLEqualizerFilter *band)
{
    {
        std::lock_guard lock(m_equalizerFiltersLock);
        doRemoveFilterEntry(band);
    }
    releaseDeletedFilters();
}

void EqualizerController::cleanupFilterEntries()
{
    {
        std::lock_guard lock(m_equalizerFiltersLock);
        // Slots without a mark keep their bands. The mark may stay on an emptied slot, since
        // doAddFilterEntry clears it before the slot is used again.
        for (filter_entry &entry : m_filterTable)
            if (entry.pendingRemoval.load() && entry.filter.load())
                entry.filter.store(nullptr);
    }
    releaseDeletedFilters();
}

void EqualizerController::removeAllFilterEntries()
{
    {
        std::lock_guard lock(m_equalizerFiltersLock);
        // Read once, so that all slots are treated alike. The bands leave the table here but
        // remain in the live list.
        const bool active = m_equalizerActive.load();
        for (filter_entry &entry : m_filterTable)
            if (entry.filter.load()) {
                if (active)
                    entry.pendingRemoval.store(true);
                else
                    entry.filter.store(nullptr);
            }
    }
    releaseDeletedFilters();
}

std::vector<std::shared_ptr<CVLEqualizerFilter>> EqualizerController::collectReleasable()
{
    // Call with the lock held. The owning pointers are moved out to the caller, so that no band is
    // destroyed under the lock.
    std::vector<std::shared_ptr<CVLEqualizerFilter>> released;
    const bool active = m_equalizerActive.load();
    const uint64_t passes = m_filterTableEpoch.load();
    // The epoch counts completed audio passes: a band retired at 10 may go at 12. While the
    // equalizer is inactive there is no pass to wait for.
    auto passed = [&](uint64_t epoch) { return !active || passes >= epoch + 2; };
    for (auto it = m_equalizerFiltersDeleted.begin(); it != m_equalizerFiltersDeleted.end();) {
        // Both conditions are needed: a filled slot could lead a later pass to the band, and a
        // pass already running could hold it although the slot is empty.
        if (!filterEntryForEqFilter(it->band.get()) && passed(it->epoch)) {
            released.push_back(std::move(it->band));
            it = m_equalizerFiltersDeleted.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_filtersReplaced.begin(); it != m_filtersReplaced.end();) {
        // These bands stay in use; it is the filters they have replaced that are released.
        if (passed(it->epoch)) {
            it->band->releaseRetiredFilters();
            it = m_filtersReplaced.erase(it);
        } else {
            ++it;
        }
    }
    return released;
}

void EqualizerController::releaseDeletedFilters()
{
    std::vector<std::shared_ptr<CVLEqualizerFilter>> released;
    bool waiting = false;
    {
        std::lock_guard lock(m_equalizerFiltersLock);
        released = collectReleasable();
        waiting = !m_equalizerFiltersDeleted.empty() || !m_filtersReplaced.empty();
    }
    // Bands go outside the lock: their ends stop observations.
    for (const auto &band : released)
        band->setDataSource(nullptr, false);
    released.clear();
    // What is left over is tried again later. The timer is set while the equalizer is active, when
    // the wait is for passes to finish.
    if (waiting && m_equalizerActive.load())
        scheduleRelease();
}

void EqualizerController::scheduleRelease()
{
    // At most one timer is pending; further requests in the meantime rely on it.
    if (m_releaseScheduled.exchange(true))
        return;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::main()->after(std::chrono::milliseconds(50), [weak] {
        if (auto self = std::static_pointer_cast<EqualizerController>(weak.lock())) {
            // Cleared before the attempt, so that releaseDeletedFilters can set the next timer if
            // bands still wait. The other way round its request would be swallowed and the retries
            // would end.
            self->m_releaseScheduled.store(false);
            self->releaseDeletedFilters();
        }
    });
}

int EqualizerController::equalizerFiltersDeletedCount() const
{
    std::lock_guard lock(m_equalizerFiltersLock);
    return int(m_equalizerFiltersDeleted.size());
}

void EqualizerController::resetFilters()
{
    // Empty slots are flagged too. The flags are stored atomically, so the list's lock is not
    // taken.
    for (filter_entry &entry : m_filterTable)
        entry.needsReset.store(true);
}

void EqualizerController::setEqualizerActive(bool active)
{
    willChangeValueForKey(QStringLiteral("equalizerActive"));
    // Stored before the cleanup, which then frees marked slots and their bands without waiting for
    // passes. For that reason no audio pass may still be using the table when the equalizer is
    // switched off.
    m_equalizerActive.store(active);
    didChangeValueForKey(QStringLiteral("equalizerActive"));
    if (active)
        resetFilters();
    else
        cleanupFilterEntries();
}

// ---- notifications ----

void EqualizerController::post(const QString &name, const QVariantMap &userInfo)
{
    pf::Notification n;
    n.name = name;
    n.sender = this;
    // shared_from_this throws on an object without a shared owner, so the constructor and
    // destructor must not post. The reference also keeps the controller alive during delivery.
    n.object = shared_from_this();
    n.userInfo = userInfo;
    pf::NotificationCenter::defaultCenter().post(n);
}

void EqualizerController::postListChange(const QString &name, int kind, qsizetype index,
                                         const std::shared_ptr<CVLEqualizerFilter> &band)
{
    // Receivers get the kind and a set with a single position. The band travels under the
    // new-value key even for a removal, and is left out when null.
    QVariantMap info{{pf::kKeyValueChangeKindKey, kind},
                     {pf::kKeyValueChangeIndexesKey, QVariant::fromValue(pf::IndexSet(index))}};
    if (band)
        info.insert(pf::kKeyValueChangeNewKey, QVariant::fromValue(pf::ObjectRef(band)));
    post(name, info);
}

void EqualizerController::equalizerFilterDidChange(const std::shared_ptr<CVLEqualizerFilter> &band, uint32_t changes)
{
    post(kCVLEqualizerFilterChangeNotification, {{pf::kKeyValueChangeNewKey, QVariant::fromValue(pf::ObjectRef(band))},
                                                 {kCVLEqualizerFilterChangeBitsKey, int(changes)}});
}

void EqualizerController::equalizerWillChangeAllFilters()
{
    // The same notification names serve single bands and the whole list; without a kind in the
    // user info, the whole list is meant.
    post(kCVLEqualizerFilterListWillChangeNotification);
}

void EqualizerController::equalizerDidChangeAllFilters()
{
    // Also posted when a range, the sample rate or the gain centre is set, with the list itself
    // unaltered.
    post(kCVLEqualizerFilterListDidChangeNotification);
}

void EqualizerController::equalizerWillRemoveFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype index)
{
    postListChange(kCVLEqualizerFilterListWillChangeNotification, pf::KeyValueChangeRemoval, index, band);
}

void EqualizerController::equalizerDidRemoveFilterAtIndex(qsizetype index)
{
    // The band is not sent, as it is no longer listed; the position is the one it had before.
    postListChange(kCVLEqualizerFilterListDidChangeNotification, pf::KeyValueChangeRemoval, index, nullptr);
}

void EqualizerController::equalizerDidAddFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype index)
{
    postListChange(kCVLEqualizerFilterListDidChangeNotification, pf::KeyValueChangeInsertion, index, band);
}

void EqualizerController::equalizerDidMoveFilter(const std::shared_ptr<CVLEqualizerFilter> &band, qsizetype index)
{
    // The index is the band's new position; the old one is not sent.
    postListChange(kCVLEqualizerFilterListDidChangeNotification, kCVLEqualizerListChangeMove, index, band);
}

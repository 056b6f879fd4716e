// Named equalizer presets: the basis an equalizer was loaded from or saved to,
// whether its bands still match it, loading, storing, renaming and removing
// presets, keeping matching equalizers in step, and preset pictures.
#include "EqualizerController.h"

#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLEqualizerData.h"
#include "CVLEqualizerFilterData.h"
#include "CVLEqualizerGraphHelper.h"
#include "CVLEqualizerPreset.h"
#include "CVLKVOManager.h"
#include "Format.h"
#include "IndexSet.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"
#include "NotificationCenter.h"

#include <QBuffer>

#include <cmath>

using NSManagedObject_CVLAudioPlayer::cvlPerformBlock;
using NSManagedObject_CVLAudioPlayer::cvlPerformBlockAndWait;
using NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync;

namespace {

// The English text serves both as the lookup key and as the second argument, so changing a wording
// here also changes the key under which its translation is looked up.
QString presetText(const QString &english)
{
    return CVLBundleStrings::localizedString(english, english, QStringLiteral("Localizable"));
}

// The reason is inserted last and replaces an entry of the same key in the extra values.
pf::Error presetError(const QString &domain, qint64 code, const QString &reason, const QVariantMap &more = {})
{
    pf::Error error{domain, code, more};
    error.userInfo.insert(kCVLEqualizerPresetErrorReasonKey, reason);
    return error;
}

// Callers that do not want details pass a null pointer; the checks then still return their result.
void fail(pf::Error *out, const pf::Error &error)
{
    if (out)
        *out = error;
}

QByteArray pngData(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Whether two stored band lists sound the same: position by position the same
// type and bypass, and within the band tolerance the values that type uses. A
// live band writes its clamped values back, also those its type ignores (a
// shelf's width, a parametric band's resonance), so a whole-record comparison
// would never match a preset again once it was loaded and touched.
bool bandsSoundTheSame(const QList<std::shared_ptr<CVLEqualizerFilterData>> &a,
                       const QList<std::shared_ptr<CVLEqualizerFilterData>> &b)
{
    if (a.size() != b.size())
        return false;
    // A difference of exactly the tolerance still counts as equal. A NaN value compares as not
    // near, so such a band makes the lists differ where that value is used.
    auto near = [](double x, double y) { return std::abs(x - y) <= CVLEqualizerFilterData::kMatchTolerance; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        const CVLEqualizerFilterData &x = *a.at(i), &y = *b.at(i);
        const int type = int(x.typeAsEnum());
        if (type != int(y.typeAsEnum()) || x.bypassAsBool() != y.bypassAsBool() ||
            !near(x.frequencyAsDouble(), y.frequencyAsDouble()))
            return false;
        // Gain, bandwidth and resonance are compared under the type shared by both bands; a value
        // that type does not use may differ by any amount.
        if (CVLEqualizerFilter::gainSupportedForType(type) && !near(x.gainAsDouble(), y.gainAsDouble()))
            return false;
        if (CVLEqualizerFilter::bandwidthSupportedForType(type) &&
            !near(x.bandwidthOctavesAsDouble(), y.bandwidthOctavesAsDouble()))
            return false;
        if (CVLEqualizerFilter::resonanceSupportedForType(type) && !near(x.resonanceAsDouble(), y.resonanceAsDouble()))
            return false;
    }
    return true;
}

// Gives null if the copy is not band data. The callers test for that before they use it.
std::shared_ptr<CVLEqualizerFilterData> copyOf(const std::shared_ptr<CVLEqualizerFilterData> &band)
{
    return std::dynamic_pointer_cast<CVLEqualizerFilterData>(NSManagedObject_CVLAudioPlayer::createCopy(*band));
}

} // namespace

// ---- reading ----

QList<std::shared_ptr<CVLEqualizerPreset>> EqualizerController::equalizerPresets() const
{
    // The list is read inside performBlockAndWait and handed back by value. Without a
    // configuration the result is empty.
    QList<std::shared_ptr<CVLEqualizerPreset>> presets;
    if (const auto config = configData())
        performBlockAndWait([&] { presets = config->equalizerPresets(); });
    return presets;
}

std::shared_ptr<CVLEqualizerPreset> EqualizerController::equalizerFindPresetNamed(const QString &name) const
{
    std::shared_ptr<CVLEqualizerPreset> found;
    if (const auto config = configData())
        performBlockAndWait([&] { found = config->equalizerFindPresetNamed(name); });
    return found;
}

// Counts the leading run of presets that cannot be modified and stops at the first modifiable one,
// so it relies on the built-in presets standing first. A list of built-in, built-in, user,
// built-in gives 2.
int EqualizerController::equalizerPresetsCountNonModifiable() const
{
    int count = 0;
    const auto config = configData();
    if (!config)
        return 0;
    performBlockAndWait([&] {
        for (const auto &preset : config->equalizerPresets()) {
            if (preset->modifiable().toBool())
                break;
            ++count;
        }
    });
    return count;
}

// Finds the lowest free number rather than counting presets: with numbers 1 and 3 taken the result
// uses 2. The stored names are collected once before the search, and nothing is reserved, so two
// calls without a store in between give the same name.
QString EqualizerController::equalizerPresetNextUserDefinedName() const
{
    const QString format = presetText(QStringLiteral("User Defined Preset %u"));
    QStringList names;
    for (const auto &preset : equalizerPresets())
        names << preset->name();
    for (uint n = 1;; ++n) {
        const QString name = pf::format(format, n);
        if (!names.contains(name))
            return name;
    }
}

// This getter and the ones below copy a cached value under the state lock. They do not touch the
// stored equalizer, so they need not run on its queue, and they show what the last update put
// there.
std::shared_ptr<CVLEqualizerPreset> EqualizerController::equalizerPresetBasis() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerPresetBasis;
}

bool EqualizerController::equalizerPresetBasisModifiable() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerPresetBasisModifiable;
}

QString EqualizerController::equalizerPresetBasisName() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerPresetBasisName;
}

QString EqualizerController::equalizerPresetBasisLocalizedName() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerPresetBasisLocalizedName;
}

bool EqualizerController::equalizerPresetMatches() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerPresetMatches;
}

QString EqualizerController::equalizerPresetAsString() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerPresetAsString;
}

bool EqualizerController::equalizerPresetUnsaved() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerPresetUnsaved;
}

bool EqualizerController::equalizerPresetSaveEnabled() const
{
    std::lock_guard lock(m_stateLock);
    return m_equalizerPresetSaveEnabled;
}

// ---- basis and match ----

void EqualizerController::equalizerPresetBasisChanged()
{
    // Rebuilds the cached basis from the stored name of the bound equalizer. With no equalizer
    // bound the values are cleared at once; otherwise the work goes through the equalizer's own
    // block.
    const auto data = equalizerData();
    // Shared last step of both paths. The text, the unsaved flag and the bands' reference data are
    // all derived from the basis, so it has to be set before this runs.
    auto finish = [](EqualizerController &self) {
        self.setupEqualizerPresetAsString();
        self.setupEqualizerPresetUnsaved();
        self.setupEqualizerFilterPresetFilterData();
    };
    if (!data) {
        setEqualizerPresetBasis(nullptr);
        setState(m_equalizerPresetBasisModifiable, false, "equalizerPresetBasisModifiable");
        setState(m_equalizerPresetBasisName, QString(), "equalizerPresetBasisName");
        setState(m_equalizerPresetBasisLocalizedName, QString(), "equalizerPresetBasisLocalizedName");
        finish(*this);
        return;
    }
    // The queued block holds the controller weakly, so it does not keep it alive, and the
    // equalizer strongly, so that it still exists when the block runs.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    cvlPerformBlock(*data, [weak, data, finish] {
        const auto self = std::static_pointer_cast<EqualizerController>(weak.lock());
        // The controller may have been bound to another equalizer since the block was queued. Its
        // result would then describe the wrong one and is dropped.
        if (!self || self->equalizerData() != data)
            return;
        const QString name = data->presetBasis();
        // An empty name is not looked up. It leads to the same null basis as a name that no preset
        // carries.
        const auto basis = name.isEmpty() ? nullptr : self->equalizerFindPresetNamed(name);
        self->setEqualizerPresetBasis(basis);
        self->setState(self->m_equalizerPresetBasisModifiable, basis && basis->modifiable().toBool(),
                       "equalizerPresetBasisModifiable");
        if (basis) {
            self->setState(self->m_equalizerPresetBasisName, name, "equalizerPresetBasisName");
        } else {
            // A basis that names no preset any more is forgotten (the next save keeps that).
            if (!data->presetBasis().isNull())
                data->setPresetBasis(QString()); // a live equalizer takes its own basis
            // Without a basis there is nothing to match. The flag is written just when it is set,
            // which avoids a change notice for an unchanged value.
            if (data->presetMatches().toBool())
                data->setPresetMatches(false);
        }
        self->setState(self->m_equalizerPresetBasisLocalizedName,
                       basis ? basis->nameLocalized() : self->equalizerPresetBasisName(),
                       "equalizerPresetBasisLocalizedName");
        finish(*self);
    });
}

void EqualizerController::equalizerPresetMatchesChanged()
{
    // Counterpart of the basis update for the stored match flag: cleared directly without an
    // equalizer, otherwise read in the equalizer's block with the same check for a changed
    // binding.
    const auto data = equalizerData();
    if (!data) {
        setState(m_equalizerPresetMatches, false, "equalizerPresetMatches");
        setupEqualizerPresetAsString();
        setupEqualizerPresetUnsaved();
        return;
    }
    std::weak_ptr<pf::Object> weak = weak_from_this();
    cvlPerformBlock(*data, [weak, data] {
        const auto self = std::static_pointer_cast<EqualizerController>(weak.lock());
        if (!self || self->equalizerData() != data)
            return;
        // The flag is cached first because the two setup calls below read it back through
        // equalizerPresetMatches.
        self->setState(self->m_equalizerPresetMatches, data->presetMatches().toBool(), "equalizerPresetMatches");
        self->setupEqualizerPresetAsString();
        self->setupEqualizerPresetUnsaved();
    });
}

// Shows the preset's localized name, with an asterisk once the bands differ from it: a preset
// shown as Rock becomes Rock*. Without a basis the localized word for None is used.
void EqualizerController::setupEqualizerPresetAsString()
{
    const auto basis = equalizerPresetBasis();
    QString text = presetText(QStringLiteral("None"));
    if (basis) {
        QString shown;
        // The name is read in the preset's own block; the waiting form is needed because the text
        // is built from it right after.
        cvlPerformBlockAndWait(*basis, [&] { shown = basis->nameLocalized(); });
        text = pf::format("%@%@", shown, equalizerPresetMatches() ? QString() : QStringLiteral("*"));
    }
    setState(m_equalizerPresetAsString, text, "equalizerPresetAsString");
}

// Unsaved and save enabled differ for built-in presets: an edited equalizer based on one is
// unsaved, but saving over that preset is not offered. Without a basis, having at least one band
// counts as unsaved, and there is no preset to save over.
void EqualizerController::setupEqualizerPresetUnsaved()
{
    const auto basis = equalizerPresetBasis();
    const bool matches = equalizerPresetMatches();
    if (basis) {
        setState(m_equalizerPresetUnsaved, !matches, "equalizerPresetUnsaved");
        setState(m_equalizerPresetSaveEnabled, !matches && equalizerPresetBasisModifiable(),
                 "equalizerPresetSaveEnabled");
    } else {
        setState(m_equalizerPresetUnsaved, !equalizerFilters().isEmpty(), "equalizerPresetUnsaved");
        setState(m_equalizerPresetSaveEnabled, false, "equalizerPresetSaveEnabled");
    }
}

// Pairs the live bands with the basis bands by index. If the basis has 5 bands and the equalizer
// 7, the bands at 5 and 6 get null. Without a basis the list is empty, so all live bands are
// cleared.
void EqualizerController::setupEqualizerFilterPresetFilterData()
{
    const auto basis = equalizerPresetBasis();
    QList<std::shared_ptr<CVLEqualizerFilterData>> basisBands;
    if (basis)
        cvlPerformBlockAndWait(*basis, [&] { basisBands = basis->equalizerFilters(); });
    for (const auto &band : equalizerFilters()) {
        const uint64_t index = band->index();
        band->setPresetFilterData(index < uint64_t(basisBands.size()) ? basisBands.at(qsizetype(index)) : nullptr);
    }
}

void EqualizerController::setEqualizerPresetBasis(const std::shared_ptr<CVLEqualizerPreset> &preset)
{
    // Setting the same preset again keeps the existing observer and sends no change notice.
    if (preset == equalizerPresetBasis())
        return;
    willChangeValueForKey(QStringLiteral("equalizerPresetBasis"));
    // Drops the observer of the former basis first; otherwise renaming that preset would still
    // rewrite the stored basis name of this equalizer.
    m_basisKvoManager->removeAllKvos();
    {
        // The lock covers just the assignment. The change notices are sent outside it, because an
        // observer may call a getter that takes the same lock.
        std::lock_guard lock(m_stateLock);
        m_equalizerPresetBasis = preset;
    }
    if (preset) {
        // The basis follows renames of its preset.
        std::weak_ptr<pf::Object> weak = weak_from_this();
        m_basisKvoManager->addKvoWithObject(
            preset, this, CVLEqualizerPreset::Keys::name, pf::KeyValueObservingOptionNew,
            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                // The observer holds the controller weakly and asks for the equalizer when the
                // rename arrives, so the name goes to the one bound at that moment.
                const auto self = std::static_pointer_cast<EqualizerController>(weak.lock());
                const auto data = self ? self->equalizerData() : nullptr;
                if (!data)
                    return;
                const QVariant value = change.value(pf::kKeyValueChangeNewKey);
                const QString name = pf::isNilOrNull(value) ? QString() : value.toString();
                cvlPerformBlock(*data, [data, name] {
                    // Writing an equal name is skipped, so a repeated notice does not cause
                    // another change.
                    if (data->presetBasis() != name)
                        data->setPresetBasis(name); // a live equalizer takes its own basis
                });
            });
    }
    didChangeValueForKey(QStringLiteral("equalizerPresetBasis"));
}

// Waits until the comparison is done. The stored flag is therefore up to date on return, while the
// save it may request is separate.
void EqualizerController::equalizerPresetCheckMatch()
{
    if (const auto data = equalizerData())
        cvlPerformBlockAndWait(*data, [&] { doEqualizerPresetCheckMatchInEqualizerData(); });
}

// Expects to run in the equalizer's block, as equalizerPresetCheckMatch arranges. The preset's
// bands are read in a nested block of the preset, and a missing basis counts as no match.
void EqualizerController::doEqualizerPresetCheckMatchInEqualizerData()
{
    const auto data = equalizerData();
    if (!data)
        return;
    const auto basis = equalizerPresetBasis();
    bool matches = false;
    if (basis)
        cvlPerformBlockAndWait(
            *basis, [&] { matches = bandsSoundTheSame(data->equalizerFilters(), basis->equalizerFilters()); });
    // Writes and saves on a real change alone, so repeated checks during a series of band edits
    // cost no further saves while the result stays the same.
    if (matches != data->presetMatches().toBool()) {
        data->setPresetMatches(matches); // a live equalizer takes its own flag
        cvlSaveContextAsync(*data);
    }
}

// Clears the name and the flag together, since a match without a basis has no meaning. Does not
// save; the result tells the caller whether anything was there to clear. To be called in the
// equalizer's block.
bool EqualizerController::doEqualizerPresetBasisDelete()
{
    const auto data = equalizerData();
    if (!data || data->presetBasis().isEmpty())
        return false;
    data->setPresetBasis(QString()); // a live equalizer takes its own basis
    data->setPresetMatches(false);
    return true;
}

// Makes the named preset the basis and declares the bands equal to it without comparing them. It
// is meant for the moment after loading or storing, when that is true. An empty name clears the
// basis instead. The result says whether a value changed; saving is left to the caller.
bool EqualizerController::equalizerPresetBasisChange(const QString &name)
{
    const auto data = equalizerData();
    if (!data)
        return false;
    bool changed = false;
    cvlPerformBlockAndWait(*data, [&] {
        if (name.isEmpty()) {
            changed = doEqualizerPresetBasisDelete();
            return;
        }
        if (data->presetBasis() != name) {
            data->setPresetBasis(name); // a live equalizer takes its own basis
            changed = true;
        }
        // Checked apart from the name: storing edited bands into the same preset leaves the name
        // as it is but turns the flag from false to true.
        if (!data->presetMatches().toBool()) {
            data->setPresetMatches(true);
            changed = true;
        }
    });
    return changed;
}

// Saves just if the change reported a difference.
void EqualizerController::equalizerPresetBasisSet(const QString &name)
{
    if (equalizerPresetBasisChange(name))
        if (const auto data = equalizerData())
            cvlSaveContextAsync(*data);
}

// ---- loading ----

void EqualizerController::equalizerLoadPresetNamed(const QString &name)
{
    // Loading needs a bound equalizer; a controller bound to a preset, or to nothing, ignores the
    // call.
    const auto data = equalizerData();
    if (!data)
        return;
    cvlPerformBlockAndWait(*data, [&] { doEqualizerLoadPresetNamed(name); });
}

void EqualizerController::doEqualizerLoadPresetNamed(const QString &name)
{
    // The preset is looked up before anything is deleted, so an unknown name leaves the current
    // bands as they are.
    const auto preset = equalizerFindPresetNamed(name);
    if (!preset)
        return;
    // The two calls bracket the whole exchange, including the moment when the old bands are gone
    // and the new ones are not yet added.
    equalizerWillChangeAllFilters();
    doEqualizerLoadPreset(preset);
    equalizerDidChangeAllFilters();
}

// Call on the bound object's queue.
void EqualizerController::doEqualizerLoadPreset(const std::shared_ptr<CVLEqualizerPreset> &preset)
{
    doEqualizerDeleteAllFilters();
    QList<std::shared_ptr<CVLEqualizerFilterData>> bands;
    QString name;
    // The copies are made in the preset's block and added to the equalizer after it has ended.
    // Copies are needed because the bands belong to the preset and later edits must not reach it.
    cvlPerformBlockAndWait(*preset, [&] {
        name = preset->name();
        for (const auto &band : preset->equalizerFilters())
            if (const auto copy = copyOf(band))
                bands << copy;
    });
    for (const auto &copy : bands)
        doEqualizerFilterDataAdd(copy);
    // Comes last, since it marks the bands as matching the preset, which holds once all copies are
    // in place.
    equalizerPresetBasisSet(name);
}

// Works on the bound equalizer or, without one, on the bound preset. A band is taken out of its
// owner's list before its record is deleted, so the list does not keep a deleted band.
void EqualizerController::doEqualizerDeleteAllFilters()
{
    const auto data = equalizerData();
    const auto preset = data ? nullptr : equalizerPreset();
    for (const auto &band : storedBands()) {
        if (data)
            (void)data->removeEqualizerFiltersObject(band); // listed bands are always removable
        else if (preset)
            (void)preset->removeEqualizerFiltersObject(band); // one of its own bands
        CVLEqualizerFilterData::deleteFilterData(band);
    }
}

// ---- storing ----

bool EqualizerController::equalizerPresetModifiableCheck(const std::shared_ptr<CVLEqualizerPreset> &preset,
                                                         bool newName, pf::Error *error) const
{
    // A null preset passes: there is no existing preset that the change could damage.
    if (!preset || preset->modifiable().toBool())
        return true;
    const QString first = pf::format(
        presetText(QStringLiteral("The pre-defined preset named '%@' cannot be modified.")), preset->nameLocalized());
    const QString second =
        newName ? presetText(QStringLiteral("Please choose a different name for your equalizer preset.")) : QString();
    // With a new name wanted, the hint follows the first sentence after a space. Without it, both
    // the space and the hint are empty, and the message ends with the first sentence.
    fail(error, presetError(kCVLEqualizerPresetFatalError, CVLEqualizerPresetErrorNotModifiable,
                            pf::format("%@%@%@", first, newName ? QStringLiteral(" ") : QString(), second)));
    return false;
}

// Runs the checks from hard to soft: a blank name, then a preset that cannot be modified, then a
// name that is already taken. The first two cannot be overridden; the last is a warning that the
// overwrite flag skips.
bool EqualizerController::equalizerPresetBasicChecks(std::shared_ptr<CVLEqualizerPreset> found,
                                                     const std::shared_ptr<CVLEqualizerPreset> &updated,
                                                     const QString &name, quint64 flags, pf::Error *error) const
{
    if (name.isEmpty()) {
        fail(error, presetError(kCVLEqualizerPresetFatalError, CVLEqualizerPresetErrorBlankName,
                                presetText(QStringLiteral("Preset name string cannot be blank."))));
        return false;
    }
    // If the lookup by stored name found nothing, the displayed names are tried as well, so that a
    // translated name of a built-in preset counts as taken too.
    if (!found)
        if (const auto config = configData())
            for (const auto &preset : config->equalizerPresets())
                if (preset->nameLocalized() == name) {
                    found = preset;
                    break;
                }
    const bool exists = bool(found);
    // If the name belongs to a built-in preset, that one is tested; otherwise the preset about to
    // be changed. So neither taking over a built-in name nor renaming a built-in preset gets
    // through, with or without the overwrite flag.
    const auto tested = found && !found->modifiable().toBool() ? found : updated;
    if (!equalizerPresetModifiableCheck(tested, true, error))
        return false;
    // The name is free, or it belongs to the preset being changed, which may keep its own name.
    if (found == updated || !exists)
        return true;
    if (flags & kCVLEqualizerPresetFlagOverwrite)
        return true;
    // The warning carries the question to ask and the flag to pass on a second call if the answer
    // is yes.
    fail(error,
         presetError(kCVLEqualizerPresetWarningError, CVLEqualizerPresetErrorExists,
                     pf::format(presetText(QStringLiteral("A preset named '%@' already exists.")), name),
                     {{kCVLEqualizerPresetErrorPromptKey, presetText(QStringLiteral("Do you want to overwrite it?"))},
                      {kCVLEqualizerPresetErrorFlagsKey, kCVLEqualizerPresetFlagOverwrite}}));
    return false;
}

// Refuses to store the same bands twice under different names. The excluded preset is the one
// being written, which may well hold these bands already.
bool EqualizerController::equalizerCompareCurrentItemFilterDataToAllPresets(
    const std::shared_ptr<CVLEqualizerPreset> &excluded, pf::Error *error) const
{
    const auto config = configData();
    if (!config)
        return true;
    QList<std::shared_ptr<CVLEqualizerFilterData>> bands;
    // The current bands are collected in their owner's block before the presets are walked. With
    // nothing bound the list stays empty and is compared as such.
    if (const auto owner = boundManagedObject())
        cvlPerformBlockAndWait(*owner, [&] { bands = storedBands(); });
    bool unique = true;
    performBlockAndWait([&] {
        for (const auto &preset : config->equalizerPresets()) {
            if (preset == excluded || !preset->equalizerFiltersEqualToEqualizerFilters(bands))
                continue;
            fail(error, presetError(
                            kCVLEqualizerPresetFatalError, CVLEqualizerPresetErrorExists,
                            pf::format(presetText(QStringLiteral("Preset '%@' already contains matching filter data.")),
                                       preset->name())));
            unique = false;
            // The first preset that matches ends the search and is the one named in the error.
            return;
        }
    });
    return unique;
}

// Stores the current bands under a name, into a known preset or a new one. The checks come first,
// so a refused call has changed nothing. An example: storing as A with no preset given while
// another A exists fails with the warning; with the overwrite flag the old A is removed and a new
// one is appended.
bool EqualizerController::equalizerStorePresetNamed(const QString &name, const QString &description,
                                                    const std::shared_ptr<CVLEqualizerPreset> &existing, quint64 flags,
                                                    pf::Error *error)
{
    const auto config = configData();
    if (!config)
        return false;
    bool stored = false;
    performBlockAndWait([&] {
        const auto presets = config->equalizerPresets();
        // A preset that is no longer in the configuration's list is treated as if none had been
        // given, so a new one is made.
        const auto known = existing && presets.contains(existing) ? existing : nullptr;
        auto same = config->equalizerFindPresetNamed(name);
        if (!equalizerPresetBasicChecks(same, known, name, flags, error))
            return;
        if (!equalizerCompareCurrentItemFilterDataToAllPresets(known, error))
            return;
        // Reached with the overwrite flag alone, since the checks refuse another preset's name
        // without it. The other preset has to go before the name is given out again, or two
        // presets would share it.
        if (same && same != known) {
            cvlPerformBlockAndWait(*same, [&] { doEqualizerRemovePreset(same); });
            same.reset();
        }
        auto target = same ? same : known;
        bool insert = false;
        qsizetype index = -1;
        if (target) {
            target->setName(name); // a preset in the list takes any name the checks passed
            // The position is looked up after the removal above, which may have shifted it.
            index = config->equalizerPresets().indexOf(target);
        } else {
            // A new preset goes to the end of the list, behind the existing ones.
            index = config->equalizerPresets().size();
            target = CVLEqualizerPreset::createWithName(name, true, config->managedObjectContext());
            if (!target) {
                fail(error, presetError(kCVLEqualizerPresetFatalError, CVLEqualizerPresetErrorNoFilterObject,
                                        QStringLiteral("Could not create a new filter object.")));
                return;
            }
            insert = true;
        }
        // An empty description is stored as a null string, so both forms of no description end up
        // the same.
        target->setDetails(description.isEmpty() ? QString() : description);
        doUpdatePresetWithCurrentFiltersAndSetAsBasis(target, insert, index);
        stored = true;
    });
    return stored;
}

// The generated name is free among the stored names, and no overwrite flag is passed, so no
// existing preset is replaced. Bands that some preset already holds are still refused.
bool EqualizerController::equalizerCreateUserDefinedPresetFromCurrentFiltersError(pf::Error *error)
{
    return equalizerStorePresetNamed(equalizerPresetNextUserDefinedName(), QString(), nullptr, 0, error);
}

// Replaces the preset's bands and picture with those of this controller, then makes it the basis.
// The caller has done the checks. The old bands go first, so that the copies can be inserted from
// position 0.
void EqualizerController::doUpdatePresetWithCurrentFiltersAndSetAsBasis(
    const std::shared_ptr<CVLEqualizerPreset> &preset, bool insert, qsizetype index)
{
    cvlPerformBlockAndWait(*preset, [&] {
        for (const auto &band : preset->equalizerFilters()) {
            (void)preset->removeEqualizerFiltersObject(band); // listed bands are always removable
            CVLEqualizerFilterData::deleteFilterData(band);
        }
        // The picture is drawn from this controller's current bands, not from the preset, whose
        // list is empty at this point.
        preset->setImage(pngData(presetImage()));
    });
    // The equalizer's bands are copied in its own block, and each insertion runs in a nested block
    // of the preset. The position is passed along, which keeps the order of the bands.
    if (const auto data = equalizerData()) {
        cvlPerformBlockAndWait(*data, [&] {
            const auto bands = data->equalizerFilters();
            // Copies made in the preset's context: the list takes them.
            for (qsizetype i = 0; i < bands.size(); ++i)
                if (const auto copy = copyOf(bands.at(i)))
                    cvlPerformBlockAndWait(*preset,
                                           [&] { (void)preset->insertObjectInEqualizerFiltersAtIndex(copy, i); });
        });
    }
    // A new preset enters the list just now, with its bands and picture in place. One that is
    // already listed is announced as updated instead, so that other equalizers can reload it.
    if (insert) {
        if (const auto config = configData()) {
            // An index outside the list falls back to its end: with 4 presets, -1 and 9 both
            // become 4, while 0 to 4 are kept.
            const qsizetype count = config->equalizerPresets().size();
            // Made in its context.
            (void)config->insertObjectInEqualizerPresetsAtIndex(preset, index >= 0 && index <= count ? index : count);
        }
    } else {
        equalizerPresetUpdated(preset);
    }
    QString name;
    cvlPerformBlockAndWait(*preset, [&] { name = preset->name(); });
    (void)equalizerPresetBasisChange(name); // unchanged or changed alike
    // Saves through the preset whether or not the basis changed, because its bands were replaced
    // in either case.
    cvlSaveContextAsync(*preset);
}

// Writes the current bands back into the preset they came from. With precheck set, the same checks
// run and report their errors, but nothing is written, so a caller can learn beforehand whether
// the update would be accepted.
bool EqualizerController::equalizerUpdatePresetBasisFromCurrentFiltersError(pf::Error *error, bool precheck)
{
    const auto basis = equalizerPresetBasis();
    if (!basis)
        return false;
    bool ok = false;
    cvlPerformBlockAndWait(*basis, [&] {
        // No new name is involved, so the message for a built-in preset leaves out the hint to
        // choose another one.
        if (!equalizerPresetModifiableCheck(basis, false, error))
            return;
        // The basis itself is excluded; another preset with the same bands still blocks the
        // update.
        if (!equalizerCompareCurrentItemFilterDataToAllPresets(basis, error))
            return;
        if (!precheck)
            doUpdatePresetWithCurrentFiltersAndSetAsBasis(basis, false, -1);
        ok = true;
    });
    return ok;
}

// ---- updating, validating, removing ----

void EqualizerController::equalizerPresetUpdated(const std::shared_ptr<CVLEqualizerPreset> &preset)
{
    // Queues the save and the notice. The preset is saved before the notice goes out, so receivers
    // do not react to a state that has yet to be saved.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    cvlPerformBlock(*preset, [weak, preset] {
        NSManagedObject_CVLAudioPlayer::cvlSaveContextSync(*preset);
        const auto self = std::static_pointer_cast<EqualizerController>(weak.lock());
        const auto config = self ? self->configData() : nullptr;
        // A missing controller or configuration and a preset no longer listed all give -1, and
        // then no notice is sent. The save has been made by then.
        const qsizetype index = config ? config->equalizerPresets().indexOf(preset) : -1;
        if (index < 0)
            return;
        // The notice names the preset's position and carries the preset itself, which
        // equalizerPresetsChangeNotification reads from the new value to decide on a reload.
        self->post(kCVLEqualizerPresetsChangeNotification,
                   {{pf::kKeyValueChangeKindKey, kCVLEqualizerListChangeMove},
                    {pf::kKeyValueChangeIndexesKey, QVariant::fromValue(pf::IndexSet(index))},
                    {pf::kKeyValueChangeNewKey, QVariant::fromValue(pf::ObjectRef(preset))}});
    });
}

// Changes a preset's name and description, not its bands, so there is no comparison with the bands
// of other presets.
bool EqualizerController::equalizerUpdatePreset(const std::shared_ptr<CVLEqualizerPreset> &preset, const QString &name,
                                                const QString &description, quint64 flags, pf::Error *error)
{
    if (!preset) {
        fail(error, presetError(kCVLEqualizerPresetFatalError, CVLEqualizerPresetErrorNoPreset,
                                QStringLiteral("No preset selected to update.")));
        return false;
    }
    bool ok = false;
    cvlPerformBlockAndWait(*preset, [&] {
        const auto same = equalizerFindPresetNamed(name);
        if (!equalizerPresetBasicChecks(same, preset, name, flags, error))
            return;
        // The checks let another preset of this name through with the overwrite flag alone; it is
        // removed before the name is taken over.
        if (same && same != preset)
            doEqualizerRemovePreset(same);
        preset->setName(name); // the checks passed the name
        // A null description means keep the present one, while an empty one that is not null
        // clears it.
        if (!description.isNull())
            preset->setDetails(description);
        equalizerPresetUpdated(preset);
        cvlSaveContextAsync(*preset);
        ok = true;
    });
    return ok;
}

// Checks a name without changing anything. With no flags passed, a name used by another preset
// comes back as false with the warning, so the caller can put the question early.
bool EqualizerController::equalizerPresetValidNewName(const std::shared_ptr<CVLEqualizerPreset> &preset,
                                                      const QString &name, pf::Error *error) const
{
    const auto config = configData();
    if (!config)
        return false;
    bool valid = false;
    performBlockAndWait([&] {
        // A preset outside the list is treated as none, as in storing; its own name would then
        // have to be free.
        const auto known = preset && config->equalizerPresets().contains(preset) ? preset : nullptr;
        valid = equalizerPresetBasicChecks(config->equalizerFindPresetNamed(name), known, name, 0, error);
    });
    return valid;
}

// An unknown name is ignored. Lookup and removal happen in one block, so the preset found is the
// one removed.
void EqualizerController::equalizerRemovePresetNamed(const QString &name)
{
    const auto config = configData();
    if (!config)
        return;
    performBlockAndWait([&] {
        if (const auto preset = config->equalizerFindPresetNamed(name))
            doEqualizerRemovePreset(preset);
    });
}

// Removes a preset in three steps: this equalizer's reference to it, its place in the list, then
// the object itself. The name and the configuration are read first, since they are needed after
// the preset's own block has ended.
void EqualizerController::doEqualizerRemovePreset(const std::shared_ptr<CVLEqualizerPreset> &preset)
{
    QString name;
    std::shared_ptr<CVLConfigData> config;
    cvlPerformBlockAndWait(*preset, [&] {
        name = preset->name();
        config = preset->configData();
    });
    // A preset without a link to its configuration is looked for in the controller's own; without
    // either, nothing is removed.
    if (!config)
        config = configData();
    if (!config)
        return;
    NSManagedObjectContext_Enhancements::cvlPerformBlockAndWait(config->managedObjectContext(), [&] {
        if (const auto data = equalizerData())
            cvlPerformBlockAndWait(*data, [&] {
                // Just an equalizer based on this preset loses its basis. Its bands stay as they
                // are; they merely no longer belong to a named preset.
                if (data->presetBasis() == name)
                    (void)doEqualizerPresetBasisDelete(); // nothing to delete is fine
            });
        (void)config->removeEqualizerPresetsObject(preset); // removing a listed preset cannot be refused
        CVLEqualizerPreset::deletePreset(preset);
    });
}

// ---- keeping equalizers in step ----

void EqualizerController::equalizerPresetsListChanged(const QVariantMap &change)
{
    // These three values are worked out from the list on demand and have no member of their own,
    // so a list change has to announce them by hand. The pairs stand together because there is
    // nothing to assign in between.
    for (const char *key :
         {"equalizerPresets", "equalizerPresetsCountNonModifiable", "equalizerPresetNextUserDefinedName"}) {
        willChangeValueForKey(QLatin1String(key));
        didChangeValueForKey(QLatin1String(key));
    }
    post(kCVLEqualizerPresetsChangeNotification, change);
}

void EqualizerController::equalizerPresetsChangeNotification(const pf::Notification &notification)
{
    // The sender has already brought its own equalizer up to date, so it does not reload from its
    // own notice.
    if (notification.sender == this)
        return;
    const QVariant value = notification.userInfo.value(pf::kKeyValueChangeNewKey);
    // A value that is missing or is no preset gives null, and the notice is then ignored.
    const auto preset = value.canConvert<pf::ObjectRef>()
                            ? std::dynamic_pointer_cast<CVLEqualizerPreset>(value.value<pf::ObjectRef>())
                            : nullptr;
    const auto data = equalizerData();
    if (!preset || !data)
        return;
    QString name;
    // The name is read in the preset's block and passed on as a plain string, so the equalizer's
    // block below need not touch this preset.
    cvlPerformBlockAndWait(*preset, [&] { name = preset->name(); });
    if (name.isEmpty())
        return;
    std::weak_ptr<pf::Object> weak = weak_from_this();
    cvlPerformBlock(*data, [weak, data, name] {
        const auto self = std::static_pointer_cast<EqualizerController>(weak.lock());
        // Reloads if this equalizer is based on the preset and matched it until now. An equalizer
        // with edits of its own, shown with an asterisk, keeps them. The test is made inside the
        // block, so it sees the binding, basis and flag as they are when the block runs.
        if (self && self->equalizerData() == data && data->presetMatches().toBool() && data->presetBasis() == name)
            self->doEqualizerLoadPresetNamed(name);
    });
}

// ---- images ----

QList<QColor> EqualizerController::equalizerPresetBackgroundGradientColors()
{
    return CVLEqualizerGraphHelper::presetGradientColors();
}

QImage EqualizerController::presetImage() const
{
    return CVLEqualizerGraphHelper::graphImageWithSize(kPresetImageSize, this,
                                                       equalizerPresetBackgroundGradientColors());
}

// Needs a controller bound to a preset, as the gain migration sets up; without one the call does
// nothing. Picture and save request are made in the preset's block.
void EqualizerController::updateEqualizerPresetImage()
{
    const auto preset = equalizerPreset();
    if (!preset)
        return;
    cvlPerformBlockAndWait(*preset, [&] {
        preset->setImage(pngData(presetImage())); // a live preset takes its picture
        cvlSaveContextAsync(*preset);
    });
}

// Draws a picture from plain values through a temporary controller that is bound to no stored
// object, so no stored bands are involved. Entries that are not maps are skipped, and a value that
// is no list gives a picture without bands.
QImage EqualizerController::equalizerPresetImageForPListFilters(const QVariant &filters)
{
    const auto controller = create();
    for (const QVariant &entry : filters.toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            controller->m_equalizerFilters << CVLEqualizerFilter::filterFromPList(entry, controller.get());
    return CVLEqualizerGraphHelper::graphImageWithSize(kPresetImageSize, controller.get(),
                                                       equalizerPresetBackgroundGradientColors());
}

void EqualizerController::installPresetImageRenderer()
{
    // Repeated calls, also from several threads, install the renderer once.
    static std::once_flag once;
    std::call_once(once, [] {
        CVLEqualizerPreset::setImageRenderer([](const std::shared_ptr<CVLEqualizerPreset> &preset) {
            // Drawn from the bands' values, not from a controller bound to
            // the preset: bound bands write back what they work out for
            // themselves, and a picture would change the preset it shows.
            QVariantList bands;
            // Reading the values and storing the picture are two separate blocks, so the drawing
            // in between does not take place inside the preset's block. The dictionaries are a
            // snapshot: a band edited during the drawing is not in this picture.
            cvlPerformBlockAndWait(*preset, [&] {
                for (const auto &band : preset->equalizerFilters())
                    bands << band->asDictionary();
            });
            const QByteArray picture = pngData(equalizerPresetImageForPListFilters(bands));
            cvlPerformBlockAndWait(*preset, [&] {
                preset->setImage(picture);
                cvlSaveContextAsync(*preset);
            });
        });
    });
}

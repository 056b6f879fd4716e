/*
 * Keeps a fixed row of preset slots in step with the current song's presets and turns button
 * presses into changes of the song's settings. Two chained observations feed it: the playback
 * controller's current item leads to setMild, and that song's presets key leads to presetsChanged,
 * which fills or empties slots. Adding and removing go the other way round: they change the song,
 * and the slots follow from its announcement. Edits go to m_presetsMutable and are then published
 * to readers in m_presets. m_presetsLock is released before observers are told or work is handed
 * to the song's queue.
 */
#include "PractyxPresetController.h"

#include "Assert.h"
#include "AudioPlaybackController.h"
#include "CVLKeyValueObserver.h"
#include "CVLMediaItemLocalData.h"
#include "CVLModelPractyxPreset.h"
#include "Log.h"
#include "ManagedObjectContext.h"
#include "PractyxPresetProxy.h"

#include <algorithm>

namespace {

const QString kPresets = QStringLiteral("presets");
const QString kSelectedIndex = QStringLiteral("selectedIndex");

// The parameter is unsigned, so a negative number cast to it becomes huge and fails this one
// comparison too.
bool isSlot(quint64 index)
{
    return index < quint64(kPractyxPresetControllerPresetsCount);
}

// A plain number in place of a preset is how a proxy is told that its slot is empty.
QVariant slotNumber(qsizetype index)
{
    return QVariant::fromValue<qint64>(qint64(index));
}

// Entries that are not presets are skipped, and a value that is no list gives an empty result.
QList<std::shared_ptr<CVLModelPractyxPreset>> presetsIn(const QVariant &objects)
{
    QList<std::shared_ptr<CVLModelPractyxPreset>> presets;
    for (const QVariant &object : objects.toList())
        if (auto preset = pf::objectFromVariant<CVLModelPractyxPreset>(object))
            presets.append(std::move(preset));
    return presets;
}

// The slot a preset asks for: its stored index when that is a slot, else none.
quint64 askedSlot(const CVLModelPractyxPreset &preset)
{
    // Only a null or negative index becomes kNoSlot here; a number past the last slot comes back
    // as it is, so callers still test the result with isSlot.
    const QVariant index = preset.buttonIndex();
    return pf::isNilOrNull(index) || index.toLongLong() < 0 ? PractyxPresetController::kNoSlot
                                                            : quint64(index.toLongLong());
}

} // namespace

const pf::KeyTable &PractyxPresetController::classKeyTable()
{
    using C = PractyxPresetController;
    static const pf::KeyTable table = pf::KeyTable::extending(pf::Object::classKeyTable())
                                          .add(kPresets, &C::presets)
                                          .add(kSelectedIndex, &C::selectedIndex, &C::setSelectedIndex)
                                          .add("canPaste", &C::canPaste, &C::setCanPaste)
                                          .add("mild", &C::mild)
                                          .add("movedPresets", &C::movedPresets)
                                          .add("holdDownIndex", &C::holdDownIndex);
    return table;
}

PractyxPresetController::Ref PractyxPresetController::create(const pf::ObjectRef &playbackController)
{
    auto controller = std::make_shared<PractyxPresetController>();
    // Setup cannot move into the constructor: it calls shared_from_this, which needs a shared_ptr
    // that already owns the object.
    controller->setup(playbackController ? playbackController
                                         : pf::ObjectRef(AudioPlaybackController::sharedAudioPlaybackController()));
    return controller;
}

PractyxPresetController::~PractyxPresetController()
{
    for (const auto &observation : {m_pbcMildKvo, m_mildPresetsKvo})
        if (observation)
            observation->removeObservation();
}

// Both keys are announced by hand, which lets the presets be reported as replaced, removed or
// inserted at given indexes and lets an unchanged selection stay silent.
bool PractyxPresetController::automaticallyNotifiesObserversForKey(const QString &key) const
{
    if (key == kPresets || key == kSelectedIndex)
        return false;
    return pf::Object::automaticallyNotifiesObserversForKey(key);
}

// The slots are created before the song is followed, because the initial notification already
// places that song's presets into them. Without a playback controller the slots exist but stay
// empty.
void PractyxPresetController::setup(const pf::ObjectRef &playbackController)
{
    Lock lock(m_presetsLock);
    m_presetsMutable.reserve(kPractyxPresetControllerPresetsCount);
    for (qsizetype slot = 0; slot < kPractyxPresetControllerPresetsCount; ++slot)
        m_presetsMutable.append(PractyxPresetProxy::proxyForSlot(quint64(slot)));
    updatePresetsAndUnlock(lock);

    m_playbackController = playbackController;
    if (!playbackController)
        return;
    // The observer block holds only a weak reference, so the observation kept in this object does
    // not keep the object alive in turn.
    const std::weak_ptr<PractyxPresetController> weak =
        std::static_pointer_cast<PractyxPresetController>(shared_from_this());
    m_pbcMildKvo = CVLKeyValueObserver::addKvoWithObject(
        playbackController, this, AudioPlaybackController::Keys::currentItemLocalData,
        pf::KeyValueObservingOptionInitial | pf::KeyValueObservingOptionNew,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (const auto self = weak.lock())
                self->setMild(pf::objectFromVariant<CVLMediaItemLocalData>(change.value(pf::kKeyValueChangeNewKey)));
        });
}

// ---- reading the slots ----

QList<PractyxPresetController::Proxy> PractyxPresetController::presets() const
{
    Lock lock(m_presetsLock);
    return m_presets;
}

quint64 PractyxPresetController::selectedIndex() const
{
    Lock lock(m_presetsLock);
    return m_selectedIndex;
}

quint64 PractyxPresetController::holdDownIndex() const
{
    Lock lock(m_presetsLock);
    return m_holdDownIndex;
}

QList<PractyxPresetController::Proxy> PractyxPresetController::movedPresets() const
{
    Lock lock(m_presetsLock);
    return m_movedPresets;
}

// Call it with the lock held. The number of slots never changes: an empty slot is a proxy without
// a preset, not a shorter list.
bool PractyxPresetController::assertSlotCount() const
{
    return PF_ASSERT(m_presetsMutable.size() == kPractyxPresetControllerPresetsCount,
                     "self.presetsMutable.count == kPractyxPresetControllerPresetsCount: %ld slots",
                     qint64(m_presetsMutable.size()));
}

// Publishes the working row; the caller passes its held lock and gets it back released, ready to
// notify observers. Both lists share the same proxy objects, so a slot that only changed its
// content already shows through m_presets, and the list is replaced mainly when the order differs.
void PractyxPresetController::updatePresetsAndUnlock(Lock &lock)
{
    (void)assertSlotCount(); // a debug check; release builds carry on
    const QList<Proxy> copy = m_presetsMutable;
    lock.unlock();
    bool differs = copy.size() != m_presets.size();
    for (qsizetype i = 0; !differs && i < copy.size(); ++i)
        differs = copy[i] != m_presets[i] || !copy[i]->represents(*m_presets[i]);
    if (differs) {
        Lock again(m_presetsLock);
        m_presets = copy;
    }
}

// Each proxy stays in place and is given its own position, which marks it as empty.
void PractyxPresetController::clearPresets()
{
    for (qsizetype i = 0; i < m_presetsMutable.size(); ++i)
        m_presetsMutable[i]->setRepresentedObject(slotNumber(i));
}

// The lowest free slot, or -1 when all are taken. It reads m_presetsMutable, so the caller holds
// the lock.
qsizetype PractyxPresetController::nextEmptySpot() const
{
    for (qsizetype i = 0; i < m_presetsMutable.size(); ++i)
        if (!m_presetsMutable[i]->preset())
            return i;
    return -1;
}

qsizetype PractyxPresetController::indexOfPresetModel(const Preset &preset) const
{
    for (qsizetype i = 0; i < m_presetsMutable.size(); ++i)
        if (m_presetsMutable[i]->representsPreset(preset.get()))
            return i;
    return -1;
}

// Presets that sit in no slot add nothing, so the result may be empty; callers check that before
// announcing a change.
pf::IndexSet PractyxPresetController::indexesOfPresetModels(const QList<Preset> &presets) const
{
    pf::IndexSet indexes;
    for (const Preset &preset : presets)
        if (const qsizetype i = indexOfPresetModel(preset); i >= 0)
            indexes.add(i);
    return indexes;
}

// ---- following the song ----

void PractyxPresetController::setMild(const Song &song)
{
    // The old song is let go first, so that its later changes cannot reach the slots of the new
    // one.
    if (m_mildPresetsKvo) {
        m_mildPresetsKvo->removeObservation();
        m_mildPresetsKvo.reset();
    }
    // Must be set before the observation below: its initial notification arrives as a setting and
    // presetsChanged then reads the presets from m_mild.
    m_mild = song;
    if (song) {
        const std::weak_ptr<PractyxPresetController> weak =
            std::static_pointer_cast<PractyxPresetController>(shared_from_this());
        m_mildPresetsKvo = CVLKeyValueObserver::addKvoWithObject(
            song, this, kPresets,
            pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld | pf::KeyValueObservingOptionInitial |
                pf::KeyValueObservingOptionPrior,
            [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
                if (const auto self = weak.lock())
                    self->presetsChanged(change);
            });
    }
    {
        // A press held across a change of song is forgotten, so its release does not write the old
        // song's saved settings into the new one.
        Lock lock(m_presetsLock);
        m_holdDownIndex = kNoSlot;
    }
    setSelectedIndex(kNoSlot);
}

// With the prior option a change is reported twice, before and after it happens. Settings and
// insertions are handled afterwards, when the song holds the new presets. Removals are handled
// beforehand, so the slots let go of a preset while it still belongs to the song and before
// removePresetsFromMild deletes it.
void PractyxPresetController::presetsChanged(const QVariantMap &change)
{
    const int kind = change.value(pf::kKeyValueChangeKindKey).toInt();
    const bool prior = change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool();
    switch (kind) {
    case pf::KeyValueChangeSetting:
        if (!prior && m_mild)
            doSetPresetModels(m_mild->presets());
        break;
    case pf::KeyValueChangeInsertion:
        if (!prior)
            doReplacePresetModels(presetsIn(change.value(pf::kKeyValueChangeNewKey)));
        break;
    case pf::KeyValueChangeRemoval:
        if (prior)
            doRemovePresetModels(presetsIn(change.value(pf::kKeyValueChangeOldKey)));
        break;
    default:
        if (!prior)
            PF_LOG(pf::format("Unexpected change kind: %ld on objects: new: %@, old: %@", qint64(kind),
                              change.value(pf::kKeyValueChangeNewKey), change.value(pf::kKeyValueChangeOldKey)));
        break;
    }
}

// Rebuilds the whole row, first come first served. With at least three slots, presets asking for
// 1, 1 and 0 land in 1, 0 and 2: the second finds 1 taken and gets the first free slot, which the
// third then finds taken.
void PractyxPresetController::doSetPresetModels(const QList<Preset> &presets)
{
    willChangeValueForKey(kPresets);
    Lock lock(m_presetsLock);
    clearPresets();
    for (const Preset &preset : presets) {
        // Its own slot when that is free, else the first free one; the stored
        // slot number stays until a move writes the slots.
        const quint64 asked = askedSlot(*preset);
        qsizetype target =
            isSlot(asked) && !m_presetsMutable[qsizetype(asked)]->preset() ? qsizetype(asked) : nextEmptySpot();
        // With every slot taken the target is -1, and the preset stays in the song without being
        // shown.
        if (target >= 0)
            m_presetsMutable[target]->setPreset(preset);
    }
    updatePresetsAndUnlock(lock);
    didChangeValueForKey(kPresets);
    setSelectedIndex(kNoSlot);
}

// Puts a preset, or a slot number for an empty slot, into one position while keeping the same
// proxy. Callers already hold m_presetsLock and it is locked again here, so the mutex has to be
// recursive. An index outside the row, or an object already represented there, changes nothing.
void PractyxPresetController::doReplacePresetModel(const QVariant &object, qsizetype index)
{
    Lock lock(m_presetsLock);
    const Proxy proxy = m_presetsMutable.value(index);
    if (!proxy)
        return;
    const auto preset = pf::objectFromVariant<CVLModelPractyxPreset>(object);
    if (preset ? proxy->representsPreset(preset.get()) : proxy->representsSlot(quint64(object.toLongLong())))
        return;
    m_presetsMutable.removeAt(index);
    proxy->setRepresentedObject(object);
    m_presetsMutable.insert(index, proxy);
    (void)assertSlotCount(); // a debug check; release builds carry on
    proxy->setButtonIndex(slotNumber(index));
}

// Places presets newly added to the song, without disturbing those already seated. It works in two
// passes: the moves are planned on a list of taken flags, then carried out between the
// announcements. With slots 0 and 1 taken, a new preset asking for 1 is planned as from -1 to 2.
void PractyxPresetController::doReplacePresetModels(const QList<Preset> &presets)
{
    quint64 selected = selectedIndex();
    Lock lock(m_presetsLock);
    // Where each preset goes, worked out first so that the slots that receive
    // one are announced before they change.
    struct Move {
        Preset preset;
        qsizetype from, to;
    };
    QList<Move> moves;
    QList<bool> taken;
    for (const Proxy &proxy : std::as_const(m_presetsMutable))
        taken.append(proxy->preset() != nullptr);
    for (const Preset &preset : presets) {
        const qsizetype from = indexOfPresetModel(preset);
        const quint64 asked = askedSlot(*preset);
        // Already seated where it asks to be, so it needs neither a move nor an announcement.
        if (from >= 0 && quint64(from) == asked)
            continue;
        // Its old slot is freed before a target is chosen, so later presets in the list, or this
        // one, may take it.
        if (from >= 0)
            taken[from] = false;
        // indexOf gives -1 when no slot is free; such a preset gets no target and is left out of
        // the announcement.
        qsizetype to = isSlot(asked) && !taken[qsizetype(asked)] ? qsizetype(asked) : qsizetype(taken.indexOf(false));
        if (to >= 0)
            taken[to] = true;
        moves.append({preset, from, to});
    }
    pf::IndexSet receiving;
    for (const Move &m : std::as_const(moves))
        if (m.to >= 0)
            receiving.add(m.to);
    // Observers run without the lock held, and it is taken again for the edits.
    lock.unlock();
    if (!receiving.isEmpty())
        willChange(pf::KeyValueChangeReplacement, receiving, kPresets);
    lock.lock();
    for (const Move &m : std::as_const(moves)) {
        if (m.from >= 0) {
            doReplacePresetModel(slotNumber(m.from), m.from);
            // The selection belongs to the slot, so it is dropped when the preset leaves it rather
            // than following to the new place.
            if (selected == quint64(m.from))
                selected = kNoSlot;
        }
        if (m.to >= 0)
            doReplacePresetModel(pf::toVariant(m.preset), m.to);
    }
    updatePresetsAndUnlock(lock);
    if (!receiving.isEmpty())
        didChange(pf::KeyValueChangeReplacement, receiving, kPresets);
    setSelectedIndex(selected);
}

// Empties the slots of the given presets without closing the gaps. Removing the preset in slot 2
// while slot 4 is selected therefore leaves 4 selected; only a selected slot that is itself
// emptied clears the selection.
void PractyxPresetController::doRemovePresetModels(const QList<Preset> &presets)
{
    Lock lock(m_presetsLock);
    const pf::IndexSet indexes = indexesOfPresetModels(presets);
    const quint64 selected = m_selectedIndex;
    lock.unlock();
    if (indexes.isEmpty())
        return;
    willChange(pf::KeyValueChangeReplacement, indexes, kPresets);
    lock.lock();
    for (const qsizetype i : indexes.toList())
        doReplacePresetModel(slotNumber(i), i);
    updatePresetsAndUnlock(lock);
    didChange(pf::KeyValueChangeReplacement, indexes, kPresets);
    setSelectedIndex(isSlot(selected) && indexes.contains(qsizetype(selected)) ? kNoSlot : selected);
}

// ---- selection ----

void PractyxPresetController::setSelectedIndex(quint64 index)
{
    // Every number outside the row is folded into kNoSlot, so that the comparison below sees one
    // single value for no selection.
    if (!isSlot(index))
        index = kNoSlot;
    Lock lock(m_presetsLock);
    // Choosing the selected slot again neither announces anything nor applies its settings a
    // second time.
    if (index == m_selectedIndex)
        return;
    lock.unlock();
    willChangeValueForKey(kSelectedIndex);
    lock.lock();
    const Proxy proxy = isSlot(index) ? m_presetsMutable.value(qsizetype(index)) : nullptr;
    const bool holdsPreset = proxy && proxy->preset();
    // The slot is read again after the lock was dropped for the announcement, so what counts is
    // its content now; an empty slot clears the selection.
    m_selectedIndex = holdsPreset ? index : kNoSlot;
    lock.unlock();
    if (holdsPreset)
        applySettingsFromPreset(proxy);
    didChangeValueForKey(kSelectedIndex);
}

// ---- adding and removing ----

void PractyxPresetController::addPreset()
{
    Lock lock(m_presetsLock);
    const qsizetype spot = nextEmptySpot();
    // Released before the song is changed: the song's announcement comes back to presetsChanged,
    // which needs this lock, while doAddPresetToMild waits. If that block ran on another thread,
    // holding the lock would deadlock.
    lock.unlock();
    if (spot >= 0)
        doAddPresetToMild(quint64(spot));
}

void PractyxPresetController::addPresetAtIndex(quint64 index)
{
    Lock lock(m_presetsLock);
    // One past the last slot is accepted as well: it is no slot, so the new preset goes to the
    // first free one, if there is one.
    const bool free = isSlot(index) ? !m_presetsMutable[qsizetype(index)]->preset()
                                    : index == quint64(kPractyxPresetControllerPresetsCount);
    lock.unlock();
    if (free)
        doAddPresetToMild(index);
}

void PractyxPresetController::doAddPresetToMild(quint64 index)
{
    const Song song = m_mild;
    if (!song)
        return;
    song->cvlPerformBlockAndWait([&] {
        const auto preset = CVLModelPractyxPreset::createInContext(song->managedObjectContext());
        if (!preset)
            return;
        // Set before the preset joins the song, because the announcement of the addition makes
        // doReplacePresetModels read this number to choose the slot.
        preset->setButtonIndex(qint64(index));
        // Placed by the song's announcement of its new preset.
        if (const pf::Status added = song->addPresetsObject(preset); !added) {
            PF_LOG(QStringLiteral("Cannot add a preset: %1").arg(added.error().description()));
            // A refused preset was already created in the context and is deleted again, so it does
            // not remain there without a song.
            song->managedObjectContext()->deleteObject(preset);
        }
    });
}

void PractyxPresetController::removePreset(const Proxy &proxy)
{
    if (proxy && proxy->preset())
        removePresetsFromMild({proxy->preset()});
}

// The presets are collected under the lock and removed after it is released. Indexes outside the
// row and empty slots are skipped.
void PractyxPresetController::removePresetsAtIndexes(const pf::IndexSet &indexes)
{
    QList<Preset> presets;
    {
        Lock lock(m_presetsLock);
        for (const qsizetype i : indexes.toList())
            if (const Proxy proxy = m_presets.value(i); proxy && proxy->preset())
                presets.append(proxy->preset());
    }
    if (!presets.isEmpty())
        removePresetsFromMild(presets);
}

void PractyxPresetController::removePresetsFromMild(const QList<Preset> &presets)
{
    const Song song = m_mild;
    if (!song)
        return;
    const std::weak_ptr<CVLMediaItemLocalData> weakSong = song;
    // The block keeps the presets alive but not the song; if the song is gone by the time it runs,
    // nothing is done.
    song->cvlPerformBlock([weakSong, presets] {
        const Song held = weakSong.lock();
        if (!held)
            return;
        // A preset without a song is shown nowhere: it leaves the store with
        // its parameter set and equalizers.
        for (const Preset &preset : presets) {
            // Membership is checked when the block runs, so a preset listed twice, or removed in
            // the meantime, is handled only once.
            if (!held->presets().contains(preset))
                continue;
            (void)held->removePresetsObject(preset); // a member (checked above): nothing to refuse
            if (const auto context = preset->managedObjectContext())
                context->deleteObject(preset);
        }
    });
}

// ---- moving ----

void PractyxPresetController::movePresetsAtIndexes(const pf::IndexSet &indexes, quint64 toIndex)
{
    const Song song = m_mild;
    QList<qsizetype> from;
    for (const qsizetype i : indexes.toList())
        if (i >= 0 && i < kPractyxPresetControllerPresetsCount)
            from.append(i);
    if (!song || from.isEmpty())
        return;
    // The block never runs past the last slot.
    const qsizetype count = from.size();
    // In a row of 8, for example, three slots moved to 7 would start at min(7, 8 - 3) = 5 and fill
    // 5 to 7.
    const qsizetype to =
        std::min<qsizetype>(qsizetype(std::min<quint64>(toIndex, quint64(kPractyxPresetControllerPresetsCount))),
                            kPractyxPresetControllerPresetsCount - count);
    const pf::IndexSet removed = [&] {
        pf::IndexSet set;
        for (const qsizetype i : from)
            set.add(i);
        return set;
    }();
    const pf::IndexSet inserted = pf::IndexSet::range(to, count);

    Lock lock(m_presetsLock);
    const Proxy selectedProxy = isSlot(m_selectedIndex) ? m_presetsMutable.value(qsizetype(m_selectedIndex)) : nullptr;
    const quint64 selectedBefore = m_selectedIndex;
    QList<Proxy> moved;
    for (const qsizetype i : from)
        moved.append(m_presetsMutable[i]);
    // Set before the first announcement and cleared after the last, so observers can ask which
    // slots are on the move.
    m_movedPresets = moved;
    lock.unlock();

    willChange(pf::KeyValueChangeRemoval, removed, kPresets);
    willChange(pf::KeyValueChangeInsertion, inserted, kPresets);
    quint64 selectedAfter = selectedBefore;
    // Waiting is essential: the block fills selectedAfter and edits the row by reference, and both
    // must be finished before the change is announced as done. It takes the lock itself, so the
    // lock must not be held here.
    song->cvlPerformBlockAndWait([&] {
        Lock inner(m_presetsLock);
        // Taken out from the back so that the remaining indexes stay valid; this relies on the
        // list being in ascending order.
        for (qsizetype k = from.size() - 1; k >= 0; --k)
            m_presetsMutable.removeAt(from[k]);
        for (qsizetype k = 0; k < moved.size(); ++k)
            m_presetsMutable.insert(to + k, moved[k]);
        // The selection goes with its slot, moved or pushed aside.
        if (selectedProxy)
            selectedAfter = quint64(m_presetsMutable.indexOf(selectedProxy));
        // All slots are renumbered, not just the moved ones, since those between the old and new
        // places have shifted too.
        for (qsizetype i = 0; i < m_presetsMutable.size(); ++i)
            m_presetsMutable[i]->setButtonIndex(slotNumber(i));
        updatePresetsAndUnlock(inner);
    });
    // Closed in the reverse order of the willChange calls, so the two announcements nest.
    didChange(pf::KeyValueChangeInsertion, inserted, kPresets);
    didChange(pf::KeyValueChangeRemoval, removed, kPresets);
    lock.lock();
    m_movedPresets.clear();
    const bool selectionMoved = selectedAfter != m_selectedIndex;
    lock.unlock();
    if (selectionMoved) {
        // The same preset stays selected: announced, not applied again.
        willChangeValueForKey(kSelectedIndex);
        lock.lock();
        m_selectedIndex = selectedAfter;
        lock.unlock();
        didChangeValueForKey(kSelectedIndex);
    }
}

// ---- store and apply ----

void PractyxPresetController::performOnPreset(const Proxy &proxy, void (CVLModelPractyxPreset::*work)())
{
    const Preset preset = proxy ? proxy->preset() : nullptr;
    if (!preset)
        return;
    // The slot is asked again when the block runs: if it has been emptied or its proxy is gone by
    // then, nothing is stored or applied.
    const std::weak_ptr<PractyxPresetProxy> weakProxy = proxy;
    preset->cvlPerformBlock([weakProxy, work] {
        const auto held = weakProxy.lock();
        if (const Preset now = held ? held->preset() : nullptr)
            (now.get()->*work)();
    });
}

void PractyxPresetController::storeSettingsIntoPreset(const Proxy &proxy)
{
    performOnPreset(proxy, &CVLModelPractyxPreset::updateFromMILD);
}

void PractyxPresetController::applySettingsFromPreset(const Proxy &proxy)
{
    performOnPreset(proxy, &CVLModelPractyxPreset::applyToMILD);
}

// ---- the buttons ----

void PractyxPresetController::buttonDownPresetAtIndex(quint64 index)
{
    Lock lock(m_presetsLock);
    const Proxy proxy = isSlot(index) ? m_presets.value(qsizetype(index)) : nullptr;
    if (m_holdDownIndex != kNoSlot || !proxy || !proxy->holdDown() || !proxy->preset())
        return;
    m_holdDownIndex = index;
    // The song's settings are saved before the preset is applied, since they are what the release
    // brings back.
    m_holdDownSettings = m_mild ? CVLModelPractyxPreset::presetDictionaryFromMILD(*m_mild) : QVariantMap();
    lock.unlock();
    applySettingsFromPreset(proxy);
}

// A release has three outcomes. The held button restores the saved settings, any other button is
// ignored while one is held, and with none held the slot is selected. Holding 2 and clicking 5
// thus changes nothing, and releasing 2 brings the song back.
void PractyxPresetController::buttonUpPresetAtIndex(quint64 index)
{
    Lock lock(m_presetsLock);
    // With nothing held m_holdDownIndex is kNoSlot, so the second test keeps a release of kNoSlot
    // from passing as the end of a press.
    if (index == m_holdDownIndex && index != kNoSlot) {
        m_holdDownIndex = kNoSlot;
        const QVariantMap settings = std::exchange(m_holdDownSettings, QVariantMap());
        lock.unlock();
        // Every group the press changed comes back now; the selection stays.
        if (!settings.isEmpty() && m_mild)
            CVLModelPractyxPreset::applyPresetDictionary(settings, *m_mild);
        return;
    }
    const bool holding = m_holdDownIndex != kNoSlot;
    lock.unlock();
    if (!holding)
        setSelectedIndex(index);
}

// ---- copy and paste ----

void PractyxPresetController::copySettingsFromPreset(const Preset &preset)
{
    if (preset)
        m_copiedPresetData = preset->asDictionary();
}

void PractyxPresetController::pasteSettingsIntoPreset(const Preset &preset)
{
    if (!preset || m_copiedPresetData.isEmpty())
        return;
    // The target stays itself: two presets of a song with one identity could
    // not both be found again when the song's settings are read back.
    QVariantMap settings = m_copiedPresetData;
    // The target's own uuid and buttonIndex replace the copied ones. Where it has no value the key
    // is removed, as the source's value would otherwise be pasted.
    for (const QString &key : {CVLModelPractyxPreset::Keys::uuid, CVLModelPractyxPreset::Keys::buttonIndex}) {
        const QVariant own = preset->valueForKey(key).valueOr(QVariant());
        if (pf::isNilOrNull(own))
            settings.remove(key);
        else
            settings.insert(key, own);
    }
    preset->updateWithDictionary(settings);
}

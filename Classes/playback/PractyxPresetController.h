#pragma once
// The six preset slots of the song that is playing, and what the user does
// with them: add a preset to a slot, remove, move, store the song's current
// settings into a slot, apply a slot by selecting it, hold a hold-down slot
// (its preset acts while the button is held; the settings of the press come
// back on release), copy one preset's settings and paste them into another.
//
// The controller follows the playback controller's current song and that
// song's presets; it writes settings through the presets only, never through
// the playback controller. The six slot objects live as long as the
// controller; what each stands for changes, and a move reorders them.
//
// Main thread only. A recursive lock guards the slots, the selection and the
// hold-down state; "presets" and "selectedIndex" are announced with it
// released, and work on the song runs after it is released, since the song's
// own announcements come back here.
#include "Object.h"

#include <QList>
#include <QVariantMap>

#include <memory>
#include <mutex>

class CVLKeyValueObserver;
class CVLMediaItemLocalData;
class CVLModelPractyxPreset;
class PractyxPresetProxy;

inline constexpr qsizetype kPractyxPresetControllerPresetsCount = 6;

class PractyxPresetController : public pf::Object {
    PF_KEY_TABLE
public:
    using Ref = std::shared_ptr<PractyxPresetController>;
    using Proxy = std::shared_ptr<PractyxPresetProxy>;
    using Preset = std::shared_ptr<CVLModelPractyxPreset>;
    using Song = std::shared_ptr<CVLMediaItemLocalData>;

    // No slot.
    static constexpr quint64 kNoSlot = quint64(INT64_MAX);
    static inline const QString kPresetsLockName =
        QStringLiteral("com.corvellasoft.PractyxPresetController.presetsLock");

    // Six empty slots following the current song of `playbackController`, an
    // object with an observable "currentItemLocalData" (none: the shared
    // playback controller).
    [[nodiscard]] static Ref create(const pf::ObjectRef &playbackController = nullptr);
    ~PractyxPresetController() override;

    // ---- for display ----
    [[nodiscard]] QList<Proxy> presets() const;
    [[nodiscard]] quint64 selectedIndex() const;
    // Selecting a slot that holds a preset applies it; any other slot (or a
    // number above 5) clears the selection.
    void setSelectedIndex(quint64 index);
    // A flag for the interface; the controller neither sets nor reads it.
    [[nodiscard]] bool canPaste() const { return m_canPaste; }
    void setCanPaste(bool canPaste) { changeValue(u"canPaste", m_canPaste, canPaste); }
    [[nodiscard]] Song mild() const { return m_mild; }
    // The slots being moved, while a move runs.
    [[nodiscard]] QList<Proxy> movedPresets() const;
    [[nodiscard]] quint64 holdDownIndex() const;

    // ---- what the user does ----
    // A new preset in the first empty slot (nothing when all are taken).
    void addPreset();
    // A new preset in slot `index` when it is empty; 6: in the first empty
    // slot, or shown nowhere when there is none; anything else adds nothing.
    void addPresetAtIndex(quint64 index);
    // Presets removed from their song also leave the store.
    void removePreset(const Proxy &proxy);
    void removePresetsAtIndexes(const pf::IndexSet &indexes);
    // The slots at `indexes` as a block starting at `toIndex` (brought back
    // so that the block ends at the last slot at most).
    void movePresetsAtIndexes(const pf::IndexSet &indexes, quint64 toIndex);
    // Later, on the preset's queue: the song's settings into the slot's
    // preset, or the preset's settings into the song.
    void storeSettingsIntoPreset(const Proxy &proxy);
    void applySettingsFromPreset(const Proxy &proxy);
    void buttonDownPresetAtIndex(quint64 index);
    void buttonUpPresetAtIndex(quint64 index);
    void copySettingsFromPreset(const Preset &preset);
    // The copied settings, name, colour, hold-down and flags; the target
    // keeps its own identity and slot.
    void pasteSettingsIntoPreset(const Preset &preset);

    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    using Lock = std::unique_lock<std::recursive_mutex>;

    void setup(const pf::ObjectRef &playbackController);
    void setMild(const Song &song);
    void presetsChanged(const QVariantMap &change);
    // Publishes the working slots (the lock held on entry, released on return).
    void updatePresetsAndUnlock(Lock &lock);
    void clearPresets();
    qsizetype nextEmptySpot() const;
    qsizetype indexOfPresetModel(const Preset &preset) const;
    pf::IndexSet indexesOfPresetModels(const QList<Preset> &presets) const;
    void doSetPresetModels(const QList<Preset> &presets);
    void doReplacePresetModel(const QVariant &object, qsizetype index);
    void doReplacePresetModels(const QList<Preset> &presets);
    void doRemovePresetModels(const QList<Preset> &presets);
    void doAddPresetToMild(quint64 index);
    void removePresetsFromMild(const QList<Preset> &presets);
    // Runs `work` on the preset the proxy holds when the work runs.
    void performOnPreset(const Proxy &proxy, void (CVLModelPractyxPreset::*work)());
    bool assertSlotCount() const;

    mutable std::recursive_mutex m_presetsLock;
    QList<Proxy> m_presetsMutable;
    QList<Proxy> m_presets;
    quint64 m_selectedIndex = kNoSlot;
    quint64 m_holdDownIndex = kNoSlot;
    QVariantMap m_holdDownSettings;
    QVariantMap m_copiedPresetData;
    bool m_canPaste = false;
    QList<Proxy> m_movedPresets;
    pf::ObjectRef m_playbackController;
    Song m_mild;
    std::shared_ptr<CVLKeyValueObserver> m_pbcMildKvo, m_mildPresetsKvo;
};

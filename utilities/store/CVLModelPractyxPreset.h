#pragma once
// One per-song preset.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLManagedObject.h"
#include "CVLModelPractyxPreset_Keys.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class CVLEqualizerData;
class CVLMediaItemLocalData;
class CVLModelEffect;
class CVLPlaybackParams;

class CVLModelPractyxPreset : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLModelPractyxPreset");

    // A new preset in the context with a new identifier and the parameter set
    // and equalizers it applies; none without a context.
    static std::shared_ptr<CVLModelPractyxPreset>
    createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context);

    CVL_STORED_KEYS(CVLModelPractyxPreset_ATTRIBUTES, CVLModelPractyxPreset_RELATIONSHIPS)

    [[nodiscard]] QString buttonName() const; // kept in memory only

    // The identifiers of the enabled effects.
    [[nodiscard]] QStringList mediaEffectUUIDs() const;
    [[nodiscard]] QStringList inputEffectUUIDs() const;
    // The enabled effects whose identifier is in `uuids`, in the set's order.
    [[nodiscard]] QList<std::shared_ptr<CVLModelEffect>> mediaEffectsWithUUIDs(const QSet<QString> &uuids) const;
    [[nodiscard]] QList<std::shared_ptr<CVLModelEffect>> inputEffectsWithUUIDs(const QSet<QString> &uuids) const;

    // ---- the preset dictionary and the transfers between song and preset ----
    //
    // All of them run on the queue of the context that holds the preset and
    // its song. The dictionary names effects by their identifier, the
    // equalizers and the parameter set in their own dictionary forms.

    // The attributes (empty texts left out), the enabled effects of each side
    // when there are any, both equalizers and the parameter set.
    [[nodiscard]] QVariantMap asDictionary() const;
    // Attributes the dictionary lacks go back to their defaults; an effect
    // side the dictionary lacks stays as it is. Effects are found in the
    // lists of the preset's song, so a preset without a song takes none.
    void updateWithDictionary(const QVariant &dictionary);
    // Tempo, pitch, music pan, both equalizers and the enabled effects from a
    // song-settings dictionary; flags, name, slot and colour stay.
    void updateFromMILDConfig(const QVariant &songSettings);

    // The song's own current settings as a dictionary that applies every
    // group: the restore point of a preset that acts while held down.
    [[nodiscard]] static QVariantMap presetDictionaryFromMILD(const CVLMediaItemLocalData &song);
    // Writes the groups the dictionary's flags name into the song, or into
    // the configuration's global objects where the configuration makes the
    // group global; the dictionary's identity is ignored.
    static void applyPresetDictionary(const QVariantMap &dictionary, CVLMediaItemLocalData &song);
    // The preset's own dictionary applied to its song.
    void applyToMILD();
    // Stores every group of the song's effective settings (the global values
    // of a global group); the flags choose only what applying writes.
    void updateFromMILD();

    // The eight group flags: which groups applying writes.
    static const QStringList &flagKeys();

    // The button's title: the name (also an empty one); without a name the
    // button index as a number; without both "".
    void updateButtonName();
    // Makes the parameter set and the two equalizers when they are missing.
    void makeMissingValues();

    [[nodiscard]] const pf::KeyTable &keyTable() const override;
    void awakeFromInsert() override;
    void awakeFromFetch() override;
};

using CVLModelPractyxPresetRef = std::shared_ptr<CVLModelPractyxPreset>;

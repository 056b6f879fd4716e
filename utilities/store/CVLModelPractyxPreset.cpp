#include "CVLModelPractyxPreset.h"

#include "CVLConfigData.h"
#include "CVLEntityKeyTable.h"
#include "CVLEqualizerData.h"
#include "CVLMediaItemLocalData.h"
#include "CVLModelEffect.h"
#include "CVLModelEffectList.h"
#include "CVLPlaybackParams.h"
#include "CVLStoredValues.h"
#include "CVLUUID.h"
#include "ManagedObjectContext.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

#include <QHash>
#include <QLocale>

namespace {

// A parameter set with the built-in defaults. Loading an object may happen on
// any context's queue, so it must not wait for the configuration's queue.
std::shared_ptr<CVLPlaybackParams> newParameterSet(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    auto params = std::dynamic_pointer_cast<CVLPlaybackParams>(
        context->insertNewObjectForEntityForName(CVLPlaybackParams::kEntityName));
    if (params)
        for (int type = CVLPlaybackParamTypeTempo; type < CVLPlaybackParamTypeNone; ++type)
            CVLStoredValues::setValue(*params, CVLPlaybackParams::keyFromPlaybackParamType(type),
                                      CVLPlaybackParams::builtInDefaultValueForType(type));
    return params;
}

using Effects = QList<std::shared_ptr<CVLModelEffect>>;

QStringList effectUUIDs(const Effects &effects)
{
    QStringList uuids;
    for (const auto &effect : effects)
        if (const QString uuid = effect->uuid(); !uuid.isEmpty())
            uuids.append(uuid);
    return uuids;
}

Effects effectsWithUUIDs(const Effects &effects, const QSet<QString> &uuids)
{
    Effects found;
    for (const auto &effect : effects)
        if (uuids.contains(effect->uuid()))
            found.append(effect);
    return found;
}

bool isMap(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

QString text(const QVariant &value)
{
    return pf::isNilOrNull(value) ? QString() : value.toString();
}

// The non-empty texts of a dictionary's array of identifiers.
QStringList textsOf(const QVariant &array)
{
    QStringList texts;
    for (const QVariant &item : array.toList())
        if (const QString t = text(item); !t.isEmpty())
            texts.append(t);
    return texts;
}

bool flagIsOn(const QVariantMap &dictionary, const QString &flag)
{
    const QVariant value = dictionary.value(flag);
    return !pf::isNilOrNull(value) && value.toBool();
}

// The two sides of a preset: the song's effect list, the preset's enabled set,
// the preset's and the song's equalizer, and the configuration's global
// equalizer with the switch that selects it.
struct Side {
    const QString &enabledEffects; // key of the preset's set and of the dictionary's array
    const QString &setEffects;     // the flag of the effect group
    const QString &setEq;          // the flag of the equalizer group
    const QString &eqData;         // key of the preset's equalizer and of the dictionary's
    std::shared_ptr<CVLModelEffectList> (CVLMediaItemLocalData::*effectList)() const;
    std::shared_ptr<CVLEqualizerData> (CVLMediaItemLocalData::*songEq)() const;
    std::shared_ptr<CVLEqualizerData> (CVLConfigData::*globalEq)() const;
    bool (CVLConfigData::*eqIsGlobal)() const;
};

using K = CVLModelPractyxPreset::Keys;
const Side kSides[] = {
    {K::inputEnabledEffects, K::setInputEffects, K::setInputEq, K::inputEqData, &CVLMediaItemLocalData::inputEffects,
     &CVLMediaItemLocalData::lineEQ, &CVLConfigData::globalLineEQData, &CVLConfigData::globalLineEQAsBool},
    {K::mediaEnabledEffects, K::setMediaEffects, K::setMediaEq, K::mediaEqData, &CVLMediaItemLocalData::mediaEffects,
     &CVLMediaItemLocalData::playbackEQ, &CVLConfigData::globalPlaybackEQData, &CVLConfigData::globalPlaybackEQAsBool},
};

// A parameter group: its flag, the switch that makes it global and the keys
// that carry it, written in this order. The combined pan modes are derived
// values that a parameter dictionary does not carry; where one is missing,
// the stored pan mode and mono flag it is made of stand in for it.
struct ParameterGroup {
    const QString &flag;
    bool (CVLConfigData::*isGlobal)() const;
    QStringList keys;
};

// The order in which applying writes them: input, music, pitch, tempo.
const QList<ParameterGroup> &parameterGroups()
{
    static const QList<ParameterGroup> groups = {
        {K::setInputGainPan,
         &CVLConfigData::globalLineGainPanAsBool,
         {QStringLiteral("lineGain"), QStringLiteral("linePan"), QStringLiteral("linePanModeCombined")}},
        {K::setMediaGainPan,
         &CVLConfigData::globalPlaybackGainPanAsBool,
         {QStringLiteral("fileGain"), QStringLiteral("filePan"), QStringLiteral("filePanModeCombined")}},
        {K::setPitch, &CVLConfigData::globalTempoPitchAsBool, {QStringLiteral("pitch")}},
        {K::setTempo, &CVLConfigData::globalTempoPitchAsBool, {QStringLiteral("tempo")}},
    };
    return groups;
}

// The keys of `values` that carry `key`: the key itself when it has a value,
// else for a combined pan mode its stored parts that have one; none else.
QStringList keysCarrying(const QVariantMap &values, const QString &key)
{
    static const QHash<QString, QStringList> parts = {
        {QStringLiteral("filePanModeCombined"), {QStringLiteral("filePanMode"), QStringLiteral("fileMono")}},
        {QStringLiteral("linePanModeCombined"), {QStringLiteral("linePanMode"), QStringLiteral("lineMono")}},
    };
    const auto present = [&](const QString &k) { return !pf::isNilOrNull(values.value(k)); };
    if (present(key))
        return {key};
    QStringList found;
    for (const QString &part : parts.value(key))
        if (present(part))
            found << part;
    return found;
}

bool isGlobal(const std::shared_ptr<CVLConfigData> &config, bool (CVLConfigData::*flag)() const)
{
    return config && (config.get()->*flag)();
}

// Makes the preset's set `key` hold exactly `wanted`, when it does not already.
void replaceEnabled(CVLModelPractyxPreset &preset, const QString &key, const Effects &wanted)
{
    const QList<pf::ManagedObjectRef> now = preset.objectsForKey(key);
    const QList<pf::ManagedObjectRef> objects(wanted.begin(), wanted.end());
    if (QSet<pf::ManagedObjectRef>(now.begin(), now.end()) ==
        QSet<pf::ManagedObjectRef>(objects.begin(), objects.end()))
        return;
    QVariantList list;
    for (const auto &effect : wanted)
        list.append(pf::toVariant(effect));
    CVLStoredValues::setValue(preset, key, list);
}

} // namespace

std::shared_ptr<CVLModelPractyxPreset>
CVLModelPractyxPreset::createInContext(const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    auto preset =
        std::dynamic_pointer_cast<CVLModelPractyxPreset>(context->insertNewObjectForEntityForName(kEntityName));
    if (!preset)
        return nullptr;
    if (const auto uuid = CVLUUID::uuid(); uuid && uuid->asString())
        preset->setUuid(*uuid->asString());
    preset->makeMissingValues();
    return preset;
}

void CVLModelPractyxPreset::updateButtonName()
{
    QString title = name();
    if (title.isNull()) {
        const QVariant index = buttonIndex();
        title = pf::isNilOrNull(index) ? QString() : QLocale().toString(index.toLongLong());
    }
    if (title.isNull())
        title = QStringLiteral("");
    if (title != buttonName() || buttonName().isNull())
        setButtonName(title);
}

void CVLModelPractyxPreset::makeMissingValues()
{
    const auto context = managedObjectContext();
    if (!context)
        return;
    // Parts made in the preset's own context: never refused.
    if (!playbackParams())
        (void)setPlaybackParams(newParameterSet(context));
    if (!mediaEqData())
        (void)setMediaEqData(CVLEqualizerData::createInContext(context));
    if (!inputEqData())
        (void)setInputEqData(CVLEqualizerData::createInContext(context));
}

const pf::KeyTable &CVLModelPractyxPreset::keyTable() const
{
    return CVLEntityKeyTable::ruledKeyTable<
        CVLModelPractyxPreset>(*this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
        // The button's title follows every write of what it is made from.
        CVLEntityKeyTable::followWrites(t, {Keys::name, Keys::buttonIndex}, &CVLModelPractyxPreset::updateButtonName);
    });
}

void CVLModelPractyxPreset::awakeFromInsert()
{
    CVLManagedObject::awakeFromInsert();
    updateButtonName();
}

void CVLModelPractyxPreset::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    updateButtonName();
    makeMissingValues();
}

QStringList CVLModelPractyxPreset::mediaEffectUUIDs() const
{
    return effectUUIDs(mediaEnabledEffects());
}

QStringList CVLModelPractyxPreset::inputEffectUUIDs() const
{
    return effectUUIDs(inputEnabledEffects());
}

QList<std::shared_ptr<CVLModelEffect>> CVLModelPractyxPreset::mediaEffectsWithUUIDs(const QSet<QString> &uuids) const
{
    return effectsWithUUIDs(mediaEnabledEffects(), uuids);
}

QList<std::shared_ptr<CVLModelEffect>> CVLModelPractyxPreset::inputEffectsWithUUIDs(const QSet<QString> &uuids) const
{
    return effectsWithUUIDs(inputEnabledEffects(), uuids);
}

// ---- the preset dictionary ----

const QStringList &CVLModelPractyxPreset::flagKeys()
{
    static const QStringList keys = {Keys::setTempo,   Keys::setPitch,   Keys::setMediaGainPan, Keys::setInputGainPan,
                                     Keys::setMediaEq, Keys::setInputEq, Keys::setMediaEffects, Keys::setInputEffects};
    return keys;
}

namespace Helpers = NSManagedObject_CVLAudioPlayer;

QVariantMap CVLModelPractyxPreset::asDictionary() const
{
    QVariantMap dictionary = Helpers::attributesAsMutableDictionary(*this);
    for (const Side &side : kSides)
        if (const QStringList uuids =
                effectUUIDs(CVLStoredValues::relatedList<CVLModelEffect>(*this, side.enabledEffects));
            !uuids.isEmpty())
            dictionary.insert(side.enabledEffects, uuids);
    for (const Side &side : kSides)
        if (const auto eq = CVLStoredValues::related<CVLEqualizerData>(*this, side.eqData))
            dictionary.insert(side.eqData, eq->asDictionary());
    if (const auto params = playbackParams())
        dictionary.insert(Keys::playbackParams, params->asDictionary());
    return dictionary;
}

void CVLModelPractyxPreset::updateWithDictionary(const QVariant &dictionary)
{
    if (!isMap(dictionary))
        return;
    const QVariantMap map = dictionary.toMap();
    // Whether anything changed does not matter here.
    (void)Helpers::updateAttributesFromDictionary(*this, dictionary, Helpers::kUpdateOptionApplyAbsentKeys);
    const auto song = mild();
    for (const Side &side : kSides) {
        if (!map.contains(side.enabledEffects))
            continue;
        const QStringList wantedList = textsOf(map.value(side.enabledEffects));
        const QSet<QString> wanted(wantedList.begin(), wantedList.end());
        const QStringList currentList =
            effectUUIDs(CVLStoredValues::relatedList<CVLModelEffect>(*this, side.enabledEffects));
        const QSet<QString> current(currentList.begin(), currentList.end());
        for (const auto &effect : effectsWithUUIDs(
                 CVLStoredValues::relatedList<CVLModelEffect>(*this, side.enabledEffects), current - wanted))
            (void)removeObjectForKey(side.enabledEffects, effect); // one it holds
        const auto list = song ? (song.get()->*side.effectList)() : nullptr;
        if (!list)
            continue;
        const QSet<QString> added = wanted - current;
        for (const auto &effect : list->effectsForUUIDs(QStringList(added.begin(), added.end())))
            (void)addObjectForKey(side.enabledEffects, effect); // of its own song
    }
    for (const Side &side : kSides)
        if (map.contains(side.eqData))
            if (const auto eq = CVLStoredValues::related<CVLEqualizerData>(*this, side.eqData))
                eq->updateFromDictionary(map.value(side.eqData));
    if (const QVariant params = map.value(Keys::playbackParams); isMap(params))
        if (const auto own = playbackParams())
            own->updateFromDictionary(params.toMap());
}

void CVLModelPractyxPreset::updateFromMILDConfig(const QVariant &songSettings)
{
    const QVariantMap settings = songSettings.toMap();
    if (const auto params = playbackParams()) {
        // A value of another kind in the dictionary is skipped, as the rest of the import goes on.
        (void)params->setValueForKey(QStringLiteral("tempo"), settings.value(QStringLiteral("tempo")));
        (void)params->setValueForKey(QStringLiteral("pitch"), settings.value(QStringLiteral("pitch")));
        (void)params->setValueForKey(QStringLiteral("filePan"), settings.value(QStringLiteral("audioFilePan")));
    }
    if (const auto eq = mediaEqData()) {
        const QVariant bypassed = settings.value(QStringLiteral("equalizerBypassed"));
        // A value of another kind in the dictionary is skipped, as the rest of the import goes on.
        (void)eq->setValueForKey(QStringLiteral("bypass"), pf::isNilOrNull(bypassed) ? QVariant(true) : bypassed);
        (void)eq->setValueForKey(QStringLiteral("presetBasis"), settings.value(QStringLiteral("equalizerPresetBasis")));
        (void)eq->setValueForKey(QStringLiteral("presetMatches"),
                                 settings.value(QStringLiteral("equalizerPresetMatches")));
        eq->equalizerFiltersLoadFromPList(settings.value(QStringLiteral("equalizerFilters")));
    }
    if (const QVariant line = settings.value(QStringLiteral("lineEQ")); !pf::isNull(line))
        if (const auto eq = inputEqData())
            eq->updateFromDictionary(line);
    const auto song = mild();
    const struct {
        const Side &side;
        QString settingsKey;
    } lists[] = {{kSides[0], QStringLiteral("inputEffects")}, {kSides[1], QStringLiteral("mediaEffects")}};
    for (const auto &l : lists) {
        QStringList uuids;
        for (const QVariant &effect : settings.value(l.settingsKey).toMap().value(QStringLiteral("effects")).toList())
            if (const QString uuid = text(effect.toMap().value(QStringLiteral("uuid")));
                !uuid.isEmpty() && CVLModelEffect::enabledFromDictionary(effect))
                uuids.append(uuid);
        const auto list = song ? (song.get()->*l.side.effectList)() : nullptr;
        replaceEnabled(*this, l.side.enabledEffects, list ? list->effectsForUUIDs(uuids) : Effects{});
    }
}

QVariantMap CVLModelPractyxPreset::presetDictionaryFromMILD(const CVLMediaItemLocalData &song)
{
    QVariantMap dictionary;
    for (const QString &flag : flagKeys())
        dictionary.insert(flag, true);
    for (const Side &side : kSides) {
        QStringList uuids;
        if (const auto list = (song.*side.effectList)())
            for (const auto &effect : list->effects())
                if (const QString uuid = effect->uuid(); effect->enabled() && !uuid.isEmpty())
                    uuids.append(uuid);
        if (!uuids.isEmpty())
            dictionary.insert(side.enabledEffects, uuids);
    }
    for (const Side &side : kSides)
        if (const auto eq = (song.*side.songEq)())
            dictionary.insert(side.eqData, eq->asDictionary());
    if (const auto params = song.playbackParams())
        dictionary.insert(Keys::playbackParams, params->asDictionary());
    return dictionary;
}

void CVLModelPractyxPreset::applyPresetDictionary(const QVariantMap &dictionary, CVLMediaItemLocalData &song)
{
    // The switches are read as each group is written: writing one group may
    // be what another observer answers by changing the configuration.
    const auto config = [&song] { return song.configData(); };
    for (const Side &side : {kSides[1], kSides[0]}) {
        if (!flagIsOn(dictionary, side.setEq) || !dictionary.contains(side.eqData))
            continue;
        const auto c = config();
        const auto eq = isGlobal(c, side.eqIsGlobal) ? (c.get()->*side.globalEq)() : (song.*side.songEq)();
        if (eq)
            eq->updateFromDictionary(dictionary.value(side.eqData));
    }
    if (const QVariant params = dictionary.value(Keys::playbackParams); isMap(params)) {
        const QVariantMap values = params.toMap();
        for (const ParameterGroup &group : parameterGroups()) {
            if (!flagIsOn(dictionary, group.flag))
                continue;
            const auto c = config();
            const auto target = isGlobal(c, group.isGlobal) ? c->globalPlaybackParams() : song.playbackParams();
            if (!target)
                continue;
            for (const QString &key : group.keys)
                // A value of another kind in the dictionary is skipped, as the rest of the import goes on.
                for (const QString &written : keysCarrying(values, key))
                    (void)target->setValueForKey(written, values.value(written));
        }
    }
    for (const Side &side : kSides) {
        if (!flagIsOn(dictionary, side.setEffects))
            continue;
        const auto list = (song.*side.effectList)();
        if (!list)
            continue;
        const Effects found = list->effectsForUUIDs(textsOf(dictionary.value(side.enabledEffects)));
        for (const auto &effect : list->effects())
            if (!found.contains(effect))
                effect->setEnabled(false);
        for (const auto &effect : found)
            effect->setEnabled(true);
    }
}

void CVLModelPractyxPreset::applyToMILD()
{
    if (const auto song = mild())
        applyPresetDictionary(asDictionary(), *song);
}

void CVLModelPractyxPreset::updateFromMILD()
{
    const auto song = mild();
    if (!song)
        return;
    const auto config = song->configData();
    for (const Side &side : kSides) {
        Effects enabled;
        if (const auto list = (song.get()->*side.effectList)())
            for (const auto &effect : list->effects())
                if (effect->enabled())
                    enabled.append(effect);
        replaceEnabled(*this, side.enabledEffects, enabled);
    }
    for (const Side &side : kSides) {
        const auto source =
            isGlobal(config, side.eqIsGlobal) ? (config.get()->*side.globalEq)() : (song.get()->*side.songEq)();
        const auto own = CVLStoredValues::related<CVLEqualizerData>(*this, side.eqData);
        if (source && own)
            own->updateFromDictionary(source->asDictionary());
    }
    const auto params = playbackParams();
    if (!params)
        return;
    if (const auto songParams = song->playbackParams())
        params->updateFromDictionary(songParams->asDictionary());
    const auto global = config ? config->globalPlaybackParams() : nullptr;
    if (!global)
        return;
    const QVariantMap globalValues = global->asDictionary();
    // Tempo before pitch, as they are captured for one switch.
    for (const ParameterGroup &group :
         {parameterGroups()[3], parameterGroups()[2], parameterGroups()[1], parameterGroups()[0]})
        if (isGlobal(config, group.isGlobal))
            for (const QString &key : group.keys)
                // A value of another kind in the dictionary is skipped, as the rest of the import goes on.
                for (const QString &written : keysCarrying(globalValues, key))
                    (void)params->setValueForKey(written, globalValues.value(written));
}

#define CVL_STORED_CLASS CVLModelPractyxPreset
CVL_DEFINE_STORED_KEYS(CVLModelPractyxPreset_ATTRIBUTES, CVLModelPractyxPreset_RELATIONSHIPS)
#undef CVL_STORED_CLASS

QString CVLModelPractyxPreset::buttonName() const
{
    return CVLStoredValues::string(*this, Keys::buttonName);
}

// The marks list's mirror of the configuration's label presets: it follows
// insertions, removals, replacements and label edits in the order they were
// made, and keeps the labels the rows' combo boxes offer.
#include "MacMarksTableViewController.h"

#include "AudioPlaybackController.h"
#include "CVLAudioMarkLabel.h"
#include "CVLConfigData.h"
#include "CVLKVOManager.h"

#include <algorithm>

namespace {
namespace macmarkstableviewcontrollerlabels {

using Self = MacMarksTableViewController;

// Prefers the configuration set on the controller itself and falls back to the playback
// controller's. The result is null when neither has one, which callers take as nothing to do.
std::shared_ptr<CVLConfigData> configOf(Self &self)
{
    if (auto config = self.cd())
        return config;
    const auto playback = self.audioPlaybackController();
    return playback ? playback->configData() : nullptr;
}

// Entries that are null or not labels are left out, so the result can be shorter than the index
// set it came with; callers check n against its size for that reason.
QList<Self::Label> labelsIn(const QVariant &value)
{
    QList<Self::Label> labels;
    for (const QVariant &item : value.toList())
        if (auto label = pf::objectFromVariant<CVLAudioMarkLabel>(item))
            labels.append(label);
    return labels;
}

} // namespace macmarkstableviewcontrollerlabels
} // namespace

using namespace macmarkstableviewcontrollerlabels;

// Without a configuration nothing is observed and the mirror stays as it is. The observation asks
// for prior reports because removals are looked up by index in the mirror. It asks for no initial
// report, so the closing replaceAllAudioMarkLabels() does the first fill.
void MacMarksTableViewController::setupCdKVO()
{
    const auto config = configOf(*this);
    if (!config)
        return;
    // Held weakly, so a report that arrives after the controller has gone finds nothing to call.
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    m_cdKvoManager->addKvoWithObject(
        config, this, CVLConfigData::Keys::audioMarkLabels,
        pf::KeyValueObservingOptionNew | pf::KeyValueObservingOptionOld | pf::KeyValueObservingOptionPrior,
        CVLKVOBlockMethodMainAsync, nullptr,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &change) {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock()))
                self->audioMarkLabelsChanged(change);
        });
    replaceAllAudioMarkLabels();
}

void MacMarksTableViewController::audioMarkLabelsChanged(const QVariantMap &change)
{
    const bool prior = change.value(pf::kKeyValueChangeNotificationIsPriorKey).toBool();
    const int kind = change.value(pf::kKeyValueChangeKindKey).toInt();
    const auto indexes = change.value(pf::kKeyValueChangeIndexesKey).value<pf::IndexSet>();
    switch (kind) {
    case pf::KeyValueChangeSetting:
        // The list was set as a whole, so indexes are of no use; one rebuild after the change is
        // enough.
        if (!prior)
            replaceAllAudioMarkLabels();
        return;
    case pf::KeyValueChangeInsertion: {
        if (prior)
            return;
        // The indexes are positions in the list after the change, so new labels have to go in from
        // the lowest up: X and Y at 1 and 3 turn [A, B] into [A, X, B] and then [A, X, B, Y].
        const QList<Label> inserted = labelsIn(change.value(pf::kKeyValueChangeNewKey));
        qsizetype n = 0;
        indexes.forEach([&](qsizetype index) {
            if (n < inserted.size())
                insertAudioMarkLabel(inserted.at(n++), index);
        });
        setupPresetLabels();
        return;
    }
    case pf::KeyValueChangeRemoval: {
        if (!prior)
            return;
        // The mirror still matches the list before the change.
        QList<Label> removed;
        // Collected first and removed afterwards, since each removal moves later labels down: with
        // indexes 0 and 1 in [A, B, C], taking A out at once would make index 1 mean C.
        indexes.forEach([&](qsizetype index) {
            if (index >= 0 && index < m_audioMarkLabels.size())
                removed.append(m_audioMarkLabels.at(index));
        });
        for (const Label &label : removed)
            removeAudioMarkLabel(label);
        setupPresetLabels();
        return;
    }
    case pf::KeyValueChangeReplacement: {
        // Replaced members leave the mirror before the prior report ends and
        // the new ones take their places after the change.
        if (prior) {
            QList<Label> removed;
            indexes.forEach([&](qsizetype index) {
                if (index >= 0 && index < m_audioMarkLabels.size())
                    removed.append(m_audioMarkLabels.at(index));
            });
            for (const Label &label : removed)
                removeAudioMarkLabel(label);
        } else {
            const QList<Label> inserted = labelsIn(change.value(pf::kKeyValueChangeNewKey));
            qsizetype n = 0;
            indexes.forEach([&](qsizetype index) {
                if (n < inserted.size())
                    insertAudioMarkLabel(inserted.at(n++), index);
            });
        }
        setupPresetLabels();
        return;
    }
    default:
        return;
    }
}

void MacMarksTableViewController::replaceAllAudioMarkLabels()
{
    const auto config = configOf(*this);
    if (!config)
        return;
    config->cvlPerformBlock([weak = std::weak_ptr<pf::Object>(weak_from_this()), config] {
        const auto self = std::static_pointer_cast<Self>(weak.lock());
        if (!self)
            return;
        // Walks a copy because removeAudioMarkLabel() changes the member list during the loop.
        // Going through it, rather than clearing the list, also ends each old label's observation.
        for (const Label &label : QList<Label>(self->m_audioMarkLabels))
            self->removeAudioMarkLabel(label);
        const QList<Label> labels = config->audioMarkLabels();
        for (qsizetype i = 0; i < labels.size(); ++i)
            self->insertAudioMarkLabel(labels.at(i), i);
        // Called directly, as this already runs in the configuration's block.
        self->doSetupPresetLabels();
    });
}

void MacMarksTableViewController::insertAudioMarkLabel(const Label &label, qsizetype index)
{
    if (!label)
        return;
    // An index beyond the end appends: 5 in a mirror of three labels becomes 3.
    m_audioMarkLabels.insert(std::clamp<qsizetype>(index, 0, m_audioMarkLabels.size()), label);
    const std::weak_ptr<pf::Object> weak = weak_from_this();
    // Watches the text, so that an edited label reaches the combo boxes. No values are asked for,
    // as the reaction reads every label afresh.
    m_cdKvoManager->addKvoWithObject(
        label, this, CVLAudioMarkLabel::Keys::label, {}, CVLKVOBlockMethodMainAsync, nullptr,
        [weak](const pf::ObjectRef &, const QString &, const pf::ObjectRef &, const QVariantMap &) {
            if (const auto self = std::static_pointer_cast<Self>(weak.lock()))
                self->setupPresetLabels();
        });
}

void MacMarksTableViewController::removeAudioMarkLabel(const Label &label)
{
    if (!label)
        return;
    m_cdKvoManager->removeAllKvosForObject(label);
    m_audioMarkLabels.removeAll(label);
}

void MacMarksTableViewController::setupPresetLabels()
{
    const auto config = configOf(*this);
    if (!config)
        return;
    config->cvlPerformBlock([weak = std::weak_ptr<pf::Object>(weak_from_this())] {
        if (const auto self = std::static_pointer_cast<Self>(weak.lock()))
            self->doSetupPresetLabels();
    });
}

void MacMarksTableViewController::doSetupPresetLabels()
{
    QStringList labels;
    // Deleted labels and null texts are skipped, while repeated texts and an empty text that is
    // not null stay in. The mirror itself keeps the skipped labels, so its positions still agree
    // with the configuration's list.
    for (const Label &label : m_audioMarkLabels)
        if (!label->isDeleted() && !label->label().isNull())
            labels.append(label->label());
    m_presetLabels = labels;
}

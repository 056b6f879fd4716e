#pragma once
// One named equalizer preset.
// Plain accessors of the stored values: numbers are boxed (an invalid
// QVariant is nil), a null text, date or data is nil.
#include "CVLEqualizerPreset_Keys.h"
#include "CVLManagedObject.h"
#include "IndexSet.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class QImage;
class CVLConfigData;
class CVLEqualizerFilterData;

class CVLEqualizerPreset : public CVLManagedObject {
public:
    static inline const QString kEntityName = QStringLiteral("CVLEqualizerPreset");

    // The preset dictionary: "name", "details", "modifiable", "advanced" when
    // set, "image" as hex text (with images only), "equalizerFilters" always.
    [[nodiscard]] QVariantMap asMutableDictionaryIncludeImages(bool includeImages) const;
    [[nodiscard]] QVariantMap asDictionaryNoImages() const { return asMutableDictionaryIncludeImages(false); }
    [[nodiscard]] QVariantMap asMutableDictionary() const { return asMutableDictionaryIncludeImages(true); }
    [[nodiscard]] QVariantMap asDictionary() const { return asMutableDictionaryIncludeImages(true); }
    // The band dictionaries in band order.
    [[nodiscard]] QVariantList equalizerFiltersAsPList() const;
    // Fills the preset from a preset dictionary (absent keys back to their
    // defaults, at most 9 bands); anything but a map is ignored.
    void updateFromDictionary(const QVariant &dictionary);
    // Whether the preset's set values (exactly) and its bands (within the band
    // tolerance) match the dictionary.
    [[nodiscard]] bool isEqualToPList(const QVariant &dictionary) const;
    // The same against another preset, the displayed texts included.
    [[nodiscard]] bool isEqualToPreset(const CVLEqualizerPreset &other) const;
    [[nodiscard]] bool
    equalizerFiltersEqualToEqualizerFilters(const QList<std::shared_ptr<CVLEqualizerFilterData>> &bands) const;
    [[nodiscard]] bool equalizerFiltersEqualToPListFilters(const QVariant &entries) const;

    // Image text longer than this is not read: a preset picture is far smaller,
    // and the text comes from settings files and backups.
    static constexpr qsizetype kMaximumImageHexLength = 1 << 20;
    // Nor is a picture wider or taller than this decoded (one is 320 × 240).
    static constexpr int kMaximumImageSide = 2048;

    // `modifiable` is set before the name; the context is saved later.
    static std::shared_ptr<CVLEqualizerPreset> createWithName(const QString &name, bool modifiable,
                                                              const std::shared_ptr<pf::ManagedObjectContext> &context);
    static void deletePreset(const std::shared_ptr<CVLEqualizerPreset> &preset);

    CVL_STORED_KEYS(CVLEqualizerPreset_ATTRIBUTES, CVLEqualizerPreset_RELATIONSHIPS)

    [[nodiscard]] QString nameLocalized() const;    // kept in memory only
    [[nodiscard]] QString detailsLocalized() const; // kept in memory only

    pf::Status addEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value);
    pf::Status removeEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value);
    pf::Status insertObjectInEqualizerFiltersAtIndex(const std::shared_ptr<CVLEqualizerFilterData> &value,
                                                     qsizetype index);
    // Moves the bands at `indexes` so that they start at `toIndex` of the list without them.
    pf::Status moveEqualizerFitlersObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex);

    // The displayed name and description: the stored ones for a preset the user
    // made, else their translations (the stored text when there is none).
    void updateLocalizedTexts();

    // Renders the picture again on a background queue; does nothing until the
    // equalizer layer, which draws pictures, has installed its renderer.
    void updateImage();
    // The same, drawn at once on the calling thread (the preset's own queue);
    // without a renderer nothing is drawn.
    void updateImageNow();
    // The picture, or a null image; data that holds no picture (only PNG
    // within kMaximumImageSide counts) is dropped and rendered again.
    QImage uiImage();
    using ImageRenderer = std::function<void(const std::shared_ptr<CVLEqualizerPreset> &preset)>;
    static void setImageRenderer(ImageRenderer renderer);

    [[nodiscard]] const pf::KeyTable &keyTable() const override;
    void awakeFromFetch() override;
};

using CVLEqualizerPresetRef = std::shared_ptr<CVLEqualizerPreset>;

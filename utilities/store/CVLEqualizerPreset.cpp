/*
 * Keeps a named equalizer preset: its texts, flags, picture and ordered bands. Writes to the name,
 * the details or the modifiable flag refresh the displayed texts, which are held in memory and
 * rebuilt after a fetch. Each change to the band list made through the methods here is followed by
 * a renumbering, so the bands' stored positions agree with their order. A preset dictionary is
 * loaded in the order values, picture, bands, and a preset left without a picture is then drawn by
 * a renderer installed from outside. That renderer is shared by all presets behind one lock and is
 * called after the lock is released.
 */
#include "CVLEqualizerPreset.h"

#include "CVLBundleStrings.h"
#include "CVLConfigData.h"
#include "CVLEntityKeyTable.h"
#include "CVLEqualizerBandList.h"
#include "CVLEqualizerFilterData.h"
#include "CVLStoredValues.h"
#include "ManagedObjectContext.h"
#include "NSData_HMAC.h"
#include "NSManagedObjectContext_Enhancements.h"
#include "NSManagedObject_CVLAudioPlayerHelpers.h"

#include "DispatchQueue.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cmath>
#include <mutex>

namespace {

const QString kLocalizedTable = QStringLiteral("EqualizerPresetsLocalized");

// Pictures are drawn here as PNG; anything else came from a file. Only PNG is
// decoded, so no compressed vector picture is inflated, and its header's size
// is checked first, so a small file cannot ask for a huge bitmap either.
QImage decodedPresetPicture(const QByteArray &data)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!data.startsWith(signature))
        return {};
    // Declared before the reader, which keeps a pointer to it and so must be destroyed first.
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, "png");
    // Without this the reader could pick another format handler from the content, despite the
    // "png" given above.
    reader.setAutoDetectImageFormat(false);
    // size() takes the dimensions from the header without decoding the pixels. A picture of 2048 ×
    // 2048 passes, one 2049 wide does not.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > CVLEqualizerPreset::kMaximumImageSide ||
        size.height() > CVLEqualizerPreset::kMaximumImageSide)
        return {};
    // A failed read gives a null image, so callers see damaged data just like a rejected picture.
    return reader.read();
}

} // namespace

void CVLEqualizerPreset::updateLocalizedTexts()
{
    // A missing flag reads as false, so such a preset counts as a shipped one and its texts are
    // translated.
    const bool userMade = modifiable().toBool();
    auto shown = [userMade](const QString &text) {
        return userMade || text.isEmpty() ? text : CVLBundleStrings::localizedString(text, text, kLocalizedTable);
    };
    // Written only on a difference, so that a refresh with nothing new leaves the object alone.
    // The displayed texts are not among the keys followed in keyTable, so writing them does not
    // call this method again.
    const QString shownName = shown(name());
    if (shownName != nameLocalized())
        setNameLocalized(shownName);
    const QString shownDetails = shown(details());
    if (shownDetails != detailsLocalized())
        setDetailsLocalized(shownDetails);
}

const pf::KeyTable &CVLEqualizerPreset::keyTable() const
{
    return CVLEntityKeyTable::ruledKeyTable<CVLEqualizerPreset>(*this, ManagedObject::keyTable(), [](pf::KeyTable &t) {
        // The displayed texts follow every write of the stored ones (and of
        // `modifiable`, which a dictionary may set after the name).
        CVLEntityKeyTable::followWrites(t, {Keys::name, Keys::details, Keys::modifiable},
                                        &CVLEqualizerPreset::updateLocalizedTexts);
    });
}

// The displayed texts are transient and have to be rebuilt from the stored ones after each fetch.
// The base class goes first. Renumbering writes nothing when the stored positions already fit the
// order.
void CVLEqualizerPreset::awakeFromFetch()
{
    CVLManagedObject::awakeFromFetch();
    updateLocalizedTexts();
    CVLEqualizerFilterData::renumber(equalizerFilters());
}

pf::Status CVLEqualizerPreset::moveEqualizerFitlersObjectsAtIndexes(const pf::IndexSet &indexes, qsizetype toIndex)
{
    // Example: moving index 0 of A, B, C, D to 2 gives B, C, A, D; the first three get new numbers
    // and D keeps 3. The renumbering runs whatever the status, and after a move that changed
    // nothing it finds nothing to write.
    const pf::Status moved = moveObjectsForKey(Keys::equalizerFilters, indexes, toIndex);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return moved;
}

// The Accessors column of the key lists decides what is left to write by hand: the displayed texts
// are marked Writer, so their readers follow below, and the bands are marked Reader, so their
// changes go through the methods below, which renumber.
#define CVL_STORED_CLASS CVLEqualizerPreset
CVL_DEFINE_STORED_KEYS(CVLEqualizerPreset_ATTRIBUTES, CVLEqualizerPreset_RELATIONSHIPS)
#undef CVL_STORED_CLASS

QString CVLEqualizerPreset::nameLocalized() const
{
    return CVLStoredValues::string(*this, Keys::nameLocalized);
}

QString CVLEqualizerPreset::detailsLocalized() const
{
    return CVLStoredValues::string(*this, Keys::detailsLocalized);
}

pf::Status CVLEqualizerPreset::addEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    const pf::Status changed = addObjectForKey(Keys::equalizerFilters, value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status CVLEqualizerPreset::removeEqualizerFiltersObject(const std::shared_ptr<CVLEqualizerFilterData> &value)
{
    // The removed band is no longer in the list being renumbered, so it keeps its last number.
    const pf::Status changed = removeObjectForKey(Keys::equalizerFilters, value);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

pf::Status
CVLEqualizerPreset::insertObjectInEqualizerFiltersAtIndex(const std::shared_ptr<CVLEqualizerFilterData> &value,
                                                          qsizetype index)
{
    // Example: inserting at 1 among three bands gives the new one number 1 and turns the old 1 and
    // 2 into 2 and 3, while band 0 is not written.
    const pf::Status changed = insertObjectForKey(Keys::equalizerFilters, value, index);
    CVLEqualizerFilterData::renumber(equalizerFilters());
    return changed;
}

QVariantList CVLEqualizerPreset::equalizerFiltersAsPList() const
{
    return CVLEqualizerBandList::asPList(equalizerFilters());
}

QVariantMap CVLEqualizerPreset::asMutableDictionaryIncludeImages(bool includeImages) const
{
    // The displayed texts are left out, since they are derived again from name, details and
    // modifiable on loading.
    QStringList names{Keys::name, Keys::details, Keys::modifiable, Keys::advanced};
    if (includeImages)
        names.append(Keys::image);
    QVariantMap dictionary = NSManagedObject_CVLAudioPlayer::mutableDictionaryFromAttributes(*this, names);
    dictionary.insert(Keys::equalizerFilters, equalizerFiltersAsPList());
    return dictionary;
}

namespace {

// Used for loading and for both comparisons. The picture is not included, so two presets that
// differ only in their pictures are equal.
const QStringList &comparedKeys()
{
    static const QStringList keys{CVLEqualizerPreset::Keys::name, CVLEqualizerPreset::Keys::details,
                                  CVLEqualizerPreset::Keys::modifiable, CVLEqualizerPreset::Keys::advanced};
    return keys;
}

bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

// Preset values match exactly: two missing ones are equal, one missing one is not.
bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool aMissing = pf::isNilOrNull(a), bMissing = pf::isNilOrNull(b);
    if (aMissing || bMissing)
        return aMissing && bMissing;
    if (isText(a))
        return b.canConvert<QString>() && a.toString() == b.toString();
    // No tolerance here, unlike for bands. Flags compare as 1 and 0, so true matches a number 1
    // from a dictionary.
    return a.toDouble() == b.toDouble();
}

} // namespace

void CVLEqualizerPreset::updateFromDictionary(const QVariant &dictionary)
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = dictionary.toMap();
    // Whether anything changed does not matter here.
    (void)NSManagedObject_CVLAudioPlayer::updateAttributes(
        *this, comparedKeys(), map, NSManagedObject_CVLAudioPlayer::kUpdateOptionApplyAbsentKeys);
    // Without a readable picture the preset has none until it is rendered again.
    const QVariant image = map.value(Keys::image);
    // The length is tested before decoding. Two hex digits make a byte, so the limit of 1048576
    // characters allows at most 524288 bytes.
    const bool readable = isText(image) && image.toString().size() <= kMaximumImageHexLength;
    setImage(readable ? NSData_HMAC::dataFromHexidecimalString(image.toString()) : QByteArray());
    // The bands are loaded before the picture test below, so that a renderer called there finds
    // them in place. That test spells out this->image() because the local variable of the same
    // name holds the dictionary's value.
    CVLEqualizerBandList::loadFromPList(*this, map.value(Keys::equalizerFilters));
    // Drawn here, on the preset's own queue, so that the picture is kept by
    // the save that keeps the preset instead of by saves of its own (a first
    // start would otherwise save again for every shipped preset).
    if (this->image().isEmpty())
        updateImageNow();
}

namespace {

std::mutex &rendererLock()
{
    // Created on first use, so a renderer can be installed during static initialization, whatever
    // the order of the source files.
    static std::mutex lock;
    return lock;
}

// To be touched only while rendererLock is held; the drawing methods copy the function out and
// call the copy.
CVLEqualizerPreset::ImageRenderer &installedRenderer()
{
    static CVLEqualizerPreset::ImageRenderer renderer;
    return renderer;
}

} // namespace

void CVLEqualizerPreset::setImageRenderer(ImageRenderer renderer)
{
    // An empty function uninstalls the renderer. A drawing that has already taken its copy still
    // finishes with the old one.
    std::lock_guard lock(rendererLock());
    installedRenderer() = std::move(renderer);
}

void CVLEqualizerPreset::updateImageNow()
{
    ImageRenderer renderer;
    {
        // The lock covers just the copy. The mutex is not recursive, so calling the renderer under
        // it would deadlock as soon as the renderer asked for another picture or installed a
        // replacement.
        std::lock_guard lock(rendererLock());
        renderer = installedRenderer();
    }
    // shared_from_this requires that a shared_ptr already owns the preset.
    if (renderer)
        renderer(std::static_pointer_cast<CVLEqualizerPreset>(shared_from_this()));
}

void CVLEqualizerPreset::updateImage()
{
    ImageRenderer renderer;
    {
        std::lock_guard lock(rendererLock());
        renderer = installedRenderer();
    }
    if (!renderer)
        return;
    // The queued job holds a weak reference, so waiting work does not keep a preset alive. If the
    // preset is gone when the job runs, nothing is drawn; otherwise the locked pointer keeps it
    // until the renderer returns.
    std::weak_ptr<pf::Object> weak = weak_from_this();
    pf::DispatchQueue::global(pf::DispatchQueue::Priority::Background)->async([weak, renderer] {
        if (const auto preset = std::static_pointer_cast<CVLEqualizerPreset>(weak.lock()))
            renderer(preset);
    });
}

QImage CVLEqualizerPreset::uiImage()
{
    const QByteArray data = image();
    // A preset with no picture data gives a null image without asking for a rendering; only
    // unreadable data does that.
    if (data.isEmpty())
        return {};
    QImage picture = decodedPresetPicture(data);
    // This call still returns the null image, and a new picture is there for a later call.
    // Clearing the data first makes calls in between stop at the empty test above instead of
    // queueing further renderings.
    if (picture.isNull()) {
        setImage(QByteArray()); // unreadable data is dropped for a fresh picture
        updateImage();
    }
    return picture;
}

bool CVLEqualizerPreset::equalizerFiltersEqualToEqualizerFilters(
    const QList<std::shared_ptr<CVLEqualizerFilterData>> &bands) const
{
    return CVLEqualizerBandList::equal(equalizerFilters(), bands);
}

bool CVLEqualizerPreset::equalizerFiltersEqualToPListFilters(const QVariant &entries) const
{
    return CVLEqualizerBandList::equalToPList(equalizerFilters(), entries);
}

bool CVLEqualizerPreset::isEqualToPList(const QVariant &dictionary) const
{
    if (dictionary.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = dictionary.toMap();
    const QVariantMap mine = asDictionaryNoImages();
    // Stricter than the band comparison: a key the preset has but the dictionary lacks makes them
    // unequal, where a band would skip it. A key the preset itself lacks is passed over.
    for (const QString &key : comparedKeys())
        if (mine.contains(key) && !sameValue(mine.value(key), map.value(key)))
            return false;
    return equalizerFiltersEqualToPListFilters(map.value(Keys::equalizerFilters));
}

bool CVLEqualizerPreset::isEqualToPreset(const CVLEqualizerPreset &other) const
{
    // A copy, so that adding the displayed texts does not change the shared list. As with bands,
    // values that only the other preset has are not noticed.
    QStringList keys = comparedKeys();
    keys << Keys::nameLocalized << Keys::detailsLocalized;
    for (const QString &key : keys) {
        const QVariant mine = CVLStoredValues::number(*this, key);
        if (pf::isNilOrNull(mine) || mine.typeId() == QMetaType::QByteArray)
            continue;
        if (!sameValue(mine, CVLStoredValues::number(other, key)))
            return false;
    }
    return equalizerFiltersEqualToEqualizerFilters(other.equalizerFilters());
}

std::shared_ptr<CVLEqualizerPreset>
CVLEqualizerPreset::createWithName(const QString &name, bool modifiable,
                                   const std::shared_ptr<pf::ManagedObjectContext> &context)
{
    if (!context)
        return nullptr;
    auto preset = std::dynamic_pointer_cast<CVLEqualizerPreset>(context->insertNewObjectForEntityForName(kEntityName));
    // Writing the name refreshes the displayed name at once, and that step reads the flag. Set the
    // other way round, a user's own name would first be looked up among the translations.
    preset->setModifiable(modifiable);
    preset->setName(name);
    NSManagedObject_CVLAudioPlayer::cvlSaveContextAsync(*preset);
    return preset;
}

void CVLEqualizerPreset::deletePreset(const std::shared_ptr<CVLEqualizerPreset> &preset)
{
    if (!preset)
        return;
    (void)preset->setConfigData(nullptr); // clearing cannot fail
    // The bands relation is declared Cascade, so the bands go with the preset and need no
    // deleteFilterData calls. Without a context the preset is merely detached.
    if (const auto context = preset->managedObjectContext()) {
        context->deleteObject(preset);
        NSManagedObjectContext_Enhancements::cvlSaveContextAsync(context);
    }
}

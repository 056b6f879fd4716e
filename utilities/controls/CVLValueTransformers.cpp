/*
 * Turns model values into what a control displays: pictures, texts, colours, numbers and flags.
 * One table ties names to transformer objects, and static initialisation hands its entries to the
 * CVLValueTransformer registry under those names. A value then enters transformedValue as a
 * QVariant, is checked for its type by small helpers, and leaves as a result. Input of the wrong
 * type is no error: the flag transformers answer false, or true for hidden, the colour one answers
 * its disabled colour, and the picture, number and range ones answer an invalid QVariant.
 */
#include "CVLValueTransformers.h"

#include "CVLBundleStrings.h"
#include "CVLMediaPlaylist.h"
#include "CVLNumberScanner.h"
#include "CVLPlaybackParamsRangeProcotol.h"
#include "CVLTimeIntervalFormatter.h"
#include "IndexSet.h"
#include "NSImage_CVLEnhancements.h"
#include "NSObject_CVLObserving.h"

#include <QGuiApplication>
#include <QPalette>
#include <mutex>

namespace {

// A whole number from a number value; nothing for anything else.
std::optional<qint64> integerValue(const QVariant &value)
{
    // The check comes first because toLongLong gives 0 for what it cannot convert, and 0 is a
    // usable number here: an empty value would otherwise leave CVLAddOneToIndexTransformer as 1.
    if (!CVLIsNumberValue(value))
        return std::nullopt;
    return value.toLongLong();
}

// A picture that cannot be found becomes an invalid QVariant rather than one holding a null
// QImage, so a receiver can tell "no picture" with isValid().
QVariant imageVariant(const QString &name)
{
    const QImage image = CVLValueTransformers::image(name);
    return image.isNull() ? QVariant() : QVariant(image);
}

bool hasShortLabel(const QVariant &value)
{
    const auto type = integerValue(value);
    // Loop (1) and position (2) marks.
    return type && (*type == 1 || *type == 2);
}

// Takes either the range type itself or a list of exactly two numbers, minimum first: [0.5, 2]
// gives minimum 0.5 and maximum 2. The two are used in the order given, without sorting. A list of
// another length, or with an element that is not a number, gives nothing.
std::optional<CVLPlaybackParamsRange> rangeValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<CVLPlaybackParamsRange>())
        return value.value<CVLPlaybackParamsRange>();
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList pair = value.toList();
        if (pair.size() == 2 && CVLIsNumberValue(pair.at(0)) && CVLIsNumberValue(pair.at(1)))
            return CVLPlaybackParamsRange{pair.at(0).toDouble(), pair.at(1).toDouble()};
    }
    return std::nullopt;
}

template <class T> void add(QHash<QString, std::shared_ptr<CVLValueTransformer>> &table, const char *name)
{
    table.insert(QString::fromLatin1(name), std::make_shared<T>());
}

// Each call builds a new table with new objects. registerNamedTransformers hands the objects on,
// while transformerNames needs only the keys, so a transformer added here turns up in both.
QHash<QString, std::shared_ptr<CVLValueTransformer>> makeTransformers()
{
    QHash<QString, std::shared_ptr<CVLValueTransformer>> table;
    add<CVLMediaItemStatusImageTransformer>(table, "CVLMediaItemStatusImageTransformer");
    add<CVLMILDStatusImageTransformer>(table, "CVLMILDStatusImageTransformer");
    add<CVLMILDStatusTooltipTransformer>(table, "CVLMILDStatusTooltipTransformer");
    add<ShortLabelTextFieldEnabledValueTransformer>(table, "ShortLabelTextFieldEnabledValueTransformer");
    add<ShortLabelTextFieldHiddenValueTransformer>(table, "ShortLabelTextFieldHiddenValueTransformer");
    add<CVLArrayIsNotEmptyTransformer>(table, "CVLArrayIsNotEmptyTransformer");
    add<CVLIndexSetIsNotEmptyTransformer>(table, "CVLIndexSetIsNotEmptyTransformer");
    add<OrderedSetValueTransformer>(table, "OrderedSetValueTransformer");
    add<CVLAddOneToIndexTransformer>(table, "CVLAddOneToIndexTransformer");
    add<CVLRangeToMinValueTransformer>(table, "CVLRangeToMinValueTransformer");
    add<CVLRangeToMaxValueTransformer>(table, "CVLRangeToMaxValueTransformer");
    add<CVLNSDataToNSImageTransformer>(table, "CVLNSDataToNSImageTransformer");
    add<EnabledBoolToControlTextColor>(table, "EnabledBoolToControlTextColor");
    add<CVLPrettyDurationTransformer>(table, "CVLPrettyDurationTransformer");
    add<CVLImageForIMediaPlaylist>(table, "CVLImageForIMediaPlaylist");
    add<CVLImageForCVLMediaPlaylist>(table, "CVLImageForCVLMediaPlaylist");
    return table;
}

// In the registry from the start wherever this file is linked in.
const bool kRegistered = (CVLValueTransformers::registerNamedTransformers(), true);

} // namespace

void CVLValueTransformers::registerNamedTransformers()
{
    // Runs during static initialisation through kRegistered and may be called again later. The
    // flag keeps a later call from replacing registered objects with new ones, and since it is
    // initialised at compile time it is ready whatever the order of static initialisers.
    static std::once_flag once;
    std::call_once(once, [] {
        const auto table = makeTransformers();
        for (auto it = table.begin(); it != table.end(); ++it)
            CVLValueTransformer::setValueTransformer(it.value(), it.key());
    });
}

QStringList CVLValueTransformers::transformerNames()
{
    (void)kRegistered; // registers once
    QStringList names = makeTransformers().keys();
    // QHash keeps its keys in no fixed order; sorting gives callers the same list every time.
    names.sort();
    return names;
}

QImage CVLValueTransformers::image(const QString &name)
{
    // Statuses without a picture arrive here as an empty name. Status 0, for example, falls to the
    // default case, gives a null image here and ends as an invalid QVariant in imageVariant.
    if (name.isEmpty())
        return {};
    // Without an application object there is no screen ratio to ask for, so 1.0 is used.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return NSImage_CVLEnhancements::imageNamed(name, QSizeF(), ratio);
}

// ---- status ----

QString CVLMediaItemStatusImageTransformer::imageNameForStatus(qint64 status)
{
    switch (status) {
    case 1:
        return QStringLiteral("icon_tunes_alltunes_small");
    case 2:
        return QStringLiteral("label_settings_icloud_mac");
    case 3:
    case 5:
        return QStringLiteral("tabicon-song-drm-mac");
    case 4:
        return QStringLiteral("duplicate");
    case 6:
    case 7:
    case 8:
    case 9:
        return QStringLiteral("alert");
    default:
        return {};
    }
}

QVariant CVLMediaItemStatusImageTransformer::transformedValue(const QVariant &value) const
{
    const auto status = integerValue(value);
    return status ? imageVariant(imageNameForStatus(*status)) : QVariant();
}

// Uses the codes of CVLMediaItemStatusImageTransformer shifted down by one: "duplicate" is 3 here
// and 4 there, "alert" is 5 to 8 here and 6 to 9 there. A status meant for one must not be given
// to the other.
QString CVLMILDStatusImageTransformer::imageNameForStatus(qint64 status)
{
    switch (status) {
    case 1:
        return QStringLiteral("label_settings_icloud_mac");
    case 2:
    case 4:
        return QStringLiteral("tabicon-song-drm-mac");
    case 3:
        return QStringLiteral("duplicate");
    case 5:
    case 6:
    case 7:
    case 8:
        return QStringLiteral("alert");
    default:
        return {};
    }
}

QVariant CVLMILDStatusImageTransformer::transformedValue(const QVariant &value) const
{
    const auto status = integerValue(value);
    return status ? imageVariant(imageNameForStatus(*status)) : QVariant();
}

// Shares its codes with CVLMILDStatusImageTransformer, so picture and text must be changed
// together. The text is finer: 5 to 8 show the same alert picture but each has its own message.
QString CVLMILDStatusTooltipTransformer::keyForStatus(qint64 status)
{
    switch (status) {
    case 1:
        return QStringLiteral("Song Not Downloaded Message Mac");
    case 2:
        return QStringLiteral("Song Is Protected Message");
    case 3:
        return QStringLiteral("Duplicate Song Detailed");
    case 4:
        return QStringLiteral("User denied access to media.");
    case 5:
        return QStringLiteral("Unsupported File Type Message");
    case 6:
        return QStringLiteral("Song Not Found in Library Mac");
    case 7:
        return QStringLiteral("Song Missing from Local Drive");
    case 8:
        return QStringLiteral("Song Not Playable Message with Delete");
    default:
        return {};
    }
}

QVariant CVLMILDStatusTooltipTransformer::transformedValue(const QVariant &value) const
{
    const auto status = integerValue(value);
    const QString key = status ? keyForStatus(*status) : QString();
    // Catches both a value that is not a number and a status without a message, so no empty key is
    // looked up.
    if (key.isEmpty())
        return {};
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

// ---- marks' short labels ----

QVariant ShortLabelTextFieldEnabledValueTransformer::transformedValue(const QVariant &value) const
{
    return hasShortLabel(value);
}

QVariant ShortLabelTextFieldHiddenValueTransformer::transformedValue(const QVariant &value) const
{
    // The exact opposite of the enabled transformer, so a value that is no number leaves the field
    // both disabled and hidden.
    return !hasShortLabel(value);
}

// ---- collections ----

QVariant CVLArrayIsNotEmptyTransformer::transformedValue(const QVariant &value) const
{
    if (pf::isNilOrNull(value))
        return false;
    switch (value.typeId()) {
    case QMetaType::QVariantList:
        return !value.toList().isEmpty();
    case QMetaType::QStringList:
        return !value.toStringList().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    case QMetaType::QVariantHash:
        return !value.toHash().isEmpty();
    default:
        break;
    }
    // Tested outside the switch because the type id of a custom type is assigned at run time and
    // cannot be a case label.
    if (value.metaType() == QMetaType::fromType<pf::IndexSet>())
        return value.value<pf::IndexSet>().count() > 0;
    // Other collection objects are asked for their "count" property; if it cannot be read, the
    // object counts as empty.
    if (pf::isObject(value)) {
        const auto count = pf::valueForKey(value, QStringLiteral("count"));
        return count.ok() && count.value().toLongLong() > 0;
    }
    return false;
}

QVariant CVLIndexSetIsNotEmptyTransformer::transformedValue(const QVariant &value) const
{
    // Stricter than CVLArrayIsNotEmptyTransformer: a filled list gives false here.
    if (value.metaType() == QMetaType::fromType<pf::IndexSet>())
        return value.value<pf::IndexSet>().count() > 0;
    return false;
}

QVariant OrderedSetValueTransformer::transformedValue(const QVariant &value) const
{
    if (pf::isNilOrNull(value) || !value.canConvert<QVariantList>())
        return {};
    return value.toList();
}

QVariant OrderedSetValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    if (pf::isNilOrNull(value) || !value.canConvert<QVariantList>())
        return {};
    // Keeps the first of equal elements and their order: [3, 1, 3, 2] becomes [3, 1, 2]. Each
    // element is compared with those already kept, so the cost grows with the square of the
    // length.
    QVariantList set;
    for (const QVariant &element : value.toList())
        if (!set.contains(element))
            set.append(element);
    return set;
}

// ---- numbers ----

QVariant CVLAddOneToIndexTransformer::transformedValue(const QVariant &value) const
{
    // Index 0 is shown as 1, and the reverse turns 1 back into 0. Neither direction clamps its
    // result.
    const auto index = integerValue(value);
    return index ? QVariant(*index + 1) : QVariant();
}

QVariant CVLAddOneToIndexTransformer::reverseTransformedValue(const QVariant &value) const
{
    const auto index = integerValue(value);
    return index ? QVariant(*index - 1) : QVariant();
}

QVariant CVLRangeToMinValueTransformer::transformedValue(const QVariant &value) const
{
    const auto range = rangeValue(value);
    return range ? QVariant(range->minimum) : QVariant();
}

QVariant CVLRangeToMaxValueTransformer::transformedValue(const QVariant &value) const
{
    const auto range = rangeValue(value);
    return range ? QVariant(range->maximum) : QVariant();
}

// ---- images and colours ----

QVariant CVLNSDataToNSImageTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QByteArray)
        return {};
    const QImage image = NSImage_CVLEnhancements::imageWithData(value.toByteArray());
    return image.isNull() ? QVariant() : QVariant(image);
}

QColor EnabledBoolToControlTextColor::enabledTextColor() const
{
    // Read from the palette on first use, since the registered object may be created before the
    // application exists. Once valid, the colour is kept, and later palette changes do not alter
    // it.
    if (!m_enabledTextColor.isValid())
        m_enabledTextColor = QGuiApplication::palette().color(QPalette::Active, QPalette::ButtonText);
    return m_enabledTextColor;
}

QColor EnabledBoolToControlTextColor::disabledTextColor() const
{
    if (!m_disabledTextColor.isValid())
        m_disabledTextColor = QGuiApplication::palette().color(QPalette::Disabled, QPalette::ButtonText);
    return m_disabledTextColor;
}

QVariant EnabledBoolToControlTextColor::transformedValue(const QVariant &value) const
{
    // An empty value and an object both count as disabled, whatever the object holds.
    const bool enabled = !pf::isNilOrNull(value) && !pf::isObject(value) && value.toBool();
    return enabled ? enabledTextColor() : disabledTextColor();
}

// ---- durations ----

QVariant CVLPrettyDurationTransformer::transformedValue(const QVariant &value) const
{
    auto formatter = std::make_shared<CVLTimeIntervalFormatter>();
    formatter->setShowZeroMinutes(true);
    const QString text = formatter->stringForObjectValue(value);
    // Only a null string means "no text"; an empty but non-null one is passed on as it is.
    return text.isNull() ? QVariant() : QVariant(text);
}

// ---- playlists ----

QVariant CVLImageForIMediaPlaylist::transformedValue(const QVariant &value) const
{
    // A variant of an object type can still hold a null pointer, hence the second test.
    if (!pf::isObject(value) || !pf::objectFromVariant(value))
        return {};
    const auto isFolder = pf::valueForKey(value, QStringLiteral("isFolder"));
    // A missing, unreadable or null "isFolder" counts as false, so such an object gets the plain
    // playlist icon.
    const bool folder = isFolder.ok() && !pf::isNilOrNull(isFolder.value()) && isFolder.value().toBool();
    return imageVariant(folder ? QStringLiteral("icon_tunes_folder") : QStringLiteral("icon_itunes_playlists"));
}

QVariant CVLImageForCVLMediaPlaylist::transformedValue(const QVariant &value) const
{
    // The cast gives null for other classes and for an empty pointer alike. The shared pointer
    // also keeps the playlist alive while the block below uses it.
    const auto playlist = std::dynamic_pointer_cast<CVLMediaPlaylist>(pf::objectFromVariant(value));
    if (!playlist)
        return {};
    int type = CVLMediaPlaylistTypeGroup;
    // The block writes the local `type` by reference and the next line reads it, so this call must
    // not return before the block has finished. The starting value is the group type, which has no
    // icon.
    NSObject_CVLObserving::cvlPerformBlockAndWait(playlist.get(), [&] { type = playlist->playlistTypeAsEnum(); });
    if (type == CVLMediaPlaylistTypeGroup)
        return {};
    const QImage icon = CVLMediaPlaylist::iconImageForPlaylistType(type);
    return icon.isNull() ? QVariant() : QVariant(icon);
}

#pragma once
// What travels through bindings besides plain values: the option and
// information keys, and the three markers a controller hands out instead of
// a value. The markers are QVariant types of their own, like pf::Null, so a
// binding can tell "no selection" from an empty text.
#include <QMetaType>
#include <QString>
#include <QVariant>

// Keys of a binding's information map (flat: options beside the two observed keys).
inline const QString NSObservedObjectKey = QStringLiteral("NSObservedObject");   // the object, held weakly
inline const QString NSObservedKeyPathKey = QStringLiteral("NSObservedKeyPath"); // text

// Options of a bind call.
inline const QString NSNullPlaceholderBindingOption = QStringLiteral("NSNullPlaceholder");
inline const QString NSNoSelectionPlaceholderBindingOption = QStringLiteral("NSNoSelectionPlaceholder");
inline const QString NSMultipleValuesPlaceholderBindingOption = QStringLiteral("NSMultipleValuesPlaceholder");
inline const QString NSNotApplicablePlaceholderBindingOption = QStringLiteral("NSNotApplicablePlaceholder");
inline const QString NSValueTransformerBindingOption = QStringLiteral("NSValueTransformer");         // an object
inline const QString NSValueTransformerNameBindingOption = QStringLiteral("NSValueTransformerName"); // text
inline const QString NSContinuouslyUpdatesValueBindingOption = QStringLiteral("NSContinuouslyUpdatesValue"); // bool

struct CVLNoSelectionMarker {
    friend bool operator==(CVLNoSelectionMarker, CVLNoSelectionMarker) { return true; }
};
struct CVLMultipleValuesMarker {
    friend bool operator==(CVLMultipleValuesMarker, CVLMultipleValuesMarker) { return true; }
};
struct CVLNotApplicableMarker {
    friend bool operator==(CVLNotApplicableMarker, CVLNotApplicableMarker) { return true; }
};
Q_DECLARE_METATYPE(CVLNoSelectionMarker)
Q_DECLARE_METATYPE(CVLMultipleValuesMarker)
Q_DECLARE_METATYPE(CVLNotApplicableMarker)

namespace CVLBindingMarkers {
inline QVariant noSelection()
{
    return QVariant::fromValue(CVLNoSelectionMarker{});
}
inline QVariant multipleValues()
{
    return QVariant::fromValue(CVLMultipleValuesMarker{});
}
inline QVariant notApplicable()
{
    return QVariant::fromValue(CVLNotApplicableMarker{});
}
inline bool isNoSelection(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<CVLNoSelectionMarker>();
}
inline bool isMultipleValues(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<CVLMultipleValuesMarker>();
}
inline bool isNotApplicable(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<CVLNotApplicableMarker>();
}
inline bool isMarker(const QVariant &v)
{
    return isNoSelection(v) || isMultipleValues(v) || isNotApplicable(v);
}
} // namespace CVLBindingMarkers

#pragma once
// The program's value transformers, each found in the transformer registry
// under its class name: status numbers to images and tool tips, mark types to
// the short-label field's state, counts to booleans, ordered sets to arrays,
// zero-based to one-based indexes, range ends, image data to images, enabled
// flags to text colours, durations to text, and playlists to their icons.
// Images come at the application's pixel ratio.
#include "CVLValueTransformer.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace CVLValueTransformers {
// Puts every transformer below in the registry (once; later calls do
// nothing). The binding layers call it before they look a name up.
void registerNamedTransformers();
// The class names they are registered under.
QStringList transformerNames();
// The image of that name at the application's pixel ratio; none for no name.
QImage image(const QString &name);
} // namespace CVLValueTransformers

// A library item's status number (the library browser's numbering) to its icon.
class CVLMediaItemStatusImageTransformer : public CVLValueTransformer {
public:
    static QString imageNameForStatus(qint64 status);
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};

// A song's status code (as the library controller gives it) to its icon.
class CVLMILDStatusImageTransformer : public CVLValueTransformer {
public:
    static QString imageNameForStatus(qint64 status);
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};

// The same status code to its tool tip.
class CVLMILDStatusTooltipTransformer : public CVLValueTransformer {
public:
    static QString keyForStatus(qint64 status);
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};

// Loop and position marks have a short label; other marks do not.
class ShortLabelTextFieldEnabledValueTransformer : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};
class ShortLabelTextFieldHiddenValueTransformer : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};

// Whether a collection (a list, a map, or an object that answers "count")
// holds anything.
class CVLArrayIsNotEmptyTransformer : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};
class CVLIndexSetIsNotEmptyTransformer : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};

// An ordered set (a list of distinct elements) as an array and back; the
// reverse keeps the first of equal elements.
class OrderedSetValueTransformer : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
    [[nodiscard]] bool allowsReverseTransformation() const override { return true; }
    [[nodiscard]] QVariant reverseTransformedValue(const QVariant &value) const override;
};

// A zero-based index shown one-based.
class CVLAddOneToIndexTransformer : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
    [[nodiscard]] bool allowsReverseTransformation() const override { return true; }
    [[nodiscard]] QVariant reverseTransformedValue(const QVariant &value) const override;
};

// The ends of a range (two doubles, minimum first).
class CVLRangeToMinValueTransformer : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};
class CVLRangeToMaxValueTransformer : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};

// An image file's bytes, from outside, to an image, under the decoding limits.
class CVLNSDataToNSImageTransformer : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};

// An enabled flag to a text colour; unset colours are the palette's control
// text colours, taken on first read and kept.
class EnabledBoolToControlTextColor : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
    [[nodiscard]] QColor enabledTextColor() const;
    void setEnabledTextColor(const QColor &color) { m_enabledTextColor = color; }
    [[nodiscard]] QColor disabledTextColor() const;
    void setDisabledTextColor(const QColor &color) { m_disabledTextColor = color; }

private:
    mutable QColor m_enabledTextColor;
    mutable QColor m_disabledTextColor;
};

// A duration in seconds as text, minutes always shown ("0:05", "1:02:05").
class CVLPrettyDurationTransformer : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};

// A playlist of the media-library bridge (read by key: "isFolder") to its icon.
class CVLImageForIMediaPlaylist : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};

// A stored playlist to the icon of its type; groups have none. The type is
// read on the playlist's own queue, waiting for it.
class CVLImageForCVLMediaPlaylist : public CVLValueTransformer {
public:
    [[nodiscard]] QVariant transformedValue(const QVariant &value) const override;
};

#pragma once

// The label-type table: a short name ("labelPlay", "tunesMode", "cloud")
// gives a glyph's routines for the default, on and mixed states, the image
// insets it sets and the image size. Names are exact and case-sensitive.

#include "PractyxArtwork.h"

#include <QString>
#include <QStringList>

// Image edge insets in points.
struct PractyxEdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

class PractyxMacButton {
public:
    // For a name in the table: writes the default routine, the on and mixed
    // routines where the row has them, 1.0 into each inset side it lists (the
    // other sides keep what the caller put there) and returns the image size.
    // For any other name, also a null one, writes nothing and returns 20 × 16.
    // A null output pointer is skipped.
    [[nodiscard]] static QSizeF getDrawingFunctionForLabelType(const QString &labelType,
                                                               ImageDrawFunction *defaultImageDrawFunction,
                                                               ImageDrawFunction *onImageDrawFunction,
                                                               ImageDrawFunction *mixedImageDrawFunction,
                                                               PractyxEdgeInsets *insets);

    // Every label type, in table order (for the gallery and the command images).
    [[nodiscard]] static QStringList labelTypes();
};

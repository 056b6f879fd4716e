#pragma once

// The colour values the palette's formulas leave to us: the desktop's named
// colours and the asset colours, light and dark, in one table.

#include <QColor>
#include <QString>

namespace PaletteValues {

enum class Named {
    ControlBackground,
    AlternateSelectedControl,
    SystemBlue,
    BackgroundColorAsset, // "BackgroundColor"
    SliderTextColorAsset, // "SliderTextColor"
    RackDividerMacAsset,  // "RackDividerMac"
    Black,
    DarkGray,
    Gray,
    LightGray,
    White,
    Brown,
    Yellow,
    Orange,
    Red,
    Purple,
    Magenta,
    Blue,
    Cyan,
    Green,
    SystemYellow,
};

struct Components {
    double red, green, blue, alpha;
};

struct Entry {
    Named named;
    const char *name;
    Components light;
    Components dark;
};

// Every row, in the order of Named.
const Entry *table(int *count);

QColor color(Named named, bool dark);

} // namespace PaletteValues

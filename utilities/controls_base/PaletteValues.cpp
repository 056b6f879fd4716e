/*
 * Turns a named desktop or asset colour into a QColor for the light or dark appearance. One
 * constant table holds both sets of components in each row; color() uses the enumerator's value as
 * the row index, while table() hands out the same rows for walking, so both give the same numbers.
 * The rows must therefore stay in the order of Named, and a new enumerator needs its row at the
 * same position.
 */
#include "PaletteValues.h"

#include <iterator>

namespace PaletteValues {
namespace {

// One level fills the three channels, so grey(0.5) is {0.5, 0.5, 0.5, 1.0}.
constexpr Components grey(double w, double a = 1.0)
{
    return {w, w, w, a};
}

// Named colours keep their usual values in both appearances, as a desktop's
// "red" is red on either; the control and asset colours follow the appearance.
const Entry kTable[] = {
    {Named::ControlBackground, "controlBackground", grey(1.0), grey(0.118)},
    {Named::AlternateSelectedControl, "alternateSelectedControl", {0.0, 0.353, 0.851, 1}, {0.0, 0.392, 0.882, 1}},
    {Named::SystemBlue, "systemBlue", {0.0, 0.478, 1.0, 1}, {0.039, 0.518, 1.0, 1}},
    {Named::BackgroundColorAsset, "BackgroundColor", grey(0.93), grey(0.16)},
    {Named::SliderTextColorAsset, "SliderTextColor", grey(0.15), grey(0.90)},
    {Named::RackDividerMacAsset, "RackDividerMac", grey(0.70), grey(0.05)},
    {Named::Black, "black", grey(0.0), grey(0.0)},
    {Named::DarkGray, "darkGray", grey(1.0 / 3.0), grey(1.0 / 3.0)},
    {Named::Gray, "gray", grey(0.5), grey(0.5)},
    {Named::LightGray, "lightGray", grey(2.0 / 3.0), grey(2.0 / 3.0)},
    {Named::White, "white", grey(1.0), grey(1.0)},
    {Named::Brown, "brown", {0.6, 0.4, 0.2, 1}, {0.6, 0.4, 0.2, 1}},
    {Named::Yellow, "yellow", {1.0, 1.0, 0.0, 1}, {1.0, 1.0, 0.0, 1}},
    {Named::Orange, "orange", {1.0, 0.5, 0.0, 1}, {1.0, 0.5, 0.0, 1}},
    {Named::Red, "red", {1.0, 0.0, 0.0, 1}, {1.0, 0.0, 0.0, 1}},
    {Named::Purple, "purple", {0.5, 0.0, 0.5, 1}, {0.5, 0.0, 0.5, 1}},
    {Named::Magenta, "magenta", {1.0, 0.0, 1.0, 1}, {1.0, 0.0, 1.0, 1}},
    {Named::Blue, "blue", {0.0, 0.0, 1.0, 1}, {0.0, 0.0, 1.0, 1}},
    {Named::Cyan, "cyan", {0.0, 1.0, 1.0, 1}, {0.0, 1.0, 1.0, 1}},
    {Named::Green, "green", {0.0, 1.0, 0.0, 1}, {0.0, 1.0, 0.0, 1}},
    {Named::SystemYellow, "systemYellow", {1.0, 0.8, 0.0, 1}, {1.0, 0.839, 0.039, 1}},
};

} // namespace

// Hands out the static rows themselves, not a copy; count is always written, so it must not be
// null.
const Entry *table(int *count)
{
    *count = int(std::size(kTable));
    return kTable;
}

QColor color(Named named, bool dark)
{
    // No search by the named field: SystemBlue has the value 2 and reads the third row.
    const Entry &e = kTable[int(named)];
    const Components &c = dark ? e.dark : e.light;
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

} // namespace PaletteValues

#pragma once

// PLACEHOLDER until the colour palette lands on main: the few palette colours
// these views need, with the values the palette will own. Every caller moves
// to the palette's functions then, and this file goes.

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace PendingPalette {

inline bool isDark()
{
    const QPalette p = QApplication::palette();
    return p.color(QPalette::Window).lightnessF() < p.color(QPalette::WindowText).lightnessF();
}
inline QColor practyxMacToolbarLineColor() { return isDark() ? QColor::fromRgbF(0.3f, 0.3f, 0.3f) : QColor::fromRgbF(0.57f, 0.57f, 0.57f); }
inline QColor practyxSubToolbarBackgroundColor() { return QColor::fromRgbF(isDark() ? 0.13f : 0.85f, isDark() ? 0.13f : 0.85f, isDark() ? 0.13f : 0.85f); }
inline QColor controlBackgroundColor() { return QApplication::palette().color(QPalette::Base); }

} // namespace PendingPalette

#pragma once
// The units rulers measure in, by name: what a unit is called on the ruler,
// how many points one unit takes, and how the marks divide as the ruler zooms
// in (step-down factors) and out (step-up factors). The program registers its
// own units at start; rulers look them up. Any thread.
#include <QList>
#include <QString>

#include <optional>

namespace pf::ui {

struct RulerUnit {
    QString name;
    QString abbreviation;
    double pointsPerUnit = 1;
    QList<double> stepUpCycle;
    QList<double> stepDownCycle;
};

// Adds the unit, or replaces the one of the same name.
void registerRulerUnit(const RulerUnit &unit);
[[nodiscard]] std::optional<RulerUnit> rulerUnitNamed(const QString &name);

} // namespace pf::ui

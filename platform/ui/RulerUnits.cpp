/*
 * Keeps one process-wide table of units by name; registering and looking up both copy the unit
 * under the table's mutex.
 */
#include "RulerUnits.h"

#include <QHash>

#include <mutex>

namespace pf::ui {
namespace {

struct RulerUnitTable {
    std::mutex mutex;
    QHash<QString, RulerUnit> units;
};

RulerUnitTable &rulerUnitTable()
{
    // Left allocated until the process ends, so code that runs during static destruction can still
    // use it.
    static auto *table = new RulerUnitTable;
    return *table;
}

} // namespace

void registerRulerUnit(const RulerUnit &unit)
{
    auto &table = rulerUnitTable();
    std::lock_guard lock(table.mutex);
    table.units.insert(unit.name, unit);
}

std::optional<RulerUnit> rulerUnitNamed(const QString &name)
{
    auto &table = rulerUnitTable();
    std::lock_guard lock(table.mutex);
    const auto it = table.units.constFind(name);
    if (it == table.units.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace pf::ui

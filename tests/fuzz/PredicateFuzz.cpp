// Any text given to the predicate reader either parses or fails with a
// position inside the text; whatever parses prints back to the same tree,
// evaluates, and translates to SQL without trouble.
#include "Predicate.h"
#include "PredicateParser.h"
#include "PredicateSql.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::optional<pf::SqlColumn> resolve(const QString &key)
{
    if (key == QLatin1String("n"))
        return pf::SqlColumn{QStringLiteral("n"), pf::SqlColumn::Type::Integer, {}};
    if (key.size() == 1)
        return pf::SqlColumn{QStringLiteral("t"), pf::SqlColumn::Type::Text, {}};
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // No size cut here: the reader refuses texts over its own limit.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // A few arguments of different kinds so that %@, %K and %d have something to take.
    const QVariantList arguments{QStringLiteral("title"), 42, QStringList{QStringLiteral("a"), QStringLiteral("b")},
                                 2.5};
    auto parsed = pf::Predicate::predicateWithFormat(text, arguments);
    if (!parsed.ok()) {
        const qint64 pos = parsed.error().userInfo.value(pf::kPredicateErrorPositionKey, -1).toLongLong();
        check(pos >= 0 && pos <= text.size());
        return 0;
    }
    const pf::Predicate &p = *parsed;
    const QVariantMap object{{QStringLiteral("title"), QStringLiteral("Crème")},
                             {QStringLiteral("n"), 3},
                             {QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), QStringLiteral("x")}}}};
    const QVariantMap variables{{QStringLiteral("FILTER"), QStringLiteral("re")}};
    const bool result = p.evaluateWithObject(object, variables);
    const pf::Predicate substituted = p.predicateWithSubstitutionVariables(variables);
    check(substituted.evaluateWithObject(object, variables) == result);

    const QString printed = p.predicateFormat();
    auto again = pf::Predicate::predicateWithFormat(printed);
    // Arguments can carry keys that have no written form; texts without
    // arguments always round-trip (unless the printed form, which spells out
    // "AND" for "&&" and spaces operators, outgrows the reader's limit).
    if (!text.contains(QLatin1Char('%')) && printed.size() <= pf::predicate_parser::kMaxFormatLength) {
        check(again.ok());
        check(*again == p);
    }
    (void)pf::translatePredicateToSql(substituted, &resolve); // refused or not: only crashes count
    return 0;
}

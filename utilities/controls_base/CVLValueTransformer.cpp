/*
 * Wraps one or two functions as a value conversion and keeps a table that finds conversions by
 * name for the whole program. A missing function passes the value through unchanged. The lock
 * covers the table alone: a lookup copies the shared pointer out, so the conversion itself runs
 * without the lock.
 */
#include "CVLValueTransformer.h"

#include <QHash>
#include <mutex>

namespace {

bool isNothing(const QVariant &value)
{
    return pf::isNilOrNull(value);
}

// The three the binding options may name from the start; the program adds its own.
QHash<QString, std::shared_ptr<CVLValueTransformer>> standardTransformers()
{
    QHash<QString, std::shared_ptr<CVLValueTransformer>> table;
    // Nothing counts as false and so becomes true. Negation is its own inverse, hence the same
    // function both ways.
    const auto negate = [](const QVariant &v) -> QVariant { return !(isNothing(v) ? false : v.toBool()); };
    table.insert(NSNegateBooleanTransformerName, CVLValueTransformer::withBlocks(negate, negate));
    // The nil tests get no reverse function, since the original value cannot be told from a
    // boolean.
    table.insert(NSIsNilTransformerName,
                 CVLValueTransformer::withBlocks([](const QVariant &v) -> QVariant { return isNothing(v); }));
    table.insert(NSIsNotNilTransformerName,
                 CVLValueTransformer::withBlocks([](const QVariant &v) -> QVariant { return !isNothing(v); }));
    return table;
}

struct Registry {
    std::mutex lock;
    QHash<QString, std::shared_ptr<CVLValueTransformer>> byName = standardTransformers();
};

Registry &registry()
{
    // Built on first use, which C++ guarantees happens once even with several threads.
    static Registry instance;
    return instance;
}

} // namespace

std::shared_ptr<CVLValueTransformer> CVLValueTransformer::withBlocks(Transform forward, Transform reverse)
{
    auto transformer = std::make_shared<CVLValueTransformer>();
    transformer->m_forward = std::move(forward);
    transformer->m_reverse = std::move(reverse);
    return transformer;
}

QVariant CVLValueTransformer::transformedValue(const QVariant &value) const
{
    return m_forward ? m_forward(value) : value;
}

bool CVLValueTransformer::allowsReverseTransformation() const
{
    return bool(m_reverse);
}

QVariant CVLValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    return m_reverse ? m_reverse(value) : value;
}

void CVLValueTransformer::setValueTransformer(const std::shared_ptr<CVLValueTransformer> &transformer,
                                              const QString &name)
{
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    // A name already taken is replaced; a null transformer removes the name, the standard ones
    // included.
    if (transformer)
        r.byName.insert(name, transformer);
    else
        r.byName.remove(name);
}

std::shared_ptr<CVLValueTransformer> CVLValueTransformer::valueTransformerForName(const QString &name)
{
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    // An unknown name gives a null pointer.
    return r.byName.value(name);
}

QStringList CVLValueTransformer::valueTransformerNames()
{
    Registry &r = registry();
    const std::lock_guard guard(r.lock);
    // QHash keeps no order, so the names come unsorted.
    return r.byName.keys();
}

#include "CVLIMediaQuery.h"

#include "CVLIMediaLibrary.h"
#include "CVLITextComparison.h"
#include "CVLMediaItem.h"

namespace {

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isInteger(const QVariant &value)
{
    return isNumber(value) && value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float;
}

// The 64 bits of an integer, whichever of its readings it is given in.
quint64 bits(const QVariant &value)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong ||
        value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::UShort)
        return value.toULongLong();
    return quint64(value.toLongLong());
}

bool equalValues(const QVariant &itemValue, const QVariant &wanted)
{
    if (pf::isNilOrNull(itemValue) || pf::isNilOrNull(wanted))
        return pf::isNilOrNull(itemValue) && pf::isNilOrNull(wanted);
    if (isInteger(itemValue) && isInteger(wanted))
        return bits(itemValue) == bits(wanted);
    if (isNumber(itemValue) && isNumber(wanted))
        return itemValue.toDouble() == wanted.toDouble();
    return cvlComparableText(itemValue.toString()) == cvlComparableText(wanted.toString());
}

} // namespace

// ---- predicates ----

CVLIMediaPropertyPredicate::CVLIMediaPropertyPredicate(QVariant value, QString property, qint64 comparisonType)
    : m_value(std::move(value)), m_property(std::move(property)), m_comparisonType(comparisonType)
{
}

std::shared_ptr<CVLIMediaPropertyPredicate>
CVLIMediaPropertyPredicate::predicateWithValue(const QVariant &value, const QString &property, qint64 comparisonType)
{
    if (comparisonType != ComparisonEqualTo &&
        !(comparisonType == ComparisonContains && property == CVLIMediaItemPropertyMediaType))
        return nullptr;
    return std::make_shared<CVLIMediaPropertyPredicate>(value, property, comparisonType);
}

bool CVLIMediaPropertyPredicate::evaluateWithItem(const CVLIMediaItem &item) const
{
    const QVariant itemValue = item.valueForProperty(m_property);
    if (m_comparisonType == ComparisonContains)
        return (bits(itemValue) & bits(m_value)) != 0;
    return equalValues(itemValue, m_value);
}

// ---- queries ----

CVLIMediaQuery::CVLIMediaQuery(Predicates filterPredicates) : m_filterPredicates(std::move(filterPredicates)) {}

std::shared_ptr<CVLIMediaQuery> CVLIMediaQuery::initWithFilterPredicates(Predicates filterPredicates)
{
    return std::make_shared<CVLIMediaQuery>(std::move(filterPredicates));
}

void CVLIMediaQuery::setFilterPredicates(Predicates filterPredicates)
{
    m_filterPredicates = std::move(filterPredicates);
    m_items.reset();
}

void CVLIMediaQuery::addFilterPredicate(const std::shared_ptr<CVLIMediaPropertyPredicate> &predicate)
{
    Predicates predicates = m_filterPredicates;
    if (predicate)
        predicates.append(predicate);
    setFilterPredicates(std::move(predicates));
}

QList<std::shared_ptr<CVLIMediaItem>> CVLIMediaQuery::items()
{
    if (m_items)
        return *m_items;
    const std::shared_ptr<pf::MusicLibrary> library = CVLIMediaLibrary::musicLibrary();
    QList<std::shared_ptr<CVLIMediaItem>> found;
    if (library && m_filterPredicates.size() == 1 &&
        m_filterPredicates.front()->property() == CVLIMediaItemPropertyPersistentID &&
        m_filterPredicates.front()->comparisonType() == CVLIMediaPropertyPredicate::ComparisonEqualTo) {
        const QVariant wanted = m_filterPredicates.front()->value();
        if (isInteger(wanted)) {
            if (const auto record = library->itemWithPersistentID(bits(wanted)))
                found.append(CVLMediaItem::itemWithRecord(*record));
        }
    } else if (library) {
        for (const pf::MusicLibraryItem &record : library->items()) {
            const auto item = CVLMediaItem::itemWithRecord(record);
            bool fits = true;
            for (const auto &predicate : m_filterPredicates) {
                if (predicate && !predicate->evaluateWithItem(*item)) {
                    fits = false;
                    break;
                }
            }
            if (fits)
                found.append(item);
        }
    }
    m_items = found;
    return found;
}

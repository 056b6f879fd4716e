#pragma once
// Queries over the system music library: a set of property predicates whose
// AND selects items.
#include "CVLIMediaItem.h"
#include "CVLIMediaPlayer.h"

#include <QList>

#include <memory>
#include <optional>

class CVLIMEDIAPLAYER_EXPORT CVLIMediaPropertyPredicate : public pf::Object {
public:
    enum ComparisonType : qint64 { ComparisonEqualTo = 0, ComparisonContains = 1 };

    // Type 0: the item's property equals the value, ignoring case and
    // diacritics (numbers compare as numbers). Type 1 only on the media type:
    // the item's media-type bits share a bit with the value. None otherwise.
    static std::shared_ptr<CVLIMediaPropertyPredicate>
    predicateWithValue(const QVariant &value, const QString &property, qint64 comparisonType = ComparisonEqualTo);

    QString property() const { return m_property; }
    QVariant value() const { return m_value; }
    qint64 comparisonType() const { return m_comparisonType; }
    bool evaluateWithItem(const CVLIMediaItem &item) const;

    CVLIMediaPropertyPredicate(QVariant value, QString property, qint64 comparisonType);

private:
    const QVariant m_value;
    const QString m_property;
    const qint64 m_comparisonType;
};

class CVLIMEDIAPLAYER_EXPORT CVLIMediaQuery : public pf::Object {
public:
    using Predicates = QList<std::shared_ptr<CVLIMediaPropertyPredicate>>;

    explicit CVLIMediaQuery(Predicates filterPredicates = {});
    static std::shared_ptr<CVLIMediaQuery> initWithFilterPredicates(Predicates filterPredicates);

    Predicates filterPredicates() const { return m_filterPredicates; }
    // Replaces the filter and drops the results computed for the old one.
    void setFilterPredicates(Predicates filterPredicates);
    void addFilterPredicate(const std::shared_ptr<CVLIMediaPropertyPredicate> &predicate);

    // The items that satisfy every predicate, in the library's order; computed
    // once per filter. A single equal-comparison on the persistent ID is a
    // direct search. Empty when none, and always while the library cannot be read.
    QList<std::shared_ptr<CVLIMediaItem>> items();

private:
    Predicates m_filterPredicates;
    std::optional<QList<std::shared_ptr<CVLIMediaItem>>> m_items;
};

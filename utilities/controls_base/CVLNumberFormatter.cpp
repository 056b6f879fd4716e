/*
 * Turns numbers into field text and typed entries back into numbers, with optional units, a kilo
 * letter, a default and a clamp. Parsing hands the trimmed entry to CVLNumberScanner, applies the
 * range and then lets a closure convert the double; display and editing text go through closures
 * of their own, with a fixed decimal format as the last resort. The binding calls are passed on to
 * a manager that the formatter creates in its constructor.
 */
#include "CVLNumberFormatter.h"

#include "CVLBundleStrings.h"
#include "CVLNumberScanner.h"
#include "Format.h"

#include <QMetaType>
#include <cmath>

namespace {

const QString kValueDefault = QStringLiteral("valueDefault");
const QString kRange = QStringLiteral("range");
const QString kUnitsString = QStringLiteral("unitsString");

bool isNumber(const QVariant &value)
{
    return CVLIsNumberValue(value);
}

QString localizedFixed(double value)
{
    // The C format gives six decimals, a dot and no grouping, so replacing the dot touches the
    // decimal point alone: 2.5 becomes "2.500000", or "2,500000" where the user's separator is a
    // comma.
    QString text = QString::asprintf("%f", value);
    const QString separator = CVLNumberScanner::userDecimalSeparator();
    if (separator != QLatin1String("."))
        text.replace(QLatin1Char('.'), separator);
    return text;
}

QString trailingTextErrorText()
{
    const QString key = QStringLiteral("Unexpected trailing text in numeric value.");
    return CVLBundleStrings::localizedString(key, key, QStringLiteral("Localizable"));
}

bool asDouble(const QVariant &value, double &out)
{
    if (!isNumber(value))
        return false;
    out = value.toDouble();
    return true;
}

} // namespace

// ---- the number formatter ----

const pf::KeyTable &CVLNumberFormatter::classKeyTable()
{
    // The range has its own pair of closures because its setter also takes a list of two numbers,
    // which setRangeFromValue sorts out.
    static const pf::KeyTable table =
        pf::KeyTable::extending(CVLFormatter::classKeyTable())
            .add("unitsString", &CVLNumberFormatter::unitsString, &CVLNumberFormatter::setUnitsString)
            .add("supportsKilo", &CVLNumberFormatter::supportsKilo, &CVLNumberFormatter::setSupportsKilo)
            .add("valueDefault", &CVLNumberFormatter::valueDefault, &CVLNumberFormatter::setValueDefault)
            .add<CVLNumberFormatter>(
                "range", [](const CVLNumberFormatter &f) { return QVariant::fromValue(f.range()); },
                [](CVLNumberFormatter &f, const QVariant &v) { f.setRangeFromValue(v); })
            .add("rangeCheck", &CVLNumberFormatter::rangeCheck, &CVLNumberFormatter::setRangeCheck);
    return table;
}

CVLNumberFormatter::CVLNumberFormatter()
{
    // The closures reach the formatter through its own manager, which goes
    // (unbinding first) when the formatter does.
    m_bindingManager = CVLBindingManager::bindingManagerForOwner(*this, {kValueDefault, kRange, kUnitsString});
}

CVLNumberFormatter::~CVLNumberFormatter()
{
    // bindingManager() hands out shared ownership, so the manager may outlive this object;
    // unbinding here does not depend on the last reference going away.
    m_bindingManager->unbindAll();
}

void CVLNumberFormatter::setRangeFromValue(const QVariant &value)
{
    // Starting from the full range means that a wrong type, a wrong count or a non-number resets
    // the range instead of keeping the previous one.
    CVLPlaybackParamsRange range = kFullRange;
    if (value.metaType() == QMetaType::fromType<CVLPlaybackParamsRange>()) {
        range = value.value<CVLPlaybackParamsRange>();
    } else if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList pair = value.toList();
        if (pair.size() == 2 && isNumber(pair.at(0)) && isNumber(pair.at(1)))
            range = {pair.at(0).toDouble(), pair.at(1).toDouble()};
    }
    setRange(range);
}

pf::Status CVLNumberFormatter::setNilValueForKey(const QString &key)
{
    if (key == kRange) {
        setRange(kFullRange);
        return {};
    }
    return CVLFormatter::setNilValueForKey(key);
}

QString CVLNumberFormatter::stringForObjectValue(const QVariant &value) const
{
    // The test comes before the closure, so a display closure is called with numbers only;
    // booleans count as numbers here.
    if (!isNumber(value))
        return {};
    if (m_stringForValueBlock)
        return m_stringForValueBlock(value);
    return localizedFixed(value.toDouble());
}

QString CVLNumberFormatter::editingStringForObjectValue(const QVariant &value) const
{
    if (!isNumber(value))
        return {};
    if (m_editingStringForValueBlock)
        return m_editingStringForValueBlock(value);
    return stringForObjectValue(value);
}

bool CVLNumberFormatter::getObjectValue(QVariant &value, const QString &string, QString &errorText) const
{
    // The default is loaded first and stays the result when the entry is empty or only white
    // space. A default that is no number, or not finite, counts as 0.
    double result = 0;
    if (!asDouble(m_valueDefault, result) || !std::isfinite(result))
        result = 0;
    bool ok = true;
    QString error;
    const QString trimmed = string.trimmed();
    if (!trimmed.isEmpty()) {
        CVLNumberScanner scanner(trimmed);
        double number = 0;
        if (!scanner.scanDouble(number)) {
            ok = false;
            error = CVLNumericValueErrorText();
        } else {
            // With units "Hz" and kilo on, "2.5 kHz" reads 2.5, becomes 2500 at the k and then
            // consumes the units. Without units neither step runs, so "2k" leaves its k unread and
            // is refused.
            if (!m_unitsString.isEmpty()) {
                // However many kilo letters, the number is multiplied once.
                if (m_supportsKilo && scanner.scanCharacters(QStringLiteral("kK")) > 0)
                    number *= 1000;
                (void)scanner.scanString(m_unitsString); // the units may be missing
            }
            // The scanner delivers finite numbers only, but the kilo step can still overflow:
            // "1e308k" becomes infinite here.
            if (!std::isfinite(number)) {
                ok = false;
                error = CVLNumericValueErrorText();
            } else if (!scanner.isAtEnd()) {
                ok = false;
                error = trailingTextErrorText();
            } else {
                result = number;
            }
        }
    }
    // An entry outside the range is accepted and moved to the nearest limit, so 500 in a range of
    // 20 to 200 gives 200. The default is clamped as well. The minimum is applied last and
    // therefore wins if the limits are reversed.
    if (m_rangeCheck) {
        if (result > m_range.maximum)
            result = m_range.maximum;
        if (result < m_range.minimum)
            result = m_range.minimum;
    }
    // A refusal leaves the caller's value untouched, and a success leaves its error text
    // untouched.
    if (ok)
        value = m_valueForDoubleBlock ? m_valueForDoubleBlock(result) : QVariant(result);
    else
        errorText = error;
    return ok;
}

bool CVLNumberFormatter::bind(const QString &binding, const pf::ObjectRef &object, const QString &keyPath,
                              const QVariantMap &options)
{
    return m_bindingManager->bind(binding, object, keyPath, options);
}

bool CVLNumberFormatter::unbind(const QString &binding)
{
    return m_bindingManager->unbind(binding);
}

std::optional<QVariantMap> CVLNumberFormatter::infoForBinding(const QString &binding) const
{
    return m_bindingManager->infoForBinding(binding);
}

QStringList CVLNumberFormatter::exposedBindings() const
{
    return m_bindingManager->exposedBindingsWithSuperBindings({});
}

// ---- cells ----

QString NSCell_CVLEnhancements::formattedString(const QVariant &value, const CVLFormatter *formatter)
{
    // A missing value is answered before the formatter is asked, so the formatter's own text for
    // nil does not appear here.
    if (pf::isNilOrNull(value))
        return {};
    if (formatter)
        return formatter->stringForObjectValue(value);
    return pf::format("%@", value);
}

#include "CVLMacEqualizerNumberFormatter.h"

#include "CVLEqualizerFilter.h"

CVLMacEqualizerNumberFormatter::CVLMacEqualizerNumberFormatter(int parameter) : m_parameter(parameter)
{
    setup();
}

std::shared_ptr<CVLMacEqualizerNumberFormatter> CVLMacEqualizerNumberFormatter::create(int parameter)
{
    return std::make_shared<CVLMacEqualizerNumberFormatter>(parameter);
}

void CVLMacEqualizerNumberFormatter::setup()
{
    setSupportsKilo(true);
    // The blocks outlive no formatter: they are members of it. The parameter
    // is read at each call, so a field that changes units shows the new ones.
    setStringForValueBlock(
        [this](const QVariant &number) { return CVLEqualizerFilter::formattedValue(number.toDouble(), m_parameter); });
    setEditingStringForValueBlock([](const QVariant &number) {
        return CVLEqualizerFilter::formattedValue(number.toDouble(), CVLEqualizerParameterNone);
    });
    setupUnitsString();
}

void CVLMacEqualizerNumberFormatter::setParameter(int parameter)
{
    if (parameter == m_parameter)
        return;
    m_parameter = parameter;
    setupUnitsString();
}

void CVLMacEqualizerNumberFormatter::setupUnitsString()
{
    setUnitsString(CVLEqualizerFilter::parameterToUnits(m_parameter));
}

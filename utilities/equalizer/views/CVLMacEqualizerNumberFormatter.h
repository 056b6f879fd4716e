#pragma once
// The number formatter of the selected band's value fields: shows a band
// parameter with its units ("Hz", "dB" or none), offers the bare number for
// editing and takes a "k" before the units as thousands.
#include "CVLEqualizerTypes.h"
#include "CVLNumberFormatter.h"

class CVLMacEqualizerNumberFormatter : public CVLNumberFormatter {
public:
    explicit CVLMacEqualizerNumberFormatter(int parameter = CVLEqualizerParameterFrequency);
    static std::shared_ptr<CVLMacEqualizerNumberFormatter> create(int parameter);

    int parameter() const { return m_parameter; }
    // A different parameter changes the units.
    void setParameter(int parameter);

private:
    void setup();
    void setupUnitsString();

    int m_parameter;
};

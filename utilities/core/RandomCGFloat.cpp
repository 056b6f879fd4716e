#include "RandomCGFloat.h"

#include <QRandomGenerator>

double RandomCGFloat::randomSign()
{
    return (QRandomGenerator::global()->generate() & 1u) ? 1.0 : -1.0;
}

double RandomCGFloat::random()
{
    // Scaled in single precision, as drawing code expects; the top values round to 1.
    const float scaled = float(QRandomGenerator::global()->generate()) * (1.0f / 4294967296.0f);
    return double(scaled);
}

double RandomCGFloat::randomWithMin(double min, double max)
{
    return min + random() * (max - min);
}

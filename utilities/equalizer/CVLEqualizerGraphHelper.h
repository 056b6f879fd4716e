#pragma once
// Draws the graph of one equalizer: a logarithmic frequency axis, a signed
// square-root gain axis, the 0 dB line and the combined response of all
// bands. So far it renders pictures only (preset images); the graph view
// builds on the same mappings.
#include "CVLEqualizerTypes.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>

#include <vector>

class EqualizerController;

class CVLEqualizerGraphHelper {
public:
    CVLEqualizerGraphHelper();

    // A picture of the data source's bands: the gradient, the grid lines, the
    // 0 dB line and the response curve, without labels. Safe on any thread:
    // it draws into a QImage only.
    static QImage graphImageWithSize(QSize size, const EqualizerController *dataSource,
                                     const QList<QColor> &gradientColors);
    // The five background colours of preset pictures.
    static QList<QColor> presetGradientColors();

    void setGraphSize(QSizeF size);
    void setDataSource(const EqualizerController *dataSource);
    void setGradientColors(const QList<QColor> &colors) { m_gradientColors = colors; }
    void setGraphFrequencyResponseWidth(double width) { m_responseWidth = width; }

    double pointForFrequency(double hz) const;
    double frequencyForPoint(double x) const;
    double pointForGain(double gain) const;

    // Draws the whole graph into the painter's device.
    void drawEqualizerGraph(class QPainter &painter) const;

private:
    CVLRange frequencyRange() const;
    CVLRange gainRange() const;

    const EqualizerController *m_dataSource = nullptr;
    QSizeF m_graphSize;
    QList<QColor> m_gradientColors;
    double m_responseWidth = 2;
    double m_gainDivisor = 1;
    CVLRange m_displayGainRange{0, 0};
    QColor m_lineColor;
    QColor m_unityGainLineColor;
    QColor m_responseColor;
};

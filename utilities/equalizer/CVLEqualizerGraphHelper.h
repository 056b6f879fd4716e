#pragma once
// Draws the graph of one equalizer: a logarithmic frequency axis with marked
// frequencies, a signed square-root gain axis with marked gains, the 0 dB
// line and the combined response of all bands. It is also the one place that
// converts between frequencies, gains or resonances and points; every band
// control converts through it. Without widgets, so that preset pictures can
// be rendered on a background queue.
#include "CVLEqualizerTypes.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class EqualizerController;
class QPainter;

// What the graph asks of the view that shows it (the pane).
class CVLEqualizerGraphDelegate {
public:
    virtual ~CVLEqualizerGraphDelegate() = default;
    virtual void equalizerGraphSetNeedsDisplay() = 0;
    // A double click on an empty spot, in view coordinates.
    virtual void equalizerGraphDoubleTapAtPoint(QPointF point) = 0;
};

class CVLEqualizerGraphHelper {
public:
    // The curve never asks for more magnitudes than the controller fills:
    // at most this many points, plus the bin that ends the list.
    static constexpr size_t kMaximumCurvePoints = 1023;

    CVLEqualizerGraphHelper();
    CVLEqualizerGraphHelper(const CVLEqualizerGraphHelper &) = delete;
    CVLEqualizerGraphHelper &operator=(const CVLEqualizerGraphHelper &) = delete;

    // A picture of the data source's bands: the gradient, the 0 dB line, the
    // solid response curve and a handle per band, without labels. Safe on any
    // thread: it draws into a QImage only.
    static QImage graphImageWithSize(QSize size, const EqualizerController *dataSource,
                                     const QList<QColor> &gradientColors);
    // The five background colours of preset pictures.
    static QList<QColor> presetGradientColors();

    // Not owned; the view that shows the graph.
    void setDelegate(CVLEqualizerGraphDelegate *delegate) { m_delegate = delegate; }
    CVLEqualizerGraphDelegate *delegate() const { return m_delegate; }

    // The gain scale is fixed here: a later change of the controller's gain
    // range is picked up when the data source is set again.
    void setDataSource(const EqualizerController *dataSource);
    const EqualizerController *dataSource() const { return m_dataSource; }

    // An invalid colour or no font restores the default; a real change asks
    // the delegate for a redraw.
    void setGraphTextColor(const QColor &color);
    void setGraphTextFont(const std::optional<QFont> &font);
    void setGraphLineColor(const QColor &color);
    void setGraphUnityGainLineColor(const QColor &color);
    void setGraphFrequencyResponseColor(const QColor &color);
    void setGraphFrequencyResponseWidth(double width) { m_responseWidth = width; }
    QColor graphTextColor() const { return m_textColor; }
    QFont graphTextFont() const { return m_textFont; }
    QColor graphLineColor() const { return m_lineColor; }
    QColor graphUnityGainLineColor() const { return m_unityGainLineColor; }
    QColor graphFrequencyResponseColor() const { return m_responseColor; }
    double graphFrequencyResponseWidth() const { return m_responseWidth; }

    // Marked values (not owned; they must outlive the helper or the next
    // call). No values or a count of 0 restore the default table; the label
    // at `textIndex` carries the unit.
    void setGraphMarkedGains(const double *gains, size_t count, size_t textIndex);
    void setGraphMarkedFrequencies(const double *frequencies, size_t count, size_t textIndex);
    size_t graphNumberOfMarkedGains() const { return m_markedGainCount; }
    const double *graphMarkedGains() const { return m_markedGains; }
    size_t graphIndexOfDbText() const { return m_dbTextIndex; }
    size_t graphNumberOfMarkedFrequencies() const { return m_markedFrequencyCount; }
    const double *graphMarkedFrequencies() const { return m_markedFrequencies; }
    size_t graphIndexOfHzText() const { return m_hzTextIndex; }

    // No colours remove the gradient.
    void setGradientColors(const QList<QColor> &colors);
    QList<QColor> gradientColors() const { return m_gradientColors; }

    void setGraphSize(QSizeF size, bool setNeedsDisplay = true);
    void setGraphEdgeInsets(QMarginsF insets, bool setNeedsDisplay = true);
    QSizeF graphSize() const { return m_graphSize; }
    QMarginsF graphEdgeInsets() const { return m_insets; }
    QSizeF graphSizeMinusInsets() const { return m_innerSize; }
    double gainDivisor() const { return m_gainDivisor; }
    CVLRange displayGainRange() const { return m_displayGainRange; }

    // The mappings; non-finite results are replaced by the inner area's
    // edges (gain 0 for gainForPoint).
    double pointForFrequency(double hz) const;
    double frequencyForPoint(double x) const;
    double pointForGain(double gain) const;
    double gainForPoint(double y) const;
    double lengthForResonance(double resonance) const;
    double resonanceForLength(double length) const;

    // Points of the response curve (its magnitudes are asked for at every draw).
    size_t numberOfFrequencies() const { return m_numberOfFrequencies; }
    void setNumberOfFrequencies(size_t count);
    // The curve's bins: frequencies and the magnitudes of the last draw.
    const std::vector<AudioUnitFrequencyResponseBin> &responseBins() const { return m_bins; }

    // Draws the graph into the painter's device; the rectangle does not clip.
    void drawEqualizerGraphRect(QPainter &painter, const QRectF &rect, bool showGrid, bool showControls);
    void drawRect(QPainter &painter, const QRectF &rect) { drawEqualizerGraphRect(painter, rect, true, false); }

    // The default tables.
    static const std::vector<double> &defaultMarkedGains();
    static const std::vector<double> &defaultMarkedFrequencies();

private:
    CVLRange frequencyRange() const;
    CVLRange gainRange() const;
    void recomputeInnerSize();
    void needsDisplay();
    void drawResponseCurve(QPainter &painter, bool showControls);

    const EqualizerController *m_dataSource = nullptr;
    CVLEqualizerGraphDelegate *m_delegate = nullptr;
    QColor m_textColor;
    QFont m_textFont;
    QColor m_lineColor;
    QColor m_unityGainLineColor;
    QColor m_responseColor;
    double m_responseWidth = 2;
    QList<QColor> m_gradientColors;
    const double *m_markedGains = nullptr;
    size_t m_markedGainCount = 0;
    size_t m_dbTextIndex = 0;
    const double *m_markedFrequencies = nullptr;
    size_t m_markedFrequencyCount = 0;
    size_t m_hzTextIndex = 0;
    std::vector<AudioUnitFrequencyResponseBin> m_bins;
    size_t m_numberOfFrequencies = 0;
    double m_gainDivisor = 1;
    QSizeF m_graphSize{0, 0};
    QSizeF m_prevInnerSize{0, 0};
    QSizeF m_innerSize{0, 0};
    CVLRange m_displayGainRange{0, 0};
    QMarginsF m_insets;
};

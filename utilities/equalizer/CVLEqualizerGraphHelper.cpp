/*
 * Converts between frequencies or gains and points, and paints an equalizer's grid or gradient,
 * its 0 dB line, the summed response curve and a handle per band. Size and insets give the inner
 * area that the conversions work in, and setDataSource derives the gain scale from the
 * controller's range. A draw reuses the curve's frequencies while the inner area stays the same
 * and asks the controller for fresh magnitudes. The static picture method runs the same drawing
 * through a local helper without a delegate.
 */
#include "CVLEqualizerGraphHelper.h"

#include "CVLEqualizerFilter.h"
#include "EqualizerController.h"
#include "Format.h"
#include "Log.h"
#include "NSColor_AppColors.h"
#include "NSImage_CVLEnhancements.h"
#include "NSString_CVLDrawingText.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <new>

namespace {

// The frequency axis counts octaves from the lowest A of the marked frequencies' scale.
constexpr double kAxisBase = 13.75;
constexpr size_t kMaximumBins = 1024;
// Index 3 of the default gains is 0, so the unit goes to the separately drawn zero label as "0dB";
// index 1 of the default frequencies gives "27.5Hz".
constexpr size_t kDefaultDbTextIndex = 3;
constexpr size_t kDefaultHzTextIndex = 1;
// One curve point per this many points of width.
constexpr double kPointsPerCurvePoint = 4;

QColor grey(double white, double alpha)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

// Gives small gains more room and keeps the sign that a plain square root would lose. With a
// divisor of 24, a gain of 24 gives 1, 6 gives 0.5 and -96 gives -2.
double signedRoot(double gain, double divisor)
{
    return (gain < 0 ? -1.0 : 1.0) * std::sqrt(std::abs(gain) / divisor);
}

// The label's top left at the point, as the drawing helpers place texts; the
// glyphs are drawn straight from the baseline, without a text layout box.
void drawLabel(QPainter &painter, const QString &text, QPointF topLeft, const QFont &font, const QColor &color)
{
    painter.setFont(font);
    painter.setPen(color);
    // drawText takes the left end of the baseline, so the ascent is added to the given top left.
    painter.drawText(topLeft + QPointF(0, QFontMetricsF(font).ascent()), text);
}

QString markLabel(double value, bool withUnit, const char *unit)
{
    return pf::format(QStringLiteral("%1.15g%@"), value, withUnit ? QString::fromLatin1(unit) : QString());
}

} // namespace

// The vector is static and constant, so helpers can keep the raw pointer from data() for their
// whole life.
const std::vector<double> &CVLEqualizerGraphHelper::defaultMarkedGains()
{
    static const std::vector<double> gains{24, 12, 3, 0, -3, -12, -24, -48, -96, 0};
    return gains;
}

const std::vector<double> &CVLEqualizerGraphHelper::defaultMarkedFrequencies()
{
    static const std::vector<double> frequencies{20, 27.5, 55, 110, 220, 440, 880, 1760, 3520, 7040, 14080};
    return frequencies;
}

CVLEqualizerGraphHelper::CVLEqualizerGraphHelper()
    : m_textColor(grey(0.9, 0.75)), m_textFont(NSString_CVLDrawing::defaultMeasuringFont()),
      m_lineColor(grey(0.7, 0.5)), m_unityGainLineColor(grey(0.9, 0.75)), m_responseColor(Qt::white),
      m_markedGains(defaultMarkedGains().data()), m_markedGainCount(defaultMarkedGains().size()),
      m_dbTextIndex(kDefaultDbTextIndex), m_markedFrequencies(defaultMarkedFrequencies().data()),
      m_markedFrequencyCount(defaultMarkedFrequencies().size()), m_hzTextIndex(kDefaultHzTextIndex)
{
}

QList<QColor> CVLEqualizerGraphHelper::presetGradientColors()
{
    return NSColor_AppColors::equalizerBackgroundGradient();
}

void CVLEqualizerGraphHelper::needsDisplay()
{
    if (m_delegate)
        m_delegate->equalizerGraphSetNeedsDisplay();
}

namespace {
void storeColor(QColor &stored, const QColor &given, const QColor &fallback, bool &changed)
{
    const QColor next = given.isValid() ? given : fallback;
    changed = next != stored;
    if (changed)
        stored = next;
}
} // namespace

void CVLEqualizerGraphHelper::setGraphTextColor(const QColor &color)
{
    bool changed = false;
    storeColor(m_textColor, color, grey(0.9, 0.5), changed);
    if (changed)
        needsDisplay();
}

void CVLEqualizerGraphHelper::setGraphTextFont(const std::optional<QFont> &font)
{
    const QFont next = font.value_or(NSString_CVLDrawing::defaultMeasuringFont());
    if (next == m_textFont)
        return;
    m_textFont = next;
    needsDisplay();
}

void CVLEqualizerGraphHelper::setGraphLineColor(const QColor &color)
{
    bool changed = false;
    storeColor(m_lineColor, color, grey(0.7, 0.5), changed);
    if (changed)
        needsDisplay();
}

void CVLEqualizerGraphHelper::setGraphUnityGainLineColor(const QColor &color)
{
    bool changed = false;
    storeColor(m_unityGainLineColor, color, grey(0.9, 0.75), changed);
    if (changed)
        needsDisplay();
}

void CVLEqualizerGraphHelper::setGraphFrequencyResponseColor(const QColor &color)
{
    bool changed = false;
    storeColor(m_responseColor, color, QColor(Qt::white), changed);
    if (changed)
        needsDisplay();
}

void CVLEqualizerGraphHelper::setGraphMarkedGains(const double *gains, size_t count, size_t textIndex)
{
    if (gains == m_markedGains && count == m_markedGainCount)
        return;
    if (!gains || count == 0) {
        gains = defaultMarkedGains().data();
        count = defaultMarkedGains().size();
        // The caller's index counts positions in the caller's table, so it is dropped together
        // with that table.
        textIndex = kDefaultDbTextIndex;
    }
    m_markedGains = gains;
    m_markedGainCount = count;
    m_dbTextIndex = textIndex;
    needsDisplay();
}

void CVLEqualizerGraphHelper::setGraphMarkedFrequencies(const double *frequencies, size_t count, size_t textIndex)
{
    if (frequencies == m_markedFrequencies && count == m_markedFrequencyCount)
        return;
    if (!frequencies || count == 0) {
        frequencies = defaultMarkedFrequencies().data();
        count = defaultMarkedFrequencies().size();
        textIndex = kDefaultHzTextIndex;
    }
    m_markedFrequencies = frequencies;
    m_markedFrequencyCount = count;
    m_hzTextIndex = textIndex;
    needsDisplay();
}

void CVLEqualizerGraphHelper::setGradientColors(const QList<QColor> &colors)
{
    m_gradientColors = colors;
}

// The conversions and the curve read this derived size, so it has to follow a change of size or
// insets. Insets wider than the graph give 0, not a negative size: width 10 with insets of 8 and 8
// becomes 0.
void CVLEqualizerGraphHelper::recomputeInnerSize()
{
    m_innerSize = QSizeF(std::max(m_graphSize.width() - m_insets.left() - m_insets.right(), 0.0),
                         std::max(m_graphSize.height() - m_insets.top() - m_insets.bottom(), 0.0));
}

void CVLEqualizerGraphHelper::setGraphSize(QSizeF size, bool setNeedsDisplay)
{
    if (size == m_graphSize)
        return;
    m_graphSize = size;
    recomputeInnerSize();
    if (setNeedsDisplay)
        needsDisplay();
}

void CVLEqualizerGraphHelper::setGraphEdgeInsets(QMarginsF insets, bool setNeedsDisplay)
{
    if (insets == m_insets)
        return;
    m_insets = insets;
    recomputeInnerSize();
    if (setNeedsDisplay)
        needsDisplay();
}

void CVLEqualizerGraphHelper::setDataSource(const EqualizerController *dataSource)
{
    m_dataSource = dataSource;
    const CVLRange g = gainRange();
    // The range end nearer to 0 dB sets the scale and lands on 1 or -1. For -96 to 24 the divisor
    // is 24 and the display range runs from -2 to 1. Without a source the divisor is 0 and the
    // roots are NaN, which pointForGain turns into the top inset and gainForPoint into 0.
    m_gainDivisor = std::min(std::abs(g.min), std::abs(g.max));
    const double a = signedRoot(g.min, m_gainDivisor), b = signedRoot(g.max, m_gainDivisor);
    m_displayGainRange = {std::min(a, b), std::max(a, b)};
}

CVLRange CVLEqualizerGraphHelper::frequencyRange() const
{
    return m_dataSource ? m_dataSource->equalizerFrequencyRange() : CVLRange{};
}

CVLRange CVLEqualizerGraphHelper::gainRange() const
{
    return m_dataSource ? m_dataSource->equalizerGainRange() : CVLRange{};
}

// Places a frequency by its share of the range's octaves. For 27.5 to 14080 Hz the ends lie at 1
// and 10 octaves and 440 Hz at 5, so in a width of 900 it sits at 4/9, 400 points from the left
// inset. The axis base cancels out in the differences.
double CVLEqualizerGraphHelper::pointForFrequency(double hz) const
{
    const CVLRange f = frequencyRange();
    const double left = m_insets.left(), w = m_innerSize.width();
    const double lo = std::log2(f.min / kAxisBase), hi = std::log2(f.max / kAxisBase);
    const double x = left + w * (std::log2(hz / kAxisBase) - lo) / (hi - lo);
    if (std::isnan(x))
        return left;
    if (std::isinf(x))
        return left + w;
    return x;
}

double CVLEqualizerGraphHelper::frequencyForPoint(double x) const
{
    const CVLRange f = frequencyRange();
    const double w = m_innerSize.width();
    if (w <= 0)
        return f.min;
    const double lo = std::log2(f.min / kAxisBase), hi = std::log2(f.max / kAxisBase);
    // The inverse of pointForFrequency: 400 points into a width of 900 gives 1 + 4/9 * 9 = 5
    // octaves, and 13.75 * 32 = 440 Hz. Points outside the inner area extrapolate beyond the
    // range.
    const double hz = kAxisBase * std::exp2(lo + (x - m_insets.left()) / w * (hi - lo));
    // An empty or broken range has no frequencies to offer but its lowest.
    return std::isfinite(hz) ? hz : f.min;
}

// y grows downwards, so the share of the display range is counted from the bottom. With a height
// of 300, no insets and a range of -96 to 24, gain 24 lies at 0, 6 at 50, 0 at 100, -24 at 200 and
// -96 at 300.
double CVLEqualizerGraphHelper::pointForGain(double gain) const
{
    const double top = m_insets.top(), h = m_innerSize.height();
    const double s = signedRoot(gain, m_gainDivisor);
    const double y = top + h - (s - m_displayGainRange.min) / m_displayGainRange.length() * h;
    if (std::isnan(y))
        return top;
    if (std::isinf(y))
        return top + h;
    return y;
}

double CVLEqualizerGraphHelper::gainForPoint(double y) const
{
    const double h = m_innerSize.height();
    const double d = (h - (y - m_insets.top())) * m_displayGainRange.length() / h + m_displayGainRange.min;
    // Squaring loses the sign, so it is put back. In a 300 point graph for -96 to 24, y = 200
    // gives d = -1 and a gain of -24, y = 50 gives 0.5 and 6. Without height the division has no
    // finite result and the answer is 0.
    const double g = d * d * (d < 0 ? -1.0 : 1.0) * m_gainDivisor;
    return std::isfinite(g) ? g : 0;
}

// The resonance range is spread evenly over a third of the inner height: at 300 points, 0.05 gives
// 0 and 5 gives 100. Nothing is clamped, here or in the inverse.
double CVLEqualizerGraphHelper::lengthForResonance(double resonance) const
{
    return (resonance - kCVLEqualizerResonanceRange.min) / kCVLEqualizerResonanceRange.length() * m_innerSize.height() /
           3;
}

double CVLEqualizerGraphHelper::resonanceForLength(double length) const
{
    return length / (m_innerSize.height() / 3) * kCVLEqualizerResonanceRange.length() + kCVLEqualizerResonanceRange.min;
}

void CVLEqualizerGraphHelper::setNumberOfFrequencies(size_t count)
{
    if (count == m_numberOfFrequencies)
        return;
    // The old storage is let go before the new is allocated, so that both need not fit at once. If
    // the allocation fails, the list stays empty and the count 0; no curve is drawn, and the next
    // draw tries again.
    m_bins.clear();
    m_bins.shrink_to_fit();
    try {
        m_bins.resize(count + 1);
        m_numberOfFrequencies = count;
    } catch (const std::bad_alloc &) {
        PF_LOG(QStringLiteral("Unable to allocate memory."));
        m_numberOfFrequencies = 0;
    }
}

void CVLEqualizerGraphHelper::drawResponseCurve(QPainter &painter, bool showControls)
{
    const double left = m_insets.left(), w = m_innerSize.width();
    if (m_innerSize != m_prevInnerSize || m_numberOfFrequencies == 0) {
        m_prevInnerSize = m_innerSize;
        // Spread over the width when it is wider than the controller has bins for.
        const double wanted = w / kPointsPerCurvePoint;
        // A width of 400 gives 100 points, 4 apart; 8000 asks for 2000 and gets 1023, about 7.8
        // apart. Below a width of 4 the count is 0 and there is no curve.
        setNumberOfFrequencies(wanted >= 1 ? std::min(size_t(wanted), kMaximumCurvePoints) : 0);
        const size_t n = m_numberOfFrequencies;
        for (size_t i = 0; i <= n && n > 0; ++i)
            m_bins[i].mFrequency = frequencyForPoint(double(i) * w / double(n) + left);
        // Entry n is no curve point: its negative frequency ends the list for the controller, and
        // the drawing loop stops before it.
        if (n > 0 && n < kMaximumBins)
            m_bins[n].mFrequency = -1;
    }
    const size_t n = m_numberOfFrequencies;
    if (n == 0 || m_bins.empty())
        return;
    m_dataSource->equalizerFrequencyResponse(m_bins.data(), uint32_t((n + 1) * sizeof(AudioUnitFrequencyResponseBin)));
    QPainterPath curve;
    curve.moveTo(pointForFrequency(m_bins[0].mFrequency), pointForGain(m_bins[0].mMagnitude));
    for (size_t i = 1; i < n; ++i)
        curve.lineTo(pointForFrequency(m_bins[i].mFrequency), pointForGain(m_bins[i].mMagnitude));
    QPen pen(m_responseColor, m_responseWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // A bypassed equalizer is dashed in the plain graph, while the line stays solid when handles
    // are shown. The width test keeps the dash lengths from dividing by zero.
    if (m_dataSource->equalizerBypassed() && !showControls && m_responseWidth > 0) {
        // Qt counts dashes in pen widths; the dash is 4 points on, 4 off.
        pen.setCapStyle(Qt::FlatCap);
        // Round caps would lengthen a dash by half the pen width at both ends; at width 6 that
        // would close the 4 point gaps.
        pen.setDashPattern({4 / m_responseWidth, 4 / m_responseWidth});
    }
    painter.strokePath(curve, pen);
}

void CVLEqualizerGraphHelper::drawEqualizerGraphRect(QPainter &painter, const QRectF &, bool showGrid,
                                                     bool showControls)
{
    const double w = m_graphSize.width(), h = m_graphSize.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const CVLRange f = frequencyRange(), g = gainRange();
    if (showGrid) {
        QPainterPath grid;
        for (size_t i = 0; i < m_markedFrequencyCount; ++i) {
            const double hz = m_markedFrequencies[i];
            // The negated form skips NaN as well. Without a data source the range is 0 to 0, so no
            // default frequency is marked.
            if (!(hz >= f.min && hz <= f.max))
                continue;
            const double x = pointForFrequency(hz);
            grid.moveTo(x, 0);
            grid.lineTo(x, h);
            drawLabel(painter, markLabel(hz, i == m_hzTextIndex, "Hz"), QPointF(x + 2, -0.5), m_textFont, m_textColor);
        }
        for (size_t i = 0; i < m_markedGainCount; ++i) {
            const double gain = m_markedGains[i];
            // 0 is left to the unity line further down, which has its own colour and label.
            if (!(gain >= g.min && gain <= g.max) || gain == 0)
                continue;
            const double y = pointForGain(gain);
            grid.moveTo(0, y);
            grid.lineTo(w, y);
            drawLabel(painter, markLabel(gain, i == m_dbTextIndex, "dB"), QPointF(2, y - 0.5), m_textFont, m_textColor);
        }
        painter.strokePath(grid, QPen(m_lineColor, 1));
    } else if (!m_gradientColors.isEmpty()) {
        QLinearGradient gradient(0, 0, 0, h);
        const qsizetype n = m_gradientColors.size();
        // The stops are spread evenly, so five colours sit at 0, 0.25, 0.5, 0.75 and 1. A single
        // colour takes 0, which avoids dividing by zero.
        for (qsizetype i = 0; i < n; ++i)
            gradient.setColorAt(n > 1 ? double(i) / double(n - 1) : 0.0, m_gradientColors.at(i));
        painter.fillRect(QRectF(0, 0, w, h), gradient);
    }

    const double y0 = pointForGain(0);
    if (showGrid) {
        const bool unit = m_dbTextIndex < m_markedGainCount && m_markedGains[m_dbTextIndex] == 0;
        drawLabel(painter, pf::format(QStringLiteral("0%@"), unit ? QStringLiteral("dB") : QString()),
                  QPointF(2, y0 - 0.5), m_textFont, m_textColor);
    }
    QPainterPath unity;
    unity.moveTo(0, y0);
    unity.lineTo(w, y0);
    painter.strokePath(unity, QPen(m_unityGainLineColor, 1));

    if (m_dataSource) {
        drawResponseCurve(painter, showControls);
        if (showControls) {
            const QImage handle =
                NSImage_CVLEnhancements::imageNamed(QStringLiteral("handle_eq_enabled_ipad"), {},
                                                    painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
            // This size is in points, not pixels: a 60 pixel image with a ratio of 2 counts as 30.
            // Half of it centres the handle on the band's point.
            const QSizeF s = handle.deviceIndependentSize();
            for (const auto &band : m_dataSource->equalizerFilters()) {
                const QPointF c(pointForFrequency(band->frequency()), pointForGain(band->gain()));
                NSImage_CVLEnhancements::drawAtPoint(handle, painter, c - QPointF(s.width() / 2, s.height() / 2));
            }
        }
    }
    painter.restore();
}

QImage CVLEqualizerGraphHelper::graphImageWithSize(QSize size, const EqualizerController *dataSource,
                                                   const QList<QColor> &gradientColors)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    CVLEqualizerGraphHelper helper;
    helper.setGraphSize(QSizeF(size));
    helper.setDataSource(dataSource);
    helper.setGradientColors(gradientColors);
    helper.setGraphFrequencyResponseWidth(6);
    QPainter painter(&image);
    helper.drawEqualizerGraphRect(painter, QRectF(QPointF(0, 0), QSizeF(size)), false, true);
    // The return value is made before the painter's destructor runs, so painting has to be ended
    // by hand.
    painter.end();
    return image;
}

#include "CVLEqualizerGraphHelper.h"

#include "EqualizerController.h"
#include "NSColor_AppColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kMarkedGains[] = {24, 12, 3, 0, -3, -12, -24, -48, -96};
constexpr double kMarkedFrequencies[] = {20, 27.5, 55, 110, 220, 440, 880, 1760, 3520, 7040, 14080};
// The frequency axis counts octaves from the lowest A of the marked frequencies' scale.
constexpr double kAxisBase = 13.75;
constexpr size_t kMaximumBins = 1024;

QColor grey(double white, double alpha)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

double signedRoot(double gain, double divisor)
{
    return (gain < 0 ? -1.0 : 1.0) * std::sqrt(std::abs(gain) / divisor);
}

} // namespace

CVLEqualizerGraphHelper::CVLEqualizerGraphHelper()
    : m_lineColor(grey(0.7, 0.5))
    , m_unityGainLineColor(grey(0.9, 0.75))
    , m_responseColor(Qt::white)
{
}

QList<QColor> CVLEqualizerGraphHelper::presetGradientColors()
{
    return NSColor_AppColors::equalizerBackgroundGradient();
}

void CVLEqualizerGraphHelper::setGraphSize(QSizeF size)
{
    m_graphSize = QSizeF(std::max(size.width(), 0.0), std::max(size.height(), 0.0));
}

void CVLEqualizerGraphHelper::setDataSource(const EqualizerController *dataSource)
{
    m_dataSource = dataSource;
    const CVLRange g = gainRange();
    m_gainDivisor = std::min(std::abs(g.min), std::abs(g.max));
    if (!(m_gainDivisor > 0))
        m_gainDivisor = 1;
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

double CVLEqualizerGraphHelper::pointForFrequency(double hz) const
{
    const CVLRange f = frequencyRange();
    const double w = m_graphSize.width();
    const double lo = std::log2(f.min / kAxisBase), hi = std::log2(f.max / kAxisBase);
    const double x = w * (std::log2(hz / kAxisBase) - lo) / (hi - lo);
    if (std::isnan(x))
        return 0;
    if (std::isinf(x))
        return w;
    return x;
}

double CVLEqualizerGraphHelper::frequencyForPoint(double x) const
{
    const CVLRange f = frequencyRange();
    const double w = m_graphSize.width();
    if (w <= 0)
        return f.min;
    const double lo = std::log2(f.min / kAxisBase), hi = std::log2(f.max / kAxisBase);
    return kAxisBase * std::exp2(lo + x / w * (hi - lo));
}

double CVLEqualizerGraphHelper::pointForGain(double gain) const
{
    const double h = m_graphSize.height();
    const double s = signedRoot(gain, m_gainDivisor);
    const double y = h - (s - m_displayGainRange.min) / m_displayGainRange.length() * h;
    if (std::isnan(y))
        return 0;
    if (std::isinf(y))
        return h;
    return y;
}

void CVLEqualizerGraphHelper::drawEqualizerGraph(QPainter &painter) const
{
    const double w = m_graphSize.width(), h = m_graphSize.height();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!m_gradientColors.isEmpty()) {
        QLinearGradient gradient(0, 0, 0, h);
        const qsizetype n = m_gradientColors.size();
        for (qsizetype i = 0; i < n; ++i)
            gradient.setColorAt(n > 1 ? double(i) / double(n - 1) : 0.0, m_gradientColors.at(i));
        painter.fillRect(QRectF(0, 0, w, h), gradient);
    }

    const CVLRange f = frequencyRange(), g = gainRange();
    QPainterPath grid;
    for (double hz : kMarkedFrequencies)
        if (hz >= f.min && hz <= f.max) {
            const double x = pointForFrequency(hz);
            grid.moveTo(x, 0);
            grid.lineTo(x, h);
        }
    for (double gain : kMarkedGains)
        if (gain != 0 && gain >= g.min && gain <= g.max) {
            const double y = pointForGain(gain);
            grid.moveTo(0, y);
            grid.lineTo(w, y);
        }
    painter.strokePath(grid, QPen(m_lineColor, 1));
    const double y0 = pointForGain(0);
    painter.setPen(QPen(m_unityGainLineColor, 1));
    painter.drawLine(QPointF(0, y0), QPointF(w, y0));

    if (!m_dataSource)
        return;
    // One curve point per 4 points of width, as the graph view draws it.
    const size_t n = size_t(w * 0.25);
    if (n == 0)
        return;
    std::vector<AudioUnitFrequencyResponseBin> bins(n + 1);
    for (size_t i = 0; i <= n; ++i)
        bins[i].mFrequency = frequencyForPoint(double(i) * w / double(n));
    if (n < kMaximumBins)
        bins[n].mFrequency = -1;
    const size_t given = std::min(n + 1, kMaximumBins);
    m_dataSource->equalizerFrequencyResponse(bins.data(), uint32_t(given * sizeof(AudioUnitFrequencyResponseBin)));
    QPainterPath curve;
    const size_t drawn = std::min(n, kMaximumBins);
    for (size_t i = 0; i < drawn; ++i) {
        const QPointF p(pointForFrequency(bins[i].mFrequency), pointForGain(bins[i].mMagnitude));
        if (i == 0)
            curve.moveTo(p);
        else
            curve.lineTo(p);
    }
    painter.strokePath(curve, QPen(m_responseColor, m_responseWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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
    helper.drawEqualizerGraph(painter);
    painter.end();
    return image;
}

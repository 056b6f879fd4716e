// The panel's side of the scope: presses, drags and taps on the window, and
// the energy cells.
#include "MacStereoSeparationViewController.h"

#include "CVLPlaybackParams.h"
#include "PXStereoSeparation.h"

#include <algorithm>
#include <cmath>

namespace stereopanelscope {

constexpr double kLowestHz = MacStereoScopeGeometry::kLowestHz;
constexpr double kHighestHz = MacStereoScopeGeometry::kHighestHz;

// Stored values as a drag may start from them: settings files and backups
// carry any finite number.
double heldFraction(float value, double fallback)
{
    return std::isfinite(value) ? std::clamp(double(value), 0.0, 1.0) : fallback;
}

double heldHz(float value, double fallback)
{
    return std::isfinite(value) && value > 0.0f ? std::clamp(double(value), kLowestHz, kHighestHz) : fallback;
}

} // namespace stereopanelscope

// ---- the mouse ----

void MacStereoSeparationViewController::handleMouseDown(QPointF)
{
    m_lastMouseEvent = MouseEvent::Down;
}

void MacStereoSeparationViewController::handleMouseDragged(QPointF deltas)
{
    if (m_lastMouseEvent == MouseEvent::Dragging)
        applyDrag(deltas);
    else if (m_lastMouseEvent == MouseEvent::Down && m_scope)
        // The first drag event only picks the handle.
        m_draggedHandle = m_scope->closestHandleToPoint(m_scope->lastMouseDownPoint());
    if (m_scope)
        m_scope->update();
    m_lastMouseEvent = MouseEvent::Dragging;
}

void MacStereoSeparationViewController::handleMouseUp(QPointF point)
{
    if (m_lastMouseEvent == MouseEvent::Down) {
        handleTapAtPoint(point);
        if (m_scope)
            m_scope->update();
    }
    m_lastMouseEvent = MouseEvent::Up;
    clearPresetButtonUI();
}

// A click anywhere switches a bypassed effect on; a click on the shaded part
// keeps that part instead; a click on the kept part switches the effect off.
void MacStereoSeparationViewController::handleTapAtPoint(QPointF point)
{
    const auto p = params();
    if (!p || !m_scope)
        return;
    const bool mute = p->stereoSeparationMuteAsBool();
    const bool bypass = p->stereoSeparationBypassAsBool();
    const bool inside = m_scope->croppingWindowContainsPoint(point);
    if (bypass) {
        setMute(mute);
        setBypass(false);
    } else if (inside == mute) {
        setMute(!mute);
        setBypass(false);
    } else {
        setMute(mute);
        setBypass(true);
    }
}

// Deltas in screen sense: dragging up (dy < 0) raises the frequencies, by
// three decades over the scope's height.
void MacStereoSeparationViewController::applyDrag(QPointF deltas)
{
    using namespace stereopanelscope;
    const auto p = params();
    if (!p || !m_scope || m_scope->width() <= 0 || m_scope->height() <= 0)
        return;
    const double w = m_scope->width(), h = m_scope->height();
    const double dx = deltas.x() / w;
    const double factor = std::pow(10.0, deltas.y() / h * -3.0);
    const double centre = heldFraction(p->stereoSeparationPanCenterAsFloat(), 0.5);
    const double width = heldFraction(p->stereoSeparationPanWidthAsFloat(), 0.4);
    const double low = heldHz(p->stereoSeparationLowFreqAsFloat(), kLowestHz);
    const double high = std::max(heldHz(p->stereoSeparationHighFreqAsFloat(), kHighestHz), low);
    const double left = std::clamp(centre - width * 0.5, 0.0, 1.0);
    const double right = std::clamp(centre + width * 0.5, 0.0, 1.0);
    switch (m_draggedHandle) {
    case 0: {
        double from = centre + dx - width * 0.5, to = centre + dx + width * 0.5;
        if (from < 0) {
            from = 0;
            to = width;
        } else if (to > 1) {
            from = 1 - width;
            to = 1;
        }
        setPanCenter(float((from + to) * 0.5));
        const double ratio = high / low;
        double newLow = low * factor, newHigh = high * factor;
        if (newLow < kLowestHz) {
            newLow = kLowestHz;
            newHigh = kLowestHz * ratio;
        } else if (newHigh > kHighestHz) {
            newHigh = kHighestHz;
            newLow = kHighestHz / ratio;
        }
        setFrequencies(newLow, newHigh);
        break;
    }
    case 1: {
        const double newLeft = std::max(std::min(std::max(left + dx, 0.0), right - kLeastPanWidth), 0.0);
        setPanWidth(float(right - newLeft));
        setPanCenter(float((newLeft + right) * 0.5));
        break;
    }
    case 2: {
        const double newRight = std::min(std::max(std::min(right + dx, 1.0), left + kLeastPanWidth), 1.0);
        setPanWidth(float(newRight - left));
        setPanCenter(float((left + newRight) * 0.5));
        break;
    }
    case 3:
        setLowFreq(
            float(std::max(std::min(std::max(low * factor, kLowestHz), high / kLeastFrequencyRatio), kLowestHz)));
        break;
    case 4:
        setHighFreq(
            float(std::min(std::max(std::min(high * factor, kHighestHz), low * kLeastFrequencyRatio), kHighestHz)));
        break;
    default:
        break;
    }
}

// ---- cells ----

float MacStereoSeparationViewController::hueForFreqBin(int band)
{
    float hue = float(band) * -0.70000005f / 31.0f + 0.6f;
    if (hue < 0.0f)
        hue += 1.0f;
    if (hue > 1.0f)
        hue -= 1.0f;
    return hue;
}

void MacStereoSeparationViewController::animateLEDs()
{
    if (!m_refresh.isActive())
        m_refresh.start();
}

void MacStereoSeparationViewController::audioIsNowPlaying()
{
    m_brightness = 1.0f;
    if (!m_isAudioPlaying) {
        m_isAudioPlaying = true;
        animateLEDs();
    }
}

void MacStereoSeparationViewController::audioIsNowNotPlaying()
{
    m_isAudioPlaying = false;
    m_brightness = 0.0f;
}

void MacStereoSeparationViewController::clearLEDs()
{
    if (!m_scope)
        return;
    m_scope->cellColorsForUpdate().fill(QColor(0, 0, 0, 0));
    m_scope->update();
}

// Alpha is the value's share of the loudest value seen, in decades. The
// running maximum only grows; while it is 1 or less no cell has a share to
// show, and a value that is not a finite number, or is negative, leaves its
// cell as it was.
void MacStereoSeparationViewController::updateLEDs()
{
    const auto e = effect();
    if (!e || !m_scope)
        return;
    const float *data = e->getScopeData();
    const uint32_t bands = std::min<uint32_t>(e->getVisualizationNumFreqBins(), 31);
    const uint32_t columns = std::min<uint32_t>(e->getVisualizationNumPanBins(), 31);
    const uint32_t stride = e->getVisualizationNumPanBins();
    if (!data)
        return;
    for (uint32_t i = 0; i < bands * stride; ++i)
        if (std::isfinite(data[i]) && data[i] > m_maxValue)
            m_maxValue = data[i];
    const bool measurable = m_maxValue > 1.0f;
    const float logMax = measurable ? std::log10(m_maxValue) : 1.0f;
    auto &cells = m_scope->cellColorsForUpdate();
    for (uint32_t band = 0; band < bands; ++band) {
        const float hue = hueForFreqBin(int(band));
        for (uint32_t column = 0; column < columns; ++column) {
            const float v = data[band * stride + column];
            if (!std::isfinite(v) || v < 0.0f)
                continue;
            float alpha = measurable ? std::log10(v) / logMax * m_brightness : 0.0f;
            alpha = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
            cells[size_t(band * 31 + column)] = QColor::fromHsvF(hue, 1.0f, 1.0f, alpha);
        }
    }
    if (m_scope->isVisible())
        m_scope->update();
}

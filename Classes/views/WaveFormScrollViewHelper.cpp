#include "WaveFormScrollViewHelper.h"

#include "Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
namespace waveformscrollviewhelper {

// The index the decimation reads for display value i, step u: the sum in
// double precision, floored in single precision. The single-precision steps
// are what the stored waveforms were always decimated with; keeping them keeps
// the picture identical. The sum is never negative, so the conversion's
// truncation is the floor, without a call to the library's floor per value.
inline quint64 peakIndex(double i, double h, double u)
{
    return quint64(float(i * h + u));
}

// Below this every index is a whole single-precision number, so a run of
// steps either all round up or none does.
constexpr quint64 kExactFloatIntegers = quint64(1) << 24;

// The loudest of n peaks from p. An overview's value covers some forty peaks,
// and the plain loop is not vectorised at the optimisation level we ship, so
// eight are compared at a time where the processor allows.
inline quint16 loudestOf(const quint16 *p, quint64 n)
{
    quint16 value = 0;
    quint64 k = 0;
#if defined(__SSE2__)
    if (n >= 8) {
        // SSE2 compares only signed halves: flipping the top bit maps the
        // unsigned order onto the signed one (0 becomes the smallest).
        const __m128i flip = _mm_set1_epi16(qint16(-0x8000));
        __m128i best = flip;
        for (; k + 8 <= n; k += 8)
            best = _mm_max_epi16(best, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k)), flip));
        best = _mm_max_epi16(best, _mm_srli_si128(best, 8));
        best = _mm_max_epi16(best, _mm_srli_si128(best, 4));
        best = _mm_max_epi16(best, _mm_srli_si128(best, 2));
        value = quint16(quint32(_mm_cvtsi128_si32(best)) ^ 0x8000u);
    }
#endif
    for (; k < n; ++k)
        value = std::max(value, p[k]);
    return value;
}

} // namespace waveformscrollviewhelper
} // namespace

void waveFormDisplayValues(const quint16 *peaks, quint64 peakCount, quint16 *values, quint32 count, quint16 &largest)
{
    using namespace waveformscrollviewhelper;
    largest = 0;
    if (count == 0)
        return;
    const float g = float(peakCount) / float(count);
    const double h = double(g);
    if (!(g > 0)) {
        std::fill(values, values + count, quint16(0));
        return;
    }
    // u runs 0, 1, ... while u < h, at least once.
    const quint64 steps = std::max<quint64>(1, quint64(std::ceil(h)));
    quint16 loudest = 0;
    for (quint32 i = 0; i < count; ++i) {
        const quint64 first = peakIndex(double(i), h, 0);
        const quint64 last = peakIndex(double(i), h, double(steps - 1));
        quint16 value = 0;
        if (steps == 2 && last < peakCount && last - first == 1) {
            // The zoomed scale: a point covers a little more than one peak.
            value = std::max(peaks[first], peaks[last]);
        } else if (last < kExactFloatIntegers && last - first == steps - 1) {
            // Every step landed on first + u: one plain run.
            const quint64 end = std::min(last + 1, peakCount);
            if (first < end)
                value = loudestOf(peaks + first, end - first);
        } else {
            for (quint64 u = 0; u < steps; ++u) {
                const quint64 k = peakIndex(double(i), h, double(u));
                if (k < peakCount)
                    value = std::max(value, peaks[k]);
            }
        }
        values[i] = value;
        loudest = std::max(loudest, value);
    }
    largest = loudest;
}

WaveFormScrollViewHelper::WaveFormScrollViewHelper() = default;

void WaveFormScrollViewHelper::setWaveFormData(const QByteArray &data)
{
    const bool same = data.isNull() ? m_waveFormData.isNull() : data.isSharedWith(m_waveFormData);
    if (same)
        return;
    m_waveFormData = data;
    if (!m_waveFormData.isNull())
        calculateOptimizedAudioDataAndYScale();
    if (m_delegate) {
        m_delegate->refreshForWaveFormDataUpdate();
        m_delegate->refreshDataSourceForAllViews(scrolls());
    }
}

void WaveFormScrollViewHelper::setSecondsPerPoint(double secondsPerPoint)
{
    if (!std::isfinite(secondsPerPoint))
        secondsPerPoint = 0;
    if (secondsPerPoint == m_secondsPerPoint)
        return;
    m_secondsPerPoint = secondsPerPoint;
    calculateOptimizedAudioDataAndYScale();
    updateAllOffsets();
    if (m_delegate)
        m_delegate->updateForSecondsPerPointChange(m_secondsPerPoint);
}

void WaveFormScrollViewHelper::setDuration(double duration)
{
    if (duration == m_duration)
        return;
    m_duration = duration;
    if (m_fitDataToBounds)
        (void)calculateSecondsPerPointToFit(); // the refit announces itself
    setContentOffsetForCenterTimeAnimated(false);
    if (m_delegate)
        m_delegate->refreshForDurationUpdate();
}

void WaveFormScrollViewHelper::setFitDataToBounds(bool fit)
{
    m_fitDataToBounds = fit;
    if (m_delegate)
        m_delegate->updateFitDataToBounds(fit);
}

void WaveFormScrollViewHelper::setFitDataDrawingOffset(double offset)
{
    m_fitDataDrawingOffset = offset;
    if (m_delegate) {
        m_delegate->updateForDrawingOffsetChange();
        m_delegate->refreshDataSourceForAllViews(scrolls());
    }
}

void WaveFormScrollViewHelper::setLoopStartTime(double time)
{
    if (time == m_loopStartTime)
        return;
    m_loopStartTime = time;
    m_loopStartOffset = offsetForTime(time);
    if (m_delegate)
        m_delegate->refreshLoopOffsetsForAllViews(scrolls());
}

void WaveFormScrollViewHelper::setLoopEndTime(double time)
{
    if (time == m_loopEndTime)
        return;
    m_loopEndTime = time;
    m_loopEndOffset = loopEndOffsetForTime(time);
    if (m_delegate)
        m_delegate->refreshLoopOffsetsForAllViews(scrolls());
}

void WaveFormScrollViewHelper::setLoopEnabled(bool enabled)
{
    if (enabled == m_loopEnabled)
        return;
    m_loopEnabled = enabled;
    if (m_delegate)
        m_delegate->refreshDisplayForAllViews(scrolls());
}

void WaveFormScrollViewHelper::setAudioMarkTimeArray(const MarkList &marks)
{
    // The same list object: Qt lists share their storage when copied.
    if (marks.constData() == m_audioMarkTimeArray.constData() && marks.size() == m_audioMarkTimeArray.size())
        return;
    m_audioMarkTimeArray = marks;
    if (m_delegate)
        m_delegate->refreshAudioMarks();
}

QByteArray WaveFormScrollViewHelper::dataForWaveFormDisplay(quint64 *numSamples) const
{
    std::lock_guard lock(m_updateDataSourceLock);
    if (numSamples)
        *numSamples = m_numSamplesForDisplay;
    return m_optimizedAudioDataForDisplay;
}

QByteArray WaveFormScrollViewHelper::optimizedAudioDataForDisplay() const
{
    std::lock_guard lock(m_updateDataSourceLock);
    return m_optimizedAudioDataForDisplay;
}

quint32 WaveFormScrollViewHelper::numSamplesForDisplay() const
{
    std::lock_guard lock(m_updateDataSourceLock);
    return m_numSamplesForDisplay;
}

void WaveFormScrollViewHelper::setCenterTime(double time, bool animated)
{
    m_centerTime = time;
    setContentOffsetForCenterTimeAnimated(animated);
}

void WaveFormScrollViewHelper::setContentOffsetForCenterTimeAnimated(bool animated)
{
    if (m_delegate)
        m_delegate->updateCenterOffset(centerOffsetForTime(m_centerTime), animated);
}

double WaveFormScrollViewHelper::centerOffsetForTime(double time) const
{
    return offsetForTime(time);
}

double WaveFormScrollViewHelper::pullCenterOffset()
{
    if (!m_currentTimeBlock)
        return 0;
    setCenterTime(m_currentTimeBlock());
    return centerOffsetForTime(m_centerTime);
}

bool WaveFormScrollViewHelper::recalculateSecondsPerPointIfNecessary()
{
    // The refit (through setSecondsPerPoint) has already rebuilt the display data.
    return m_fitDataToBounds && calculateSecondsPerPointToFit();
}

double WaveFormScrollViewHelper::maxOffset() const
{
    const double width = m_delegate ? m_delegate->drawingWidth() : 0;
    return width - 2 * m_fitDataDrawingOffset;
}

void WaveFormScrollViewHelper::publish(QByteArray values, quint32 count)
{
    std::lock_guard lock(m_updateDataSourceLock);
    m_optimizedAudioDataForDisplay = std::move(values);
    m_numSamplesForDisplay = count;
}

void WaveFormScrollViewHelper::calculateOptimizedAudioDataAndYScale()
{
    const qint64 length = m_waveFormData.size();
    const double s = m_secondsPerPoint;
    if (length == 0 || length > kMaximumDataLength || s < kMinimumSecondsPerPoint) {
        publish(QByteArray(), 0);
        return;
    }
    const quint64 peakCount = quint64(length) / 2;
    const float quotient = float(double(peakCount) * kFramesPerPeak / (s * kPeakSampleRate));
    const float rounded = std::ceil(quotient);
    quint64 wanted = 0;
    bool fits = rounded >= 0 && rounded < 4294967296.0f;
    if (fits) {
        wanted = quint64(rounded);
        // Display values are held to the same size limit as the peaks.
        fits = wanted * 2 <= quint64(kMaximumDataLength);
    }
    QByteArray values;
    if (fits) {
        try {
            values = QByteArray(qsizetype(wanted * 2), Qt::Uninitialized);
        } catch (const std::bad_alloc &) {
            fits = false;
        }
    }
    if (!fits) {
        PF_LOG(QString::asprintf(
            "seconds per point: %1.3f,  data length: %lu,  optimized data length: %lu exception:%s", s,
            (unsigned long)length, (unsigned long)(double(rounded) * 2), "the display data cannot be allocated"));
        publish(QByteArray(), 0);
        return;
    }
    const quint32 count = quint32(wanted);
    quint16 largest = 0;
    // Peaks are native-order 16-bit values. An array's own storage is aligned
    // for them; one over foreign bytes may not be, and is read from a copy.
    const char *raw = m_waveFormData.constData();
    std::vector<quint16> aligned;
    if (reinterpret_cast<quintptr>(raw) % alignof(quint16) != 0) {
        aligned.resize(peakCount);
        std::memcpy(aligned.data(), raw, peakCount * 2);
        raw = reinterpret_cast<const char *>(aligned.data());
    }
    waveFormDisplayValues(reinterpret_cast<const quint16 *>(raw), peakCount, reinterpret_cast<quint16 *>(values.data()),
                          count, largest);
    const float m = largest == 0 ? 1.0f : float(largest);
    m_yScaleValue = double(65535.0f / m) * 0.9;
    publish(std::move(values), count);
}

bool WaveFormScrollViewHelper::calculateSecondsPerPointToFit()
{
    double fit = m_duration / maxOffset();
    // Compared as it would be stored, so that a width of 0 is not refitted at every draw.
    if (!std::isfinite(fit))
        fit = 0;
    if (fit == m_secondsPerPoint)
        return false;
    setSecondsPerPoint(fit);
    return true;
}

void WaveFormScrollViewHelper::updateAllOffsets()
{
    m_loopStartOffset = offsetForTime(m_loopStartTime);
    m_loopEndOffset = loopEndOffsetForTime(m_loopEndTime);
}

double WaveFormScrollViewHelper::offsetForTime(double time) const
{
    return m_secondsPerPoint > 0 ? time / m_secondsPerPoint : 0;
}

double WaveFormScrollViewHelper::loopEndOffsetForTime(double time) const
{
    if (time < 0 || !(m_secondsPerPoint > 0))
        return maxOffset();
    return time / m_secondsPerPoint;
}

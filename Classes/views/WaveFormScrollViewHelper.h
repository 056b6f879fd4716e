#pragma once
// The model behind every waveform view: the current song's peaks turned into
// display values (one per point of view width, each the loudest peak it
// covers), the horizontal scale in seconds per point, and the loop edges and
// centre time as horizontal offsets. It draws nothing; it tells its delegate
// (the waveform view controller) what to reload or redraw.
//
// Coordinates: the offset of a time t is t / secondsPerPoint points from
// display value 0, and 0 whenever the scale is 0 or negative.
//
// Main thread only, except dataForWaveFormDisplay, which any thread may call:
// the display values and their count are computed outside the lock and
// published together under it.
#include "Object.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class WaveFormScrollViewHelper;

class CVLWaveFormScrollViewHelperDelegateProtocol {
public:
    virtual ~CVLWaveFormScrollViewHelperDelegateProtocol() = default;
    // The flag is false for a helper that fits its data to the bounds.
    virtual void refreshDataSourceForAllViews(bool scrolling) = 0;
    virtual void refreshDisplayForAllViews(bool scrolling) = 0;
    virtual void refreshLoopOffsetsForAllViews(bool scrolling) = 0;
    virtual void refreshAudioMarks() = 0;
    virtual void refreshForDurationUpdate() = 0;
    virtual void refreshForWaveFormDataUpdate() = 0;
    virtual void updateFitDataToBounds(bool fit) = 0;
    virtual void updateForSecondsPerPointChange(double secondsPerPoint) = 0;
    virtual void updateForDrawingOffsetChange() = 0;
    virtual void updateCenterOffset(double offset, bool animated) = 0;
    // The width the data and both margins share, in points.
    virtual double drawingWidth() = 0;
};

class WaveFormScrollViewHelper : public pf::Object {
public:
    static constexpr double kInitialSecondsPerPoint = 0.009;
    // Scales finer than this yield no display data.
    static constexpr double kMinimumSecondsPerPoint = 0.0001;
    // Peaks (and display values) beyond this many bytes are refused.
    static constexpr qint64 kMaximumDataLength = 0x7FFFFFFF;
    // What one peak covers.
    static constexpr double kFramesPerPeak = 396;
    static constexpr double kPeakSampleRate = 44100;

    using CurrentTimeBlock = std::function<double()>;
    using MarkList = QList<pf::ObjectRef>;

    WaveFormScrollViewHelper();

    // Not owned: the view controller that owns this helper.
    CVLWaveFormScrollViewHelperDelegateProtocol *delegate() const { return m_delegate; }
    void setDelegate(CVLWaveFormScrollViewHelperDelegateProtocol *delegate) { m_delegate = delegate; }

    // Peaks: native-order unsigned 16-bit values, one per 396 frames at 44.1 kHz;
    // a trailing odd byte is ignored. A null array keeps the display data of
    // the previous peaks. The same data (the same shared bytes, or null again)
    // changes nothing.
    const QByteArray &waveFormData() const { return m_waveFormData; }
    void setWaveFormData(const QByteArray &data);

    double secondsPerPoint() const { return m_secondsPerPoint; }
    // Infinite or NaN is stored as 0, which empties the display data.
    void setSecondsPerPoint(double secondsPerPoint);

    double duration() const { return m_duration; }
    void setDuration(double duration);

    bool fitDataToBounds() const { return m_fitDataToBounds; }
    void setFitDataToBounds(bool fit);

    double fitDataDrawingOffset() const { return m_fitDataDrawingOffset; }
    void setFitDataDrawingOffset(double offset);

    double loopStartTime() const { return m_loopStartTime; }
    void setLoopStartTime(double time);
    // Negative: open to the end of the song.
    double loopEndTime() const { return m_loopEndTime; }
    void setLoopEndTime(double time);
    bool loopEnabled() const { return m_loopEnabled; }
    void setLoopEnabled(bool enabled);

    double loopStartOffset() const { return m_loopStartOffset; }
    void setLoopStartOffset(double offset) { m_loopStartOffset = offset; }
    double loopEndOffset() const { return m_loopEndOffset; }
    void setLoopEndOffset(double offset) { m_loopEndOffset = offset; }

    const MarkList &audioMarkTimeArray() const { return m_audioMarkTimeArray; }
    void setAudioMarkTimeArray(const MarkList &marks);

    double yScaleValue() const { return m_yScaleValue; }
    void setYScaleValue(double value) { m_yScaleValue = value; }

    // Display values and their count, as one publication.
    [[nodiscard]] QByteArray dataForWaveFormDisplay(quint64 *numSamples) const;
    QByteArray optimizedAudioDataForDisplay() const;
    quint32 numSamplesForDisplay() const;

    double centerTime() const { return m_centerTime; }
    // Every call reaches the delegate, equal or not: the view may have moved.
    void setCenterTime(double time, bool animated = false);
    void setContentOffsetForCenterTimeAnimated(bool animated);
    [[nodiscard]] double centerOffsetForTime(double time) const;

    const CurrentTimeBlock &currentTimeBlock() const { return m_currentTimeBlock; }
    void setCurrentTimeBlock(CurrentTimeBlock block) { m_currentTimeBlock = std::move(block); }
    // Centres on the block's time and answers its offset; without a block 0,
    // and nothing changes.
    double pullCenterOffset();

    // The overview refits its scale to a changed width here (before each
    // draw); true when the scale changed.
    bool recalculateSecondsPerPointIfNecessary();

    // The delegate's drawing width less both margins; 0 without a delegate.
    [[nodiscard]] double maxOffset() const;

private:
    void calculateOptimizedAudioDataAndYScale();
    void publish(QByteArray values, quint32 count);
    bool calculateSecondsPerPointToFit();
    void updateAllOffsets();
    [[nodiscard]] double offsetForTime(double time) const;
    [[nodiscard]] double loopEndOffsetForTime(double time) const;
    bool scrolls() const { return !m_fitDataToBounds; }

    CVLWaveFormScrollViewHelperDelegateProtocol *m_delegate = nullptr;
    bool m_fitDataToBounds = false;
    bool m_loopEnabled = false;
    double m_secondsPerPoint = kInitialSecondsPerPoint;
    double m_duration = 0;
    double m_yScaleValue = 0;
    double m_loopStartOffset = 0;
    double m_loopEndOffset = 0;
    double m_fitDataDrawingOffset = 0;
    QByteArray m_waveFormData;
    double m_centerTime = 0;
    CurrentTimeBlock m_currentTimeBlock;
    double m_loopStartTime = 0;
    double m_loopEndTime = 0;
    MarkList m_audioMarkTimeArray;

    mutable std::mutex m_updateDataSourceLock;
    QByteArray m_optimizedAudioDataForDisplay; // guarded
    quint32 m_numSamplesForDisplay = 0;        // guarded
};

// The decimation on its own, for the helper and for measuring it: for each
// of `count` display values over `peakCount` peaks, the loudest peak it
// covers; `largest` receives the loudest peak read (0 when none).
void waveFormDisplayValues(const quint16 *peaks, quint64 peakCount, quint16 *values, quint32 count, quint16 &largest);

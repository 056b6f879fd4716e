#pragma once
// The overview: the whole current song as one waveform across the window's
// width, with the playhead, loop, repeat-point and mark handles on top and
// four time fields (current, remaining, loop start A, loop end B). The song
// fits between margins of 25 points, so time t lies at 25 + t / secondsPerPoint.
// Main thread only.
#include "MacBaseWaveformViewController.h"

#include <QLabel>
#include <QPointer>

class CVLTimeIntervalFormatter;

class MacScrubberWaveformViewController : public MacBaseWaveformViewController {
public:
    static constexpr double kFitDataDrawingOffset = 25;
    // Alpha of the loop fields while the loop is off.
    static constexpr double kLoopOffAlpha = 0.3;

    using MacBaseWaveformViewController::MacBaseWaveformViewController;

    CVLMacGradientView *gradientView() const { return m_gradientView; }
    QLabel *currentTimeTextField() const { return m_currentTime; }
    QLabel *remainingTimeTextField() const { return m_remainingTime; }
    QLabel *loopATextField() const { return m_loopA; }
    QLabel *loopBTextField() const { return m_loopB; }
    // The loop fields' alpha, or where an animation takes it.
    double loopTextFieldsTargetAlpha() const { return m_loopFieldsAlpha; }

    void updateCurrentPositionViews();
    void updateLoopTextFieldsForEnabledState(bool enabled);

    void mediaItemCurrentPositionChangedTo(double position) override;
    void updateDisplayForMild(const Song &song, int importStatus, float progress) override;
    void updateForMildChange() override;

    void refreshDataSourceForAllViews(bool scrolling) override;
    void refreshDisplayForAllViews(bool scrolling) override;
    void refreshLoopOffsetsForAllViews(bool scrolling) override;
    void updateFitDataToBounds(bool fit) override;
    void updateCenterOffset(double offset, bool animated) override;
    double drawingWidth() override;

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;

private:
    void setLoopFieldText(QLabel *field, double time, bool isB);
    // Gives both time fields the width of the longest text a song of this
    // duration shows, so that a new text never lays the strip out again.
    void sizeTimeFieldsForDuration(double duration);

    std::shared_ptr<CVLTimeIntervalFormatter> m_timeFormatter;
    QPointer<CVLMacGradientView> m_gradientView;
    QPointer<QLabel> m_currentTime, m_remainingTime, m_loopA, m_loopB;
    double m_loopFieldsAlpha = 1.0;
    double m_timeFieldsDuration = -1;
};

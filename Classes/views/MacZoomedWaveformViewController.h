#pragma once
// The waveform mode of the main area: the current song at a fixed 0.009 s a
// point in a horizontally scrolling view under a seconds ruler, with a fixed
// playhead line in the middle. The waveform moves under the line: stopped,
// scrubbed or scrolled, the view jumps to every new position; playing, it
// scrolls ahead smoothly at the playhead's own speed and re-synchronises with
// the player every 5 s. User scrolling, background drags and ruler drags
// become position and loop changes. Three bubbles show the label of the mark
// at the playhead, the loop status and the song's title and notes.
//
// Geometry, with V the visible width: time t is drawn at ceil(V / 2) +
// t / 0.009 in the document, and a scroll origin of t / 0.009 puts t under
// the line; time 0 and the song's end both reach the middle.
// Main thread only.
#include "MacBaseWaveformViewController.h"

#include "CVLColoredBorderView.h"
#include "CVLMacScroller.h"

#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>
#include <QSizeF>
#include <QTimer>

class CVLAudioMark;

// The scroll view of the zoomed waveform. Its horizontal origin is a double
// (what the scroll-ahead animates); the scroll bar follows it to the point.
// User actions on the scroll bar are announced apart from the origin's own
// moves, and the wheel does not scroll it (the waveform scrubs instead).
class WaveformClipView : public CVLMacScrollView {
    Q_OBJECT
    Q_PROPERTY(double originX READ originX WRITE setOriginX NOTIFY originXChanged)
public:
    explicit WaveformClipView(QWidget *parent = nullptr);
    double originX() const { return m_originX; }
    void setOriginX(double x);
    double visibleWidth() const;

signals:
    void originXChanged(double x);
    // The user moved the scroll bar (knob, arrows, page) to this origin.
    void userScrolledTo(double x);
    void frameChanged();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double m_originX = 0;
    bool m_settingOrigin = false;
};

class MacZoomedWaveformViewController : public MacBaseWaveformViewController {
public:
    static constexpr double kDisplayRefreshInterval = 5.0;
    static constexpr double kScrollAheadSeconds = 5.0;
    static constexpr double kScrollAheadFactor = 1.1;
    static constexpr double kDefaultAnimationDuration = 5.5;
    static constexpr double kTitleSecondsPlaying = 5;
    static constexpr double kTitleSecondsStopped = 60;
    static constexpr double kLoopBubbleFadedHeight = 80;
    // The area bubble texts are measured in.
    static constexpr double kBubbleTextMaxWidth = 500;
    static constexpr double kBubbleTextMaxHeight = 300;

    using MacBaseWaveformViewController::MacBaseWaveformViewController;
    ~MacZoomedWaveformViewController() override;

    // ---- views ----
    CVLMacGradientView *gradientView() const { return m_gradientView; }
    WaveformClipView *scrollView() const { return m_scrollView; }
    CVLMacScroller *horizontalScroller() const;
    PractyxSecondsRulerView *rulerView() const { return m_ruler; }
    // The line over the waveform; the ruler has its own, right above it.
    MacPlayheadVerticalLineView *playheadVerticalLineView() const { return m_playheadLine; }
    MacPlayheadVerticalLineView *rulerPlayheadVerticalLineView() const { return m_rulerPlayheadLine; }
    CVLColoredBorderView *audioMarkDisplayView() const { return m_markBubble; }
    CVLColoredBorderView *loopInfoDisplayView() const { return m_loopBubble; }
    CVLColoredBorderView *songTitleAndNoteView() const { return m_titleBubble; }
    QLabel *audioMarkDisplayTextField() const { return m_markText; }
    QLabel *loopInfoDisplayTextField() const { return m_loopText; }
    QLabel *songTitleAndNoteTextField() const { return m_titleText; }
    // What the bubbles' size constraints hold.
    QSizeF audioMarkDisplaySize() const { return m_markSize; }
    QSizeF loopInfoDisplaySize() const { return m_loopSize; }
    QSizeF songTitleAndNoteSize() const { return m_titleSize; }

    // ---- state ----
    bool isScrolling() const { return m_isScrolling; }
    bool audioMarkDisplayInfinite() const { return m_audioMarkDisplayInfinite; }
    bool nextUpdateJumpFirst() const { return m_nextUpdateJumpFirst; }
    bool canUpdateDisplay() const { return m_canUpdateDisplay; }
    QString audioMarkDisplayText() const { return m_audioMarkDisplayText; }
    quint64 playheadAction() const { return m_playheadAction; }
    double playheadActionTime() const { return m_playheadActionTime; }
    QPointF displayCenterOffset() const { return m_displayCenterOffset; }
    QTimer *displayRefreshTimer() const { return m_displayRefreshTimer; }
    // The running scroll-ahead, if any (tests drive its clock).
    QPropertyAnimation *scrollAnimation() const { return m_scrollAnimation; }
    double animationDuration();

    // ---- following playback ----
    void setPlayheadAction(quint64 action, double time);
    void updateForPlayheadActionUseActionTime(bool useActionTime);
    void updateWaveformScrollPositionPullPosition(bool pull, bool useActionTime);
    void enableDisplayUpdates();
    void disableDisplayUpdates();
    void displayRefreshTimerExpired(QTimer *timer);
    void scrollViewFrameDidChange();

    // ---- bubbles ----
    void displayAudioMark(const std::shared_ptr<CVLAudioMark> &mark, const Song &song, const QString &label,
                          double duration);
    bool changeAudioMarkDisplayText(const QString &text);
    void setLoopIntervalStatusLabelText(const QString &text, double duration);
    void fadeLoopIntervalColoredBorderView();
    void setSongTitleAndNoteLabelText(const QString &text, double duration);
    void fadeSongTitleAndNoteColoredBorderView();
    // The size a bubble text takes within 500 × 300 points.
    [[nodiscard]] static QSizeF measureBubbleText(const QFont &font, const QString &text);

    // ---- overrides ----
    void hideWaveFormViewAnimated(bool animated) override;
    void showWaveFormViewAnimated(bool animated) override;
    void updateForMildChange() override;
    void updateForStatusChange(int status) override;
    void mediaItemCurrentPositionChangedTo(double position) override;
    void macWaveformControlUserDidLeftDragWithEvent(QMouseEvent *event) override;

    void refreshDataSourceForAllViews(bool scrolling) override;
    void refreshDisplayForAllViews(bool scrolling) override;
    void refreshLoopOffsetsForAllViews(bool scrolling) override;
    void refreshAudioMarks() override;
    void refreshForWaveFormDataUpdate() override;
    void updateForDrawingOffsetChange() override;
    void updateCenterOffset(double offset, bool animated) override;
    double drawingWidth() override;

    // The player's own time, what a re-synchronisation pulls.
    virtual double playerCurrentTime();

    // The user's scroll to an origin (what the drawing view reports).
    void newVisibleRectChanged(double originX);
    void userIsScrollingChanged(bool scrolling);

protected:
    void loadView() override;
    void buildWidgets(QWidget *view) override;

private:
    void jumpTo(double x);
    void scrollAheadFrom(double x);
    void stopScrollAnimation();
    void resizeDocument();
    void layoutOverlays();
    // Puts the line and the shown bubbles over the visible part of the scrolled waveform.
    void placeOverlays();
    // Left edge of a line view centred on the middle column of the visible width.
    static int playheadLineLeft(int visibleWidth);
    static constexpr int kPlayheadLineViewWidth = 9;
    void sizeBubble(QLabel *field, const QString &text, QSizeF &size, double extraHeight, double extraWidth);

    QPointer<CVLMacGradientView> m_gradientView;
    QPointer<WaveformClipView> m_scrollView;
    QPointer<PractyxSecondsRulerView> m_ruler;
    QPointer<MacPlayheadVerticalLineView> m_playheadLine, m_rulerPlayheadLine;
    QPointer<CVLColoredBorderView> m_markBubble, m_loopBubble, m_titleBubble;
    QPointer<QLabel> m_markText, m_loopText, m_titleText;
    QSizeF m_markSize, m_loopSize, m_titleSize;
    // Where the line and the bubbles go, in the visible area's coordinates.
    QRect m_linePlace, m_markPlace, m_loopPlace, m_titlePlace;
    QString m_loopText_, m_titleText_;

    bool m_isScrolling = false;
    bool m_audioMarkDisplayInfinite = false;
    bool m_nextUpdateJumpFirst = false;
    bool m_canUpdateDisplay = false;
    QString m_audioMarkDisplayText;
    std::weak_ptr<CVLAudioMark> m_previouslyDisplayedAudioMark;
    std::weak_ptr<CVLMediaItemLocalData> m_previouslyDisplayedMild;
    QPointer<QTimer> m_displayRefreshTimer;
    QPointer<QPropertyAnimation> m_scrollAnimation;
    double m_animationDuration = 0;
    quint64 m_playheadAction = 0;
    double m_playheadActionTime = 0;
    bool m_hasPlayheadAction = false;
    QPointF m_displayCenterOffset;
};

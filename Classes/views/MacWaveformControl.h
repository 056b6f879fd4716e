#pragma once
// The transparent control laid over a waveform drawing that holds its
// handles: the playhead, the loop's A and B, the repeat point and one cell per
// mark (two per Loop mark). It places each handle by time, draws the handles
// and their lines, lets the user drag them (each drag step writes the bound
// property of the playback controller or of the mark), shows the dragged
// time in the floating value tip, reports right clicks and background drags
// to its delegate, and keeps its mark cells in step with the controller's
// sorted mark list.
//
// The playback controller is any object answering the controller's keys
// (durations, loop and playback bounds, positions, the sorted marks); the
// hosts hand over the real one. y grows downwards. Main thread only.
#include "MacLineSliderCell.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>

class CVLKeyValueObserver;
class CVLTimeIntervalFormatter;
class MacAudioMarkLineSliderCell;
class QMouseEvent;

class MacWaveformControlDelegate {
public:
    virtual ~MacWaveformControlDelegate() = default;
    // Locations are the mouse's on the screen, times in seconds.
    // A press on the background that grabbed no handle (playhead hidden), and its drag steps.
    virtual void macWaveformControlUserDidStartLeftDragWithEvent(QMouseEvent *) {}
    virtual void macWaveformControlUserDidLeftDragWithEvent(QMouseEvent *event) = 0;
    virtual void macWaveformControlUserDidRightClickOnLoopPositionAatLocation(QPointF location) = 0;
    virtual void macWaveformControlUserDidRightClickOnLoopPositionBatLocation(QPointF location) = 0;
    virtual void macWaveformControlUserDidRightClickOnMark(const pf::ObjectRef &mark, double time,
                                                           QPointF location) = 0;
    virtual void macWaveformControlUserDidRightClickOnBackgroundAtLocation(QPointF location, double time) = 0;
};

class MacWaveformControl : public QWidget, public MacLineSliderCellProtocol {
    Q_OBJECT
public:
    // Above this the horizontal scroller of the enclosing scroll view takes
    // from the height the handles are placed in.
    static constexpr double kHorizontalScrollerHeight = 20;
    // A double click this close to a handle's line snaps the playhead to it.
    static constexpr double kSnapDistance = 2;
    static constexpr double kValueTipCloseDelay = 1.0;

    MacWaveformControl(const pf::ObjectRef &playbackController, QWidget *parent = nullptr, bool largeHandles = false);
    ~MacWaveformControl() override;

    const pf::ObjectRef &playbackController() const { return m_playbackController; }
    MacWaveformControlDelegate *delegate() const { return m_delegate; }
    void setDelegate(MacWaveformControlDelegate *delegate) { m_delegate = delegate; }

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

    // ---- the cells, in hit order ----
    const std::shared_ptr<MacLineSliderCell> &playheadSlider() const { return m_playheadSlider; }
    const std::shared_ptr<MacLineSliderCell> &loopASlider() const { return m_loopASlider; }
    const std::shared_ptr<MacLineSliderCell> &loopBSlider() const { return m_loopBSlider; }
    const std::shared_ptr<MacLineSliderCell> &repeatPointCell() const { return m_repeatPointCell; }
    const QList<pf::ObjectRef> &audioMarkTimeArray() const { return m_audioMarkTimeArray; }
    const QList<std::shared_ptr<MacAudioMarkLineSliderCell>> &audioMarkCellsArray() const
    {
        return m_audioMarkCellsArray;
    }
    const QList<std::shared_ptr<MacLineSliderCell>> &allCellsArray() const { return m_allCellsArray; }
    const std::shared_ptr<MacLineSliderCell> &trackingCell() const { return m_trackingCell; }
    // Driven by the controller's sorted marks: cells for new marks are
    // appended, the cells of marks gone are removed.
    void setAudioMarkTimeArray(const QList<pf::ObjectRef> &marks);

    // ---- geometry (set by the hosts) ----
    double minimumValue() const { return m_minimumValue; }
    void setMinimumValue(double value);
    double maximumValue() const { return m_maximumValue; }
    void setMaximumValue(double value);
    // x: the empty margin left and right of the data.
    QPointF drawingOffset() const { return m_drawingOffset; }
    void setDrawingOffset(QPointF offset);
    // x: the horizontal scroll position.
    QPointF contentOffset() const { return m_contentOffset; }
    void setContentOffset(QPointF offset);
    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(QSizeF size);
    double widthWithDrawingOffset() const { return m_widthWithDrawingOffset; }

    // The x of a time and the time at an x, in this control's coordinates.
    [[nodiscard]] double xForValue(double value) const;
    [[nodiscard]] double valueForX(double x) const;
    // Where a cell's handle and line go now.
    [[nodiscard]] QRectF frameForCell(const MacLineSliderCell &cell) const;
    [[nodiscard]] QRectF lineFrameForCell(const MacLineSliderCell &cell) const;

    // ---- flags and sizes ----
    bool showPlayhead() const { return m_showPlayhead; }
    void setShowPlayhead(bool show);
    bool showLoopHandles() const { return m_showLoopHandles; }
    void setShowLoopHandles(bool show);
    bool showRepeatPointHandle() const { return m_showRepeatPointHandle; }
    void setShowRepeatPointHandle(bool show);
    bool largeHandles() const { return m_largeHandles; }
    void setLargeHandles(bool large) { m_largeHandles = large; }
    void setPlayheadHandleSize(QSizeF size);
    void setLoopHandleSize(QSizeF size);
    void setRepeatPointHandleSize(QSizeF size);
    QPointF repeatPointHandlePosition() const { return m_repeatPointHandlePosition; }
    void setRepeatPointHandlePosition(QPointF position);
    QSizeF markHandleSize() const { return m_markHandleSize; }
    void setMarkHandleSize(QSizeF size) { m_markHandleSize = size; }
    QSizeF loopMarkHandleSize() const { return m_loopMarkHandleSize; }
    void setLoopMarkHandleSize(QSizeF size) { m_loopMarkHandleSize = size; }

    double currentValue() const;
    void setCurrentValue(double value);

    // While the user drags the shown playhead, or the background of a control
    // whose playhead is hidden.
    bool userIsScrubbing() const { return m_userIsScrubbing; }
    bool abortMouseTracking() const { return m_abortMouseTracking; }

    // Re-places every cell; redraws what moved.
    void markAllCellsForUpdate();
    // Scrolls the scroll area this control lies in by as far as the event's
    // pointer is past its visible edge, so that a drag can go on beyond what
    // is shown; nothing outside a scroll area or with the pointer inside it.
    void autoscroll(QMouseEvent *event);
    void markCellForUpdate(MacLineSliderCell &cell, bool force = false);

    void macLineSliderCellNeedsRedraw(MacLineSliderCell *cell) override;

    // The value tip's text for a value.
    [[nodiscard]] QString valueTipText(double value) const;

signals:
    // Announced only on a real change.
    void userIsScrubbingChanged(bool scrubbing);

protected:
    // Every redraw the control asks for passes here, already widened.
    virtual void setNeedsDisplayInRect(const QRectF &rect);

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setupCells();
    std::shared_ptr<MacLineSliderCell> makeFixedCell(int handleType, const QString &minKey, const QString &maxKey,
                                                     const QString &valueKey);
    QList<std::shared_ptr<MacLineSliderCell>> cellsForAudioMark(const pf::ObjectRef &mark);
    void cellValueChanged(MacLineSliderCell &cell);
    void rebuildAllCells();
    void invalidate(const QRectF &rect);
    bool horizontalScrollerShown() const;
    void setTrackingCell(const std::shared_ptr<MacLineSliderCell> &cell);
    void setUserIsScrubbing(bool scrubbing);

    void press(QMouseEvent *event, int clickCount);
    void rightMouseDown(QMouseEvent *event);
    void dragStep(QMouseEvent *event);
    void willChangeProperties(const QVariantMap &userInfo);
    void showValueTip(const MacLineSliderCell &cell);
    void updateValueTip(const MacLineSliderCell &cell);

    pf::ObjectRef m_playbackController;
    // Observes for the control (observations need an object of the model's kind).
    pf::ObjectRef m_observer;
    QList<std::shared_ptr<CVLKeyValueObserver>> m_kvos;
    std::shared_ptr<CVLTimeIntervalFormatter> m_timeFormatter;
    MacWaveformControlDelegate *m_delegate = nullptr;
    QColor m_backgroundColor;

    std::shared_ptr<MacLineSliderCell> m_playheadSlider;
    std::shared_ptr<MacLineSliderCell> m_loopASlider;
    std::shared_ptr<MacLineSliderCell> m_loopBSlider;
    std::shared_ptr<MacLineSliderCell> m_repeatPointCell;
    QList<pf::ObjectRef> m_audioMarkTimeArray;
    QList<std::shared_ptr<MacAudioMarkLineSliderCell>> m_audioMarkCellsArray;
    QList<std::shared_ptr<MacLineSliderCell>> m_allCellsArray;
    std::shared_ptr<MacLineSliderCell> m_trackingCell;

    double m_mouseDownOffset = 0;
    bool m_userIsScrubbing = false;
    bool m_abortMouseTracking = false;
    // Set by a double click: the next drag step snaps the playhead to a handle.
    bool m_snapToHandle = false;
    // Of the press being tracked: 1 single, 2 double.
    int m_clickCount = 0;

    double m_minimumValue = 0;
    double m_maximumValue = 0;
    QPointF m_drawingOffset;
    QPointF m_contentOffset;
    QSizeF m_contentSize;
    double m_widthWithDrawingOffset = 0;

    bool m_showPlayhead = true;
    bool m_showLoopHandles = true;
    bool m_showRepeatPointHandle = false;
    bool m_largeHandles = false;
    QPointF m_repeatPointHandlePosition{1, 0.5};
    QSizeF m_markHandleSize{9, 24};
    QSizeF m_loopMarkHandleSize{9, 24};
};

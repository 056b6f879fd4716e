#pragma once
// The time scale over the zoomed waveform and the fixed line that marks the
// playhead across it.
//
// The ruler follows a scrolling view without being inside it: it asks a
// closure for the visible origin (in points of the scrolled content) and
// measures from the data's left margin (originOffset). Presses, drags,
// releases and double clicks on it reach its delegate as times, which is how
// a loop is drawn with the mouse. Main thread only.
#include "CVLMacUIView.h"

#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class CVLTimeIntervalFormatter;

class PractyxSecondsRulerViewDelegate {
public:
    virtual ~PractyxSecondsRulerViewDelegate() = default;
    // Times in seconds; the event is the drag step's (never null here).
    virtual void practyxRulerMouseDownAtTime(double downTime, double draggedToTime, QMouseEvent *event) = 0;
    virtual void practyxRulerMouseDownAtTimeUpAtTime(double downTime, double upTime) = 0;
    virtual void practyxRulerDidDoubleClickAtTime(double time) = 0;
    virtual bool practyxRulerShouldShowCursor() = 0;
};

class PractyxSecondsRulerView : public QWidget {
    Q_OBJECT
public:
    // A release closer than this to the press (in ruler time) is a plain click.
    static constexpr double kMinimumDragSeconds = 0.001;
    static constexpr int kRulerHeight = 20;

    explicit PractyxSecondsRulerView(QWidget *parent = nullptr);
    ~PractyxSecondsRulerView() override;

    PractyxSecondsRulerViewDelegate *practyxSecondsRulerViewDelegate() const { return m_delegate; }
    void setPractyxSecondsRulerViewDelegate(PractyxSecondsRulerViewDelegate *delegate) { m_delegate = delegate; }

    QString measurementUnits() const { return m_measurementUnits; }
    // "Seconds" draws the time scale; any other unit the plain ruler.
    void setMeasurementUnits(const QString &unitName);
    bool useCustomDrawing() const { return m_useCustomDrawing; }

    double secondsPerPoint() const { return m_secondsPerPoint; }
    // Non-positive or non-finite scales are refused: the ticks would never end.
    void setSecondsPerPoint(double secondsPerPoint);
    double pointsPerSecond() const { return m_pointsPerSecond; }
    double pointsPerTenthSecond() const { return m_pointsPerTenthSecond; }

    double originOffset() const { return m_originOffset; }
    void setOriginOffset(double offset);
    // The visible x origin of the scrolled content; 0 without a source.
    void setVisibleOriginSource(std::function<double()> source) { m_visibleOrigin = std::move(source); }
    double visibleOrigin() const { return m_visibleOrigin ? m_visibleOrigin() : 0; }

    [[nodiscard]] double timeAtPoint(double x) const;
    double mouseDownTime() const { return m_mouseDownTime; }

    QFont labelFont() const { return m_labelFont; }
    QColor labelColor() const;
    const std::shared_ptr<CVLTimeIntervalFormatter> &timeFormatter() const { return m_timeFormatter; }

    // x of every second (or tenth) tick that falls in [left, right), in this
    // view's coordinates, with its time; what the drawing strokes.
    struct Tick {
        double x;
        double time;
    };
    [[nodiscard]] QList<Tick> ticksBetween(double left, double right, double pointsPerTick) const;
    // The label of a second tick; empty left of the data start.
    [[nodiscard]] QString labelForTickTime(double time) const;

    // Sets the cursor the delegate allows.
    void cursorUpdate();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;

private:
    void press(QMouseEvent *event, bool doubleClick);
    void drawCustomMarksAndLabels(QPainter &painter, const QRectF &rect);
    // Calls f with every tick in [left, right), allocating nothing.
    template <class F> void forEachTick(double left, double right, double pointsPerTick, F &&f) const;
    // The laid-out label of a whole second.
    const QStaticText &labelText(qint64 second);

    PractyxSecondsRulerViewDelegate *m_delegate = nullptr;
    QString m_measurementUnits;
    bool m_useCustomDrawing = false;
    double m_secondsPerPoint = 0;
    double m_pointsPerSecond = 0;
    double m_pointsPerTenthSecond = 0;
    double m_originOffset = 0;
    std::function<double()> m_visibleOrigin;
    double m_mouseDownTime = 0;
    QFont m_labelFont;
    std::shared_ptr<CVLTimeIntervalFormatter> m_timeFormatter;
    // Of the press being tracked: 1 single, 2 double, 3 and more ignored on release.
    int m_clickCount = 0;
    qint64 m_lastPressMs = -1;
    QPointF m_lastPressPoint;
    bool m_pressed = false;
    struct LabelSlot {
        qint64 second = 0;
        bool valid = false;
        QStaticText text;
    };
    static constexpr qint64 kLabelSlots = 64;
    std::array<LabelSlot, kLabelSlots> m_labelSlots;
};

// The playhead's line across the zoomed waveform: one point wide, in the
// middle of the view, which its owner places. Lets the mouse through.
class MacPlayheadVerticalLineView : public CVLMacUIView {
    Q_OBJECT
public:
    explicit MacPlayheadVerticalLineView(QWidget *parent = nullptr);
    // Where the line is stroked, in this view's coordinates.
    [[nodiscard]] double lineX() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

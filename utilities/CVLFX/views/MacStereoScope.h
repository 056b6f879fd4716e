#pragma once
// The stereo-separation panel's drawing surface. Across: the stereo position,
// 0 at the left edge, 1 at the right. Up: frequency on a logarithmic scale,
// 20 Hz at the bottom, 20 kHz at the top. On it the selection window (pan
// edges and frequency edges) with its five handles, shading over what the
// effect takes away, a faint grid and the frequency labels; over all of it
// the panel's energy cells. The view edits nothing: mouse events go to its
// delegate, which writes the values back.
//
// Geometry is kept in y-up coordinates (20 Hz at y = 0), as the panel's
// formulas expect; painting and mouse points are flipped once each. Drag
// deltas are in screen sense (y down), so dragging up gives a negative dy.
// Main thread only.
#include "CVLMacUIView.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>

class MacStereoScopeDelegate {
public:
    virtual ~MacStereoScopeDelegate();
    // Points in the view's y-up coordinates.
    virtual void handleMouseDown(QPointF point) = 0;
    virtual void handleMouseUp(QPointF point) = 0;
    // The drag's deltas since the last event, screen sense (y down).
    virtual void handleMouseDragged(QPointF deltas) = 0;
};

// Where the window lies in a view of a size, y up. Values outside their
// ranges are held: pan centre and width within 0–1, frequencies that are not
// positive finite numbers at 20 Hz, above 20 kHz at 20 kHz; a positive
// frequency under 20 Hz stays and lies below the bottom.
struct MacStereoScopeGeometry {
    static constexpr float kHandleRadius = 12.0f;
    static constexpr float kLowestHz = 20.0f;
    static constexpr float kHighestHz = 20000.0f;

    float width = 0, height = 0;
    float xLeft = 0, xRight = 0, yLow = 0, yHigh = 0, xCentre = 0, yCentre = 0;

    [[nodiscard]] static MacStereoScopeGeometry compute(float panCenter, float panWidth, float lowFreq, float highFreq,
                                                        QSizeF size);
    // Handle 0 the centre, 1 the left pan edge, 2 the right one, 3 the low
    // frequency, 4 the high one.
    [[nodiscard]] QPointF handle(int number) const;
    // Edges included.
    [[nodiscard]] bool containsPoint(QPointF point) const;
    // The handle a press at `point` takes: 0 inside a window smaller than 8
    // handle radii both ways, else the nearest, the centre's distance weighed
    // by 0.7; on a tie the lower number.
    [[nodiscard]] int closestHandleToPoint(QPointF point) const;
};

class MacStereoScope : public CVLMacUIView {
    Q_OBJECT
public:
    static constexpr int kCells = 31 * 31;

    explicit MacStereoScope(QWidget *parent = nullptr);
    ~MacStereoScope() override;

    // "99Hz", "440Hz", "1.2kHz": whole hertz, rounded down to 5 Hz from 100
    // and to 10 Hz from 500; kilohertz with one digit from 1000.
    [[nodiscard]] static QString stringForFrequency(float hz);

    [[nodiscard]] float panCenter() const { return m_panCenter; }
    void setPanCenter(float value) { m_panCenter = value; }
    [[nodiscard]] float panWidth() const { return m_panWidth; }
    void setPanWidth(float value) { m_panWidth = value; }
    [[nodiscard]] float lowFreq() const { return m_lowFreq; }
    void setLowFreq(float value) { m_lowFreq = value; }
    [[nodiscard]] float highFreq() const { return m_highFreq; }
    void setHighFreq(float value) { m_highFreq = value; }
    // Mute: the window is shaded (removed); else everything around it is.
    [[nodiscard]] bool mute() const { return m_mute; }
    void setMute(bool value) { m_mute = value; }
    // Bypassed: the window, grid and handles are not drawn (the cells are).
    [[nodiscard]] bool bypass() const { return m_bypass; }
    void setBypass(bool value) { m_bypass = value; }
    [[nodiscard]] uint32_t numFreqBins() const { return m_numFreqBins; }
    void setNumFreqBins(uint32_t bins) { m_numFreqBins = bins; }
    [[nodiscard]] uint32_t numPanBins() const { return m_numPanBins; }
    void setNumPanBins(uint32_t bins) { m_numPanBins = bins; }
    [[nodiscard]] QPointF lastMouseDownPoint() const { return m_lastMouseDownPoint; }
    void setDelegate(MacStereoScopeDelegate *delegate) { m_delegate = delegate; }

    // The geometry of the last drawing (or of now, before the first one).
    [[nodiscard]] const MacStereoScopeGeometry &geometry() const { return m_geometry; }
    void computeDimensions();
    [[nodiscard]] bool croppingWindowContainsPoint(QPointF point) const { return m_geometry.containsPoint(point); }
    [[nodiscard]] int closestHandleToPoint(QPointF point) const { return m_geometry.closestHandleToPoint(point); }

    // Cell [band][column] at band × 31 + column, band 0 at the bottom, column
    // 0 on the left. A transparent colour leaves the cell out.
    [[nodiscard]] const std::array<QColor, kCells> &cellColors() const { return m_cells; }
    std::array<QColor, kCells> &cellColorsForUpdate() { return m_cells; }
    // A cell's rectangle, y up.
    [[nodiscard]] QRectF cellFrame(int band, int column) const;

    // Widget coordinates (y down) to the view's (y up) and back.
    [[nodiscard]] QPointF fromWidget(QPointF point) const { return {point.x(), double(height()) - point.y()}; }
    [[nodiscard]] QPointF toWidget(QPointF point) const { return {point.x(), double(height()) - point.y()}; }

    // The whole view painted into `painter` (its device in widget coordinates).
    void paintScope(QPainter &painter);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void appearanceChanged() override;

private:
    void drawBackground(QPainter &painter);
    void drawCroppingWindow(QPainter &painter) const;
    void drawGrid(QPainter &painter) const;
    void drawControls(QPainter &painter) const;
    void drawFrequencyLabel(QPainter &painter, float y, float hz) const;
    void drawCells(QPainter &painter) const;

    float m_panCenter = 0.5f, m_panWidth = 0.4f, m_lowFreq = 0.0f, m_highFreq = 20000.0f;
    bool m_mute = true, m_bypass = true;
    uint32_t m_numFreqBins = 31, m_numPanBins = 31;
    QPointF m_lastMouseDownPoint;
    QPointF m_lastDragAt;
    bool m_pressed = false;
    MacStereoScopeDelegate *m_delegate = nullptr;
    MacStereoScopeGeometry m_geometry;
    std::array<QColor, kCells> m_cells;
    QImage m_background;
    QList<QColor> m_backgroundColors;
};

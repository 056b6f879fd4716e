#pragma once
// The view that draws a waveform, and the helper that does the drawing: one
// vertical line per column of the dirty rectangle from a copy of the display
// values, the columns inside the loop in the loop colour, and the narrow
// strip to redraw when a loop edge moves.
//
// The copy is taken from a data source (the waveform view controller) only
// when marked stale, and it shares the data source's bytes: a new publication
// replaces the source's array and leaves the copy being drawn as it was.
// y grows downwards; display value i sits in column x = drawing offset + i.
// Main thread only.
#include "CVLMacScrollableView.h"

#include <QBrush>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLineF>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CVLMacGradientView;
class QPainter;
class QWidget;
class WaveFormScrollViewHelper;

// Both answered by the waveform view controller.
class CVLScrollableWaveFormDataSource {
public:
    virtual ~CVLScrollableWaveFormDataSource() = default;
    virtual QByteArray dataForWaveFormDisplay(quint64 *numSamples, QWidget *view) = 0;
    virtual double maxDataValueForYScale(QWidget *view) = 0;
    virtual double drawingOffset(QWidget *view) = 0;
    // 0 centred lines, anything else bars from the bottom edge.
    virtual qint64 scrollableWaveformDrawingType() = 0;
};

class CVLScrollableWaveFormDynamicDataSource {
public:
    virtual ~CVLScrollableWaveFormDynamicDataSource() = default;
    virtual bool loopEnabled(QWidget *view) = 0;
    virtual double loopStartOffset(QWidget *view) = 0;
    virtual double loopEndOffset(QWidget *view) = 0;
    // None: the view's own x in its parent is the scroll offset.
    virtual std::optional<double> scrollOffset(QWidget *) { return std::nullopt; }
};

class ScrollableWaveFormHelper {
public:
    // Height kept free of waveform (for the mark labels) by the centred drawing.
    static constexpr double kMarkDrawingYScaleOffset = 10;

    ScrollableWaveFormHelper();

    // Not owned; the data sources outlive the view or are cleared first.
    CVLScrollableWaveFormDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(CVLScrollableWaveFormDataSource *source) { m_dataSource = source; }
    CVLScrollableWaveFormDynamicDataSource *dynamicDataSource() const { return m_dynamicDataSource; }
    void setDynamicDataSource(CVLScrollableWaveFormDynamicDataSource *source) { m_dynamicDataSource = source; }

    bool dataSourceNeedsRefresh() const { return m_dataSourceNeedsRefresh; }
    void setDataSourceNeedsRefresh(bool stale) { m_dataSourceNeedsRefresh = stale; }
    QByteArray dataForWaveFormDisplay() const;
    quint64 numSamplesForDisplay() const;
    double markDrawingYScaleOffset() const { return m_markDrawingYScaleOffset; }
    qint64 waveformDrawingType() const { return m_waveformDrawingType; }

    void refreshFromDataSourceAndView(QWidget *view);
    // Draws the columns of `dirty` into the painter, whose coordinates are the view's.
    void drawLineWaveForm(QWidget *view, const QRectF &dirty, QPainter &painter, const QColor &waveFormStrokeColor,
                          const QColor &loopStrokeColor);
    // The strip between the old and the new loop edge; the null rectangle with the loop off.
    QRectF rectForRefreshLoopOffsets(QWidget *view);

private:
    void stroke(QPainter &painter, const QColor &color);

    double m_yScaleValue = 1.0;
    quint64 m_numSamplesForDisplay = 0;
    double m_drawingOffset = 0;
    bool m_loopEnabled = false;
    double m_loopStartOffset = 0;
    double m_loopEndOffset = 0;
    double m_scrollOffset = 0;
    double m_markDrawingYScaleOffset = kMarkDrawingYScaleOffset;
    qint64 m_waveformDrawingType = 0;
    bool m_dataSourceNeedsRefresh = true;
    CVLScrollableWaveFormDataSource *m_dataSource = nullptr;
    CVLScrollableWaveFormDynamicDataSource *m_dynamicDataSource = nullptr;
    // A reload and a draw never interleave over the copy and the fields.
    mutable std::recursive_mutex m_dataRefreshLock;
    QByteArray m_dataForWaveFormDisplay;
    // The lines of the current colour run, kept between draws so that a draw allocates nothing.
    std::vector<QLineF> m_lines;
    // What the lines are drawn into before they are blended, kept between draws.
    QImage m_layer;
};

class MacScrollableWaveformView : public CVLMacScrollableView {
    Q_OBJECT
public:
    explicit MacScrollableWaveformView(QWidget *parent = nullptr);
    ~MacScrollableWaveformView() override;

    ScrollableWaveFormHelper &helper() { return *m_helper; }

    // Asked to refit before each draw; held weakly.
    std::shared_ptr<WaveFormScrollViewHelper> waveFormScrollViewHelper() const
    {
        return m_waveFormScrollViewHelper.lock();
    }
    void setWaveFormScrollViewHelper(const std::shared_ptr<WaveFormScrollViewHelper> &helper)
    {
        m_waveFormScrollViewHelper = helper;
    }

    // Invalid colours (the default) stand for the palette's, asked at each draw.
    QColor waveFormStrokeColor() const;
    void setWaveFormStrokeColor(const QColor &color);
    QColor loopStrokeColor() const;
    void setLoopStrokeColor(const QColor &color);

    // The gradient view this view lies on. Given one, the view paints that
    // gradient under its lines itself and is opaque, so that a scroll moves
    // its pixels instead of repainting all of them. None: transparent.
    void setBackdrop(CVLMacGradientView *backdrop);

    // Reloads the copy at the next draw and redraws everything.
    void refreshFromDataSource();
    // Redraws only the strip a moved loop edge uncovers; nothing with the loop off.
    void refreshLoopOffsets();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<ScrollableWaveFormHelper> m_helper;
    std::weak_ptr<WaveFormScrollViewHelper> m_waveFormScrollViewHelper;
    void paintBackdrop(QPainter &painter, const QRect &dirty);

    QColor m_waveFormStrokeColor;
    QColor m_loopStrokeColor;
    CVLMacGradientView *m_backdrop = nullptr; // a parent further up, so it outlives this view
    // The backdrop's gradient in this view's coordinates, made again when its place or colours change.
    QBrush m_backdropBrush;
    QList<QColor> m_backdropColors;
    int m_backdropTop = 0;
    int m_backdropHeight = -1;
};

/*
 * Draws a waveform as one line per pixel column from 16-bit values, with the loop region in a
 * second colour, over an optional gradient backdrop. The view passes repaints and colours to a
 * helper, which keeps the data, scale and offsets. Data is pulled from the data source during the
 * next paint after refreshFromDataSource has marked it stale, whereas loop and scroll offsets are
 * asked for at each paint that has data. refreshLoopOffsets compares the offsets with the
 * remembered ones so that a moved loop edge repaints a strip.
 */
#include "MacScrollableWaveformView.h"

#include "Assert.h"
#include "CVLMacUIView.h"
#include "NSColor_AppColors.h"
#include "WaveFormScrollViewHelper.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

ScrollableWaveFormHelper::ScrollableWaveFormHelper()
{
    // A full-width draw of an overview fills about this many lines in one run.
    m_lines.reserve(4096);
}

QByteArray ScrollableWaveFormHelper::dataForWaveFormDisplay() const
{
    // The lock covers this one read. Bytes from here and a count from numSamplesForDisplay may
    // belong to different refreshes if one happens between the two calls.
    std::lock_guard lock(m_dataRefreshLock);
    return m_dataForWaveFormDisplay;
}

quint64 ScrollableWaveFormHelper::numSamplesForDisplay() const
{
    std::lock_guard lock(m_dataRefreshLock);
    return m_numSamplesForDisplay;
}

void ScrollableWaveFormHelper::refreshFromDataSourceAndView(QWidget *view)
{
    {
        // Held over all the questions to the source, so that a reader under the lock does not meet
        // new bytes with an old count or scale.
        std::lock_guard lock(m_dataRefreshLock);
        if (m_dataSource) {
            m_dataForWaveFormDisplay = m_dataSource->dataForWaveFormDisplay(&m_numSamplesForDisplay, view);
            m_yScaleValue = m_dataSource->maxDataValueForYScale(view);
            m_drawingOffset = m_dataSource->drawingOffset(view);
            m_waveformDrawingType = m_dataSource->scrollableWaveformDrawingType();
        } else {
            // Without a source the data goes, while scale, drawing offset and drawing type keep
            // their last values.
            m_dataForWaveFormDisplay = QByteArray();
            m_numSamplesForDisplay = 0;
        }
        // Type 0 keeps part of the height free; the other types use all of it.
        m_markDrawingYScaleOffset = m_waveformDrawingType == 0 ? kMarkDrawingYScaleOffset : 0;
    }
    m_dataSourceNeedsRefresh = false;
}

void ScrollableWaveFormHelper::stroke(QPainter &painter, const QColor &color)
{
    // Flat ends: a line is exactly as tall as its value.
    painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(m_lines.data(), int(m_lines.size()));
    // Emptied so that the next run, in another colour, starts with its own columns.
    m_lines.clear();
}

void ScrollableWaveFormHelper::drawLineWaveForm(QWidget *view, const QRectF &dirty, QPainter &painter,
                                                const QColor &waveFormStrokeColor, const QColor &loopStrokeColor)
{
    // Done before the lock is taken below, because the refresh takes the same lock itself.
    if (m_dataSourceNeedsRefresh)
        refreshFromDataSourceAndView(view);
    if (m_dataForWaveFormDisplay.isNull() || m_numSamplesForDisplay == 0)
        return;
    if (m_dynamicDataSource) {
        m_loopEnabled = m_dynamicDataSource->loopEnabled(view);
        m_loopStartOffset = m_dynamicDataSource->loopStartOffset(view);
        m_loopEndOffset = m_dynamicDataSource->loopEndOffset(view);
        // A dynamic source that gives no scroll offset leaves it to the view's position in its
        // parent.
        m_scrollOffset = m_dynamicDataSource->scrollOffset(view).value_or(double(view->x()));
    } else {
        m_loopEnabled = false;
        m_scrollOffset = view->x();
    }

    std::lock_guard lock(m_dataRefreshLock);
    const double H = view->height();
    const double W = view->width();
    if (!std::isfinite(dirty.x()) || !std::isfinite(dirty.width()))
        return;
    const double x0 = std::floor(dirty.x());
    // One column more than the rounded width, to cover a fractional start: x 10.4 and width 20.2
    // give columns 10 to 32, for an area that ends at 30.6. The view's width is the limit.
    const double xEnd = std::min(W, double(std::ceil(float(dirty.width()))) + x0 + 1);
    if (m_dataForWaveFormDisplay.isEmpty() || xEnd < x0)
        return;
    // A count the bytes cannot back is read only as far as the bytes go.
    const qint64 count =
        qint64(std::min<quint64>(m_numSamplesForDisplay, quint64(m_dataForWaveFormDisplay.size()) / 2));
    const auto *values = reinterpret_cast<const quint16 *>(m_dataForWaveFormDisplay.constData());

    // Height per unit of value: with scale 1 the largest value, 65535, fills the height left after
    // the offset.
    const double k = (H - m_markDrawingYScaleOffset) * m_yScaleValue / 65535;
    // Turns a column into a data index: scrolled by 500 with a drawing offset of 20, column 30
    // shows index 510.
    const double shift = m_scrollOffset - m_drawingOffset;
    const double mid = std::floor(H * 0.5) + 0.5;
    const bool bars = m_waveformDrawingType != 0;
    // With a loop from 100 to 200 the edges are 98 and 198, and the test in the loop below takes
    // indexes 99 to 198 as inside.
    const float startEdge = std::floor(float(m_loopStartOffset - 2));
    const float endEdge = std::round(float(m_loopEndOffset - 2));

    // The lines go into a layer, written as they are (source mode), and the
    // layer is blended once: blending each translucent line on its own makes
    // Qt's raster engine hand every line's spans to its thread pool, some
    // thirty times slower for a full strip. Columns never overlap, so
    // writing instead of blending changes nothing drawn.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Two points of margin on each side hold the short dash of a quiet column, which starts 1.5
    // points left of x.
    const QRectF layerRect(x0 - 2, 0, xEnd - x0 + 4, H);
    const QSize layerPixels(int(std::ceil(layerRect.width() * ratio)), int(std::ceil(H * ratio)));
    if (layerPixels.isEmpty())
        return;
    // The layer is kept between paints and grows when needed, so scrolling does not allocate an
    // image each time; a new pixel ratio also replaces it.
    if (m_layer.width() < layerPixels.width() || m_layer.height() < layerPixels.height() ||
        m_layer.devicePixelRatio() != ratio) {
        m_layer = QImage(layerPixels.expandedTo(m_layer.size()), QImage::Format_ARGB32_Premultiplied);
        m_layer.setDevicePixelRatio(ratio);
    }
    QPainter layer(&m_layer);
    layer.setCompositionMode(QPainter::CompositionMode_Source);
    // Clears what an earlier paint left in the part used now; in source mode transparent
    // overwrites instead of blending.
    layer.fillRect(QRectF(0, 0, layerRect.width(), H), Qt::transparent);
    layer.translate(-layerRect.x(), 0);
    layer.setRenderHint(QPainter::Antialiasing, false);
    m_lines.clear();
    bool inside = false;
    // Only the columns whose index lies in the data: the others draw nothing.
    const double first = std::max(x0, std::ceil(-shift - 1));
    // The range may be one column too wide at either end, which the checks inside the loop drop.
    // With shift -20 it can start at 19, position -1, which is skipped, and column 20 shows index
    // 0.
    const double last = std::min(xEnd, std::floor(double(count) - shift));
    for (double x = first; x <= last; x += 1) {
        const double position = x + shift;
        if (!(position > -1))
            continue;
        // The conversion cuts towards zero, so a position of -0.5 still reads index 0.
        const qint64 i = qint64(position);
        if (i < 0 || i >= count)
            continue;
        // The middle of a pixel, so that a line one wide fills a single column.
        const double xs = x - 0.5;
        // A scale gone wild (or NaN) draws no further than the view.
        double h = values[i] * k;
        if (!(h >= 0))
            h = 0;
        else if (h > H)
            h = H;
        // Bars stand on the bottom edge. Otherwise the line is centred, from 70 to 30 for h 40 in
        // a view 100 high, and a height of 1 or less becomes a flat dash, so silence stays
        // visible.
        if (bars)
            m_lines.emplace_back(xs, H, xs, H - h);
        else if (h <= 1)
            m_lines.emplace_back(xs - 1, mid, xs + 1, mid);
        else
            m_lines.emplace_back(xs, (H + h) / 2, xs, (H - h) / 2);
        const bool in = m_loopEnabled && startEdge < float(i) && float(i) <= endEdge;
        if (in != inside) {
            // The run so far, this column included, in the colour of the region it leaves.
            stroke(layer, inside ? loopStrokeColor : waveFormStrokeColor);
            inside = in;
        }
    }
    if (!m_lines.empty())
        stroke(layer, inside ? loopStrokeColor : waveFormStrokeColor);
    // Painting on the layer has to end before the layer is drawn from.
    layer.end();
    // The source rectangle is in image pixels and takes just the part filled now, since the kept
    // layer may be larger.
    painter.drawImage(layerRect, m_layer, QRectF(QPointF(0, 0), QSizeF(layerPixels)));
}

QRectF ScrollableWaveFormHelper::rectForRefreshLoopOffsets(QWidget *view)
{
    // The offsets as last drawn or last asked for, kept because the lines below overwrite them.
    const double oldStart = m_loopStartOffset;
    const double oldEnd = m_loopEndOffset;
    if (m_dynamicDataSource) {
        m_loopEnabled = m_dynamicDataSource->loopEnabled(view);
        m_loopStartOffset = m_dynamicDataSource->loopStartOffset(view);
        m_loopEndOffset = m_dynamicDataSource->loopEndOffset(view);
    }
    if (!m_loopEnabled)
        return QRectF();
    QRectF r(0, 0, view->width(), view->height());
    if (m_loopStartOffset != oldStart) {
        // setX keeps the right edge and so changes the width, which is why the width is set after
        // it. A start moved from 100 to 140 gives x 98 and width 42.
        r.setX(std::min(oldStart, m_loopStartOffset) - 2);
        r.setWidth(std::abs(m_loopStartOffset - oldStart) + 2);
    } else if (m_loopEndOffset != oldEnd) {
        r.setX(std::min(oldEnd, m_loopEndOffset) - 2);
        r.setWidth(std::abs(m_loopEndOffset - oldEnd) + 2);
    }
    // From data indexes back to view columns, the reverse of the shift used in drawing: x 98 with
    // scroll 50 and drawing offset 20 becomes 68.
    r.moveLeft(r.x() - m_scrollOffset + m_drawingOffset);
    return r;
}

// ---- the view ----

MacScrollableWaveformView::MacScrollableWaveformView(QWidget *parent)
    : CVLMacScrollableView(parent), m_helper(std::make_unique<ScrollableWaveFormHelper>())
{
    setAccessibleName(QStringLiteral("Waveform"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

MacScrollableWaveformView::~MacScrollableWaveformView() = default;

QColor MacScrollableWaveformView::waveFormStrokeColor() const
{
    // An invalid colour means none was set, so the app's colour is looked up at each call; setting
    // an invalid colour returns to it.
    return m_waveFormStrokeColor.isValid() ? m_waveFormStrokeColor : NSColor_AppColors::waveFormStrokeColor();
}

void MacScrollableWaveformView::setWaveFormStrokeColor(const QColor &color)
{
    m_waveFormStrokeColor = color;
    update();
}

QColor MacScrollableWaveformView::loopStrokeColor() const
{
    return m_loopStrokeColor.isValid() ? m_loopStrokeColor : NSColor_AppColors::loopStrokeColor();
}

void MacScrollableWaveformView::setLoopStrokeColor(const QColor &color)
{
    m_loopStrokeColor = color;
    update();
}

void MacScrollableWaveformView::refreshFromDataSource()
{
    // Only marks the data; several calls before the next paint cost one reload.
    m_helper->setDataSourceNeedsRefresh(true);
    update();
}

void MacScrollableWaveformView::refreshLoopOffsets()
{
    const QRectF strip = m_helper->rectForRefreshLoopOffsets(this);
    // NaN or infinite offsets cannot be turned into whole pixels; a valid strip is rounded
    // outwards so that no edge is cut.
    if (!strip.isNull() && std::isfinite(strip.x()) && std::isfinite(strip.width()))
        update(strip.toAlignedRect());
}

void MacScrollableWaveformView::setBackdrop(CVLMacGradientView *backdrop)
{
    PF_ASSERT(!backdrop || backdrop->isAncestorOf(this), "the backdrop lies behind the view");
    m_backdrop = backdrop;
    // No widget has this height, so the next paint rebuilds the brush.
    m_backdropHeight = -1;
    // With a backdrop this view fills its dirty area itself, and Qt need not paint what lies
    // behind.
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop != nullptr);
    update();
}

void MacScrollableWaveformView::paintBackdrop(QPainter &painter, const QRect &dirty)
{
    const QList<QColor> colors = m_backdrop->gradientColors();
    const int top = mapTo(m_backdrop, QPoint()).y();
    const int height = m_backdrop->height();
    // The brush depends on these three values and is rebuilt when one of them changes. At top 40
    // on a backdrop 300 high the gradient runs from -40 to 260 in this view's coordinates.
    if (top != m_backdropTop || height != m_backdropHeight || colors != m_backdropColors) {
        m_backdropTop = top;
        m_backdropHeight = height;
        m_backdropColors = colors;
        if (colors.isEmpty()) {
            m_backdropBrush = m_backdrop->palette().brush(m_backdrop->backgroundRole());
        } else {
            // The gradient view's own vertical gradient, moved to where this view lies on it.
            QLinearGradient gradient(0, -top, 0, height - top);
            // Spreads the colours evenly, three of them at 0, 0.5 and 1; a single colour goes to 0
            // here and to 1 below, without a division by zero.
            for (qsizetype i = 0; i < colors.size(); ++i)
                gradient.setColorAt(colors.size() > 1 ? double(i) / double(colors.size() - 1) : double(i), colors[i]);
            if (colors.size() == 1)
                gradient.setColorAt(1, colors.first());
            m_backdropBrush = QBrush(gradient);
        }
    }
    painter.fillRect(dirty, m_backdropBrush);
}

void MacScrollableWaveformView::paintEvent(QPaintEvent *event)
{
    CVLMacScrollableView::paintEvent(event);
    // Comes before the drawing, so that data marked stale by a refit is reloaded in this same
    // paint.
    if (const auto model = m_waveFormScrollViewHelper.lock())
        (void)model->recalculateSecondsPerPointIfNecessary(); // a refit reloads through the delegate
    // Opened after the base class has painted, since a widget takes one active painter at a time.
    QPainter painter(this);
    if (m_backdrop)
        paintBackdrop(painter, event->rect());
    m_helper->drawLineWaveForm(this, QRectF(event->rect()), painter, waveFormStrokeColor(), loopStrokeColor());
}

#include "CVLMacEqualizerGraph.h"

#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>

CVLMacEqualizerGraph::CVLMacEqualizerGraph(QWidget *parent)
    : CVLMacUIView(parent)
    , m_helper(std::make_unique<CVLEqualizerGraphHelper>())
{
    setMouseTracking(true);
    m_helper->setGraphSize(QSizeF(size()), false);
}

CVLMacEqualizerGraph::~CVLMacEqualizerGraph() = default;

void CVLMacEqualizerGraph::resizeEvent(QResizeEvent *event)
{
    CVLMacUIView::resizeEvent(event);
    m_helper->setGraphSize(QSizeF(size()), false);
}

void CVLMacEqualizerGraph::paintEvent(QPaintEvent *event)
{
    CVLMacUIView::paintEvent(event);
    m_helper->setGraphSize(QSizeF(size()), false);
    QPainter painter(this);
    m_helper->drawRect(painter, QRectF(event->rect()));
}

#pragma once

// Scrollers and a scroll view with a few changed answers. The scroller keeps
// its height (0 for overlay scrollers, which float over the content) in an
// observable property, announced only on real changes, and says whether the
// user is dragging it. The scroll view takes only the scroller style the
// system prefers: overlay where the Qt style shows transient scroll bars.

#include "Object.h"

#include <QScrollArea>
#include <QScrollBar>

#include <memory>

enum class CVLScrollerStyle { Legacy = 0, Overlay = 1 };

// The style the system prefers for a widget's scroll bars.
CVLScrollerStyle preferredScrollerStyle(const QWidget *widget = nullptr);

class CVLMacScroller;

// The observable side of a scroller: "userIsScrolling" and "scrollerHeight".
class CVLMacScrollerProperties : public pf::Object {
    PF_KEY_TABLE
public:
    [[nodiscard]] bool userIsScrolling() const { return m_userIsScrolling; }
    void setUserIsScrolling(bool scrolling) { changeValue("userIsScrolling", m_userIsScrolling, scrolling); }
    [[nodiscard]] double scrollerHeight() const { return m_scrollerHeight; }
    void setScrollerHeight(double height) { changeValue("scrollerHeight", m_scrollerHeight, height); }

private:
    bool m_userIsScrolling = false;
    double m_scrollerHeight = 0;
};

class CVLMacScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit CVLMacScroller(Qt::Orientation orientation, QWidget *parent = nullptr);

    [[nodiscard]] const std::shared_ptr<CVLMacScrollerProperties> &object() const { return m_object; }
    [[nodiscard]] bool userIsScrolling() const { return m_object->userIsScrolling(); }
    [[nodiscard]] double scrollerHeight() const { return m_object->scrollerHeight(); }

    static bool isCompatibleWithOverlayScrollers() { return false; }

    [[nodiscard]] CVLScrollerStyle scrollerStyle() const { return m_style; }
    // Sets the style, then the height: 0 for overlay, else the legacy scroll
    // bar extent of the Qt style; the height is set only when it changes.
    void setScrollerStyle(CVLScrollerStyle style);

    // Where the knob slot is, for tests of the line above it.
    [[nodiscard]] QRect knobSlotRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // A new value that leaves the knob where it is draws nothing: a view that
    // follows playback moves the value at every frame, by far less than a point.
    void sliderChange(SliderChange change) override;

private:
    [[nodiscard]] QRect knobRect() const;

    std::shared_ptr<CVLMacScrollerProperties> m_object;
    QRect m_knobRect; // as last drawn; null when unknown
    CVLScrollerStyle m_style = CVLScrollerStyle::Legacy;
};

class CVLMacScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit CVLMacScrollView(QWidget *parent = nullptr);

    [[nodiscard]] CVLMacScroller *horizontalScroller() const;
    [[nodiscard]] CVLMacScroller *verticalScroller() const;

    [[nodiscard]] CVLScrollerStyle scrollerStyle() const { return m_style; }
    // Taken only when it is the preferred style; other requests are ignored.
    void setScrollerStyle(CVLScrollerStyle style);

    static bool isCompatibleWithResponsiveScrolling() { return true; }

private:
    CVLScrollerStyle m_style;
};

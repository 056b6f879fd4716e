#pragma once

// A button drawn by its cell (CVLNSButtonCell): bezel and glyph per state
// from named images or drawing routines, and a small drop-down triangle while
// the mouse is over it when asked. Settings come in the forms a layout can
// give by key (image names, insets and flags as numbers, absent counting as 0
// or NO); the button keeps each and hands it to the cell, which alone draws.
//
// States: off 0, on 1, mixed −1. A checkable button's clicks toggle between
// off and on (a mixed one turns on); mixed is set by code and bindings.
// Pressed (isDown) is what the cell calls highlighted. The button takes the
// keyboard focus by Tab, not by a click, and shows the focus ring while it
// has it. Main thread only.

#include "CVLNSButtonCell.h"

#include <QAbstractButton>
#include <QVariant>

#include <array>
#include <memory>

// The region whose enter and leave events the button follows.
struct CVLTrackingArea {
    static constexpr quint32 kMouseEnteredAndExited = 0x01;
    static constexpr quint32 kActiveInKeyWindow = 0x20;
    QRectF rect;
    quint32 options = 0;
    QObject *owner = nullptr;
};

class CVLNSButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CVLNSButton(QWidget *parent = nullptr);
    ~CVLNSButton() override;

    [[nodiscard]] CVLNSButtonCell *uiButtonCell() const { return m_cell.get(); }

    // ---- state ----
    [[nodiscard]] int state() const { return m_cell->state(); }
    void setState(int state);
    [[nodiscard]] QImage image() const { return m_cell->image(); }
    void setImage(const QImage &image);
    [[nodiscard]] QImage alternateImage() const { return m_cell->alternateImage(); }
    void setAlternateImage(const QImage &image);
    [[nodiscard]] bool isBordered() const { return m_cell->isBordered(); }
    void setBordered(bool bordered);
    // The platform's bezel style number: kept, drawing does not read it.
    [[nodiscard]] int bezelStyle() const { return m_bezelStyle; }
    void setBezelStyle(int style) { m_bezelStyle = style; }

    // ---- images by name (the program's named images; an unknown name gives none) ----
    enum class ImageName {
        DefaultBezel,
        OnBezel,
        MixedBezel,
        HighlightedBezel,
        HighlightedOnBezel,
        HighlightedMixedBezel,
        On,
        Mixed,
        HighlightedOn,
        HighlightedMixed,
    };
    [[nodiscard]] QString imageName(ImageName which) const { return m_imageNames[size_t(which)]; }
    void setImageName(ImageName which, const QString &name);
    [[nodiscard]] QString defaultBezelImageName() const { return imageName(ImageName::DefaultBezel); }
    void setDefaultBezelImageName(const QString &n) { setImageName(ImageName::DefaultBezel, n); }
    [[nodiscard]] QString onBezelImageName() const { return imageName(ImageName::OnBezel); }
    void setOnBezelImageName(const QString &n) { setImageName(ImageName::OnBezel, n); }
    [[nodiscard]] QString mixedBezelImageName() const { return imageName(ImageName::MixedBezel); }
    void setMixedBezelImageName(const QString &n) { setImageName(ImageName::MixedBezel, n); }
    [[nodiscard]] QString highlightedBezelImageName() const { return imageName(ImageName::HighlightedBezel); }
    void setHighlightedBezelImageName(const QString &n) { setImageName(ImageName::HighlightedBezel, n); }
    [[nodiscard]] QString highlightedOnBezelImageName() const { return imageName(ImageName::HighlightedOnBezel); }
    void setHighlightedOnBezelImageName(const QString &n) { setImageName(ImageName::HighlightedOnBezel, n); }
    [[nodiscard]] QString highlightedMixedBezelImageName() const { return imageName(ImageName::HighlightedMixedBezel); }
    void setHighlightedMixedBezelImageName(const QString &n) { setImageName(ImageName::HighlightedMixedBezel, n); }
    [[nodiscard]] QString onImageName() const { return imageName(ImageName::On); }
    void setOnImageName(const QString &n) { setImageName(ImageName::On, n); }
    [[nodiscard]] QString mixedImageName() const { return imageName(ImageName::Mixed); }
    void setMixedImageName(const QString &n) { setImageName(ImageName::Mixed, n); }
    [[nodiscard]] QString highlightedOnImageName() const { return imageName(ImageName::HighlightedOn); }
    void setHighlightedOnImageName(const QString &n) { setImageName(ImageName::HighlightedOn, n); }
    [[nodiscard]] QString highlightedMixedImageName() const { return imageName(ImageName::HighlightedMixed); }
    void setHighlightedMixedImageName(const QString &n) { setImageName(ImageName::HighlightedMixed, n); }

    // ---- drawing routines (none clears the slot) ----
    [[nodiscard]] BezelDrawFunction defaultBezelDrawFunction() const { return m_cell->defaultBezelDrawFunction; }
    void setDefaultBezelDrawFunction(BezelDrawFunction f);
    [[nodiscard]] BezelDrawFunction onBezelDrawFunction() const { return m_cell->onBezelDrawFunction; }
    void setOnBezelDrawFunction(BezelDrawFunction f);
    [[nodiscard]] BezelDrawFunction mixedBezelDrawFunction() const { return m_cell->mixedBezelDrawFunction; }
    void setMixedBezelDrawFunction(BezelDrawFunction f);
    [[nodiscard]] BezelDrawFunction highlightedBezelDrawFunction() const
    {
        return m_cell->highlightedBezelDrawFunction;
    }
    void setHighlightedBezelDrawFunction(BezelDrawFunction f);
    [[nodiscard]] BezelDrawFunction highlightedOnBezelDrawFunction() const
    {
        return m_cell->highlightedOnBezelDrawFunction;
    }
    void setHighlightedOnBezelDrawFunction(BezelDrawFunction f);
    [[nodiscard]] BezelDrawFunction highlightedMixedBezelDrawFunction() const
    {
        return m_cell->highlightedMixedBezelDrawFunction;
    }
    void setHighlightedMixedBezelDrawFunction(BezelDrawFunction f);
    [[nodiscard]] ImageDrawFunction defaultImageDrawFunction() const { return m_cell->defaultImageDrawFunction; }
    void setDefaultImageDrawFunction(ImageDrawFunction f);
    [[nodiscard]] ImageDrawFunction onImageDrawFunction() const { return m_cell->onImageDrawFunction; }
    void setOnImageDrawFunction(ImageDrawFunction f);
    [[nodiscard]] ImageDrawFunction mixedImageDrawFunction() const { return m_cell->mixedImageDrawFunction; }
    void setMixedImageDrawFunction(ImageDrawFunction f);
    [[nodiscard]] ImageDrawFunction highlightedImageDrawFunction() const
    {
        return m_cell->highlightedImageDrawFunction;
    }
    void setHighlightedImageDrawFunction(ImageDrawFunction f);

    // ---- glyph colours and geometry ----
    [[nodiscard]] QColor defaultImageColor() const { return m_cell->defaultImageColor; }
    void setDefaultImageColor(const QColor &color);
    [[nodiscard]] QColor enabledImageColor() const { return m_cell->enabledImageColor; }
    void setEnabledImageColor(const QColor &color);
    [[nodiscard]] QSizeF imageSize() const { return m_cell->imageSize; }
    void setImageSize(const QSizeF &size);
    // Numbers; an invalid QVariant (absent) counts as 0.
    [[nodiscard]] QVariant topInset() const { return m_topInset; }
    void setTopInset(const QVariant &inset);
    [[nodiscard]] QVariant leftInset() const { return m_leftInset; }
    void setLeftInset(const QVariant &inset);
    [[nodiscard]] QVariant bottomInset() const { return m_bottomInset; }
    void setBottomInset(const QVariant &inset);
    [[nodiscard]] QVariant rightInset() const { return m_rightInset; }
    void setRightInset(const QVariant &inset);
    // Hands the four insets to the cell.
    void updateInsets();

    // ---- flags: numbers, absent counting as NO; they take effect at the next paint ----
    [[nodiscard]] QVariant enableDrawingOfBezelOnState() const { return m_enableDrawingOfBezelOnState; }
    void setEnableDrawingOfBezelOnState(const QVariant &flag);
    [[nodiscard]] QVariant enableDrawingOfBezelOnAsHighlighted() const { return m_enableDrawingOfBezelOnAsHighlighted; }
    void setEnableDrawingOfBezelOnAsHighlighted(const QVariant &flag);
    [[nodiscard]] QVariant drawDisabledAsHighlighted() const { return m_drawDisabledAsHighlighted; }
    void setDrawDisabledAsHighlighted(const QVariant &flag);

    // ---- focus ring ----
    [[nodiscard]] bool useCircularFocusRing() const { return m_cell->useCircularFocusRing; }
    void setUseCircularFocusRing(bool circular);
    [[nodiscard]] double focusRingCornerRadius() const { return m_cell->focusRingCornerRadius; }
    void setFocusRingCornerRadius(double radius);
    [[nodiscard]] bool logFrameSizesDuringDrawing() const { return m_logFrameSizesDuringDrawing; }
    void setLogFrameSizesDuringDrawing(bool log) { m_logFrameSizesDuringDrawing = log; }

    // ---- hover triangle ----
    // On: follows the mouse entering and leaving (one tracking area however
    // often it is turned on). Off: hides the triangle at once. The button opens
    // no menu itself; its owner reads this on a click.
    [[nodiscard]] bool showDropMenuOnHover() const { return m_showDropMenuOnHover; }
    void setShowDropMenuOnHover(bool show);
    [[nodiscard]] const CVLTrackingArea *mouseHoverTrackingArea() const { return m_trackingArea.get(); }
    void mouseEntered();
    void mouseExited();

    [[nodiscard]] QSize sizeHint() const override;

signals:
    // After every change of state, by the user or by code.
    void stateChanged(int state);

protected:
    // Runs once from the constructor: no scaling of images, the insets handed
    // to the cell, the bezel on.
    void commonInitDidWakeFromNib(bool fromInterfaceFile);

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    template <class T> void setCellValue(T CVLNSButtonCell::*slot, const T &value)
    {
        m_cell.get()->*slot = value;
        update();
    }
    void reloadNamedImages(qreal ratio);
    void setCellImage(ImageName which, const QImage &image);

    std::unique_ptr<CVLNSButtonCell> m_cell;
    std::array<QString, 10> m_imageNames;
    qreal m_namedImageRatio = 1.0;
    QVariant m_topInset, m_leftInset, m_bottomInset, m_rightInset;
    QVariant m_enableDrawingOfBezelOnState, m_enableDrawingOfBezelOnAsHighlighted, m_drawDisabledAsHighlighted;
    bool m_logFrameSizesDuringDrawing = false;
    bool m_showDropMenuOnHover = false;
    bool m_settingState = false;
    int m_bezelStyle = 0;
    std::unique_ptr<CVLTrackingArea> m_trackingArea;
};

#pragma once

// An image view that shows one glyph of the label-type table, drawn by code
// at any size, in one colour while enabled and another while disabled. The
// view's image is a size and a handler: each paint draws the glyph routine
// and colour in force at that moment, from the glyph image cache, for the
// painting device's pixel ratio. Placed like a platform image view: scaled
// down to fit when larger than the view, centred. Main thread only.

#include "Object.h"
#include "PractyxArtwork.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class PractyxMacImageView;

// The observable side of the view: "practyxButtonLabelType" and
// "imageSizeUsesBounds", announced by their setters and only on a real change.
class PractyxMacImageViewProperties : public pf::Object {
    PF_KEY_TABLE
public:
    QString practyxButtonLabelType() const;
    void setPractyxButtonLabelType(const QString &labelType);
    bool imageSizeUsesBounds() const;
    void setImageSizeUsesBounds(bool usesBounds);
    bool automaticallyNotifiesObserversForKey(const QString &key) const override;

private:
    friend class PractyxMacImageView;
    PractyxMacImageView *m_view = nullptr;
};

class PractyxMacImageView : public QWidget {
    Q_OBJECT
public:
    // What the view shows: made by updateImage, drawn by the view's state at
    // each drawing.
    class Image {
    public:
        QSizeF size() const { return m_size; }
        // Draws into `rect`; false (and nothing drawn) without a routine.
        bool draw(QPainter &painter, const QRectF &rect) const;

    private:
        friend class PractyxMacImageView;
        Image(PractyxMacImageView *view, QSizeF size) : m_view(view), m_size(size) {}
        QPointer<PractyxMacImageView> m_view;
        QSizeF m_size;
    };

    explicit PractyxMacImageView(QWidget *parent = nullptr);
    ~PractyxMacImageView() override;

    const std::shared_ptr<PractyxMacImageViewProperties> &object() const { return m_object; }

    // Equal texts (two nulls included) are no change: nothing is announced or
    // rebuilt. Otherwise the table's size and default glyph are installed (an
    // unknown name: no glyph, 20 × 16) and the image is rebuilt.
    QString practyxButtonLabelType() const { return m_practyxButtonLabelType; }
    void setPractyxButtonLabelType(const QString &labelType);
    // On: the image takes the bounds' size (and follows later resizes).
    bool imageSizeUsesBounds() const { return m_imageSizeUsesBounds; }
    void setImageSizeUsesBounds(bool usesBounds);

    // Plain stores; neither rebuilds the image.
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF &size) { m_imageSize = size; }
    ImageDrawFunction defaultImageDrawFunction() const { return m_defaultImageDrawFunction; }
    void setDefaultImageDrawFunction(ImageDrawFunction function) { m_defaultImageDrawFunction = function; }

    // White 0.25 and white 0.5 until set.
    QColor enabledImageColor() const;
    void setEnabledImageColor(const QColor &color);
    QColor disabledImageColor() const;
    void setDisabledImageColor(const QColor &color);

    std::shared_ptr<const Image> image() const { return m_image; }
    void updateImage();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::shared_ptr<PractyxMacImageViewProperties> m_object;
    QString m_practyxButtonLabelType;
    bool m_imageSizeUsesBounds = false;
    QSizeF m_imageSize{0, 0};
    ImageDrawFunction m_defaultImageDrawFunction = nullptr;
    mutable QColor m_enabledImageColor, m_disabledImageColor;
    std::shared_ptr<const Image> m_image;
};

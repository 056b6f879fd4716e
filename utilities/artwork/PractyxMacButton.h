#pragma once

// The glyph button of toolbars, transport, loops, marks and modes. Two names
// configure it: the button type chooses the bezel routines and the focus-ring
// shape; the label type chooses the glyph routines, their insets and size and
// the glyph colours. The colours follow the appearance by themselves. The
// base button and its cell do all the drawing.
//
// The label-type table: a short name ("labelPlay", "tunesMode", "cloud")
// gives a glyph's routines for the default, on and mixed states, the image
// insets it sets and the image size. Names are exact and case-sensitive.

#include "CVLNSButton.h"
#include "PractyxArtwork.h"

#include <QPointer>
#include <QString>
#include <QStringList>

// Image edge insets in points: top, left, bottom, right.
using PractyxEdgeInsets = CVLEdgeInsets;

class PractyxMacButton : public CVLNSButton {
    Q_OBJECT
public:
    // The bezel style every typed button gets (the platform's shadowless square).
    static constexpr int kBezelStyleShadowlessSquare = 6;

    explicit PractyxMacButton(QWidget *parent = nullptr);
    ~PractyxMacButton() override;

    // Writes the bezel slots of the type and its focus ring; slots the type
    // does not list keep what an earlier type wrote. An unknown name is only
    // stored (and sets the bezel style). Setting the text it already has does
    // nothing: equal texts count as the same.
    QString practyxButtonType() const { return m_practyxButtonType; }
    void setPractyxButtonType(const QString &type);
    // Installs the label's image size, then its default, on and mixed glyphs
    // (none clears a slot), its insets and both glyph colours. An unknown name
    // clears the glyphs and insets and sets 20 × 16. Equal texts do nothing.
    QString practyxButtonLabelType() const { return m_practyxButtonLabelType; }
    void setPractyxButtonLabelType(const QString &labelType);

    // The glyph colour of the highlighted and on states for a label type.
    using CVLNSButton::enabledImageColor;
    [[nodiscard]] static QColor enabledImageColor(const QString &labelType);

    // The registration that follows the appearance: it goes with the button,
    // and deleting it ends the following.
    QObject *effectiveAppearanceObserver() const { return m_effectiveAppearanceObserver.data(); }

    // For a name in the table: writes the default routine, the on and mixed
    // routines where the row has them, 1.0 into each inset side it lists (the
    // other sides keep what the caller put there) and returns the image size.
    // For any other name, also a null one, writes nothing and returns 20 × 16.
    // A null output pointer is skipped.
    [[nodiscard]] static QSizeF getDrawingFunctionForLabelType(const QString &labelType,
                                                               ImageDrawFunction *defaultImageDrawFunction,
                                                               ImageDrawFunction *onImageDrawFunction,
                                                               ImageDrawFunction *mixedImageDrawFunction,
                                                               PractyxEdgeInsets *insets);

    // Every label type, in table order (for the gallery and the command images).
    [[nodiscard]] static QStringList labelTypes();
    // Every button type, in table order.
    [[nodiscard]] static QStringList buttonTypes();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void commonInitDidWakeFromNib(bool fromInterfaceFile);
    // The two glyph colours of the appearance in effect.
    void applyAppearanceColors();

    QString m_practyxButtonType;
    QString m_practyxButtonLabelType;
    QPointer<QObject> m_effectiveAppearanceObserver;
    bool m_coloredDark = false;
};

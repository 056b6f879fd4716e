#pragma once

// The product logo: a badge and the name as a wordmark, drawn at a fixed size
// (about 361 × 78 points) from the view's top-left corner, whatever the view's
// size: a smaller view clips it. Its colours do not follow the appearance.

#include "CVLMacUIView.h"

class QPainter;

class PractyxMacLogoView : public CVLMacUIView {
public:
    explicit PractyxMacLogoView(QWidget *parent = nullptr);

    // The eight layers of the logo, painted into `painter` at its origin.
    static void iDrawRect(QPainter &painter);

    QSize sizeHint() const override { return {361, 78}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

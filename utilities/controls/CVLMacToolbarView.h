#pragma once

// A toolbar strip: the sub-toolbar background of the appearance with a line
// in the toolbar line colour along its top and bottom edges.

#include "CVLMacUIView.h"

class CVLMacToolbarView : public CVLMacGradientView {
    Q_OBJECT
public:
    explicit CVLMacToolbarView(QWidget *parent = nullptr);
    [[nodiscard]] bool isOpaque() const { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void appearanceChanged() override;
};

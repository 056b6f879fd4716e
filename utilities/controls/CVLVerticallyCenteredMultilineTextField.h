#pragma once

// A word-wrapped label whose text sits in the middle of its height. Text
// taller than the label starts at the top and its last visible line ends in
// an ellipsis. Horizontal placement follows the label's alignment.

#include <QLabel>
#include <QRectF>

class CVLVerticallyCenteredMultilineTextField : public QLabel {
    Q_OBJECT
public:
    explicit CVLVerticallyCenteredMultilineTextField(QWidget *parent = nullptr);
    explicit CVLVerticallyCenteredMultilineTextField(const QString &text, QWidget *parent = nullptr);

    // Where the text is drawn inside `bounds`: centred vertically when it is
    // shorter, else all of `bounds`.
    [[nodiscard]] QRectF titleRectForBounds(const QRectF &bounds) const;
    // The lines drawn in `bounds`, the last one elided when the text is cut.
    [[nodiscard]] QStringList visibleLinesForBounds(const QRectF &bounds) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Laid {
        QStringList lines; // the visible lines, the last one elided when cut
        qreal height = 0;  // of all lines, visible or not
    };
    [[nodiscard]] Laid layoutText(qreal width, qreal maxHeight) const;
};

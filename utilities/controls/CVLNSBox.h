#pragma once

// A box whose primary and secondary kinds are filled with a custom colour in
// a rounded rectangle inset from the edges; every kind then draws its frame.

#include <QColor>
#include <QFrame>

class CVLNSBox : public QFrame {
    Q_OBJECT
public:
    enum class BoxType { Primary = 0, Secondary = 1, Separator = 2, Custom = 4 };

    explicit CVLNSBox(QWidget *parent = nullptr);

    [[nodiscard]] BoxType boxType() const { return m_boxType; }
    void setBoxType(BoxType type);

    // Grey of white level 0.95 once drawn without a colour of its own.
    [[nodiscard]] QColor customBackgroundColor() const { return m_customBackgroundColor; }
    void setCustomBackgroundColor(const QColor &color);

    // The rounded rectangle the fill takes, for a box of its size.
    [[nodiscard]] QRectF fillRect() const;
    static constexpr double kCornerRadius = 4;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BoxType m_boxType = BoxType::Primary;
    QColor m_customBackgroundColor;
};

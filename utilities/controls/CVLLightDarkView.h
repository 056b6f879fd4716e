#pragma once

// A view filled with one colour per appearance; a missing colour gives the
// control background colour.

#include <QColor>
#include <QWidget>

class CVLLightDarkView : public QWidget {
    Q_OBJECT
public:
    explicit CVLLightDarkView(QWidget *parent = nullptr);

    [[nodiscard]] QColor lightColor() const { return m_lightColor; }
    void setLightColor(const QColor &color);
    [[nodiscard]] QColor darkColor() const { return m_darkColor; }
    void setDarkColor(const QColor &color);

    // The colour it fills with now.
    [[nodiscard]] QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_lightColor, m_darkColor;
};

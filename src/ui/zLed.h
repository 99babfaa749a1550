// A round indicator lamp: red or green, lit or unlit. Lit is the widget's
// own enabled state, so a disabled lamp is an unlit one and the stored form
// sets it with the ordinary "enabled" property.
#pragma once

#include <QWidget>

class TzLed : public QWidget {
    Q_OBJECT
    Q_PROPERTY(LedColorType LEDColor READ LEDColor WRITE setLEDColor)

public:
    // The ordinals are fixed by the stored form; this program uses only these two.
    enum LedColorType { lctRed = 0, lctGreen = 2 };
    Q_ENUM(LedColorType)

    explicit TzLed(QWidget *parent = nullptr);

    LedColorType LEDColor() const { return m_color; }
    void setLEDColor(LedColorType color);

    QSize sizeHint() const override { return {65, 65}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LedColorType m_color = lctRed;
};

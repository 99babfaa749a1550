#include "zLed.h"

#include <QPainter>
#include <QRadialGradient>

TzLed::TzLed(QWidget *parent) : QWidget(parent)
{
    setEnabled(false);
}

void TzLed::setLEDColor(LedColorType color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void TzLed::paintEvent(QPaintEvent *)
{
    // Lit and unlit must differ in more than hue, so the state reads at a
    // glance (and to a colour-blind user): a lit lamp is bright with a halo
    // and a highlight, an unlit one dark and flat.
    const bool encendido = isEnabled();
    const QColor base = m_color == lctGreen ? QColor(0, 200, 40) : QColor(225, 30, 20);
    const QColor centro = encendido ? base.lighter(150) : base.darker(260);
    const QColor borde = encendido ? base : base.darker(400);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int lado = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(lado / 200.0, lado / 200.0);

    if (encendido) {
        QRadialGradient halo(0, 0, 100);
        QColor h = base;
        h.setAlpha(110);
        halo.setColorAt(0.7, h);
        h.setAlpha(0);
        halo.setColorAt(1.0, h);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(QPointF(0, 0), 100, 100);
    }

    // Bezel.
    QLinearGradient bisel(-80, -80, 80, 80);
    bisel.setColorAt(0, QColor(250, 250, 250));
    bisel.setColorAt(1, QColor(90, 90, 90));
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(bisel);
    p.drawEllipse(QPointF(0, 0), 78, 78);

    QRadialGradient lente(-20, -20, 90);
    lente.setColorAt(0, centro);
    lente.setColorAt(1, borde);
    p.setPen(Qt::NoPen);
    p.setBrush(lente);
    p.drawEllipse(QPointF(0, 0), 64, 64);

    if (encendido) {
        p.setBrush(QColor(255, 255, 255, 170));
        p.drawEllipse(QPointF(-22, -24), 18, 12);
    }
}

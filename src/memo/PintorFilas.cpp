/*
 * Paints one row in layers: the selection's band, then the text, then the caret or the text being
 * composed. A single pass over the row sorts its characters: codes up to 0xFF gather in two glyph
 * lists, drawn after the pass in at most one run per colour, while wider ones gather in a string
 * drawn as soon as it is interrupted. The lists are members reused by each call, so they are
 * emptied first.
 */
#include "PintorFilas.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>

#include <cmath>

void PintorFilas::pintar(QPainter &p, const Navegacion::Renglon &r, int y, const Vista &v)
{
    const qreal base = y + v.ascenso;
    for (int i = 0; i < 2; ++i) {
        m_glifos[i].clear();
        m_posiciones[i].clear();
    }
    // Selection behind the text; a selected line break shows as a space's width.
    const bool finDeParrafo = r.f.fin >= m_texto.finParrafo(r.parrafo);
    // The selection cut to this row: 15 to 30 on a row from 10 to 20 gives 15 to 20; 25 to 30
    // gives a > b, so no band.
    const qint64 a = std::max(v.selDesde, r.f.inicio);
    const qint64 b = std::min(v.selHasta, r.f.fin);
    const bool saltoElegido = finDeParrafo && v.selDesde <= r.f.fin && v.selHasta > r.f.fin;
    if (a < b || saltoElegido) {
        const qreal xa = v.margen + m_filas.x(r.f, a);
        const qreal xb = v.margen + m_filas.x(r.f, std::max(a, b)) + (saltoElegido ? m_filas.avanceEstrecho(' ') : 0);
        p.fillRect(QRectF(xa, y, xb - xa, v.alto), v.paleta.brush(QPalette::Highlight));
    }
    QString ancho;
    qreal xAncho = 0;
    bool anchoElegido = false;
    const auto soltarAncho = [&] {
        if (ancho.isEmpty())
            return;
        p.setPen(v.paleta.color(anchoElegido ? QPalette::HighlightedText : QPalette::Text));
        p.drawText(QPointF(v.margen + xAncho, base), ancho);
        ancho.clear();
    };
    m_filas.recorrer(r.f, [&](qint64 pos, qreal x, qreal, char16_t c) {
        const bool elegido = pos >= v.selDesde && pos < v.selHasta;
        if (c > 0xFF) {
            // One drawText has one pen, so the string is cut where the selection starts or ends.
            if (!ancho.isEmpty() && elegido != anchoElegido)
                soltarAncho();
            if (ancho.isEmpty()) {
                xAncho = x;
                anchoElegido = elegido;
            }
            ancho += QChar(c);
            return;
        }
        // The string is placed by its first character's x alone, so even a space ends it.
        soltarAncho();
        if (c == u' ' || c == u'\t')
            return;
        m_glifos[elegido].append(m_filas.glifo(uchar(c)));
        m_posiciones[elegido].append(QPointF(v.margen + x, base));
    });
    // A row ending in wide characters still has its last string pending.
    soltarAncho();
    for (int i = 0; i < 2; ++i) {
        if (m_glifos[i].isEmpty())
            continue;
        QGlyphRun corrida;
        corrida.setRawFont(m_filas.letraCruda());
        corrida.setGlyphIndexes(m_glifos[i]);
        corrida.setPositions(m_posiciones[i]);
        p.setPen(v.paleta.color(i ? QPalette::HighlightedText : QPalette::Text));
        // The origin is zero because the positions already hold margin and baseline.
        p.drawGlyphRun(QPointF(0, 0), corrida);
    }

    // The caret: at a row's end it belongs to the next row, unless the paragraph ends there.
    const bool aqui = v.cursor >= r.f.inicio && (v.cursor < r.f.fin || (finDeParrafo && v.cursor == r.f.fin));
    if (!aqui)
        return;
    const qreal x = v.margen + m_filas.x(r.f, v.cursor);
    if (!v.preedicion.isEmpty()) {
        QFont subrayada = v.letra;
        subrayada.setUnderline(true);
        p.setFont(subrayada);
        p.setPen(v.paleta.color(QPalette::Text));
        const QRectF caja(x, y, QFontMetricsF(subrayada).horizontalAdvance(v.preedicion), v.alto);
        // Hides the row's text under the composed text, which takes no room in the row.
        p.fillRect(caja, v.paleta.brush(QPalette::Base));
        p.drawText(QPointF(x, base), v.preedicion);
        p.setFont(v.letra);
    } else if (v.cursorVisible) {
        // Whole pixels: x = 12.6 puts the caret at 12.
        p.fillRect(QRectF(std::floor(x), y, 1, v.alto), v.paleta.color(QPalette::Text));
    }
}

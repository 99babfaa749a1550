// What the memo shows, and when: the view's place in the text, the frame
// that paces received text onto the screen, the paints of only what
// changed, the caret's blink, the wrapping of rows in idle time, the
// scroll bar, and the paint itself (rows drawn by PintorFilas). The memo
// hands it its paint, resize, scroll, font and focus events, and tells it
// of every change of the text and the caret; it draws what the text, the
// caret and the selection are when it paints, and never changes them.
//
// Received text is wrapped at most once a display frame, and painted with
// it when the screen does not show it yet: a paint already asked for takes
// the text that came since.
//
// Main thread only.
#pragma once

#include "AlmacenTexto.h"
#include "FilasTexto.h"
#include "Navegacion.h"
#include "PintorFilas.h"

#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

class MemoTexto;
class QPaintEvent;

class PantallaMemo {
public:
    PantallaMemo(MemoTexto &memo, const AlmacenTexto &texto, FilasTexto &filas, Navegacion &nav);

    // ---- Changes of the text and the caret
    // The text changed from pos on (pos in today's text). Received text
    // calls it per byte: a store, nothing more.
    void cambiado(qint64 pos) { m_cambioDesde = std::min(m_cambioDesde, pos); }
    // Received text: the view follows the caret, and both are painted with
    // the next frame.
    void recibido()
    {
        m_seguirCursor = true;
        m_porPintar = true;
        programarCuadro();
    }
    // Paragraphs p1 to p2 became p1 to p1 + saltos, and the change starts
    // `desde` characters into p1: the view's top paragraph may be gone, or
    // have moved.
    void parrafosCambiados(qint64 p1, qint64 p2, qint64 saltos, qint64 desde);
    // The text is empty: the view at its top.
    void vaciado();
    // The caret moved, or the text was edited: the view follows the caret
    // with the next thing that brings the screen in line.
    void seguirCursor() { m_seguirCursor = true; }
    // The caret moved: shown at once, its blink started over.
    void cursorMovido();
    // What an input method is composing, drawn at the caret.
    void ponerPreedicion(const QString &texto) { m_preedicion = texto; }

    // Wraps what the text's changes left unwrapped, brings the view to the
    // caret when it is to follow it, and the bar in line.
    void ordenar();
    // All of the view is to be painted again.
    void pintarTodo();

    // ---- The view's place (see MemoTexto)
    QRect rectanguloEn(qint64 pos);
    qint64 posicionEn(QPoint punto);
    std::pair<qint64, qint64> limitesFila(qint64 pos);
    void mostrar(qint64 pos);
    // Whole rows the view shows: a page, for Page Up and Page Down.
    int filasVisibles() const;

    // ---- The widget's events
    void pintar(QPaintEvent *e);
    void redimensionado();
    // The bar was moved (by the user, or by anyone but us).
    void desplazado();
    // The widget's font, taken for the rows.
    void ponerLetra();
    void foco(bool tiene);

private:
    // Received text is painted within a display frame (16.7 ms at 60 Hz), and at
    // most once in it; the paint itself comes after the window's update request
    // has gone through the event loop, which may first finish a turn of the
    // port's steps (up to 2 ms), hence the margin.
    static constexpr int kCuadroMs = 15;

    // On the receive path, per byte: kept here, where it inlines.
    void programarCuadro()
    {
        if (m_cuadro.isActive())
            return;
        const qint64 pasado = m_ultimoCuadro.isValid() ? m_ultimoCuadro.elapsed() : kCuadroMs;
        m_cuadro.start(int(std::clamp<qint64>(kCuadroMs - pasado, 0, kCuadroMs)));
    }
    // Brings the screen in line with the text and the view, drawing as little as it can.
    void refrescar();
    void actualizarBarra();
    // Scrolls so that pos is in view; true if the view moved.
    bool llevarA(qint64 pos);

    Navegacion::Renglon renglonArriba();
    // The first row shown, among all rows; and the view moved to start at a row.
    qint64 filaArriba();
    void ponerArriba(qint64 fila);
    void ponerArribaEn(const Navegacion::Renglon &r);
    qreal anchoFila() const;

    MemoTexto &m_memo;
    const AlmacenTexto &m_texto;
    FilasTexto &m_filas;
    Navegacion &m_nav;
    PintorFilas m_pintor{m_texto, m_filas};

    // The first row shown: the one that holds this offset of this paragraph.
    // A place in the text, not a row number: rows far into a paragraph are
    // numbered from an estimate until the wrap reaches them.
    qint64 m_parrafoArriba = 0;
    qint64 m_desdeArriba = 0;
    bool m_seguirCursor = false; // the caret moved: bring it into view with the next frame
    bool m_moviendoBarra = false;
    QString m_preedicion;

    QTimer m_cuadro;
    QElapsedTimer m_ultimoCuadro; // since the last frame taken or painted
    bool m_porPintar = false;
    // What the screen shows: the text from the row that starts at
    // m_inicioPintado down, as it was before m_cambioDesde (a position in
    // today's text), with the caret as it blinked before m_parpadeoPendiente.
    // -1: nothing to go by, all is to be painted.
    static constexpr qint64 kSinCambio = std::numeric_limits<qint64>::max();
    qint64 m_inicioPintado = -1;
    qint64 m_cambioDesde = kSinCambio;
    bool m_parpadeoPendiente = false;
    QTimer m_ocioso; // wraps, in slices, rows only estimated so far
    QTimer m_parpadeo;
    bool m_cursorVisible = true;

    int m_margen = 4;
    int m_alto = 13;
    int m_ascenso = 10;
};

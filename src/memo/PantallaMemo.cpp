#include "PantallaMemo.h"

#include "MemoTexto.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <cmath>

namespace {

// Idle wrapping works in slices this long, so input and paints go on.
constexpr int kOciosoMs = 4;

} // namespace

PantallaMemo::PantallaMemo(MemoTexto &memo, const AlmacenTexto &texto, FilasTexto &filas, Navegacion &nav)
    : m_memo(memo), m_texto(texto), m_filas(filas), m_nav(nav)
{
    m_cuadro.setSingleShot(true);
    m_cuadro.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_cuadro, &QTimer::timeout, &m_memo, [this] {
        // Rows and the bar keep pace with the text whether or not a paint
        // follows: a minimized window is never painted.
        m_ultimoCuadro.start();
        ordenar();
        if (m_porPintar)
            refrescar();
        m_memo.avisarPendiente();
    });
    m_ocioso.setSingleShot(true);
    QObject::connect(&m_ocioso, &QTimer::timeout, &m_memo, [this] {
        m_filas.envolverPendientes(QDeadlineTimer(kOciosoMs));
        actualizarBarra();
        if (m_filas.quedaPorEnvolver())
            m_ocioso.start(0);
    });
    QObject::connect(&m_parpadeo, &QTimer::timeout, &m_memo, [this] {
        m_cursorVisible = !m_cursorVisible;
        m_parpadeoPendiente = true;
        m_porPintar = true;
        programarCuadro(); // paced with the stream's paints
    });
}

// ---- Changes of the text and the caret --------------------------------------

void PantallaMemo::parrafosCambiados(qint64 p1, qint64 p2, qint64 saltos, qint64 desde)
{
    if (m_parrafoArriba > p2) {
        m_parrafoArriba += saltos - (p2 - p1);
    } else if (m_parrafoArriba > p1) {
        m_parrafoArriba = p1;
        m_desdeArriba = desde;
    }
}

void PantallaMemo::vaciado()
{
    m_parrafoArriba = m_desdeArriba = 0;
    ordenar();
}

void PantallaMemo::cursorMovido()
{
    m_cursorVisible = true;
    if (m_parpadeo.isActive())
        m_parpadeo.start();
    pintarTodo();
}

// ---- Layout and scrolling ---------------------------------------------------

void PantallaMemo::ponerLetra()
{
    const QFont &letra = m_memo.font();
    const QFontMetricsF medidas(letra);
    m_alto = std::max(1, int(std::ceil(medidas.ascent() + medidas.descent())));
    m_ascenso = int(std::round(medidas.ascent()));
    m_filas.ponerLetra(letra);
    m_filas.ponerAncho(anchoFila());
    m_memo.verticalScrollBar()->setSingleStep(1);
    ordenar();
}

qreal PantallaMemo::anchoFila() const
{
    // The caret's pixel at the end of a full row stays inside the viewport.
    return std::max(1, m_memo.viewport()->width() - 2 * m_margen - 1);
}

int PantallaMemo::filasVisibles() const
{
    return std::max(1, (m_memo.viewport()->height() - m_margen) / m_alto);
}

void PantallaMemo::ordenar()
{
    m_filas.actualizar();
    if (m_seguirCursor) {
        m_seguirCursor = false;
        llevarA(m_memo.cursor());
    }
    actualizarBarra();
    if (m_filas.quedaPorEnvolver() && !m_ocioso.isActive())
        m_ocioso.start(0);
}

void PantallaMemo::actualizarBarra()
{
    const int visibles = filasVisibles();
    qint64 arriba = filaArriba();
    if (arriba > m_filas.filas() - visibles) {
        // Past the end, as the row counts say; but they may be estimates
        // yet, so the rows under the top are counted as they are: only a
        // view that would show less than a page moves up, by what it lacks.
        Navegacion::Renglon r = renglonArriba();
        int debajo = 1;
        while (debajo < visibles && m_nav.bajar(r))
            ++debajo;
        Navegacion::Renglon t = renglonArriba();
        bool subio = false;
        for (; debajo < visibles && m_nav.subir(t); ++debajo)
            subio = true;
        if (subio) {
            ponerArribaEn(t);
            arriba = filaArriba();
            pintarTodo();
        }
    }
    const qint64 maximo = std::max<qint64>({0, m_filas.filas() - visibles, arriba});
    // The bar repaints itself on every call, changed or not.
    QScrollBar *barra = m_memo.verticalScrollBar();
    const int tope = int(std::min<qint64>(maximo, INT_MAX));
    const int valor = int(std::min<qint64>(arriba, INT_MAX));
    m_moviendoBarra = true;
    if (barra->maximum() != tope || barra->minimum() != 0)
        barra->setRange(0, tope);
    if (barra->pageStep() != filasVisibles())
        barra->setPageStep(filasVisibles());
    if (barra->value() != valor)
        barra->setValue(valor);
    m_moviendoBarra = false;
}

void PantallaMemo::desplazado()
{
    if (m_moviendoBarra)
        return;
    ponerArriba(m_memo.verticalScrollBar()->value());
    pintarTodo();
}

void PantallaMemo::mostrar(qint64 pos)
{
    m_filas.actualizar();
    if (llevarA(pos)) {
        actualizarBarra();
        pintarTodo();
    }
}

bool PantallaMemo::llevarA(qint64 pos)
{
    // By rows as they are, walked from place to place, not by row numbers:
    // counts not yet wrapped are estimates, which reading rows may correct.
    const Navegacion::Renglon destino = m_nav.renglonDe(pos);
    Navegacion::Renglon r = renglonArriba();
    const auto mismo = [](const Navegacion::Renglon &a, const Navegacion::Renglon &b) {
        return a.parrafo == b.parrafo && a.f.inicio == b.f.inicio;
    };
    if (destino.parrafo < r.parrafo || (destino.parrafo == r.parrafo && destino.f.inicio < r.f.inicio)) {
        ponerArribaEn(destino);
        return true;
    }
    for (int i = 1; !mismo(r, destino); ++i) {
        if (i >= filasVisibles() || !m_nav.bajar(r)) {
            // Below the view: it becomes the last row shown.
            Navegacion::Renglon t = destino;
            for (int j = 1; j < filasVisibles() && m_nav.subir(t); ++j) {
            }
            ponerArribaEn(t);
            return true;
        }
    }
    return false;
}

void PantallaMemo::redimensionado()
{
    m_filas.ponerAncho(anchoFila());
    ordenar();
    pintarTodo();
}

qint64 PantallaMemo::filaArriba()
{
    if (m_parrafoArriba >= m_texto.parrafos()) {
        m_parrafoArriba = m_texto.parrafos() - 1;
        m_desdeArriba = 0;
    }
    return m_filas.filasAntesDe(m_parrafoArriba)
        + m_filas.filaDe(m_parrafoArriba, m_texto.inicioParrafo(m_parrafoArriba) + m_desdeArriba);
}

void PantallaMemo::ponerArriba(qint64 fila)
{
    qint64 r = 0;
    std::tie(m_parrafoArriba, r) = m_filas.ubicar(fila);
    m_desdeArriba = m_filas.fila(m_parrafoArriba, r).inicio - m_texto.inicioParrafo(m_parrafoArriba);
}

void PantallaMemo::ponerArribaEn(const Navegacion::Renglon &r)
{
    m_parrafoArriba = r.parrafo;
    m_desdeArriba = r.f.inicio - m_texto.inicioParrafo(r.parrafo);
}

Navegacion::Renglon PantallaMemo::renglonArriba()
{
    const qint64 k = std::min(m_parrafoArriba, m_texto.parrafos() - 1);
    return m_nav.renglonEn(k, m_texto.inicioParrafo(k) + m_desdeArriba);
}

QRect PantallaMemo::rectanguloEn(qint64 pos)
{
    ordenar();
    pos = std::clamp<qint64>(pos, 0, m_texto.largo());
    const Navegacion::Renglon buscado = m_nav.renglonDe(pos);
    // On screen, the rows from the top as they are; off it, as the row
    // counts tell, which may be estimates.
    qint64 fila = -1;
    const Navegacion::Renglon arriba = renglonArriba();
    Navegacion::Renglon r = arriba;
    for (int i = 0; i <= filasVisibles(); ++i) {
        if (r.parrafo == buscado.parrafo && r.f.inicio == buscado.f.inicio) {
            fila = i;
            break;
        }
        if (!m_nav.bajar(r))
            break;
    }
    if (fila < 0) {
        const qint64 contada = m_filas.filasAntesDe(buscado.parrafo) + buscado.fila - filaArriba();
        const bool antes = buscado.parrafo < arriba.parrafo
            || (buscado.parrafo == arriba.parrafo && buscado.f.inicio < arriba.f.inicio);
        fila = antes ? std::min<qint64>(contada, -1) : std::max<qint64>(contada, filasVisibles() + 1);
    }
    const qreal x = m_margen + m_filas.x(buscado.f, pos);
    // Far above or below the view, a place is just off its edge: rows times
    // their height can run past what an int holds.
    const qint64 y = std::clamp<qint64>(m_margen + fila * m_alto, -4 * qint64(m_alto),
                                        m_memo.viewport()->height() + 4 * qint64(m_alto));
    return QRect(int(x), int(y), 1, m_alto);
}

std::pair<qint64, qint64> PantallaMemo::limitesFila(qint64 pos)
{
    ordenar();
    const Navegacion::Renglon r = m_nav.renglonDe(pos);
    return {r.f.inicio, r.f.fin};
}

qint64 PantallaMemo::posicionEn(QPoint punto)
{
    ordenar();
    Navegacion::Renglon r = renglonArriba();
    for (int y = m_margen + m_alto; y <= punto.y(); y += m_alto)
        if (!m_nav.bajar(r))
            break;
    return m_filas.posicionEnX(r.f, punto.x() - m_margen);
}

// ---- Painting ---------------------------------------------------------------

void PantallaMemo::foco(bool tiene)
{
    if (tiene) {
        const int intervalo = QGuiApplication::styleHints()->cursorFlashTime() / 2;
        if (intervalo > 0)
            m_parpadeo.start(intervalo);
        m_cursorVisible = true;
    } else {
        m_parpadeo.stop();
    }
    pintarTodo();
}

void PantallaMemo::pintarTodo()
{
    m_inicioPintado = -1;
    m_memo.viewport()->update();
}

void PantallaMemo::refrescar()
{
    QWidget *vista = m_memo.viewport();
    m_porPintar = false;
    if (m_inicioPintado < 0) {
        vista->update();
        return;
    }
    const int ancho = vista->width();
    const int alto = vista->height();
    const int visibles = (alto - m_margen + m_alto - 1) / m_alto; // the last one maybe in part
    const Navegacion::Renglon arriba = renglonArriba();
    // Rows above the first change are as they were drawn; the view may have
    // moved down over them, found by walking from the row drawn at the top.
    int bajadas = 0;
    if (arriba.f.inicio != m_inicioPintado) {
        if (m_cambioDesde < m_inicioPintado)
            return pintarTodo();
        Navegacion::Renglon r = m_nav.renglonDe(m_inicioPintado);
        if (r.f.inicio != m_inicioPintado)
            return pintarTodo();
        while (r.f.inicio != arriba.f.inicio && bajadas < visibles && m_nav.bajar(r))
            ++bajadas;
        if (r.f.inicio != arriba.f.inicio)
            return pintarTodo();
        vista->scroll(0, -bajadas * m_alto, QRect(0, m_margen, ancho, alto - m_margen));
        m_inicioPintado = arriba.f.inicio;
    }
    if (m_cambioDesde != kSinCambio) {
        const qint64 pos = std::min(m_cambioDesde, m_texto.largo());
        m_cambioDesde = kSinCambio;
        if (pos < arriba.f.inicio)
            return pintarTodo();
        // A change may move where the row before it breaks, never an earlier one.
        Navegacion::Renglon r = arriba;
        int fila = 0;
        while (fila < visibles && r.f.fin < pos && m_nav.bajar(r))
            ++fila;
        if (fila < visibles) {
            const int y = m_margen + std::max(0, fila - 1) * m_alto;
            vista->update(QRect(0, y, ancho, alto - y));
        }
    }
    if (m_parpadeoPendiente) {
        m_parpadeoPendiente = false;
        const QRect cursor = rectanguloEn(m_memo.cursor());
        vista->update(cursor.adjusted(-1, 0, 1, 0));
    }
}

void PantallaMemo::pintar(QPaintEvent *e)
{
    QWidget *vista = m_memo.viewport();
    m_ultimoCuadro.start();
    // A paint of the whole view takes the text that came since the last
    // frame, and the view follows the caret with it. The bar follows with
    // the next frame: moved now, it would have the window painted twice. A
    // paint of some rows paints them where the screen has them.
    const bool entera = (QRegion(vista->rect()) - e->region()).isEmpty();
    if (entera) {
        m_porPintar = false;
        m_parpadeoPendiente = false;
        if (m_filas.hayCambios() || m_seguirCursor) {
            m_filas.actualizar();
            if (m_seguirCursor)
                llevarA(m_memo.cursor());
            m_seguirCursor = false;
            programarCuadro();
        }
    } else {
        m_filas.actualizar();
    }
    QPainter p(vista);
    PintorFilas::Vista v;
    v.selDesde = std::min(m_memo.cursor(), m_memo.ancla());
    v.selHasta = std::max(m_memo.cursor(), m_memo.ancla());
    v.cursor = m_memo.cursor();
    v.cursorVisible = m_memo.hasFocus() && m_cursorVisible;
    v.preedicion = m_preedicion;
    v.letra = m_memo.font();
    v.paleta = m_memo.palette();
    v.margen = m_margen;
    v.alto = m_alto;
    v.ascenso = m_ascenso;
    Navegacion::Renglon r = renglonArriba();
    if (entera) {
        m_inicioPintado = r.f.inicio;
        m_cambioDesde = kSinCambio;
    } else if (r.f.inicio != m_inicioPintado) {
        // The view moved since the screen was last brought in line, and no
        // frame has yet followed: these rows alone would stand out of place.
        pintarTodo();
    }
    const QRect zona = e->rect();
    for (int y = m_margen; y <= zona.bottom() && y < vista->height(); y += m_alto) {
        if (y + m_alto > zona.top())
            m_pintor.pintar(p, r, y, v);
        if (!m_nav.bajar(r))
            break;
    }
}

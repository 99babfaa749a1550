/*
 * Keeps one text, its caret and its anchor, and brings the row index, the history, m_buscador,
 * m_avisos and the screen along with each change to it. Plain received text takes short paths,
 * insertarRecibido and anadirSalto; user edits, undo, redo and received text that replaces a
 * selection go through editar. Both ways tell m_pantalla of a change while the store still holds
 * the old text, and m_filas once it holds the new. Painting, keys, mouse and input method events
 * are handed to m_pantalla and m_entrada.
 */
#include "MemoTexto.h"

#include "AccesibleMemo.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>

#include <algorithm>

MemoTexto::MemoTexto(QWidget *parent) : QAbstractScrollArea(parent)
{
    AccesibleMemo::instalar();
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt delivers no input method events to the widget.
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // Always shown, so the viewport does not get narrower, and the rows need no new wrap, when the
    // text outgrows it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // changeEvent only sees later font changes, so the starting font is set here.
    m_pantalla.ponerLetra();
}

MemoTexto::~MemoTexto() = default;

// ---- Received text: the hot path --------------------------------------------

void MemoTexto::insertarEnCursor(const char16_t *texto, qsizetype largo)
{
    if (largo <= 0)
        return;
    // The caret may stand on either side of the anchor; equal positions mean no selection.
    qint64 pos = std::min(m_cursor, m_ancla);
    qint64 quitados = std::abs(m_cursor - m_ancla);
    if (quitados > 0 || std::find(texto, texto + largo, u'\n') != texto + largo) {
        // A selection to replace, or line breaks to index: the general way.
        // The selection is the user's to have back: recorded as deleted,
        // with the received text after it.
        if (quitados > 0)
            m_historial.anotar(pos, HistorialDeshacer::Texto(m_texto, pos, pos + quitados), {},
                               HistorialDeshacer::Tipo::Otro);
        // Not recorded by editar: received text noted as part of the user's change would be taken
        // out again by undo.
        editar(pos, pos + quitados, QString::fromUtf16(texto, largo), Origen::SinAnotar);
        // Told after the deletion is in the history, so that the received text lands after the
        // deleted one. With "bc" selected in "abcd", receiving "X" and a line break leaves "aX",
        // break, "d"; undo then puts "bc" back between "a" and "X".
        m_historial.recibido(pos, largo);
        recibido();
        return;
    }
    insertarRecibido(pos, texto, largo, true);
}

void MemoTexto::insertarRecibido(qint64 pos, const char16_t *texto, qsizetype largo, bool moverCursor)
{
    // Found before the insertion, while pos still refers to the old text. The paragraph's start
    // does not move, since the text goes in at or after it, so it can still be asked for below.
    const qint64 k = pos == m_texto.largo() ? m_texto.parrafos() - 1 : m_texto.parrafoDe(pos);
    m_pantalla.cambiado(pos);
    m_avisos.recibido(pos, largo);
    m_texto.insertar(pos, texto, largo);
    m_filas.cambiado(k, pos - m_texto.inicioParrafo(k), 0, largo);
    m_historial.recibido(pos, largo);
    m_buscador.cambiado(pos, 0, largo);
    if (moverCursor)
        m_cursor = m_ancla = pos + largo;
    recibido();
}

void MemoTexto::anadirLinea()
{
    anadirSalto(true);
}

void MemoTexto::anadirSalto(bool moverCursor)
{
    const qint64 fin = m_texto.largo();
    const qint64 k = m_texto.parrafos() - 1;
    m_pantalla.cambiado(fin);
    m_avisos.recibido(fin, 1);
    m_texto.insertar(fin, u"\n", 1);
    // The last paragraph keeps its characters; after it, no old paragraph gives way to one new
    // one.
    m_filas.reemplazados(k + 1, 0, 1);
    m_historial.recibido(fin, 1);
    m_buscador.cambiado(fin, 0, 1);
    if (moverCursor)
        m_cursor = m_ancla = fin + 1;
    recibido();
}

void MemoTexto::anadirAlFinal(const char16_t *texto, qsizetype largo)
{
    if (largo <= 0)
        return;
    const qint64 fin = m_texto.largo();
    // The caret follows appended text only if it stood at the end with nothing selected. In a text
    // of 10 characters, a selection from 4 to 10 stays as it is.
    const bool seguir = m_cursor == fin && m_ancla == fin;
    if (largo == 1 && texto[0] == u'\n')
        anadirSalto(seguir);
    else
        insertarRecibido(fin, texto, largo, seguir);
}

void MemoTexto::recibido()
{
    m_entrada.olvidarColumna();
    m_pantalla.recibido();
}

void MemoTexto::limpiar()
{
    avisarPendiente();
    // Read before the store is emptied: m_buscador and m_avisos are told how much went.
    const qint64 quitados = m_texto.largo();
    m_texto.vaciar();
    m_filas.vaciar();
    // Emptied too, so clearing cannot be undone: recorded positions would mean nothing in the
    // empty text.
    m_historial.vaciar();
    m_buscador.cambiado(0, quitados, 0);
    m_cursor = m_ancla = 0;
    m_entrada.olvidarColumna();
    m_pantalla.vaciado();
    m_avisos.cambiado(0, quitados, QString(), 0);
    cursorMovido();
}

// ---- Editing ----------------------------------------------------------------

void MemoTexto::editar(qint64 desde, qint64 hasta, const HistorialDeshacer::Texto &texto, Origen origen)
{
    // hasta is held to at least desde, so a reversed range becomes an insertion at desde.
    desde = std::clamp<qint64>(desde, 0, m_texto.largo());
    hasta = std::clamp<qint64>(hasta, desde, m_texto.largo());
    if (desde == hasta && texto.largo() == 0)
        return;
    avisarPendiente();
    // What it removes, told to a screen reader while one listens; a long
    // removal is told as spaces, as Qt's own undo tells it.
    const QString quitado = origen != Origen::SinAnotar && m_avisos.escuchan() && hasta - desde <= (1 << 20)
        ? m_texto.texto(desde, hasta) : QString();
    // Recorded before the change, which takes the removed text from the store.
    const auto anotar = [&](HistorialDeshacer::Tipo tipo) {
        m_historial.anotar(desde, HistorialDeshacer::Texto(m_texto, desde, hasta), texto, tipo);
    };
    switch (origen) {
    case Origen::Usuario: anotar(HistorialDeshacer::Tipo::Otro); break;
    case Origen::Escritura: anotar(HistorialDeshacer::Tipo::Escritura); break;
    case Origen::Borrado: anotar(HistorialDeshacer::Tipo::Borrado); break;
    case Origen::SinAnotar: break;
    }

    // Measured on the old text, since borrar moves what follows. Nothing before desde moves, so p1
    // and inicio1 hold after the change as well.
    const qint64 p1 = m_texto.parrafoDe(desde);
    const qint64 p2 = m_texto.parrafoDe(hasta);
    const qint64 inicio1 = m_texto.inicioParrafo(p1);
    const qint64 fin1 = m_texto.finParrafo(p1);
    const qint64 fin2 = m_texto.finParrafo(p2);

    m_pantalla.cambiado(desde);
    m_texto.borrar(desde, hasta);
    texto.insertarEn(m_texto, desde);
    m_buscador.cambiado(desde, hasta - desde, texto.largo());
    // The line breaks put, as the store now indexes them.
    const qint64 saltos = m_texto.parrafoDe(desde + texto.largo()) - p1;
    if (p1 == p2 && saltos == 0) {
        m_filas.cambiado(p1, desde - inicio1, hasta - desde, texto.largo());
    } else {
        // The first paragraph keeps what stood before the change; what follows
        // in it is new. The paragraphs after it are replaced whole.
        const qint64 puestos = saltos == 0 ? texto.largo() + (fin2 - hasta) : m_texto.finParrafo(p1) - desde;
        // Without breaks, the tail of paragraph p2 joins p1. With desde 1, hasta 4, fin1 2, fin2 5
        // and one character put, 1 old character gives way to 1 + (5 - 4) = 2.
        m_filas.cambiado(p1, desde - inicio1, fin1 - desde, puestos);
        // From paragraph 2 to 4 with one break put, two old paragraphs give way to one new one.
        m_filas.reemplazados(p1 + 1, p2 - p1, saltos);
        m_pantalla.parrafosCambiados(p1, p2, saltos, desde - inicio1);
    }

    m_cursor = m_ancla = desde + texto.largo();
    m_avisos.cambiado(desde, hasta - desde, quitado, texto.largo());
    m_entrada.olvidarColumna();
    m_pantalla.seguirCursor();
    // Received text is painted with the next frame; the user's edits at once.
    if (origen != Origen::SinAnotar)
        m_pantalla.pintarTodo();
}

void MemoTexto::reemplazar(qint64 desde, qint64 hasta, const QString &texto)
{
    std::tie(desde, hasta) = m_nav.ajustar(desde, hasta);
    editar(desde, hasta, texto, Origen::Usuario);
    cursorMovido();
}

QString MemoTexto::seleccion() const
{
    return m_texto.texto(std::min(m_cursor, m_ancla), std::max(m_cursor, m_ancla));
}

void MemoTexto::deshacer()
{
    aplicar(m_historial.deshacer());
}

void MemoTexto::rehacer()
{
    aplicar(m_historial.rehacer());
}

void MemoTexto::aplicar(const std::vector<HistorialDeshacer::Paso> &cambios)
{
    // Order matters: each position counts on the steps before it being made. Not recorded, as the
    // history already holds these changes.
    for (const HistorialDeshacer::Paso &c : cambios)
        editar(c.pos, c.pos + c.quitado.largo(), c.puesto, Origen::SinAnotar);
    if (!cambios.empty())
        cursorMovido();
}

void MemoTexto::seleccionarTodo()
{
    seleccionar(0, m_texto.largo());
}

void MemoTexto::seleccionar(qint64 ancla, qint64 cursor)
{
    avisarPendiente();
    // Taken as given, while ponerCursor adjusts its anchor first; the caret is adjusted by
    // moverCursor in both.
    m_ancla = ancla;
    moverCursor(cursor, true);
}

void MemoTexto::ponerCursor(qint64 ancla, qint64 cursor)
{
    avisarPendiente();
    m_ancla = m_nav.ajustar(ancla);
    m_entrada.olvidarColumna();
    moverCursor(cursor, true);
}

void MemoTexto::moverCursor(qint64 pos, bool extender)
{
    // Called while caret and anchor still have their old values.
    avisarPendiente();
    m_cursor = m_nav.ajustar(pos);
    if (!extender)
        m_ancla = m_cursor;
    m_pantalla.seguirCursor();
    m_pantalla.ordenar();
    cursorMovido();
}

void MemoTexto::cursorMovido()
{
    m_pantalla.cursorMovido();
    // The input method serves the focused widget, so its caret and selection data are refreshed
    // only while that is the memo.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    m_avisos.movido(m_cursor, m_ancla, true);
}

// ---- What the screen shows ---------------------------------------------------

QRect MemoTexto::rectanguloEn(qint64 pos)
{
    return m_pantalla.rectanguloEn(pos);
}

qint64 MemoTexto::posicionEn(QPoint punto)
{
    return m_pantalla.posicionEn(punto);
}

std::pair<qint64, qint64> MemoTexto::limitesFila(qint64 pos)
{
    return m_pantalla.limitesFila(pos);
}

void MemoTexto::mostrar(qint64 pos)
{
    m_pantalla.mostrar(pos);
}

void MemoTexto::paintEvent(QPaintEvent *e)
{
    m_pantalla.pintar(e);
}

void MemoTexto::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    m_pantalla.redimensionado();
}

void MemoTexto::scrollContentsBy(int, int)
{
    // The base version, which repaints the whole viewport, is not called: m_pantalla decides what
    // to do.
    m_pantalla.desplazado();
}

void MemoTexto::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // The font is set before the repaint, so that the repaint already uses it.
        m_pantalla.ponerLetra();
        m_pantalla.pintarTodo();
    }
}

// ---- What the user does ------------------------------------------------------

void MemoTexto::cortar()
{
    m_entrada.cortar();
}

void MemoTexto::copiar()
{
    m_entrada.copiar();
}

void MemoTexto::pegar()
{
    m_entrada.pegar();
}

bool MemoTexto::event(QEvent *e)
{
    // Keys the memo serves are not the window's shortcuts while it has the focus.
    if (e->type() == QEvent::ShortcutOverride && m_entrada.esPropia(static_cast<QKeyEvent *>(e)))
        return true;
    return QAbstractScrollArea::event(e);
}

void MemoTexto::keyPressEvent(QKeyEvent *e)
{
    m_entrada.tecla(e);
}

void MemoTexto::mousePressEvent(QMouseEvent *e)
{
    m_entrada.pulsado(e);
}

void MemoTexto::mouseMoveEvent(QMouseEvent *e)
{
    m_entrada.arrastrado(e);
}

void MemoTexto::mouseReleaseEvent(QMouseEvent *e)
{
    m_entrada.soltado(e);
}

void MemoTexto::mouseDoubleClickEvent(QMouseEvent *e)
{
    m_entrada.dobleClic(e);
}

void MemoTexto::contextMenuEvent(QContextMenuEvent *e)
{
    m_entrada.contextual(e);
}

void MemoTexto::inputMethodEvent(QInputMethodEvent *e)
{
    m_entrada.metodoDeEntrada(e);
}

QVariant MemoTexto::inputMethodQuery(Qt::InputMethodQuery consulta) const
{
    // The test is whether m_entrada answered at all: an empty QVariant counts as an answer, and
    // only no answer falls through to the base class.
    if (std::optional<QVariant> respuesta = m_entrada.consulta(consulta))
        return *std::move(respuesta);
    return QAbstractScrollArea::inputMethodQuery(consulta);
}

void MemoTexto::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    m_pantalla.foco(true);
}

void MemoTexto::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    m_pantalla.foco(false);
}

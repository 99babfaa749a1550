#include "MemoTexto.h"

#include "AccesibleMemo.h"
#include "DatosCopiados.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>

namespace {

// What of a key's text is typed into the memo: its printable characters and
// tabs, taken whole, so that a character outside the Basic Multilingual
// Plane (an emoji) comes with both halves of its surrogate pair.
QString imprimibles(const QString &t)
{
    QString r;
    for (const char32_t c : QStringView(t).toUcs4())
        if (c == U'\t' || QChar::isPrint(c))
            r.append(QStringView(QChar::fromUcs4(c)));
    return r;
}

} // namespace

MemoTexto::MemoTexto(QWidget *parent) : QAbstractScrollArea(parent)
{
    AccesibleMemo::instalar();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_pantalla.ponerLetra();
}

MemoTexto::~MemoTexto() = default;

// ---- Received text: the hot path --------------------------------------------

void MemoTexto::insertarEnCursor(const char16_t *texto, qsizetype largo)
{
    if (largo <= 0)
        return;
    qint64 pos = std::min(m_cursor, m_ancla);
    qint64 quitados = std::abs(m_cursor - m_ancla);
    if (quitados > 0 || std::find(texto, texto + largo, u'\n') != texto + largo) {
        // A selection to replace, or line breaks to index: the general way.
        // The selection is the user's to have back: recorded as deleted,
        // with the received text after it.
        if (quitados > 0)
            m_historial.anotar(pos, HistorialDeshacer::Texto(m_texto, pos, pos + quitados), {},
                               HistorialDeshacer::Tipo::Otro);
        editar(pos, pos + quitados, QString::fromUtf16(texto, largo), Origen::SinAnotar);
        m_historial.recibido(pos, largo);
        recibido();
        return;
    }
    const qint64 k = pos == m_texto.largo() ? m_texto.parrafos() - 1 : m_texto.parrafoDe(pos);
    m_pantalla.cambiado(pos);
    m_avisos.recibido(pos, largo);
    m_texto.insertar(pos, texto, largo);
    m_filas.cambiado(k, pos - m_texto.inicioParrafo(k), 0, largo);
    m_historial.recibido(pos, largo);
    m_cursor = m_ancla = pos + largo;
    recibido();
}

void MemoTexto::anadirLinea()
{
    const qint64 fin = m_texto.largo();
    const qint64 k = m_texto.parrafos() - 1;
    m_pantalla.cambiado(fin);
    m_avisos.recibido(fin, 1);
    m_texto.insertar(fin, u"\n", 1);
    m_filas.reemplazados(k + 1, 0, 1);
    m_historial.recibido(fin, 1);
    m_cursor = m_ancla = fin + 1;
    recibido();
}

void MemoTexto::recibido()
{
    m_xDeseada = -1;
    m_pantalla.recibido();
}

void MemoTexto::limpiar()
{
    avisarPendiente();
    const qint64 quitados = m_texto.largo();
    m_texto.vaciar();
    m_filas.vaciar();
    m_historial.vaciar();
    m_cursor = m_ancla = 0;
    m_xDeseada = -1;
    m_pantalla.vaciado();
    m_avisos.cambiado(0, quitados, QString(), 0);
    cursorMovido();
}

// ---- Editing ----------------------------------------------------------------

void MemoTexto::editar(qint64 desde, qint64 hasta, const HistorialDeshacer::Texto &texto, Origen origen)
{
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

    const qint64 p1 = m_texto.parrafoDe(desde);
    const qint64 p2 = m_texto.parrafoDe(hasta);
    const qint64 inicio1 = m_texto.inicioParrafo(p1);
    const qint64 fin1 = m_texto.finParrafo(p1);
    const qint64 fin2 = m_texto.finParrafo(p2);

    m_pantalla.cambiado(desde);
    m_texto.borrar(desde, hasta);
    texto.insertarEn(m_texto, desde);
    // The line breaks put, as the store now indexes them.
    const qint64 saltos = m_texto.parrafoDe(desde + texto.largo()) - p1;
    if (p1 == p2 && saltos == 0) {
        m_filas.cambiado(p1, desde - inicio1, hasta - desde, texto.largo());
    } else {
        // The first paragraph keeps what stood before the change; what follows
        // in it is new. The paragraphs after it are replaced whole.
        const qint64 puestos = saltos == 0 ? texto.largo() + (fin2 - hasta) : m_texto.finParrafo(p1) - desde;
        m_filas.cambiado(p1, desde - inicio1, fin1 - desde, puestos);
        m_filas.reemplazados(p1 + 1, p2 - p1, saltos);
        m_pantalla.parrafosCambiados(p1, p2, saltos, desde - inicio1);
    }

    m_cursor = m_ancla = desde + texto.largo();
    m_avisos.cambiado(desde, hasta - desde, quitado, texto.largo());
    m_xDeseada = -1;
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
    for (const HistorialDeshacer::Paso &c : cambios)
        editar(c.pos, c.pos + c.quitado.largo(), c.puesto, Origen::SinAnotar);
    if (!cambios.empty())
        cursorMovido();
}

void MemoTexto::copiar()
{
    if (m_cursor != m_ancla)
        QGuiApplication::clipboard()->setMimeData(
            new DatosCopiados(m_texto.copia(std::min(m_cursor, m_ancla), std::max(m_cursor, m_ancla))));
}

void MemoTexto::cortar()
{
    if (m_cursor == m_ancla)
        return;
    copiar();
    reemplazar(std::min(m_cursor, m_ancla), std::max(m_cursor, m_ancla), QString());
}

void MemoTexto::pegar()
{
    QString t = QGuiApplication::clipboard()->text();
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // An empty clipboard pastes nothing, and leaves the selection alone.
    if (!t.isEmpty())
        reemplazar(std::min(m_cursor, m_ancla), std::max(m_cursor, m_ancla), t);
}

void MemoTexto::seleccionarTodo()
{
    avisarPendiente();
    m_ancla = 0;
    moverCursor(m_texto.largo(), true);
}

void MemoTexto::ponerCursor(qint64 ancla, qint64 cursor)
{
    avisarPendiente();
    m_ancla = m_nav.ajustar(ancla);
    m_xDeseada = -1;
    moverCursor(cursor, true);
}

void MemoTexto::moverCursor(qint64 pos, bool extender)
{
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
    m_pantalla.desplazado();
}

void MemoTexto::changeEvent(QEvent *e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        m_pantalla.ponerLetra();
        m_pantalla.pintarTodo();
    }
}

// ---- Keys -------------------------------------------------------------------

void MemoTexto::keyPressEvent(QKeyEvent *e)
{
    m_pantalla.ordenar();
    const bool mayus = e->modifiers() & Qt::ShiftModifier;
    const qint64 selDesde = std::min(m_cursor, m_ancla);
    const qint64 selHasta = std::max(m_cursor, m_ancla);
    const bool haySeleccion = selDesde != selHasta;
    // Only moving up and down keeps the column the caret came from.
    const qreal xDeseada = m_xDeseada;
    m_xDeseada = -1;

    if (e == QKeySequence::SelectAll) {
        seleccionarTodo();
    } else if (e == QKeySequence::Copy) {
        copiar();
    } else if (e == QKeySequence::Cut) {
        cortar();
    } else if (e == QKeySequence::Paste) {
        pegar();
    } else if (e == QKeySequence::Undo) {
        deshacer();
    } else if (e == QKeySequence::Redo) {
        rehacer();
    } else if (e == QKeySequence::MoveToNextChar || e == QKeySequence::SelectNextChar) {
        moverCursor(haySeleccion && !mayus ? selHasta : m_nav.siguiente(m_cursor), mayus);
    } else if (e == QKeySequence::MoveToPreviousChar || e == QKeySequence::SelectPreviousChar) {
        moverCursor(haySeleccion && !mayus ? selDesde : m_nav.anterior(m_cursor), mayus);
    } else if (e == QKeySequence::MoveToNextWord || e == QKeySequence::SelectNextWord) {
        moverCursor(m_nav.finPalabra(m_cursor), mayus);
    } else if (e == QKeySequence::MoveToPreviousWord || e == QKeySequence::SelectPreviousWord) {
        moverCursor(m_nav.inicioPalabra(m_cursor), mayus);
    } else if (e == QKeySequence::MoveToNextLine || e == QKeySequence::SelectNextLine) {
        m_xDeseada = xDeseada;
        moverCursor(m_nav.verticalmente(m_cursor, 1, m_xDeseada), mayus);
    } else if (e == QKeySequence::MoveToPreviousLine || e == QKeySequence::SelectPreviousLine) {
        m_xDeseada = xDeseada;
        moverCursor(m_nav.verticalmente(m_cursor, -1, m_xDeseada), mayus);
    } else if (e == QKeySequence::MoveToNextPage || e == QKeySequence::SelectNextPage) {
        m_xDeseada = xDeseada;
        moverCursor(m_nav.verticalmente(m_cursor, m_pantalla.filasVisibles(), m_xDeseada), mayus);
    } else if (e == QKeySequence::MoveToPreviousPage || e == QKeySequence::SelectPreviousPage) {
        m_xDeseada = xDeseada;
        moverCursor(m_nav.verticalmente(m_cursor, -m_pantalla.filasVisibles(), m_xDeseada), mayus);
    } else if (e == QKeySequence::MoveToStartOfLine || e == QKeySequence::SelectStartOfLine) {
        moverCursor(m_nav.inicioFila(m_cursor), mayus);
    } else if (e == QKeySequence::MoveToEndOfLine || e == QKeySequence::SelectEndOfLine) {
        moverCursor(m_nav.finFila(m_cursor), mayus);
    } else if (e == QKeySequence::MoveToStartOfBlock || e == QKeySequence::SelectStartOfBlock) {
        moverCursor(m_nav.inicioParrafo(m_cursor), mayus);
    } else if (e == QKeySequence::MoveToEndOfBlock || e == QKeySequence::SelectEndOfBlock) {
        moverCursor(m_nav.finParrafo(m_cursor), mayus);
    } else if (e == QKeySequence::MoveToStartOfDocument || e == QKeySequence::SelectStartOfDocument) {
        moverCursor(0, mayus);
    } else if (e == QKeySequence::MoveToEndOfDocument || e == QKeySequence::SelectEndOfDocument) {
        moverCursor(m_texto.largo(), mayus);
    } else if (e == QKeySequence::Delete || (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier)) {
        if (haySeleccion)
            editar(selDesde, selHasta, QString(), Origen::Usuario);
        else if (m_cursor < m_texto.largo())
            editar(m_cursor, m_nav.siguiente(m_cursor), QString(), Origen::Borrado);
        cursorMovido();
    } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)) {
        if (haySeleccion)
            editar(selDesde, selHasta, QString(), Origen::Usuario);
        else if (m_cursor > 0)
            editar(m_cursor - (QChar::isLowSurrogate(m_texto.letra(m_cursor - 1)) && m_cursor > 1 ? 2 : 1),
                   m_cursor, QString(), Origen::Borrado);
        cursorMovido();
    } else if (e == QKeySequence::DeleteEndOfWord) {
        editar(selDesde, haySeleccion ? selHasta : m_nav.finPalabra(m_cursor), QString(), Origen::Usuario);
        cursorMovido();
    } else if (e == QKeySequence::DeleteStartOfWord) {
        editar(haySeleccion ? selDesde : m_nav.inicioPalabra(m_cursor), selHasta, QString(), Origen::Usuario);
        cursorMovido();
    } else if (e == QKeySequence::InsertParagraphSeparator || e == QKeySequence::InsertLineSeparator) {
        editar(selDesde, selHasta, QStringLiteral("\n"), Origen::Usuario);
        cursorMovido();
    } else {
        const QString t = imprimibles(e->text());
        if (t.isEmpty() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)
                            && !(e->modifiers() & Qt::ControlModifier && e->modifiers() & Qt::AltModifier))) {
            e->ignore();
            return;
        }
        editar(selDesde, selHasta, t, Origen::Escritura);
        cursorMovido();
    }
    e->accept();
}

bool MemoTexto::event(QEvent *e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        // Keys the memo serves are not the window's shortcuts while it has the focus.
        auto *k = static_cast<QKeyEvent *>(e);
        static const QKeySequence::StandardKey propias[] = {
            QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
            QKeySequence::Redo, QKeySequence::SelectAll, QKeySequence::Delete,
            QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord,
            QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
            QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
            QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
            QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument};
        for (const QKeySequence::StandardKey s : propias) {
            if (k == s) {
                k->accept();
                return true;
            }
        }
        const bool sinModificar = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (sinModificar && !imprimibles(k->text()).isEmpty()) {
            k->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// ---- Mouse ------------------------------------------------------------------

void MemoTexto::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_xDeseada = -1;
    moverCursor(posicionEn(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
    m_arrastrando = true;
}

void MemoTexto::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_arrastrando || !(e->buttons() & Qt::LeftButton))
        return;
    QPoint punto = e->position().toPoint();
    // Dragging past the edge scrolls.
    QScrollBar *barra = verticalScrollBar();
    if (punto.y() < 0)
        barra->setValue(barra->value() - 1);
    else if (punto.y() > viewport()->height())
        barra->setValue(barra->value() + 1);
    punto.setY(std::clamp(punto.y(), 0, viewport()->height() - 1));
    m_xDeseada = -1;
    moverCursor(posicionEn(punto), true);
}

void MemoTexto::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_arrastrando = false;
}

void MemoTexto::seleccionarPalabra(qint64 pos)
{
    const auto [a, b] = m_nav.palabraEn(pos, true);
    avisarPendiente();
    m_ancla = a;
    moverCursor(b, true);
}

void MemoTexto::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    seleccionarPalabra(posicionEn(e->position().toPoint()));
    m_arrastrando = false;
}

QMenu *MemoTexto::menuContextual()
{
    auto *menu = new QMenu(this);
    const bool haySeleccion = m_cursor != m_ancla;
    const auto anadir = [&](const char *texto, QKeySequence::StandardKey tecla, bool activa, auto accion) {
        QString rotulo = QCoreApplication::translate("QWidgetTextControl", texto);
        const QString atajo = QKeySequence(tecla).toString(QKeySequence::NativeText);
        if (!atajo.isEmpty())
            rotulo += QLatin1Char('\t') + atajo;
        QAction *a = menu->addAction(rotulo, this, accion);
        a->setEnabled(activa);
    };
    anadir("&Undo", QKeySequence::Undo, m_historial.puedeDeshacer(), [this] { deshacer(); });
    anadir("&Redo", QKeySequence::Redo, m_historial.puedeRehacer(), [this] { rehacer(); });
    menu->addSeparator();
    anadir("Cu&t", QKeySequence::Cut, haySeleccion, [this] { cortar(); });
    anadir("&Copy", QKeySequence::Copy, haySeleccion, [this] { copiar(); });
    // Whether there is text, not the text: ours is written out only when it is pasted.
    const QMimeData *portapapeles = QGuiApplication::clipboard()->mimeData();
    anadir("&Paste", QKeySequence::Paste, portapapeles && portapapeles->hasText(), [this] { pegar(); });
    anadir("Delete", QKeySequence::UnknownKey, haySeleccion, [this] {
        reemplazar(std::min(m_cursor, m_ancla), std::max(m_cursor, m_ancla), QString());
    });
    menu->addSeparator();
    anadir("Select All", QKeySequence::SelectAll, m_texto.largo() > 0, [this] { seleccionarTodo(); });
    return menu;
}

void MemoTexto::contextMenuEvent(QContextMenuEvent *e)
{
    QMenu *menu = menuContextual();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("menuMemo"));
    menu->popup(e->globalPos());
}

// ---- Focus and input methods ------------------------------------------------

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

void MemoTexto::inputMethodEvent(QInputMethodEvent *e)
{
    qint64 desde = std::min(m_cursor, m_ancla);
    qint64 hasta = std::max(m_cursor, m_ancla);
    if (e->replacementLength() > 0 || e->replacementStart() != 0)
        std::tie(desde, hasta) = m_nav.ajustar(m_cursor + e->replacementStart(),
                                               m_cursor + e->replacementStart() + e->replacementLength());
    if (!e->commitString().isEmpty() || desde != hasta)
        editar(desde, hasta, e->commitString(), Origen::Usuario);
    m_pantalla.ponerPreedicion(e->preeditString());
    cursorMovido();
    e->accept();
}

QVariant MemoTexto::inputMethodQuery(Qt::InputMethodQuery consulta) const
{
    auto *yo = const_cast<MemoTexto *>(this);
    const auto [desde, hasta] = m_nav.alrededor(m_cursor, m_ancla);
    const auto dentro = [&](qint64 p) { return int(std::clamp(p, desde, hasta) - desde); };
    switch (consulta) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return int(inputMethodHints());
    case Qt::ImFont: return font();
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        const qint64 pos = consulta == Qt::ImCursorRectangle ? m_cursor : m_ancla;
        return QRectF(yo->rectanguloEn(pos).translated(viewport()->pos()));
    }
    case Qt::ImCursorPosition: return dentro(m_cursor);
    case Qt::ImAnchorPosition: return dentro(m_ancla);
    case Qt::ImAbsolutePosition: return m_cursor;
    case Qt::ImSurroundingText: return m_texto.texto(desde, hasta);
    case Qt::ImCurrentSelection: return seleccion();
    case Qt::ImTextBeforeCursor: return m_texto.texto(desde, m_cursor);
    case Qt::ImTextAfterCursor: return m_texto.texto(m_cursor, hasta);
    case Qt::ImMaximumTextLength: return QVariant();
    case Qt::ImReadOnly: return false;
    default: return QAbstractScrollArea::inputMethodQuery(consulta);
    }
}

/*
 * Turns keys, mouse events, clipboard commands and input method events into edits and caret moves
 * of the memo. The selection is the span between cursor and ancla, which may lie either way round,
 * so the handlers order the two before they replace anything. Places to move to come from m_nav
 * for keys and from m_pantalla for the mouse; changes to the text go through m_memo, and m_texto
 * is only read. Two values carry over from one event to the next: m_xDeseada, the column that
 * vertical moves aim for, and m_arrastrando, which a left press sets and the moves after it need.
 */
#include "EntradaMemo.h"

#include "DatosCopiados.h"
#include "MemoTexto.h"
#include "PantallaMemo.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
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
    // Control characters, such as those Escape and Backspace carry, are dropped; a key that has
    // nothing else gives an empty string, which both callers take to mean that it types nothing.
    QString r;
    for (const char32_t c : QStringView(t).toUcs4())
        if (c == U'\t' || QChar::isPrint(c))
            r.append(QStringView(QChar::fromUcs4(c)));
    return r;
}

} // namespace

EntradaMemo::EntradaMemo(MemoTexto &memo, PantallaMemo &pantalla, const AlmacenTexto &texto, Navegacion &nav,
                         const HistorialDeshacer &historial)
    : m_memo(memo), m_pantalla(pantalla), m_texto(texto), m_nav(nav), m_historial(historial)
{
}

// ---- The clipboard ----------------------------------------------------------

void EntradaMemo::copiar()
{
    // With nothing selected the clipboard keeps what it had. Otherwise it takes ownership of the
    // new object, so nothing here deletes it.
    const qint64 cursor = m_memo.cursor();
    const qint64 ancla = m_memo.ancla();
    if (cursor != ancla)
        QGuiApplication::clipboard()->setMimeData(
            new DatosCopiados(m_texto.copia(std::min(cursor, ancla), std::max(cursor, ancla))));
}

void EntradaMemo::cortar()
{
    const qint64 cursor = m_memo.cursor();
    const qint64 ancla = m_memo.ancla();
    if (cursor == ancla)
        return;
    // Before the replacement, because copiar reads the selection that is about to go.
    copiar();
    m_memo.reemplazar(std::min(cursor, ancla), std::max(cursor, ancla), QString());
}

void EntradaMemo::pegar()
{
    QString t = QGuiApplication::clipboard()->text();
    // The pairs go first: were the lone \r replaced before them, "a\r\nb" would become "a\n\nb",
    // with a line too many.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // An empty clipboard pastes nothing, and leaves the selection alone.
    if (!t.isEmpty())
        m_memo.reemplazar(std::min(m_memo.cursor(), m_memo.ancla()), std::max(m_memo.cursor(), m_memo.ancla()), t);
}

// ---- Keys -------------------------------------------------------------------

void EntradaMemo::tecla(QKeyEvent *e)
{
    using Origen = MemoTexto::Origen;
    m_pantalla.ordenar();
    const qint64 cursor = m_memo.cursor();
    const bool mayus = e->modifiers() & Qt::ShiftModifier;
    const qint64 selDesde = std::min(cursor, m_memo.ancla());
    const qint64 selHasta = std::max(cursor, m_memo.ancla());
    const bool haySeleccion = selDesde != selHasta;
    // Only moving up and down keeps the column the caret came from.
    const qreal xDeseada = m_xDeseada;
    // Cleared for every key, even one ignored below; the four vertical branches put the saved
    // value back before they call verticalmente.
    m_xDeseada = -1;
    const auto mover = [&](qint64 pos) { m_memo.moverCursor(pos, mayus); };
    const auto editar = [&](qint64 desde, qint64 hasta, const QString &texto, Origen origen) {
        m_memo.editar(desde, hasta, texto, origen);
        m_memo.cursorMovido();
    };

    // The first branch that matches wins, and typed text comes last. A movement shares its branch
    // with the variant that selects; which of the two it is comes from Shift, through mayus.
    if (e == QKeySequence::SelectAll) {
        m_memo.seleccionarTodo();
    } else if (e == QKeySequence::Copy) {
        copiar();
    } else if (e == QKeySequence::Cut) {
        cortar();
    } else if (e == QKeySequence::Paste) {
        pegar();
    } else if (e == QKeySequence::Undo) {
        m_memo.deshacer();
    } else if (e == QKeySequence::Redo) {
        m_memo.rehacer();
    } else if (e == QKeySequence::MoveToNextChar || e == QKeySequence::SelectNextChar) {
        // Without Shift, a selection collapses to its edge instead of the caret taking a step:
        // with 3 to 8 selected, this goes to 8 and the previous-character key to 3, whichever end
        // the caret is at.
        mover(haySeleccion && !mayus ? selHasta : m_nav.siguiente(cursor));
    } else if (e == QKeySequence::MoveToPreviousChar || e == QKeySequence::SelectPreviousChar) {
        mover(haySeleccion && !mayus ? selDesde : m_nav.anterior(cursor));
    } else if (e == QKeySequence::MoveToNextWord || e == QKeySequence::SelectNextWord) {
        mover(m_nav.finPalabra(cursor));
    } else if (e == QKeySequence::MoveToPreviousWord || e == QKeySequence::SelectPreviousWord) {
        mover(m_nav.inicioPalabra(cursor));
    } else if (e == QKeySequence::MoveToNextLine || e == QKeySequence::SelectNextLine) {
        m_xDeseada = xDeseada;
        mover(m_nav.verticalmente(cursor, 1, m_xDeseada));
    } else if (e == QKeySequence::MoveToPreviousLine || e == QKeySequence::SelectPreviousLine) {
        m_xDeseada = xDeseada;
        mover(m_nav.verticalmente(cursor, -1, m_xDeseada));
    } else if (e == QKeySequence::MoveToNextPage || e == QKeySequence::SelectNextPage) {
        m_xDeseada = xDeseada;
        // A page is as many rows as are visible, counted down here and, with the sign changed, up
        // in the next branch.
        mover(m_nav.verticalmente(cursor, m_pantalla.filasVisibles(), m_xDeseada));
    } else if (e == QKeySequence::MoveToPreviousPage || e == QKeySequence::SelectPreviousPage) {
        m_xDeseada = xDeseada;
        mover(m_nav.verticalmente(cursor, -m_pantalla.filasVisibles(), m_xDeseada));
    } else if (e == QKeySequence::MoveToStartOfLine || e == QKeySequence::SelectStartOfLine) {
        mover(m_nav.inicioFila(cursor));
    } else if (e == QKeySequence::MoveToEndOfLine || e == QKeySequence::SelectEndOfLine) {
        mover(m_nav.finFila(cursor));
    } else if (e == QKeySequence::MoveToStartOfBlock || e == QKeySequence::SelectStartOfBlock) {
        mover(m_nav.inicioParrafo(cursor));
    } else if (e == QKeySequence::MoveToEndOfBlock || e == QKeySequence::SelectEndOfBlock) {
        mover(m_nav.finParrafo(cursor));
    } else if (e == QKeySequence::MoveToStartOfDocument || e == QKeySequence::SelectStartOfDocument) {
        mover(0);
    } else if (e == QKeySequence::MoveToEndOfDocument || e == QKeySequence::SelectEndOfDocument) {
        // The second test takes the bare Delete key whatever the platform binds to the standard
        // one. At the end of the text with nothing selected there is no edit, but the key still
        // counts as handled.
        mover(m_texto.largo());
    } else if (e == QKeySequence::Delete || (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier)) {
        if (haySeleccion)
            m_memo.editar(selDesde, selHasta, QString(), Origen::Usuario);
        else if (cursor < m_texto.largo())
            m_memo.editar(cursor, m_nav.siguiente(cursor), QString(), Origen::Borrado);
        m_memo.cursorMovido();
    } else if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~Qt::ShiftModifier)) {
        // Backspace takes one UTF-16 unit, or two when they are a surrogate pair: with the caret
        // at 5 after an emoji at 3 and 4, it removes [3, 5). A combining mark therefore goes alone
        // and leaves its letter. The test for cursor > 1 keeps the range from starting at -1 when
        // a low surrogate is the first unit of the text.
        if (haySeleccion)
            m_memo.editar(selDesde, selHasta, QString(), Origen::Usuario);
        else if (cursor > 0)
            m_memo.editar(cursor - (QChar::isLowSurrogate(m_texto.letra(cursor - 1)) && cursor > 1 ? 2 : 1), cursor,
                          QString(), Origen::Borrado);
        m_memo.cursorMovido();
    } else if (e == QKeySequence::DeleteEndOfWord) {
        // With no selection selDesde is the caret itself, so the range runs from it to the end of
        // the word; the next branch relies on selHasta in the same way.
        editar(selDesde, haySeleccion ? selHasta : m_nav.finPalabra(cursor), QString(), Origen::Usuario);
    } else if (e == QKeySequence::DeleteStartOfWord) {
        editar(haySeleccion ? selDesde : m_nav.inicioPalabra(cursor), selHasta, QString(), Origen::Usuario);
    } else if (e == QKeySequence::InsertParagraphSeparator || e == QKeySequence::InsertLineSeparator) {
        editar(selDesde, selHasta, QStringLiteral("\n"), Origen::Usuario);
    } else {
        const QString t = imprimibles(e->text());
        // Text that comes with Ctrl, Alt or Meta belongs to a command and is not typed. Ctrl and
        // Alt together are let through, because Windows reports AltGr that way, and many layouts
        // need it for characters such as @.
        if (t.isEmpty() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)
                            && !(e->modifiers() & Qt::ControlModifier && e->modifiers() & Qt::AltModifier))) {
            // Left unaccepted, so that Qt can offer the key to the parent widget; the return keeps
            // it from the accept at the end.
            e->ignore();
            return;
        }
        // The same text typed over itself changes nothing: it leaves no step
        // for undo that would do nothing, only the caret where typing puts it.
        if (haySeleccion && selHasta - selDesde == t.size() && m_texto.texto(selDesde, selHasta) == t)
            m_memo.moverCursor(selHasta, false);
        else
            editar(selDesde, selHasta, t, Origen::Escritura);
    }
    e->accept();
}

// Says whether the memo wants this key for itself. For a ShortcutOverride event, accepting it
// tells Qt to deliver the key as a key press rather than trigger a shortcut bound to the same
// keys. A key that is not claimed is left as it came, and a shortcut may still take it.
bool EntradaMemo::esPropia(QKeyEvent *k)
{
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
    // Shift is not among the modifiers tested, so capitals and shifted symbols are claimed as
    // typing too.
    const bool sinModificar = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (sinModificar && !imprimibles(k->text()).isEmpty()) {
        k->accept();
        return true;
    }
    return false;
}

// ---- Mouse ------------------------------------------------------------------

void EntradaMemo::pulsado(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_xDeseada = -1;
    // Shift keeps the anchor and extends the selection to the point pressed; the drag then goes on
    // from there.
    m_memo.moverCursor(m_pantalla.posicionEn(e->position().toPoint()), e->modifiers() & Qt::ShiftModifier);
    m_arrastrando = true;
}

void EntradaMemo::arrastrado(QMouseEvent *e)
{
    // The buttons are tested as well as the flag: if the release never arrived here, later moves
    // with no button down select nothing.
    if (!m_arrastrando || !(e->buttons() & Qt::LeftButton))
        return;
    QPoint punto = e->position().toPoint();
    const int alto = m_memo.viewport()->height();
    // Dragging past the edge scrolls.
    QScrollBar *barra = m_memo.verticalScrollBar();
    // One step of the scroll bar for each move event outside the viewport, not in proportion to
    // the distance.
    if (punto.y() < 0)
        barra->setValue(barra->value() - 1);
    else if (punto.y() > alto)
        barra->setValue(barra->value() + 1);
    // Done after the scroll, which needs the point as it came. With a height of 200, a y of 230
    // scrolls one step and then selects to the row at 199.
    punto.setY(std::clamp(punto.y(), 0, alto - 1));
    m_xDeseada = -1;
    m_memo.moverCursor(m_pantalla.posicionEn(punto), true);
}

void EntradaMemo::soltado(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        m_arrastrando = false;
}

void EntradaMemo::dobleClic(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The flag is cleared below so that moving the mouse before the button is let go leaves the
    // word selected.
    const auto [a, b] = m_nav.palabraEn(m_pantalla.posicionEn(e->position().toPoint()), true);
    m_memo.seleccionar(a, b);
    m_arrastrando = false;
}

QMenu *EntradaMemo::menuContextual()
{
    auto *menu = new QMenu(&m_memo);
    const bool haySeleccion = m_memo.cursor() != m_memo.ancla();
    const auto anadir = [&](const char *texto, QKeySequence::StandardKey tecla, bool activa, auto accion) {
        // The labels are looked up in the context of Qt's own text control, so Qt's translations
        // serve for them. They have to match its source strings exactly, the & included, or they
        // stay in English.
        QString rotulo = QCoreApplication::translate("QWidgetTextControl", texto);
        const QString atajo = QKeySequence(tecla).toString(QKeySequence::NativeText);
        // What follows a tab is shown by QMenu in the shortcut column. It is only text: no
        // shortcut is set on the action, and the key itself is handled in tecla. UnknownKey gives
        // an empty sequence, hence no tab.
        if (!atajo.isEmpty())
            rotulo += QLatin1Char('\t') + atajo;
        // With the memo as context object, the action is disconnected if the memo is destroyed.
        QAction *a = menu->addAction(rotulo, &m_memo, accion);
        a->setEnabled(activa);
    };
    anadir("&Undo", QKeySequence::Undo, m_historial.puedeDeshacer(), [this] { m_memo.deshacer(); });
    anadir("&Redo", QKeySequence::Redo, m_historial.puedeRehacer(), [this] { m_memo.rehacer(); });
    menu->addSeparator();
    anadir("Cu&t", QKeySequence::Cut, haySeleccion, [this] { cortar(); });
    anadir("&Copy", QKeySequence::Copy, haySeleccion, [this] { copiar(); });
    // Whether there is text, not the text: ours is written out only when it is pasted.
    const QMimeData *portapapeles = QGuiApplication::clipboard()->mimeData();
    anadir("&Paste", QKeySequence::Paste, portapapeles && portapapeles->hasText(), [this] { pegar(); });
    // The selection is read when the action runs, not when the menu is built, since it may have
    // changed while the menu was open.
    anadir("Delete", QKeySequence::UnknownKey, haySeleccion, [this] {
        m_memo.reemplazar(std::min(m_memo.cursor(), m_memo.ancla()), std::max(m_memo.cursor(), m_memo.ancla()),
                          QString());
    });
    menu->addSeparator();
    anadir("Select All", QKeySequence::SelectAll, m_texto.largo() > 0, [this] { m_memo.seleccionarTodo(); });
    return menu;
}

void EntradaMemo::contextual(QContextMenuEvent *e)
{
    QMenu *menu = menuContextual();
    // popup returns at once and the menu outlives this call, so it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("menuMemo"));
    menu->popup(e->globalPos());
}

// ---- Input methods ----------------------------------------------------------

void EntradaMemo::metodoDeEntrada(QInputMethodEvent *e)
{
    const qint64 cursor = m_memo.cursor();
    qint64 desde = std::min(cursor, m_memo.ancla());
    qint64 hasta = std::max(cursor, m_memo.ancla());
    // The replacement is given relative to the caret: with the caret at 10, a start of -3 and a
    // length of 3 name 7 to 10. Without one, the committed text takes the place of the selection.
    if (e->replacementLength() > 0 || e->replacementStart() != 0)
        std::tie(desde, hasta) = m_nav.ajustar(cursor + e->replacementStart(),
                                               cursor + e->replacementStart() + e->replacementLength());
    // A range that is not empty is removed even when nothing is committed, so starting a
    // composition over a selection deletes it. With neither text nor range there is no edit.
    if (!e->commitString().isEmpty() || desde != hasta)
        m_memo.editar(desde, hasta, e->commitString(), MemoTexto::Origen::Usuario);
    // The text being composed goes to the screen and not into the store; only a commit edits the
    // memo. It is set after the edit, when the caret has its new place.
    m_pantalla.ponerPreedicion(e->preeditString());
    m_memo.cursorMovido();
    e->accept();
}

std::optional<QVariant> EntradaMemo::consulta(Qt::InputMethodQuery consulta) const
{
    const qint64 cursor = m_memo.cursor();
    const qint64 ancla = m_memo.ancla();
    // An input method gets a stretch of text around the caret rather than the whole store, and
    // positions count from its start: if desde is 1000, a caret at 1005 is reported as 5. An end
    // of the selection outside the stretch is held to its nearest edge, which also keeps the
    // number within an int.
    const auto [desde, hasta] = m_nav.alrededor(cursor, ancla);
    const auto dentro = [&](qint64 p) { return int(std::clamp(p, desde, hasta) - desde); };
    switch (consulta) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return int(m_memo.inputMethodHints());
    case Qt::ImFont: return m_memo.font();
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        // The rows are brought up to date first: a query changes no text.
        const qint64 pos = consulta == Qt::ImCursorRectangle ? cursor : ancla;
        // Moved by the viewport's place in the memo, because the query is answered in the widget's
        // coordinates.
        return QRectF(m_pantalla.rectanguloEn(pos).translated(m_memo.viewport()->pos()));
    }
    case Qt::ImCursorPosition: return dentro(cursor);
    case Qt::ImAnchorPosition: return dentro(ancla);
    case Qt::ImAbsolutePosition: return cursor;
    case Qt::ImSurroundingText: return m_texto.texto(desde, hasta);
    case Qt::ImCurrentSelection: return m_memo.seleccion();
    case Qt::ImTextBeforeCursor: return m_texto.texto(desde, cursor);
    case Qt::ImTextAfterCursor: return m_texto.texto(cursor, hasta);
    // An empty QVariant is an answer, that there is no limit to tell of; nullopt below means that
    // the query is not answered here.
    case Qt::ImMaximumTextLength: return QVariant();
    case Qt::ImReadOnly: return false;
    default: return std::nullopt;
    }
}

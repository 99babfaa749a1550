/*
 * Presents the memo to assistive tools as one editable, multi-line text, and keeps no copy of it.
 * Access to the text goes through memo(), which first has pending notices sent, so that a tool is
 * never ahead of what it was told. Queries by unit find their range in limites() and read it
 * through pedazo(); changes end in the memo's reemplazar or ponerCursor. The memo counts in 64
 * bits and Qt's interface in int, so positions handed out pass through entero().
 */
#include "AccesibleMemo.h"

#include "MemoTexto.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>

namespace {

// Qt asks with the class names up the object's hierarchy, so classes derived from MemoTexto are
// served too. Null leaves the object to other factories.
QAccessibleInterface *fabrica(const QString &clase, QObject *objeto)
{
    if (clase == QLatin1String("MemoTexto") && objeto && objeto->isWidgetType())
        return new AccesibleMemo(static_cast<MemoTexto *>(objeto));
    return nullptr;
}

int entero(qint64 v)
{
    // A position of 3000000000 becomes 2147483647 instead of wrapping round to a negative number.
    return int(std::clamp<qint64>(v, 0, INT_MAX));
}

} // namespace

void AccesibleMemo::instalar()
{
    // The initializer of a local static runs once, so further calls do not install the factory
    // again.
    static const bool instalada = [] {
        QAccessible::installFactory(fabrica);
        return true;
    }();
    (void)instalada;
}

AccesibleMemo::AccesibleMemo(MemoTexto *memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

MemoTexto *AccesibleMemo::memo() const
{
    auto *m = static_cast<MemoTexto *>(widget());
    // A tool must not read received text it has yet to be told of.
    m->avisarPendiente();
    return m;
}

// Each base has its own address within the object, and void * forgets which one it was: the cast
// to the exact interface must come before the conversion.
void *AccesibleMemo::interface_cast(QAccessible::InterfaceType tipo)
{
    if (tipo == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (tipo == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(tipo);
}

QAccessible::State AccesibleMemo::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.editable = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    return s;
}

QString AccesibleMemo::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return memo()->texto();
    return QAccessibleWidget::text(t);
}

void AccesibleMemo::setText(QAccessible::Text t, const QString &texto)
{
    if (t != QAccessible::Value) {
        QAccessibleWidget::setText(t, texto);
        return;
    }
    memo()->reemplazar(0, memo()->largo(), texto);
}

void AccesibleMemo::selection(int indice, int *inicio, int *fin) const
{
    *inicio = *fin = 0;
    // The caret may lie on either side of the anchor, while the caller expects them in order:
    // caret 4 and anchor 9 give 4 and 9, as do caret 9 and anchor 4. With no selection both stay
    // 0.
    if (indice != 0 || memo()->cursor() == memo()->ancla())
        return;
    *inicio = entero(std::min(memo()->cursor(), memo()->ancla()));
    *fin = entero(std::max(memo()->cursor(), memo()->ancla()));
}

int AccesibleMemo::selectionCount() const
{
    return memo()->cursor() != memo()->ancla() ? 1 : 0;
}

void AccesibleMemo::addSelection(int inicio, int fin)
{
    // The memo has a single selection, so adding one replaces it.
    setSelection(0, inicio, fin);
}

void AccesibleMemo::removeSelection(int indice)
{
    if (indice == 0)
        memo()->ponerCursor(memo()->cursor(), memo()->cursor());
}

void AccesibleMemo::setSelection(int indice, int inicio, int fin)
{
    if (indice == 0)
        memo()->ponerCursor(inicio, fin);
}

int AccesibleMemo::cursorPosition() const
{
    return entero(memo()->cursor());
}

void AccesibleMemo::setCursorPosition(int posicion)
{
    memo()->ponerCursor(posicion, posicion);
}

QString AccesibleMemo::text(int inicio, int fin) const
{
    return memo()->texto(inicio, fin);
}

std::pair<qint64, qint64> AccesibleMemo::limites(qint64 pos, QAccessible::TextBoundaryType tipo) const
{
    MemoTexto *m = memo();
    const Navegacion &nav = m->navegacion();
    const qint64 largo = m->largo();
    pos = nav.ajustar(pos);
    switch (tipo) {
    case QAccessible::CharBoundary:
        return {pos, nav.siguiente(pos)};
    case QAccessible::WordBoundary:
        return nav.palabraEn(pos, false);
    case QAccessible::LineBoundary:
        return m->limitesFila(pos);
    case QAccessible::ParagraphBoundary: {
        // With its line break: the next paragraph starts where this one ends.
        const qint64 fin = nav.finParrafo(pos);
        // In "ab\ncd", position 1 gives {0, 3} and position 4 gives {3, 5}: the last paragraph has
        // no break to add.
        return {nav.inicioParrafo(pos), fin < largo ? fin + 1 : fin};
    }
    case QAccessible::SentenceBoundary: {
        // The finder sees only a stretch copied from around pos. Its positions count from desde,
        // which is added back at the end.
        const auto [desde, hasta] = nav.alrededor(pos, pos);
        const QString t = m->texto(desde, hasta);
        QTextBoundaryFinder buscador(QTextBoundaryFinder::Sentence, t);
        buscador.setPosition(int(pos - desde));
        const qsizetype fin = buscador.toNextBoundary();
        // Looking for the end moved the finder, so it is set back before looking for the start. A
        // pos already on a boundary is itself the start; with no boundary ahead, the sentence ends
        // with the stretch.
        buscador.setPosition(int(pos - desde));
        const qsizetype inicio = buscador.isAtBoundary() ? pos - desde : buscador.toPreviousBoundary();
        return {desde + std::max<qsizetype>(0, inicio), desde + (fin < 0 ? t.size() : fin)};
    }
    case QAccessible::NoBoundary:
        return {0, largo};
    }
    return {pos, pos};
}

QString AccesibleMemo::pedazo(std::pair<qint64, qint64> l, int *inicio, int *fin) const
{
    *inicio = entero(l.first);
    *fin = entero(l.second);
    // Read with the 64-bit limits, not with the clamped ones reported to the caller.
    return memo()->texto(l.first, l.second);
}

QString AccesibleMemo::textAtOffset(int desplazamiento, QAccessible::TextBoundaryType tipo, int *inicio,
                                    int *fin) const
{
    return pedazo(limites(desplazamiento, tipo), inicio, fin);
}

QString AccesibleMemo::textBeforeOffset(int desplazamiento, QAccessible::TextBoundaryType tipo, int *inicio,
                                        int *fin) const
{
    const auto actual = limites(desplazamiento, tipo);
    if (actual.first <= 0) {
        *inicio = *fin = -1;
        return QString();
    }
    // The position just before this piece's start belongs to the piece before it. At the start of
    // the text there is none, reported as -1 and -1.
    return pedazo(limites(actual.first - 1, tipo), inicio, fin);
}

QString AccesibleMemo::textAfterOffset(int desplazamiento, QAccessible::TextBoundaryType tipo, int *inicio,
                                       int *fin) const
{
    const auto actual = limites(desplazamiento, tipo);
    if (actual.second >= memo()->largo()) {
        *inicio = *fin = -1;
        return QString();
    }
    // A row ends before its line break, which belongs to no other row.
    qint64 siguiente = actual.second;
    // With rows "ab" and "cd" parted by a break, the first is {0, 2} and asking at 2 gives it
    // again; asking at 3 gives {3, 5}.
    if (limites(siguiente, tipo) == actual)
        ++siguiente;
    return pedazo(limites(siguiente, tipo), inicio, fin);
}

int AccesibleMemo::characterCount() const
{
    return entero(memo()->largo());
}

QRect AccesibleMemo::characterRect(int desplazamiento) const
{
    MemoTexto *m = memo();
    QRect r = m->rectanguloEn(desplazamiento);
    const QRect siguiente = m->rectanguloEn(desplazamiento + 1);
    // Widened up to where the next character begins, if that is on the same row. QRect's right
    // edge is inclusive: lefts of 10 and 18 give a right of 17. At a row's end the rectangle stays
    // as it came.
    if (siguiente.top() == r.top() && siguiente.left() > r.left())
        r.setRight(siguiente.left() - 1);
    return QRect(m->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int AccesibleMemo::offsetAtPoint(const QPoint &punto) const
{
    MemoTexto *m = memo();
    const QPoint local = m->viewport()->mapFromGlobal(punto);
    if (!m->viewport()->rect().contains(local))
        return -1;
    return entero(m->posicionEn(local));
}

void AccesibleMemo::scrollToSubstring(int inicio, int fin)
{
    // The start is asked for last, so it has the final say when the range does not fit in the
    // view.
    memo()->mostrar(fin);
    memo()->mostrar(inicio);
}

// The text carries no formatting: one run without attributes spans all of it.
QString AccesibleMemo::attributes(int, int *inicio, int *fin) const
{
    *inicio = 0;
    *fin = characterCount();
    return QString();
}

void AccesibleMemo::deleteText(int inicio, int fin)
{
    memo()->reemplazar(inicio, fin, QString());
}

void AccesibleMemo::insertText(int desplazamiento, const QString &texto)
{
    memo()->reemplazar(desplazamiento, desplazamiento, texto);
}

void AccesibleMemo::replaceText(int inicio, int fin, const QString &texto)
{
    memo()->reemplazar(inicio, fin, texto);
}

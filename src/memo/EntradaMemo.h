// What the user does to the memo: keys (and which of them are not the
// window's shortcuts while the memo has the focus), the mouse, the context
// menu, input methods, and the clipboard's commands. It turns them into the
// memo's edits and caret moves, which MemoTexto makes, and answers input
// methods' questions; it draws nothing, and tells the screen only what an
// input method is composing.
//
// Main thread only.
#pragma once

#include "AlmacenTexto.h"
#include "HistorialDeshacer.h"
#include "Navegacion.h"

#include <QVariant>

#include <optional>

class MemoTexto;
class PantallaMemo;
class QContextMenuEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;

class EntradaMemo {
public:
    EntradaMemo(MemoTexto &memo, PantallaMemo &pantalla, const AlmacenTexto &texto, Navegacion &nav,
                const HistorialDeshacer &historial);

    // ---- The widget's events
    void tecla(QKeyEvent *e);
    // A shortcut override: true when the key is the memo's (accepted).
    bool esPropia(QKeyEvent *e);
    void pulsado(QMouseEvent *e);
    void arrastrado(QMouseEvent *e);
    void soltado(QMouseEvent *e);
    void dobleClic(QMouseEvent *e);
    void contextual(QContextMenuEvent *e);
    void metodoDeEntrada(QInputMethodEvent *e);
    // Nothing for what the widget answers as any other does.
    std::optional<QVariant> consulta(Qt::InputMethodQuery consulta) const;

    // ---- The clipboard's commands (see MemoTexto)
    void cortar();
    void copiar();
    void pegar();

    // The column the caret came from is kept only while moving up and down:
    // anything else that moves the caret forgets it. On the receive path.
    void olvidarColumna() { m_xDeseada = -1; }

private:
    QMenu *menuContextual();

    MemoTexto &m_memo;
    PantallaMemo &m_pantalla;
    const AlmacenTexto &m_texto;
    Navegacion &m_nav;
    const HistorialDeshacer &m_historial;

    qreal m_xDeseada = -1;
    bool m_arrastrando = false;
};

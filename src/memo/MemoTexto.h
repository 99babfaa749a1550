// The memo of received text: a multi-line edit of our own, made to hold a
// day of traffic at the line rate and to stay responsive while it grows.
//
// For the user it is an ordinary editable text area: caret, mouse and Shift
// selection, keyboard navigation, typing and deleting, cut, copy, paste and
// select all (keys and context menu), undo and redo of the user's own
// edits, a vertical scroll bar and the wheel, word wrap, input methods and
// the accessible text interfaces. Tab moves the focus on.
//
// Received text goes straight into the text store, which costs a copy of
// its characters and no allocation; it is wrapped into rows and painted at
// most once a display frame while it streams in, and at once whenever
// something looks at the memo (a paint, the mouse, a key, a query), since
// the store is always current. It is not undoable, but the user's edits
// stay undoable across it.
//
// A frame paints only what changed on the screen: when the view moved down
// a few rows, the pixels already drawn are scrolled, and only the rows from
// the one before the first change on are drawn again; the caret's blink
// draws the caret's place alone. Everything else (the user's edits, the
// selection, the focus, a resize, a jump of the view) paints it all.
//
// The widget joins two layers over its text (the store, the rows, the undo
// history, the caret's moves), and makes every change of the text and the
// caret itself: EntradaMemo takes what the user does (keys, the mouse, the
// context menu, input methods, the clipboard) and asks the memo for the
// edits and moves it means; PantallaMemo shows the text (the view's place,
// frames, partial paints, the blink, the bar), told of each change.
//
// Main thread only.
#pragma once

#include "AlmacenTexto.h"
#include "AvisosAccesibles.h"
#include "BuscadorTexto.h"
#include "EntradaMemo.h"
#include "FilasTexto.h"
#include "HistorialDeshacer.h"
#include "Navegacion.h"
#include "PantallaMemo.h"

#include <QAbstractScrollArea>

class MemoTexto : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit MemoTexto(QWidget *parent = nullptr);
    ~MemoTexto() override;

    // Received text: inserted at the caret, replacing the selection; the
    // caret ends after it.
    void insertarEnCursor(const char16_t *texto, qsizetype largo);
    // Appends a line break at the very end and puts the caret behind it.
    void anadirLinea();
    // Received text appended at the very end, whatever the caret: the caret
    // and the selection stay where they are, but a caret at the end with
    // nothing selected follows the text. It holds no line break, or is one
    // alone.
    void anadirAlFinal(const char16_t *texto, qsizetype largo);
    // Empties the memo and forgets its undo history.
    void limpiar();

    qint64 largo() const { return m_texto.largo(); }
    QString texto() const { return m_texto.texto(); }
    QString texto(qint64 desde, qint64 hasta) const { return m_texto.texto(desde, hasta); }
    QString seleccion() const;
    // The whole text as it is now, for saving it elsewhere: a copy that
    // shares the store's pieces (AlmacenTexto::Copia).
    AlmacenTexto::Copia copia() const { return m_texto.copia(0, m_texto.largo()); }
    qint64 cursor() const { return m_cursor; }
    qint64 ancla() const { return m_ancla; }
    void ponerCursor(qint64 ancla, qint64 cursor);

    // Where position pos is drawn (the caret's rectangle), and the position
    // nearest to a point, both in the viewport.
    QRect rectanguloEn(qint64 pos);
    qint64 posicionEn(QPoint punto);
    // The row that holds pos: [inicio, fin).
    std::pair<qint64, qint64> limitesFila(qint64 pos);
    // Scrolls so that pos is in view.
    void mostrar(qint64 pos);
    // Characters, words and paragraphs of the text, for assistive tools.
    const Navegacion &navegacion() const { return m_nav; }
    // Finds text in the memo, kept up with its changes.
    BuscadorTexto &buscador() { return m_buscador; }
    // Tells assistive tools of the received text they have not been told of
    // yet, and where it left the caret. What reads the memo for them calls
    // it first, so that what they read and what they were told agree.
    void avisarPendiente() { m_avisos.alDia(m_cursor, m_ancla); }

    // The user's own edits, from the keys, the menu, input methods and
    // assistive tools: recorded for undo.
    void reemplazar(qint64 desde, qint64 hasta, const QString &texto);
    void deshacer();
    void rehacer();
    void cortar();
    void copiar();
    void pegar();
    void seleccionarTodo();

    // Rows the text takes, and the bytes its store holds, for tests and benchmarks.
    qint64 filas() const { return m_filas.filas(); }
    qint64 bytesDelTexto() const { return m_texto.bytesOcupados(); }

protected:
    bool event(QEvent *e) override;
    void changeEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery consulta) const override;

private:
    // The input handler edits the text and moves the caret as the user does.
    friend class EntradaMemo;

    // Who changes the text: the user (recorded for undo, typing and deleting
    // joined up as they go on), or the port and undo itself (not recorded).
    enum class Origen { Usuario, Escritura, Borrado, SinAnotar };

    // Undoes or redoes, as the history says.
    void aplicar(const std::vector<HistorialDeshacer::Paso> &cambios);
    void editar(qint64 desde, qint64 hasta, const HistorialDeshacer::Texto &texto, Origen origen);
    void recibido();
    // Received text at pos, without line breaks; moverCursor: the caret ends after it.
    void insertarRecibido(qint64 pos, const char16_t *texto, qsizetype largo, bool moverCursor);
    void anadirSalto(bool moverCursor);
    void seleccionar(qint64 ancla, qint64 cursor);
    void moverCursor(qint64 pos, bool extender);
    void cursorMovido();

    AlmacenTexto m_texto;
    FilasTexto m_filas{m_texto};
    HistorialDeshacer m_historial;
    Navegacion m_nav{m_texto, m_filas};
    AvisosAccesibles m_avisos{this, m_texto};
    BuscadorTexto m_buscador{m_texto};

    qint64 m_cursor = 0;
    qint64 m_ancla = 0;

    // Members, not pointers: the receive path reaches them without an indirection.
    PantallaMemo m_pantalla{*this, m_texto, m_filas, m_nav};
    EntradaMemo m_entrada{*this, m_pantalla, m_texto, m_nav, m_historial};
};

// The find bar under the memo, as text editors have one: the text to find,
// previous and next, match case, and a line that says what the last search
// found (which match of how many, that it went past the end and on from the
// start, that there is none, how far a long search has got). A match is
// selected in the memo and brought into view.
//
// It searches through the memo's own searcher (BuscadorTexto), in slices,
// so that the window and the port go on meanwhile, and the text that comes
// in during a search is searched too. Typing searches as it goes, from the
// start of the selection, so that a match grows with what is typed. Enter
// finds the next match, Shift+Enter the previous one, Escape closes the bar
// and gives the memo the focus back. Each part has a name for screen
// readers, and the line that says what was found is a label whose name
// changes with it, which Qt tells them.
//
// It is a widget beside the memo, in src/memo, because it knows the memo
// alone: any window that shows a memo can give it one. It lives in the
// memo's parent, over the memo's foot: shown, it takes its height from the
// memo, which gets it back when the bar closes; so a memo placed by hand
// (the stored form's places) keeps its place and size while the bar is
// closed.
//
// Main thread only.
#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QTimer>
#include <QWidget>

class MemoTexto;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

class BarraBuscar : public QWidget {
    Q_OBJECT

public:
    explicit BarraBuscar(MemoTexto &memo);

    // Shows the bar, or keeps it shown, with the focus in its text, which
    // takes the memo's selection when that is part of one line.
    void abrir();
    // Hides it, stops a search that runs, and gives the memo the focus.
    void cerrar();
    // The next or the previous match from the selection (F3, Shift+F3); with
    // no text to find, the bar opens for one.
    void siguiente();
    void anterior();

    // What the bar last said about a search.
    QString estado() const;

protected:
    bool eventFilter(QObject *objeto, QEvent *e) override;

private:
    void buscar(qint64 desde, bool adelante);
    void encontrado(qint64 desde, qint64 hasta, bool vuelta);
    void sinCoincidencias();
    void contado(qint64 total, qint64 antes);
    void avanzado();
    void decir(const QString &texto);
    Qt::CaseSensitivity mayusculas() const;

    MemoTexto &m_memo;
    QLineEdit *m_texto;
    QCheckBox *m_mayusculas;
    QToolButton *m_anterior;
    QToolButton *m_siguiente;
    QToolButton *m_cerrar;
    QLabel *m_estado;

    QRect m_lugarMemo; // the memo's place before the bar took its foot
    bool m_adelante = true;
    QString m_vuelta; // what the last match said of the wrap, for the count that follows it
    QTimer m_avance; // tells how far a long search has got
    qint64 m_porBuscar = 0; // when the search began
};

// Finding text in the memo's text store, in slices on the main thread, so
// that a search through a gigabyte leaves the window and the port served
// between them; and counting the matches the same way.
//
// It searches the store as it is at each slice, not a copy: the memo tells
// it of every change (cambiado), and it keeps, as ranges of the places a
// match could start that it has not looked at yet, what is left to search.
// A change where it has not looked yet moves those ranges; a change where it
// has already looked (received text at the caret behind it, or at the end
// once it has wrapped, the user's edits) adds the places where a match could
// now start that could not before, searched after the rest. So the text that
// arrives during a search is searched too, and a search ends with nothing
// found only when the text, as it is then, holds no match.
//
// Matches are as QString::indexOf finds them, case folded the same way.
// Main thread only.
#pragma once

#include "AlmacenTexto.h"

#include <QObject>
#include <QStringMatcher>
#include <QTimer>

#include <vector>

class BuscadorTexto : public QObject {
    Q_OBJECT

public:
    // Counting is offered up to this many characters: a few tenths of a
    // second of slices.
    static constexpr qint64 kMaximoParaContar = 64 * 1024 * 1024;

    explicit BuscadorTexto(const AlmacenTexto &texto, QObject *parent = nullptr);

    // Looks for patron from desde. Forward: the first match that starts at
    // desde or after it, else the first from the start; backward: the last
    // that starts before desde, else the last of all. Replaces a search that
    // runs. Ends with encontrado or sinCoincidencias.
    void buscar(const QString &patron, Qt::CaseSensitivity cs, qint64 desde, bool adelante);
    // Counts the matches that do not overlap, from the start on, and those
    // of them that start before `antesDe`; ends with contado. Replaces a
    // count that runs.
    void contar(const QString &patron, Qt::CaseSensitivity cs, qint64 antesDe = 0);
    void parar();
    bool buscando() const { return m_busqueda.activo; }
    bool contando() const { return m_cuenta.activo; }
    // What the search has yet to look at, in characters.
    qint64 porBuscar() const;

    // Works through at most about `caracteres` characters, the search before
    // the count; false once neither is left. The slices call it; tests too,
    // with the event loop left out.
    bool avanzar(qint64 caracteres);

    // The memo's text changed: at pos, quitados characters gave way to
    // puestos. On the receive path: a test while nothing runs.
    void cambiado(qint64 pos, qint64 quitados, qint64 puestos)
    {
        if (m_busqueda.activo || m_cuenta.activo)
            ajustar(pos, quitados, puestos);
    }

signals:
    // [desde, hasta); dioLaVuelta: past the end (backward: the start) of the text.
    void encontrado(qint64 desde, qint64 hasta, bool dioLaVuelta);
    void sinCoincidencias();
    void contado(qint64 coincidencias, qint64 antes);

private:
    // Places a match may start at, not looked at yet: [desde, hasta).
    struct Tramo {
        qint64 desde;
        qint64 hasta;
    };
    struct Recorrido {
        bool activo = false;
        bool adelante = true;
        bool contar = false;
        // As it is searched for: folded when plegar, and cs then CaseSensitive.
        QString patron;
        Qt::CaseSensitivity cs = Qt::CaseSensitive;
        bool plegar = false; // the window is case folded
        QStringMatcher buscador; // for a pattern not folded: with a surrogate, without regard to case
        // In the order they are to be searched in; the first is being searched.
        std::vector<Tramo> tramos;
        qint64 origen = 0; // where the search began, or what the count tells of, moved with the text
        qint64 cuenta = 0;
        qint64 antes = 0; // counted before origen
    };

    void empezar(Recorrido &r, const QString &patron, Qt::CaseSensitivity cs);
    // Searches the first range for at most `caracteres` places; false once the recorrido has ended.
    bool paso(Recorrido &r, qint64 caracteres);
    void ajustar(qint64 pos, qint64 quitados, qint64 puestos);
    static void ajustar(Recorrido &r, qint64 pos, qint64 quitados, qint64 puestos);
    static void anadir(Recorrido &r, Tramo t);
    void turno();

    const AlmacenTexto &m_texto;
    Recorrido m_busqueda;
    Recorrido m_cuenta;
    std::vector<char16_t> m_ventana; // the text a step searches
    QTimer m_turno;
};

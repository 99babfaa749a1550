// What the user changed in the memo, to undo and redo. Text received from
// the port is not recorded, but it moves what is: received text that lands
// before a recorded change shifts it, so undo still finds the user's text
// where it now stands. Received text arrives as a run at the caret, so the
// shift is worked into the history once per run, not per byte.
//
// Where received text meets a change, the history decides as if the text
// still held every character a change removed, hidden at its place, and
// new text, typed or received, went in after the hidden characters at its
// place. So:
// - received text at the place of a deleted text lands after it: undo puts
//   the deleted text back before what came there since, and so does redo
//   with a text that undo took away;
// - a change's removed text lies after the text it put in its place;
// - received text that lands inside a change (among the characters it put,
//   or among those it removed) splits the change in two parts, undone and
//   redone together: the received text stays where it came, and the whole
//   of the user's change stays undoable.
// A selection that received text replaces is recorded by the memo as the
// user's deletion, with the received text after it.
//
// Main thread only.
#pragma once

#include "AlmacenTexto.h"

#include <QString>

#include <memory>
#include <vector>

class HistorialDeshacer {
public:
    // Text a change removed or put. Short text is kept as characters; a
    // long one (a selection of a day's traffic) as a copy that shares the
    // store's pieces, so that taking it costs no second copy of the text.
    class Texto {
    public:
        Texto() = default;
        // Implicit: what the user types or pastes is a string.
        Texto(const QString &cadena) : m_cadena(cadena), m_largo(cadena.size()) {}
        // Characters [desde, hasta) of the store as they are now.
        Texto(const AlmacenTexto &almacen, qint64 desde, qint64 hasta);

        qint64 largo() const { return m_largo; }
        // Characters [desde, hasta) of this text, sharing what it holds.
        Texto parte(qint64 desde, qint64 hasta) const;
        // Writes it into the store at pos; a long one in slices, never as
        // one string.
        void insertarEn(AlmacenTexto &almacen, qint64 pos) const;
        QString cadena() const;
        // Typed or deleted keys joined up: short, kept as characters.
        void anadir(const Texto &t);
        void anteponer(const Texto &t);

    private:
        QString m_cadena;
        std::shared_ptr<const AlmacenTexto::Copia> m_copia; // when long: m_largo characters from m_desde
        qint64 m_desde = 0;
        qint64 m_largo = 0;
    };

    // One change: at pos, `quitado` gave way to `puesto`.
    struct Paso {
        qint64 pos = 0;
        Texto quitado;
        Texto puesto;
        // A part of a change that received text split: undone and redone
        // with the part before it.
        bool conAnterior = false;
    };
    enum class Tipo { Otro, Escritura, Borrado };

    // A change the user made, recorded before it is made to the text.
    // Typing on, or deleting on, at the same place joins the previous
    // change, as in any editor; typing on joins text typed over a
    // selection too, as a plain text edit does.
    void anotar(qint64 pos, const Texto &quitado, const Texto &puesto, Tipo tipo);
    // Received text: `largo` characters inserted at pos.
    void recibido(qint64 pos, qint64 largo);

    bool puedeDeshacer() const { return m_hechos > 0; }
    bool puedeRehacer() const { return m_hechos < m_pasos.size(); }
    // The changes that undo the last change, or redo the last undone, to
    // make to the text in this order: replace [pos, pos + quitado.largo())
    // by `puesto`. Empty when there is nothing to undo or redo.
    std::vector<Paso> deshacer();
    std::vector<Paso> rehacer();
    void vaciar();

private:
    void asentarCorrida();
    void transformar(qint64 pos, qint64 largo);

    std::vector<Paso> m_pasos;
    std::size_t m_hechos = 0; // m_pasos[0, m_hechos) are in the text; the rest were undone
    Tipo m_ultimoTipo = Tipo::Otro;
    // Received text not yet worked into the history: inserted at m_corridaPos.
    qint64 m_corridaPos = 0;
    qint64 m_corridaLargo = 0;
};

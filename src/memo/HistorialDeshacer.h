// What the user changed in the memo, to undo and redo. Text received from
// the port is not recorded, but it moves what is: received text that lands
// before a recorded change shifts it, so undo still finds the user's text
// where it now stands. Received text arrives as a run at the caret, so the
// shift is worked into the history once per run, not per byte.
//
// Main thread only.
#pragma once

#include <QString>

#include <optional>
#include <vector>

class HistorialDeshacer {
public:
    // One change: at pos, `quitado` gave way to `puesto`.
    struct Paso {
        qint64 pos = 0;
        QString quitado;
        QString puesto;
    };
    enum class Tipo { Otro, Escritura, Borrado };

    // A change the user made. Typing on, or deleting on, at the same place
    // joins the previous change, as in any editor.
    void anotar(qint64 pos, const QString &quitado, const QString &puesto, Tipo tipo);
    // Received text: [pos, pos + quitados) gave way to `puestos` characters.
    void recibido(qint64 pos, qint64 quitados, qint64 puestos);

    bool puedeDeshacer();
    bool puedeRehacer();
    // The change that undoes the last one, or redoes the last undone: replace
    // [pos, pos + quitado.size()) by `puesto`.
    std::optional<Paso> deshacer();
    std::optional<Paso> rehacer();
    void vaciar();

private:
    void asentarCorrida();
    void transformar(qint64 pos, qint64 quitados, qint64 puestos);

    std::vector<Paso> m_pasos;
    std::size_t m_hechos = 0; // m_pasos[0, m_hechos) are in the text; the rest were undone
    Tipo m_ultimoTipo = Tipo::Otro;
    // Received text not yet worked into the history: inserted at m_corridaPos.
    qint64 m_corridaPos = 0;
    qint64 m_corridaLargo = 0;
};

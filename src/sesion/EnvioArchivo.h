// A file sent whole through the port's transmit queue, as typed lines are,
// at the line's pace: the queue is refilled each time it drains to half
// (TPuertoSeries::OnColaLibre), from pieces read ahead on a thread of their
// own (LectorArchivo), so no byte is ever dropped at the queue's limit and a
// file of any size costs a few pieces of memory.
//
// With a pause after each line, a line's last byte (an LF, or a CR not
// followed by one) is sent alone: the queue drains, and the pause is the
// silence asked for plus what the line may still need to leave the driver.
//
// It ends when the queue has sent the file's last byte, or when it is
// stopped: cancelled, the port closed or lost, the file unreadable or
// changed while it is sent. What the queue still holds is then dropped, so
// the device has a leading part of the file, and the message says how much.
//
// Main thread only. It keeps the port's OnColaLibre and mark while it lives.
#pragma once

#include "LectorArchivo.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

class TPuertoSeries;

class EnvioArchivo : public QObject {
    Q_OBJECT

public:
    enum class Fin { Enviado, Cancelado, Cerrado, Perdido, Fallo };
    static constexpr int kProgresoMs = 250;

    explicit EnvioArchivo(TPuertoSeries &puerto, QObject *parent = nullptr);
    ~EnvioArchivo() override;

    // Starts sending the file at ruta; the port must be open. The reason it
    // cannot, naming the file; empty once started.
    QString empezar(const QString &ruta, int pausaMs);
    bool enCurso() const { return m_lector != nullptr; }
    const QString &ruta() const { return m_ruta; }
    qint64 total() const { return m_total; }
    // Bytes of it the driver took.
    qint64 enviados() const;
    // What is left at the pace so far, in milliseconds; -1 while unknown.
    qint64 restanteMs() const;

    // "12,5 s", "3 min 20 s", "2 h 5 min".
    static QString tiempo(qint64 ms);

    // Stops one under way for that reason (not Enviado nor Fallo): the port
    // is closed or lost already, or the user cancels. Quiet: no terminado().
    void parar(Fin motivo, bool callado = false);

signals:
    // Every kProgresoMs while it runs.
    void progreso();
    // It ended: mensaje for the user, naming the file; Fallo is an error.
    void terminado(EnvioArchivo::Fin fin, const QString &mensaje);

private:
    enum class Fase { Alimentando, Vaciando, EnPausa };

    void alimentar();
    void sinDatos();
    void alColaLibre();
    void vaciar();
    void vaciada();
    void seguir();
    void acabar(Fin fin, const QString &motivo);
    // Stops reading and sending; how long it ran.
    qint64 detener();
    void avisar(Fin fin, const QString &motivo, qint64 ms);
    // How long n bytes take on the line at its settings, rounded up.
    qint64 duracionMs(qint64 n) const;

    QPointer<TPuertoSeries> m_puerto; // gone first when the window goes
    std::unique_ptr<LectorArchivo> m_lector; // while it runs
    QString m_ruta;
    qint64 m_total = 0;
    int m_pausaMs = 0;
    std::uint64_t m_base = 0; // the port's count of bytes sent at the start
    QByteArray m_trozo;
    qsizetype m_pos = 0;
    Fase m_fase = Fase::Alimentando;
    bool m_final = false; // all of it is queued
    bool m_trasCR = false; // the last byte queued was a CR
    qint64 m_enLinea = 0; // bytes queued since the last pause
    QElapsedTimer m_reloj;
    QTimer m_progreso;
    QTimer m_pausa;
    QTimer m_reintento; // the reader is behind
};

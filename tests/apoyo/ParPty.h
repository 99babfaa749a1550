// A pseudo-terminal pair standing in for a serial line: the program opens the
// slave as a port (TERMINAL_SERIE_COMn points at it), the test plays the
// device at the master.
#pragma once

#include <QByteArray>
#include <QString>

#include <termios.h>

class ParPty {
public:
    // Maps COM<puerto> to the slave; puerto 0 maps nothing.
    explicit ParPty(int puerto = 1);
    ~ParPty();

    ParPty(const ParPty &) = delete;
    ParPty &operator=(const ParPty &) = delete;

    const QString &rutaEsclavo() const { return m_ruta; }
    int maestro() const { return m_maestro; }
    int esclavo() const { return m_esclavo; }

    // Writes everything, waiting while the line is full.
    void escribir(const QByteArray &datos);
    // Reads until n bytes have come or the time is up, serving the event
    // loop meanwhile; returns what came.
    QByteArray leer(int n, int msMaximo = 5000);
    // Reads whatever arrives within ms, serving the event loop.
    QByteArray leerDurante(int ms);

    // The slave's line state as the kernel holds it.
    termios estadoEsclavo() const;

    // The device goes away: the slave sees a hang-up.
    void cerrarMaestro();

private:
    int m_maestro = -1;
    int m_esclavo = -1; // held open so the line stays up between opens of the port
    int m_puerto = 0;
    QString m_ruta;
};

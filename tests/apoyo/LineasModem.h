// Modem lines for a pseudo-terminal, which has none (it answers the modem
// requests with ENOTTY): while one of these lives, the program's requests
// about the lines of that device are answered here at the system-call
// boundary (the ioctl of Averia.cpp), from a line state the test drives,
// and recorded. The rest of what the program asks of the device reaches it.
//
// Answered: TIOCMGET, TIOCMBIS, TIOCMBIC, TIOCMSET, TIOCMIWAIT (asleep
// until a line it waits for changes, or a signal comes: EINTR, as the
// kernel does), TIOCSBRK, TIOCCBRK. Thread-safe: the program asks from its
// threads, the test drives from its own.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <mutex>

class LineasModem {
public:
    // Serves the device at ruta (the pty's slave), as the kernel leaves a
    // device after an open: DTR and RTS raised, the inputs off. It must
    // outlive the program's opens of the device.
    explicit LineasModem(const QString &ruta);
    ~LineasModem();

    LineasModem(const LineasModem &) = delete;
    LineasModem &operator=(const LineasModem &) = delete;

    // The lines the device drives: TIOCM_CTS, TIOCM_DSR, TIOCM_CAR,
    // TIOCM_RNG. A wait for one that changes wakes.
    void ponerEntradas(int tiocm);
    // DTR and RTS as last set (TIOCM_DTR, TIOCM_RTS), and BREAK.
    int salidas() const;
    void ponerSalidas(int tiocm);
    bool enBreak() const;

    // The requests that changed something, in order: "DTR+", "DTR-",
    // "RTS+", "RTS-", "BREAK+", "BREAK-"; and when each came, in ms since
    // this object was made.
    QStringList peticiones() const;
    QList<qint64> instantes() const;
    void olvidarPeticiones();

    // Requests of this kind (TIOCMBIS...) answered with codigo from now on; 0: served again.
    void rechazar(unsigned long peticion, int codigo);

    // A driver without TIOCMIWAIT: it answers ENOTTY, so the lines must be read at intervals.
    void sinEsperaEnElNucleo(bool si);
    // How many TIOCMGET and TIOCMIWAIT have come.
    int lecturas() const;
    int esperas() const;

    // What the ioctl of Averia.cpp asks: true when the request was for the
    // device served, with the result in resultado (errno set).
    static bool servir(int fd, unsigned long peticion, void *argumento, int &resultado);

private:
    bool esElDispositivo(int fd) const;
    int atender(unsigned long peticion, void *argumento);
    int esperar(int lineas);
    void anotar(const char *que);

    unsigned long m_dispositivo = 0; // the slave's st_rdev
    mutable std::mutex m_mutex;
    int m_entradas = 0;
    int m_salidas;
    bool m_break = false;
    int m_cambios[4] = {}; // how often CTS, DSR, DCD, RI changed
    bool m_sinEspera = false;
    unsigned long m_rechazada = 0;
    int m_codigoRechazo = 0;
    int m_lecturas = 0;
    int m_esperas = 0;
    QStringList m_peticiones;
    QList<qint64> m_instantes;
    QElapsedTimer m_reloj;
    int m_aviso = -1; // an eventfd written at every change of the inputs
};

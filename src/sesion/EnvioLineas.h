// A line typed in the send box, or the test line, queued in the port's
// transmit queue whole or not at all: half a line is worse than none, so
// the user is told why when it does not go. The queue empties only while the
// main thread is free, so the room measured here is the room the line gets.
// A closed port takes nothing, and says nothing, as the component itself.
//
// Typed as hexadecimal (ponerHexadecimal) a line is its bytes (lineaHex);
// a malformed one is refused, nothing sent. While a file is sent, lines
// wait for it: mixed into it they would garble both. A line that went is
// the newest of the history.
//
// Main thread only.
#pragma once

#include <QByteArray>
#include <QString>

class EnvioArchivo;
class HistorialEnvio;
class TPuertoSeries;

class EnvioLineas {
public:
    EnvioLineas(TPuertoSeries &puerto, const EnvioArchivo &archivo, HistorialEnvio &historial);

    void ponerHexadecimal(bool si) { m_hexadecimal = si; }
    bool hexadecimal() const { return m_hexadecimal; }

    // texto as typed, then the line ending's bytes. Why nothing was queued,
    // for the user; empty when it was, or the port is closed.
    QString enviar(const QString &texto, const QByteArray &final);
    // The same for bytes as they are, kept in no history.
    QString encolarEntera(const QByteArray &linea);

private:
    TPuertoSeries &m_puerto;
    const EnvioArchivo &m_archivo;
    HistorialEnvio &m_historial;
    bool m_hexadecimal = false;
};

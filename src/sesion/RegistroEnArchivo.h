// The capture of the session to a file: the bytes exactly as received, or
// the text as the memo shows it (UTF-8, stamps and hexadecimal included when
// they are on). It runs until it is stopped, whether the port is open or
// not, and holds in order every byte (or every text) it is given meanwhile.
//
// Main thread only. recibido() and mostrado() are on the hot path, called
// for every received byte: they copy into a block of memory and nothing
// else. A block goes to the writer (EscritorRegistro) when it is full, or
// at most kEntregaMs after its first byte, so the file holds everything
// within a second; vaciar() and parar() put everything in the file before
// they return.
//
// A write that fails, or a file removed or moved while the capture runs,
// stops the capture: detenido() tells why, naming the file. What is already
// in the file stays there. So does a file that stops taking data (a pipe
// whose reader pauses, a terminal stopped, a mount that hangs): once the
// writer's queue is full, or when vaciar() or parar() has waited for it
// until its limit, the capture stops without waiting any longer, and
// detenido() says how much was not written.
#pragma once

#include "EscritorRegistro.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>

class RegistroEnArchivo : public QObject {
    Q_OBJECT

public:
    enum class Tipo { Bytes, Texto };
    static constexpr int kEntregaMs = 250;

    explicit RegistroEnArchivo(QObject *parent = nullptr);
    ~RegistroEnArchivo() override;

    // Stops a capture that runs, then opens ruta and starts: the file is
    // created if missing, and appended to (anadir) or emptied. The reason it
    // could not start, naming the file; empty once started.
    QString empezar(const QString &ruta, Tipo tipo, bool anadir);
    // Puts everything in the file and stops. Harmless when stopped. What the
    // file has not taken by limite is given up.
    void parar(QDeadlineTimer limite = QDeadlineTimer(EscritorRegistro::kEsperaMs));
    // Puts everything captured so far in the file and returns once it is
    // there; or at limite, with the capture stopped.
    void vaciar(QDeadlineTimer limite = QDeadlineTimer(EscritorRegistro::kEsperaMs));

    bool activo() const { return m_tipo != Modo::Parado; }
    Tipo tipo() const { return m_tipo == Modo::Texto ? Tipo::Texto : Tipo::Bytes; }
    // The file of the capture that runs, or that ran last.
    const QString &ruta() const { return m_ruta; }

    // A received byte, for a capture of bytes.
    void recibido(std::uint8_t x)
    {
        if (m_tipo != Modo::Bytes)
            return;
        if (m_libre == m_inicio || m_libre == m_fin)
            prepararBloque(1);
        *m_libre++ = char(x);
    }
    // Text as shown, for a capture of text, in UTF-8: ASCII but for
    // received UTF-8 (a surrogate pair always comes whole in one call).
    void mostrado(const char16_t *texto, qsizetype largo)
    {
        if (m_tipo != Modo::Texto)
            return;
        if (m_libre == m_inicio || m_fin - m_libre < 3 * largo)
            prepararBloque(3 * largo);
        for (qsizetype i = 0; i < largo; ++i) {
            if (texto[i] >= 0x80) {
                m_libre = enUtf8(texto + i, largo - i, m_libre);
                return;
            }
            *m_libre++ = char(texto[i]);
        }
    }

    // Text shown that is not a received byte's (the local echo), any
    // letters, for a capture of text; not on the hot path.
    void mostradoTexto(QStringView texto);

signals:
    // The capture stopped by itself; motivo is the whole message for the user.
    void detenido(const QString &motivo);

private:
    enum class Modo { Parado, Bytes, Texto };

    // Makes room for largo bytes and makes sure the block goes out in time.
    void prepararBloque(qsizetype largo);
    // Writes texto in UTF-8 to destino; where it ends.
    static char *enUtf8(const char16_t *texto, qsizetype largo, char *destino);
    void entregar();
    void alFallar();
    // Stops; the message for a failure the writer met, or empty.
    QString detener(QDeadlineTimer limite);

    Modo m_tipo = Modo::Parado;
    QString m_ruta;
    std::unique_ptr<EscritorRegistro> m_escritor;
    EscritorRegistro::Bloque m_bloque;
    char *m_inicio = nullptr;
    char *m_libre = nullptr;
    char *m_fin = nullptr;
    QTimer m_entrega;
};

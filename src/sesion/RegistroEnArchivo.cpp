/*
 * Buffers a session capture in one memory block and passes it to an EscritorRegistro, which holds
 * the open file. empezar() sets up the writer, the block and its three pointers. The append
 * methods then fill from m_libre towards m_fin, and entregar() passes on what lies between
 * m_inicio and m_libre when room runs out, the timer fires or the capture is flushed or stopped.
 * Writer failures come back as a queued alFallar(), and every stop goes through detener(), which
 * builds the user's message.
 */
#include "RegistroEnArchivo.h"

#include "MensajesArchivo.h"

#include <cstring>

RegistroEnArchivo::RegistroEnArchivo(QObject *parent) : QObject(parent)
{
    m_entrega.setSingleShot(true);
    m_entrega.setInterval(kEntregaMs);
    connect(&m_entrega, &QTimer::timeout, this, &RegistroEnArchivo::entregar);
}

RegistroEnArchivo::~RegistroEnArchivo()
{
    parar();
}

QString RegistroEnArchivo::empezar(const QString &ruta, Tipo tipo, bool anadir)
{
    // Comes before m_ruta changes, because detener() names the old file from it. It also leaves
    // m_tipo at Parado, so a failed open below ends with no capture active.
    parar();
    m_ruta = ruta;
    auto archivo = std::make_unique<ArchivoSalida>();
    if (!archivo->abrir(ruta, anadir ? ArchivoSalida::Modo::Anadir : ArchivoSalida::Modo::Vaciar))
        return tr("No se pudo registrar en %1: %2.")
            .arg(mensajesArchivo::rutaCorta(ruta), mensajesArchivo::motivo(archivo->codigo()));
    // Not from inside the wake-up's own call, which the writer's end would
    // delete under it.
    m_escritor = std::make_unique<EscritorRegistro>(std::move(archivo), [this] {
        QMetaObject::invokeMethod(this, &RegistroEnArchivo::alFallar, Qt::QueuedConnection);
    });
    m_bloque = m_escritor->bloqueVacio();
    m_inicio = m_libre = m_bloque.get();
    m_fin = m_inicio + EscritorRegistro::kBloque;
    // Set last: m_tipo is what lets the append methods use the pointers.
    m_tipo = tipo == Tipo::Texto ? Modo::Texto : Modo::Bytes;
    return {};
}

void RegistroEnArchivo::parar(QDeadlineTimer limite)
{
    // detener() has already cleared all state when the signal goes out, so a slot sees activo()
    // false.
    if (const QString motivo = detener(limite); !motivo.isEmpty())
        emit detenido(motivo);
}

void RegistroEnArchivo::vaciar(QDeadlineTimer limite)
{
    if (!activo())
        return;
    entregar();
    // The wait has used up limite, so the stop gets no further time.
    if (!m_escritor->esperar(limite))
        parar(QDeadlineTimer(0));
}

void RegistroEnArchivo::prepararBloque(qsizetype largo)
{
    if (m_fin - m_libre < largo)
        entregar();
    // A running timer is left alone: restarting it on each call would push back the delivery of
    // bytes already waiting.
    if (!m_entrega.isActive())
        m_entrega.start();
}

// Writes at most three bytes per UTF-16 unit (a pair takes four for its two), which is why
// mostrado() reserves 3 * largo. For example, 0x20AC becomes E2 82 AC.
char *RegistroEnArchivo::enUtf8(const char16_t *texto, qsizetype largo, char *d)
{
    for (qsizetype i = 0; i < largo; ++i) {
        char32_t c = texto[i];
        if (c < 0x80) {
            *d++ = char(c);
            continue;
        }
        if (c < 0x800) {
            *d++ = char(0xC0 | (c >> 6));
        } else {
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < largo) {
                // Joins a pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600, written as F0 9F 98 80. The ++i consumes the second half.
                c = 0x10000 + ((c - 0xD800) << 10) + (texto[++i] - 0xDC00);
                *d++ = char(0xF0 | (c >> 18));
                *d++ = char(0x80 | ((c >> 12) & 0x3F));
            } else {
                *d++ = char(0xE0 | (c >> 12));
            }
            *d++ = char(0x80 | ((c >> 6) & 0x3F));
        }
        *d++ = char(0x80 | (c & 0x3F));
    }
    return d;
}

void RegistroEnArchivo::entregar()
{
    if (!activo() || m_libre == m_inicio)
        return;
    // A full queue keeps its block, to be filled again, and the capture
    // stops when the receive path has returned.
    if (!m_escritor->entregar(m_bloque, m_libre - m_inicio))
        QMetaObject::invokeMethod(this, &RegistroEnArchivo::alFallar, Qt::QueuedConnection);
    // Taken again from m_bloque, which may hold another block after the call. With m_libre back at
    // m_inicio, the next append goes through prepararBloque(), which rearms the timer.
    m_inicio = m_libre = m_bloque.get();
    m_fin = m_inicio + EscritorRegistro::kBloque;
}

void RegistroEnArchivo::alFallar()
{
    // A capture stopped and started again since the writer failed has a
    // writer of its own, which has not. One that failed writes no more, and
    // one whose queue is full would keep the window waiting.
    if (activo() && m_escritor->fallo() != EscritorRegistro::Fallo::Ninguno)
        parar(QDeadlineTimer(0));
}

QString RegistroEnArchivo::detener(QDeadlineTimer limite)
{
    if (!activo())
        return {};
    // The partly filled block must be queued before terminar(). If this queues an alFallar(), it
    // later finds this capture gone and does nothing.
    entregar();
    m_escritor->terminar(limite);
    // The outcome is copied out here because the writer is destroyed just below.
    const EscritorRegistro::Fallo fallo = m_escritor->fallo();
    const int codigo = m_escritor->codigo();
    const QString perdido = mensajesArchivo::bytes(m_escritor->sinEscribir());
    m_escritor.reset();
    m_bloque.reset();
    m_inicio = m_libre = m_fin = nullptr;
    m_tipo = Modo::Parado;
    m_entrega.stop();

    const QString archivo = mensajesArchivo::rutaCorta(m_ruta);
    switch (fallo) {
    case EscritorRegistro::Fallo::Ninguno:
        return {};
    case EscritorRegistro::Fallo::Escribir:
        return tr("Se ha detenido el registro en %1: %2. Lo que ya estaba escrito sigue en el archivo.")
            .arg(archivo, mensajesArchivo::motivo(codigo));
    case EscritorRegistro::Fallo::Borrado:
        return tr("Se ha detenido el registro en %1: el archivo se ha borrado, y lo registrado con él.")
            .arg(archivo);
    case EscritorRegistro::Fallo::Movido:
        return tr("Se ha detenido el registro en %1: el archivo se ha movido a otra parte, y lo "
                  "registrado sigue en él.")
            .arg(archivo);
    case EscritorRegistro::Fallo::Sustituido:
        return tr("Se ha detenido el registro en %1: hay otro archivo en esa ruta, y el registro no "
                  "escribe en él.")
            .arg(archivo);
    case EscritorRegistro::Fallo::Desmontado:
        return tr("Se ha detenido el registro en %1: el medio donde estaba ya no está montado, y lo "
                  "registrado hasta entonces sigue en él.")
            .arg(archivo);
    case EscritorRegistro::Fallo::Desbordado:
        return tr("Se ha detenido el registro en %1: no acepta los datos al ritmo que llegan, y lo último "
                  "registrado (%2) no se ha escrito en él.")
            .arg(archivo, perdido);
    case EscritorRegistro::Fallo::Abandonado:
        return tr("Se ha detenido el registro en %1: ha dejado de aceptar datos, y lo último registrado (%2) "
                  "no se ha escrito en él.")
            .arg(archivo, perdido);
    }
    return {};
}

void RegistroEnArchivo::mostradoTexto(QStringView texto)
{
    if (m_tipo != Modo::Texto)
        return;
    // Converted first, so the room asked for is the exact byte count, not an upper bound as in
    // mostrado().
    const QByteArray utf8 = texto.toUtf8();
    if (m_libre == m_inicio || m_fin - m_libre < utf8.size())
        prepararBloque(utf8.size());
    std::memcpy(m_libre, utf8.constData(), std::size_t(utf8.size()));
    m_libre += utf8.size();
}

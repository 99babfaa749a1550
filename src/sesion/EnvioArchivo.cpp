#include "EnvioArchivo.h"

#include "MensajesArchivo.h"
#include "PuertoSeries.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>

namespace {

// Refilled at half: a burst of the file is half a queue, and the other half
// keeps the line busy meanwhile.
constexpr std::uint32_t kMarca = TPuertoSeries::kCapacidadCola / 2;
constexpr int kReintentoMs = 5;

} // namespace

QString EnvioArchivo::tiempo(qint64 ms)
{
    if (ms < 60000)
        return tr("%1 s").arg(QString::number(double(ms) / 1000, 'f', 1).replace(u'.', u','));
    const qint64 s = (ms + 500) / 1000;
    return s < 3600 ? tr("%1 min %2 s").arg(s / 60).arg(s % 60)
                    : tr("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60);
}

EnvioArchivo::EnvioArchivo(TPuertoSeries &puerto, QObject *parent) : QObject(parent), m_puerto(&puerto)
{
    m_progreso.setInterval(kProgresoMs);
    m_pausa.setSingleShot(true);
    m_pausa.setTimerType(Qt::PreciseTimer); // a coarse one may end it a few per cent early
    m_reintento.setSingleShot(true);
    m_reintento.setInterval(kReintentoMs);
    connect(&m_progreso, &QTimer::timeout, this, [this] {
        // A close that nobody told of (it is told: this is the last guard).
        if (!m_puerto || !m_puerto->abierto())
            return parar(Fin::Cerrado);
        // Also while the line takes nothing and the queue never drains.
        if (m_lector->fallado())
            return sinDatos();
        emit progreso();
    });
    connect(&m_pausa, &QTimer::timeout, this, &EnvioArchivo::seguir);
    connect(&m_reintento, &QTimer::timeout, this, &EnvioArchivo::alimentar);
    m_puerto->OnColaLibre = [this](QObject *) { alColaLibre(); };
}

EnvioArchivo::~EnvioArchivo()
{
    parar(Fin::Cancelado, true);
    if (m_puerto)
        m_puerto->OnColaLibre = nullptr;
}

QString EnvioArchivo::empezar(const QString &ruta, int pausaMs)
{
    const QString nombre = mensajesArchivo::rutaCorta(ruta);
    if (enCurso())
        return tr("No se puede enviar %1: ya se está enviando %2.").arg(nombre, QFileInfo(m_ruta).fileName());
    if (!m_puerto || !m_puerto->abierto())
        return tr("No se puede enviar %1: el puerto está cerrado.").arg(nombre);
    auto lector = std::make_unique<LectorArchivo>();
    int codigo = 0;
    if (!lector->abrir(ruta, codigo))
        return tr("No se puede enviar %1: %2.").arg(nombre, mensajesArchivo::motivoAlLeer(codigo));
    m_lector = std::move(lector);
    m_ruta = ruta;
    m_total = m_lector->tamano();
    m_pausaMs = std::max(pausaMs, 0);
    m_base = m_puerto->enviados();
    m_trozo.clear();
    m_pos = 0;
    m_fase = Fase::Alimentando;
    m_final = false;
    m_trasCR = false;
    m_enLinea = 0;
    m_reloj.start();
    m_progreso.start();
    // The first bytes go from the event loop: an end within this call (an
    // empty file its reader has already read) would reach the caller before
    // it has heard of the start, and leave it showing a send that is over.
    QTimer::singleShot(0, this, &EnvioArchivo::alimentar);
    return {};
}

qint64 EnvioArchivo::enviados() const
{
    return m_puerto ? qint64(m_puerto->enviados() - m_base) : 0;
}

qint64 EnvioArchivo::restanteMs() const
{
    const qint64 hechos = enviados();
    const qint64 ms = m_reloj.isValid() ? m_reloj.elapsed() : 0;
    if (!enCurso() || hechos <= 0 || ms < 1000)
        return -1;
    return qint64(double(m_total - hechos) * double(ms) / double(hechos));
}

void EnvioArchivo::alimentar()
{
    if (!enCurso() || m_fase != Fase::Alimentando)
        return;
    if (m_lector->fallado())
        return sinDatos();
    std::uint32_t libres = m_puerto->espacioEnCola();
    while (libres > 0) {
        if (m_pos == m_trozo.size()) {
            m_trozo.clear(); // before the next piece: no more than one held here
            if (!m_lector->tomar(m_trozo))
                return sinDatos();
            m_pos = 0;
        }
        const char x = m_trozo[m_pos];
        // A CR alone ended a line: the pause comes before what follows it.
        if (m_trasCR && x != '\n') {
            m_trasCR = false;
            return vaciar();
        }
        m_trasCR = false;
        ++m_pos;
        ++m_enLinea;
        (void)m_puerto->TransmitirDato(BYTE(x)); // there is room
        --libres;
        if (m_pausaMs > 0 && x == '\n')
            return vaciar();
        m_trasCR = m_pausaMs > 0 && x == '\r';
    }
    m_puerto->ponerAvisoCola(kMarca);
}

void EnvioArchivo::sinDatos()
{
    int codigo = 0;
    qint64 ahora = 0;
    switch (m_lector->fallo(codigo, ahora)) {
    case LectorArchivo::Fallo::Ninguno:
        break;
    case LectorArchivo::Fallo::Lectura:
        return acabar(Fin::Fallo, tr("no se pudo leer el archivo: %1").arg(mensajesArchivo::motivoAlLeer(codigo)));
    case LectorArchivo::Fallo::Acortado:
        return acabar(Fin::Fallo, tr("el archivo se ha acortado mientras se enviaba (tenía %1 bytes y ahora tiene %2)")
                                      .arg(m_total)
                                      .arg(ahora));
    case LectorArchivo::Fallo::Cambiado:
        return acabar(Fin::Fallo, tr("el archivo ha cambiado mientras se enviaba"));
    }
    if (!m_lector->acabado())
        return m_reintento.start();
    m_final = true;
    vaciar();
}

// The queue is left to drain: for the end, or for a pause.
void EnvioArchivo::vaciar()
{
    m_fase = Fase::Vaciando;
    if (m_puerto->espacioEnCola() == TPuertoSeries::kCapacidadCola)
        return vaciada();
    m_puerto->ponerAvisoCola(0);
}

void EnvioArchivo::alColaLibre()
{
    if (!enCurso())
        return;
    if (m_fase == Fase::Alimentando)
        return alimentar();
    if (m_fase == Fase::Vaciando && m_puerto->espacioEnCola() == TPuertoSeries::kCapacidadCola)
        vaciada();
}

void EnvioArchivo::vaciada()
{
    if (m_final)
        return acabar(Fin::Enviado, {});
    // The driver may still hold the whole line: the silence starts once it has left.
    m_fase = Fase::EnPausa;
    m_pausa.start(int(std::min<qint64>(m_pausaMs + duracionMs(m_enLinea), INT_MAX)));
    m_enLinea = 0;
}

void EnvioArchivo::seguir()
{
    m_fase = Fase::Alimentando;
    alimentar();
}

qint64 EnvioArchivo::duracionMs(qint64 n) const
{
    const double baudios = std::max<DWORD>(m_puerto->velocidad(), 110);
    const double datos = 6 + double(m_puerto->BitesDatos);
    const double paridad = m_puerto->Paridad == NoParidad ? 0 : 1;
    const double stop = m_puerto->BitsStop == Stop1 ? 1 : m_puerto->BitsStop == Stop15 ? 1.5 : 2;
    return qint64(std::ceil(double(n) * (1 + datos + paridad + stop) * 1000 / baudios));
}

void EnvioArchivo::parar(Fin motivo, bool callado)
{
    if (!enCurso())
        return;
    const qint64 ms = detener();
    if (!callado)
        avisar(motivo, {}, ms);
}

void EnvioArchivo::acabar(Fin fin, const QString &motivo)
{
    avisar(fin, motivo, detener());
}

qint64 EnvioArchivo::detener()
{
    // What is still queued of it never leaves: the count of what was sent is final.
    if (m_puerto) {
        m_puerto->descartarCola();
        m_puerto->ponerAvisoCola(TPuertoSeries::kCapacidadCola);
    }
    m_lector.reset();
    m_progreso.stop();
    m_pausa.stop();
    m_reintento.stop();
    m_trozo = QByteArray();
    return m_reloj.elapsed();
}

void EnvioArchivo::avisar(Fin fin, const QString &motivo, qint64 ms)
{
    const qint64 hechos = enviados();
    const QString nombre = QFileInfo(m_ruta).fileName();
    const QString cuenta = tr("Se enviaron %1 de %2 bytes.").arg(hechos).arg(m_total);
    QString mensaje;
    switch (fin) {
    case Fin::Enviado:
        mensaje = tr("Enviado %1: %2 bytes en %3.").arg(nombre).arg(hechos).arg(tiempo(ms));
        break;
    case Fin::Cancelado:
        mensaje = tr("Envío de %1 cancelado. %2").arg(nombre, cuenta);
        break;
    case Fin::Cerrado:
        mensaje = tr("Envío de %1 detenido: se cerró el puerto. %2").arg(nombre, cuenta);
        break;
    case Fin::Perdido:
        mensaje = tr("Envío de %1 detenido: se perdió el puerto. %2").arg(nombre, cuenta);
        break;
    case Fin::Fallo:
        mensaje = tr("Envío de %1 detenido: %2. %3").arg(mensajesArchivo::rutaCorta(m_ruta), motivo, cuenta);
        break;
    }
    emit terminado(fin, mensaje);
}

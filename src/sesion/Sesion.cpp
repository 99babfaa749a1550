#include "Sesion.h"

#include "GuardadoTexto.h"
#include "MapaPuertos.h"
#include "MensajesArchivo.h"
#include "MensajesPuerto.h"
#include "PuertoSeries.h"

#include <QFileInfo>

#include <utility>

Sesion::Sesion(TPuertoSeries &puerto, std::function<bool()> abrir, QObject *parent)
    : QObject(parent),
      m_puerto(puerto),
      m_abrir(std::move(abrir)),
      m_lineas(puerto),
      m_historial(HistorialEnvio::archivoDelUsuario()),
      m_envioArchivo(puerto),
      m_envioLineas(puerto, m_envioArchivo, m_historial),
      m_eco(puerto, m_textoRecibido)
{
    connect(&m_registro, &RegistroEnArchivo::detenido, this, &Sesion::registroDetenido);
    connect(&m_seguimiento, &QTimer::timeout, this, &Sesion::seguirGuardado);
    connect(&m_espera, &EsperaDispositivo::vuelto, this, [this] { reabrir(false); });
    connect(&m_espera, &EsperaDispositivo::sigueAhi, this, [this] { reabrir(true); });
    connect(&m_espera, &EsperaDispositivo::otroDispositivo, this, &Sesion::otroDispositivo);
    connect(&m_historial, &HistorialEnvio::aviso, this, [this](const QString &texto) { emit mensaje(texto, 0); });
    connect(&m_envioArchivo, &EnvioArchivo::terminado, this, &Sesion::envioTerminado);
    // The echo goes into a capture of text as it goes into the memo.
    connect(&m_eco, &EcoLocal::mostrar, this, [this](const char16_t *letras, qsizetype largo, bool finDeLinea) {
        m_registro.mostradoTexto(QStringView(letras, largo));
        if (finDeLinea)
            m_registro.mostradoTexto(u"\n");
    });
    connect(&m_envioArchivo, &EnvioArchivo::progreso, this, [this] {
        emit progresoEnvio(m_envioArchivo.enviados(), m_envioArchivo.total(), m_envioArchivo.restanteMs());
    });

    m_archivoOpciones = MapaPuertos::delPrograma().archivo();
    QStringList avisos;
    m_opciones = OpcionesSesion::leer(m_archivoOpciones, avisos);
    for (const QString &a : std::as_const(avisos))
        qWarning("%s", qPrintable(a));
    m_puerto.ponerRitmoEnvio(m_opciones.ritmoEnvio);
    m_puerto.ponerAjustesAmpliados(m_opciones.linea);
    m_envioLineas.ponerHexadecimal(m_opciones.envioHex);
    m_eco.ponerActivo(m_opciones.ecoLocal);
    m_eco.ponerMarcado(m_opciones.marcarEco);
}

Sesion::~Sesion()
{
    acabar();
}

void Sesion::abierto()
{
    m_lineas.abierto();
    recordarDispositivo(false);
    if (m_registroAlAbrir.isEmpty())
        return;
    const QString fallo = empezarRegistro(std::exchange(m_registroAlAbrir, QString()), RegistroEnArchivo::Tipo::Bytes, true);
    if (!fallo.isEmpty())
        emit aviso(fallo);
}

void Sesion::cerrado()
{
    m_lineas.cerrado();
    m_envioArchivo.parar(EnvioArchivo::Fin::Cerrado);
    m_registro.vaciar();
}

void Sesion::perdido()
{
    m_lineas.cerrado();
    m_envioArchivo.parar(EnvioArchivo::Fin::Perdido);
    m_registro.vaciar();
    if (!m_opciones.reconectar)
        return;
    if (m_eligiendo > 0) {
        emit mensaje(tr("No se espera a que vuelva el dispositivo de %1: se perdió con un diálogo del puerto abierto.")
                         .arg(mensajesPuerto::puertoYDispositivo(m_puerto)),
                     0);
        return;
    }
    esperarDispositivo();
}

void Sesion::acabar(QDeadlineTimer limite)
{
    m_lineas.cerrado();
    // Nothing may open once the window has begun to go.
    m_espera.dejar();
    m_envioArchivo.parar(EnvioArchivo::Fin::Cancelado, true);
    m_registro.parar(limite);
    if (!m_guardado)
        return;
    const QString ruta = m_guardado->ruta();
    if (const int codigo = acabarGuardado(limite); codigo != 0)
        qWarning("%s", qPrintable(tr("No se pudo guardar el texto en %1: %2.").arg(ruta, mensajesArchivo::motivo(codigo))));
}

// ---- The capture -------------------------------------------------------------

QString Sesion::empezarRegistro(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir)
{
    const QString fallo = m_registro.empezar(ruta, tipo, anadir);
    emit registroCambiado();
    return fallo;
}

void Sesion::pararRegistro()
{
    m_registro.parar();
    emit registroCambiado();
}

void Sesion::registroDetenido(const QString &motivo)
{
    emit registroCambiado();
    // Also where no box is seen: when the program ends, or is ended.
    qWarning("%s", qPrintable(motivo));
    // Not from inside whatever stopped it: the box runs an event loop.
    QTimer::singleShot(0, this, [this, motivo] { emit aviso(motivo); });
}

// ---- The memo's text saved -----------------------------------------------------

void Sesion::guardarTexto(AlmacenTexto::Copia copia, const QString &ruta)
{
    if (m_guardado)
        return;
    m_guardado = std::make_unique<GuardadoTexto>(std::move(copia), ruta);
    emit guardadoCambiado(true);
    m_desdeGuardado.start();
    m_seguimiento.start(100);
}

void Sesion::seguirGuardado()
{
    const QString nombre = QFileInfo(m_guardado->ruta()).fileName();
    if (!m_guardado->terminado()) {
        // A save that ends within a second needs no word.
        if (m_desdeGuardado.elapsed() >= 1000 && m_guardado->total() > 0)
            emit mensaje(tr("Guardando el texto en %1: %2 %")
                             .arg(nombre)
                             .arg(100 * m_guardado->escritos() / m_guardado->total()),
                         0);
        return;
    }
    const QString ruta = m_guardado->ruta();
    const int codigo = acabarGuardado(QDeadlineTimer(0)); // it has ended
    if (codigo == 0) {
        emit mensaje(tr("Texto guardado en %1").arg(nombre), 5000);
        return;
    }
    emit mensajeBorrado();
    emit aviso(tr("No se pudo guardar el texto en %1: %2. Lo que hubiera antes en esa ruta sigue como estaba.")
                   .arg(mensajesArchivo::rutaCorta(ruta), mensajesArchivo::motivo(codigo)));
}

int Sesion::acabarGuardado(QDeadlineTimer limite)
{
    if (!m_guardado)
        return 0;
    const int codigo = m_guardado->codigo(limite);
    m_guardado.reset(); // lets go of the memo's pieces here, on the main thread
    m_seguimiento.stop();
    emit guardadoCambiado(false);
    return codigo;
}

// ---- Options -----------------------------------------------------------------

void Sesion::guardarOpciones()
{
    if (const QString fallo = m_opciones.guardar(m_archivoOpciones); !fallo.isEmpty()) {
        const QString texto = tr("No se pudieron guardar las opciones en %1: %2").arg(m_archivoOpciones, fallo);
        qWarning("%s", qPrintable(texto));
        emit mensaje(texto, 10000);
    }
}

void Sesion::elegirRitmoEnvio(TRitmoEnvio ritmo)
{
    // A file goes at the line's pace; the choice counts once it has gone.
    if (!m_envioArchivo.enCurso())
        m_puerto.ponerRitmoEnvio(ritmo);
    elegir(&OpcionesSesion::ritmoEnvio, ritmo);
}

void Sesion::elegirLinea(const LineaElegida &elegida)
{
    const TAjustesAmpliados antes = m_puerto.ajustesAmpliados();
    if (elegida.velocidad)
        m_puerto.ponerVelocidad(*elegida.velocidad);
    TAjustesAmpliados ahora = m_puerto.ajustesAmpliados();
    ahora.flujo = elegida.flujo;
    ahora.alAbrir = elegida.alAbrir;
    m_puerto.ponerAjustesAmpliados(ahora);
    OpcionesSesion o = m_opciones;
    if (ahora.velocidad != antes.velocidad)
        o.linea.velocidad = ahora.velocidad;
    if (ahora.flujo != antes.flujo)
        o.linea.flujo = ahora.flujo;
    if (ahora.alAbrir != antes.alAbrir)
        o.linea.alAbrir = ahora.alAbrir;
    o.msBreak = elegida.msBreak;
    if (o == m_opciones)
        return;
    m_opciones = o;
    guardarOpciones();
}

void Sesion::usarEnEstaEjecucion(std::optional<DWORD> velocidad, std::optional<TControlFlujo> flujo)
{
    if (velocidad)
        m_puerto.ponerVelocidad(*velocidad);
    TAjustesAmpliados a = m_puerto.ajustesAmpliados();
    a.flujo = flujo.value_or(a.flujo);
    m_puerto.ponerAjustesAmpliados(a);
    emit lineaCambiada();
}

void Sesion::elegirEnvioHex(bool si)
{
    m_envioLineas.ponerHexadecimal(si);
    elegir(&OpcionesSesion::envioHex, si);
}

void Sesion::elegirEco(bool si)
{
    m_eco.ponerActivo(si);
    elegir(&OpcionesSesion::ecoLocal, si);
}

void Sesion::elegirMarcarEco(bool si)
{
    m_eco.ponerMarcado(si);
    elegir(&OpcionesSesion::marcarEco, si);
}

// ---- A file sent -----------------------------------------------------------------

QString Sesion::enviarArchivo(const QString &ruta)
{
    const TRitmoEnvio antes = m_puerto.ritmoEnvio();
    m_puerto.ponerRitmoEnvio(TRitmoEnvio::ComoLaLinea);
    const QString fallo = m_envioArchivo.empezar(ruta, m_opciones.pausaLineaMs);
    if (!fallo.isEmpty()) {
        m_puerto.ponerRitmoEnvio(antes);
        return fallo;
    }
    emit envioCambiado(true);
    return {};
}

void Sesion::cancelarEnvio()
{
    m_envioArchivo.parar(EnvioArchivo::Fin::Cancelado);
}

void Sesion::envioTerminado(EnvioArchivo::Fin fin, const QString &texto)
{
    m_puerto.ponerRitmoEnvio(m_opciones.ritmoEnvio);
    emit envioCambiado(false);
    // A failure, and a loss, whose message the wait for the device would
    // replace in the status bar at once, are told in a box.
    if (fin == EnvioArchivo::Fin::Fallo || fin == EnvioArchivo::Fin::Perdido) {
        emit mensajeBorrado();
        // Not from inside whatever stopped it: the box runs an event loop.
        QTimer::singleShot(0, this, [this, texto] { emit aviso(texto); });
        return;
    }
    emit mensaje(texto, fin == EnvioArchivo::Fin::Enviado ? 10000 : 0);
}

void Sesion::elegirReconectar(bool si)
{
    elegir(&OpcionesSesion::reconectar, si);
    if (!si && m_espera.esperando()) {
        dejarDeEsperar();
        emit mensaje(tr("Ya no se espera a que vuelva el dispositivo."), 5000);
    }
}

// ---- A lost port's device ------------------------------------------------------

QString Sesion::rutaDelPuerto() const
{
    return QString::fromLocal8Bit(rutaDispositivo(nombreDispositivo(m_puerto.NombrePuerto)).c_str());
}

void Sesion::recordarDispositivo(bool sinAusencia)
{
    m_espera.recordar(rutaDelPuerto());
    m_abiertoSinAusencia = sinAusencia;
    m_desdeApertura.start();
}

// The window shows the port closed, as after any loss: only the status bar
// tells of the wait.
void Sesion::esperarDispositivo()
{
    if (m_espera.ruta().isEmpty())
        return;
    m_falloAlVolver.clear();
    // A node that stays is tried once at the wait's start (EsperaDispositivo),
    // unless it was reopened that way and lost again at once: its device
    // stays broken, and each open would raise DTR again, resetting the board.
    constexpr qint64 kVidaMinimaMs = 5000;
    const bool sigueRoto = m_abiertoSinAusencia && m_desdeApertura.elapsed() < kVidaMinimaMs;
    m_espera.esperar(!sigueRoto);
    const QString puerto = mensajesPuerto::puertoYDispositivo(m_puerto);
    emit mensaje(sigueRoto ? tr("El dispositivo de %1 se ha perdido de nuevo nada más volver a abrirlo: se espera a "
                                "que desaparezca y vuelva.")
                                 .arg(puerto)
                           : tr("Esperando a que vuelva el dispositivo de %1…").arg(puerto),
                 0);
}

void Sesion::dejarDeEsperar()
{
    if (!m_espera.esperando())
        return;
    m_espera.dejar();
    emit mensajeBorrado();
}

void Sesion::reabrir(bool sinAusencia)
{
    // The map may have been edited meanwhile: only the path that was lost is opened.
    if (rutaDelPuerto() != m_espera.ruta() || m_puerto.abierto())
        return;
    if (m_abrir()) { // with the settings it had
        m_lineas.abierto();
        recordarDispositivo(sinAusencia);
        emit mensaje(tr("El dispositivo de %1 ha vuelto: el puerto está abierto de nuevo.")
                         .arg(mensajesPuerto::puertoYDispositivo(m_puerto)),
                     0);
        return;
    }
    // The node that was lost, still there and not openable, has not come
    // back: the wait goes on without a word.
    if (sinAusencia)
        return;
    // Tried again only when something changes where it is; said once.
    const QString fallo = tr("El dispositivo de %1 ha vuelto, pero no se puede abrir: %2. Se sigue esperando.")
                              .arg(mensajesPuerto::puertoYDispositivo(m_puerto),
                                   mensajesPuerto::motivo(m_puerto, m_puerto.ultimoError()));
    if (fallo != m_falloAlVolver) {
        m_falloAlVolver = fallo;
        emit mensaje(fallo, 0);
    }
}

void Sesion::otroDispositivo(const QString &diferencia)
{
    if (rutaDelPuerto() != m_espera.ruta())
        return;
    emit mensaje(tr("En la ruta de %1 hay otro dispositivo (%2): no se abre, y se sigue esperando al que se perdió.")
                     .arg(mensajesPuerto::puertoYDispositivo(m_puerto), diferencia),
                 0);
}

Sesion::Eleccion::Eleccion(Sesion &sesion) : m_sesion(sesion)
{
    m_sesion.dejarDeEsperar();
    ++m_sesion.m_eligiendo;
}

Sesion::Eleccion::~Eleccion()
{
    --m_sesion.m_eligiendo;
}

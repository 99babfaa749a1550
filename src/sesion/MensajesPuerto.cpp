/*
 * Puts a port's name, its line settings and its failures into Spanish for the user, and reads a
 * typed speed. A failure's text is built in layers: the step that failed, our reason for the code
 * where razon() knows one, a hint about the speed, and last the system's own words.
 * leerVelocidad() works the other way, from text to number, and returns an empty text when it
 * succeeds. The port is only read, never changed.
 */
#include "MensajesPuerto.h"

#include "MensajesArchivo.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cerrno>

namespace mensajesPuerto {

namespace {

QString tr(const char *texto)
{
    return QCoreApplication::translate("mensajesPuerto", texto);
}

QString modo(const TPuertoSeries &puerto)
{
    return QString::fromStdString(puerto.modo());
}

// Our reason in Spanish for a code the program meets; empty for others.
QString razon(DWORD codigo)
{
    switch (codigo) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return tr("el dispositivo no existe");
    case EBUSY:
        return tr("el dispositivo está en uso");
    case EACCES:
    case EPERM:
        return tr("no hay permiso para usar el dispositivo");
    case ENOTTY:
        return tr("el dispositivo no es un puerto serie");
    case EIO:
        return tr("error de entrada/salida: el dispositivo se ha desconectado o no responde");
    case EISDIR:
        return tr("la ruta es un directorio, no un dispositivo");
    case ENAMETOOLONG:
        return tr("la ruta del dispositivo es demasiado larga");
    default:
        return {};
    }
}

} // namespace

QString puertoYDispositivo(const TPuertoSeries &puerto)
{
    // The device path is worked out from the port's name, not taken from an open device, so this
    // also serves for a port that is closed.
    const std::string nombre = nombreDispositivo(puerto.NombrePuerto);
    // A path longer than a line would make the message box wider than the screen.
    const QString ruta = mensajesArchivo::rutaCorta(QString::fromLocal8Bit(rutaDispositivo(nombre).c_str()));
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(nombre),
                                         ruta.isEmpty() ? tr("sin dispositivo") : ruta);
}

QString ajustesDeLinea(const TPuertoSeries &puerto)
{
    const TAjustesAmpliados &a = puerto.ajustesAmpliados();
    // The comma form, whatever the flow control, with the speed in use.
    const QString texto = QString::fromStdString(
        cadenaModo(puerto.VelocidadBaudios, puerto.Paridad, puerto.BitesDatos, puerto.BitsStop, {a.velocidad}));
    const QStringList c = texto.split(QLatin1Char(',')); // speed, parity, data bits, stop bits
    if (c.size() != 4)
        return texto; // a setting outside its list leaves its field out
    // The fields are put in the usual short order, data bits before parity: 115200, N, 8 and 1
    // become "115200 8N1".
    QString ajustes = c[0] + QLatin1Char(' ') + c[2] + c[1] + c[3];
    if (a.flujo == TControlFlujo::RtsCts)
        ajustes += QStringLiteral(" RTS/CTS");
    else if (a.flujo == TControlFlujo::XonXoff)
        ajustes += QStringLiteral(" XON/XOFF");
    return ajustes;
}

QString leerVelocidad(const QString &texto, DWORD &baudios)
{
    const QString t = texto.trimmed();
    const bool negativa = t.startsWith(QLatin1Char('-'));
    const QString cifras = negativa ? t.mid(1) : t;
    // Checked by hand because toULongLong() also takes a leading plus sign. Only the digits 0 to 9
    // pass, and an empty text or a lone "-" fails here.
    const bool numero = !cifras.isEmpty()
                        && std::all_of(cifras.begin(), cifras.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!numero)
        return tr("«%1» no es una velocidad: escriba los baudios en cifras, como 250000").arg(texto);
    bool cabe = false;
    const qulonglong valor = cifras.toULongLong(&cabe);
    // toULongLong() returns 0 when the number does not fit, so valor alone cannot tell zero from
    // overflow; cabe does. "-5" is refused here, while "-0" goes on to the message for 0.
    if (negativa && (valor != 0 || !cabe))
        return tr("la velocidad no puede ser negativa");
    if (valor == 0 && cabe)
        return tr("la velocidad no puede ser 0");
    constexpr qulonglong kMaxima = 0xFFFFFFFFu;
    // Two limits: 4294967296 fits in 64 bits but not in a DWORD, and a number of 25 digits fits in
    // neither. The digits are shown as typed, since valor is of no use in the second case.
    if (!cabe || valor > kMaxima)
        return tr("%1 baudios es más de lo que admite el sistema (como mucho %2)").arg(cifras).arg(kMaxima);
    // The one place where baudios is written: after a refusal the caller's value is as it was.
    baudios = static_cast<DWORD>(valor);
    return {};
}

QString motivo(const TPuertoSeries &puerto, const TErrorPuerto &error)
{
    const QString porque = razon(error.codigo);
    // Joins what failed and why with a colon, or gives what failed alone when razon() has no text
    // for the code.
    const auto conRazon = [&porque](const QString &que) {
        return porque.isEmpty() ? que : que + QStringLiteral(": ") + porque;
    };
    QString texto;
    switch (error.paso) {
    // The reason stands alone here, with no words about the step.
    case TFalloPuerto::Abrir:
        texto = porque.isEmpty() ? tr("error del sistema") : porque;
        break;
    case TFalloPuerto::LeerEstado:
        texto = conRazon(tr("no se pudo leer la configuración de la línea"));
        break;
    case TFalloPuerto::Modo:
        texto = tr("la configuración %1 no es válida").arg(modo(puerto));
        break;
    case TFalloPuerto::AplicarEstado:
        // Without a known reason the device is said to have rejected the settings; with one, such
        // as EIO, the sentence says they could not be applied and why.
        texto = porque.isEmpty() ? tr("el dispositivo rechazó la configuración %1").arg(modo(puerto))
                                 : conRazon(tr("no se pudo aplicar la configuración %1").arg(modo(puerto)));
        // Beyond the list the speed is the likely cause: said plainly.
        if (puerto.ajustesAmpliados().velocidad != 0)
            texto += tr("; quizá no admite %1 baudios").arg(puerto.ajustesAmpliados().velocidad);
        break;
    case TFalloPuerto::CrearHilo:
        texto = tr("no se pudo crear el hilo de lectura");
        break;
    case TFalloPuerto::Desconexion:
        texto = tr("el dispositivo ha desaparecido o ya no responde");
        break;
    case TFalloPuerto::Ninguno:
        texto = tr("motivo desconocido");
        break;
    }
    // The codes are errno values here; the system's own words, in the
    // locale's language where it has them, follow ours.
    if (error.codigo != 0)
        texto += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(describirError(error.codigo).c_str()));
    return texto;
}

} // namespace mensajesPuerto

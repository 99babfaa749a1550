#include "OpcionesSesion.h"

#include "ArchivoSalida.h"
#include "MensajesArchivo.h"
#include "MensajesPuerto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <iterator>
#include <type_traits>


namespace {

const QString kGrupo = QStringLiteral("sesion");
const QString kMarcas = QStringLiteral("marcasDeTiempo");
const QString kHexadecimal = QStringLiteral("hexadecimal");
const QString kTipoRegistro = QStringLiteral("tipoDeRegistro");
const QString kReconectar = QStringLiteral("reconectarAlVolver");
const QString kEnvio = QStringLiteral("envio");
const QLatin1String kUnBytePorVuelta("unBytePorVuelta");
const QLatin1String kComoLaLinea("comoLaLinea");
const QString kVelocidad = QStringLiteral("velocidad");
const QString kFlujo = QStringLiteral("flujo");
const QString kLineasAlAbrir = QStringLiteral("lineasAlAbrir");
const QString kBreak = QStringLiteral("break");
// The values of flujo and lineasAlAbrir, in the enumerations' order.
const QLatin1String kFlujos[] = {QLatin1String("ninguno"), QLatin1String("rtscts"), QLatin1String("xonxoff")};
const QLatin1String kAlAbrir[] = {QLatin1String("subidas"), QLatin1String("bajadas")};

const char *texto(bool si)
{
    return si ? "true" : "false";
}

} // namespace

OpcionesSesion OpcionesSesion::leer(const QString &archivo, QStringList &avisos)
{
    OpcionesSesion o;
    if (archivo.isEmpty() || !QFile::exists(archivo))
        return o;
    QSettings ajustes(archivo, QSettings::IniFormat);
    ajustes.beginGroup(kGrupo);
    // The value as written, whatever QSettings made of it: an unquoted
    // comma turns it into a list.
    const auto valor = [&ajustes](const QString &clave) {
        const QVariant v = ajustes.value(clave);
        return v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    };
    const auto ignorar = [&](const QString &clave, const QString &visto, const char *esperado, const char *omision) {
        avisos.append(QStringLiteral("%1: [%2] %3=%4 no es %5; se usa %6")
                          .arg(archivo, kGrupo, clave, visto, QString::fromUtf8(esperado),
                               QString::fromUtf8(omision)));
    };
    const auto leerSiNo = [&](const QString &clave, bool &destino) {
        if (!ajustes.contains(clave))
            return;
        const QString v = valor(clave).trimmed().toLower();
        if (v == QLatin1String("true") || v == QLatin1String("false"))
            destino = v == QLatin1String("true");
        else
            ignorar(clave, valor(clave), "true ni false", texto(destino));
    };
    leerSiNo(kMarcas, o.marcas);
    leerSiNo(kHexadecimal, o.hexadecimal);
    leerSiNo(kReconectar, o.reconectar);
    if (ajustes.contains(kEnvio)) {
        const QString v = valor(kEnvio).trimmed();
        if (v.compare(kComoLaLinea, Qt::CaseInsensitive) == 0)
            o.ritmoEnvio = TRitmoEnvio::ComoLaLinea;
        else if (v.compare(kUnBytePorVuelta, Qt::CaseInsensitive) != 0)
            ignorar(kEnvio, valor(kEnvio), "unBytePorVuelta ni comoLaLinea", "unBytePorVuelta");
    }
    if (ajustes.contains(kVelocidad)) {
        DWORD baudios = 0;
        if (mensajesPuerto::leerVelocidad(valor(kVelocidad), baudios).isEmpty())
            o.linea.velocidad = baudios;
        else
            ignorar(kVelocidad, valor(kVelocidad), "una velocidad en baudios", "la de la lista");
    }
    // A value out of a list of words, as the enumeration's ordinal.
    const auto leerPalabra = [&](const QString &clave, const auto &palabras, const char *esperado, auto &destino) {
        if (!ajustes.contains(clave))
            return;
        const QString v = valor(clave).trimmed();
        for (std::size_t i = 0; i < std::size(palabras); ++i) {
            if (v.compare(palabras[i], Qt::CaseInsensitive) == 0) {
                destino = std::remove_reference_t<decltype(destino)>(i);
                return;
            }
        }
        ignorar(clave, valor(clave), esperado, palabras[0].data());
    };
    leerPalabra(kFlujo, kFlujos, "ninguno, rtscts ni xonxoff", o.linea.flujo);
    leerPalabra(kLineasAlAbrir, kAlAbrir, "subidas ni bajadas", o.linea.alAbrir);
    if (ajustes.contains(kBreak)) {
        bool numero = false;
        const int ms = valor(kBreak).trimmed().toInt(&numero);
        if (numero && ms >= kBreakMinimo && ms <= kBreakMaximo)
            o.msBreak = ms;
        else
            ignorar(kBreak, valor(kBreak), "un número de milisegundos de 1 a 10000", "250");
    }
    if (ajustes.contains(kTipoRegistro)) {
        const QString v = valor(kTipoRegistro).trimmed().toLower();
        if (v == QLatin1String("bytes") || v == QLatin1String("texto"))
            o.tipoRegistro = v == QLatin1String("texto") ? RegistroEnArchivo::Tipo::Texto : RegistroEnArchivo::Tipo::Bytes;
        else
            ignorar(kTipoRegistro, valor(kTipoRegistro), "bytes ni texto", "bytes");
    }
    return o;
}

QString OpcionesSesion::guardar(const QString &archivo) const
{
    if (archivo.isEmpty())
        return {};
    // QSettings would write the whole file anew, without the comments a
    // user put in the port map; the group is written by hand instead.
    QStringList lineas;
    if (QFile viejo(archivo); viejo.exists()) {
        if (!viejo.open(QIODevice::ReadOnly))
            return viejo.errorString(); // rather than lose the ports the user wrote
        lineas = QString::fromUtf8(viejo.readAll()).split(QLatin1Char('\n'));
    }
    QStringList nuevas;
    bool enGrupo = false;
    for (const QString &linea : std::as_const(lineas)) {
        const QString limpia = linea.trimmed();
        if (limpia.startsWith(QLatin1Char('[')))
            enGrupo = limpia == QLatin1Char('[') + kGrupo + QLatin1Char(']');
        if (!enGrupo)
            nuevas.append(linea);
    }
    while (!nuevas.isEmpty() && nuevas.constLast().trimmed().isEmpty())
        nuevas.removeLast();
    if (!nuevas.isEmpty())
        nuevas.append(QString());
    nuevas << QLatin1Char('[') + kGrupo + QLatin1Char(']')
           << kMarcas + QLatin1Char('=') + QLatin1String(texto(marcas))
           << kHexadecimal + QLatin1Char('=') + QLatin1String(texto(hexadecimal))
           << kTipoRegistro + QLatin1Char('=')
                  + (tipoRegistro == RegistroEnArchivo::Tipo::Texto ? QLatin1String("texto") : QLatin1String("bytes"))
           << kReconectar + QLatin1Char('=') + QLatin1String(texto(reconectar))
           << kEnvio + QLatin1Char('=') + (ritmoEnvio == TRitmoEnvio::ComoLaLinea ? kComoLaLinea : kUnBytePorVuelta);
    const OpcionesSesion omision;
    if (linea.velocidad != omision.linea.velocidad)
        nuevas << kVelocidad + QLatin1Char('=') + QString::number(linea.velocidad);
    if (linea.flujo != omision.linea.flujo)
        nuevas << kFlujo + QLatin1Char('=') + kFlujos[std::size_t(linea.flujo)];
    if (linea.alAbrir != omision.linea.alAbrir)
        nuevas << kLineasAlAbrir + QLatin1Char('=') + kAlAbrir[std::size_t(linea.alAbrir)];
    if (msBreak != omision.msBreak)
        nuevas << kBreak + QLatin1Char('=') + QString::number(msBreak);
    nuevas << QString();

    (void)QDir().mkpath(QFileInfo(archivo).absolutePath()); // a folder that cannot be made fails the open
    const QByteArray contenido = nuevas.join(QLatin1Char('\n')).toUtf8();
    ArchivoSalida nuevo;
    if (!nuevo.abrir(archivo, ArchivoSalida::Modo::Sustituir) || !nuevo.escribir(contenido.constData(), contenido.size())
        || !nuevo.terminar())
        return mensajesArchivo::motivo(nuevo.codigo());
    return {};
}

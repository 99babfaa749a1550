/*
 * Reads the session's options from one group of an INI file and writes them back with as few
 * changes as it can. leer() starts from the defaults and replaces an option only when its entry
 * passes the check, adding a warning otherwise. guardar() goes the other way without QSettings: it
 * compares each option with the file's present text, gathers the differences and hands them to
 * EditorGrupo in one call. Both directions share the key names and word lists above them, so a
 * word changed there changes what is read and what is written.
 */
#include "OpcionesSesion.h"

#include "EditorGrupo.h"
#include "MensajesPuerto.h"

#include <QFile>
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
const QString kEnvioHex = QStringLiteral("envioHexadecimal");
const QString kIntroEnvia = QStringLiteral("introEnvia");
const QString kEcoLocal = QStringLiteral("ecoLocal");
const QString kMarcarEco = QStringLiteral("marcarEco");
const QString kPausaLinea = QStringLiteral("pausaTrasLineaMs");
const QLatin1String kUnBytePorVuelta("unBytePorVuelta");
const QLatin1String kComoLaLinea("comoLaLinea");
const QString kVelocidad = QStringLiteral("velocidad");
const QString kFlujo = QStringLiteral("flujo");
const QString kLineasAlAbrir = QStringLiteral("lineasAlAbrir");
const QString kBreak = QStringLiteral("break");
// The values of flujo and lineasAlAbrir, in the enumerations' order.
const QLatin1String kFlujos[] = {QLatin1String("ninguno"), QLatin1String("rtscts"), QLatin1String("xonxoff")};
// A word's position is its enumerator's value: leerPalabra() casts the position to the enumeration
// and guardar() indexes with the enumerator. Reordering either side alone would swap meanings, and
// a new enumerator needs its word here.
const QLatin1String kAlAbrir[] = {QLatin1String("subidas"), QLatin1String("bajadas")};
const QString kUtf8 = QStringLiteral("utf8");
const QString kEscapes = QStringLiteral("secuenciasDeEscape");
const QString kCrIniciaLinea = QStringLiteral("crIniciaLinea");
const QString kRecibidoAlFinal = QStringLiteral("recibidoAlFinal");
// By the enumeration's order.
const QLatin1String kNombresEscapes[] = {QLatin1String("talCual"), QLatin1String("quitadas")};

// Gives the spelling that leerSiNo() accepts, so what guardar() writes can be read back.
const char *texto(bool si)
{
    return si ? "true" : "false";
}

} // namespace

// A missing file is the normal first run, so it gives the defaults with no warning. A bad entry
// never stops the rest from being read.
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
        // For example, break=1,5 arrives as the list "1" and "5" and is joined again to "1,5", so
        // the number check refuses it and the warning shows what the user wrote.
        const QVariant v = ajustes.value(clave);
        return v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    };
    // All six texts go into one arg() call, which replaces the marks in a single pass: a value
    // such as %6 in the file is shown as it is and not filled in.
    const auto ignorar = [&](const QString &clave, const QString &visto, const char *esperado, const char *omision) {
        avisos.append(QStringLiteral("%1: [%2] %3=%4 no es %5; se usa %6")
                          .arg(archivo, kGrupo, clave, visto, QString::fromUtf8(esperado),
                               QString::fromUtf8(omision)));
    };
    // Upper and lower case and outer spaces do not matter. On a bad value destino is untouched and
    // still holds the default, which is why the warning can name it from there.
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
    leerSiNo(kUtf8, o.utf8);
    leerSiNo(kCrIniciaLinea, o.crIniciaLinea);
    leerSiNo(kRecibidoAlFinal, o.recibidoAlFinal);
    leerSiNo(kEnvioHex, o.envioHex);
    leerSiNo(kIntroEnvia, o.introEnvia);
    leerSiNo(kEcoLocal, o.ecoLocal);
    leerSiNo(kMarcarEco, o.marcarEco);
    if (ajustes.contains(kPausaLinea)) {
        bool bien = false;
        // toInt() reports failure through bien and returns 0, which is itself a valid pause, so
        // the flag has to be tested as well as the range. An empty entry fails too.
        const int ms = valor(kPausaLinea).trimmed().toInt(&bien);
        if (bien && ms >= 0 && ms <= kPausaMaximaMs)
            o.pausaLineaMs = ms;
        else
            ignorar(kPausaLinea, valor(kPausaLinea), "un número de milisegundos de 0 a 60000", "0");
    }
    if (ajustes.contains(kEnvio)) {
        const QString v = valor(kEnvio).trimmed();
        // Only comoLaLinea needs an assignment: unBytePorVuelta is already the default in o, so
        // that word merely has to escape the warning.
        if (v.compare(kComoLaLinea, Qt::CaseInsensitive) == 0)
            o.ritmoEnvio = TRitmoEnvio::ComoLaLinea;
        else if (v.compare(kUnBytePorVuelta, Qt::CaseInsensitive) != 0)
            ignorar(kEnvio, valor(kEnvio), "unBytePorVuelta ni comoLaLinea", "unBytePorVuelta");
    }
    if (ajustes.contains(kVelocidad)) {
        // Read into a local, so that a refused speed leaves o.linea.velocidad at its default. An
        // empty answer from leerVelocidad() means success.
        DWORD baudios = 0;
        if (mensajesPuerto::leerVelocidad(valor(kVelocidad), baudios).isEmpty())
            o.linea.velocidad = baudios;
        else
            ignorar(kVelocidad, valor(kVelocidad), "una velocidad en baudios", "la de la lista");
    }
    // A value out of a list of words, as the enumeration's ordinal.
    const auto leerPalabra = [&](const QString &clave, const auto &palabras, const char *esperado, auto &destino) {
        // An absent key keeps the default quietly. The warning below names the first word as the
        // value used, so each list must begin with its option's default.
        if (!ajustes.contains(clave))
            return;
        const QString v = valor(clave).trimmed();
        for (std::size_t i = 0; i < std::size(palabras); ++i) {
            if (v.compare(palabras[i], Qt::CaseInsensitive) == 0) {
                // The cast goes to whatever type destino has, so one lambda serves the three
                // enumerations: flujo=XonXoff matches at i = 2 and stores the enumerator of value
                // 2.
                destino = std::remove_reference_t<decltype(destino)>(i);
                return;
            }
        }
        ignorar(clave, valor(clave), esperado, palabras[0].data());
    };
    leerPalabra(kFlujo, kFlujos, "ninguno, rtscts ni xonxoff", o.linea.flujo);
    leerPalabra(kLineasAlAbrir, kAlAbrir, "subidas ni bajadas", o.linea.alAbrir);
    leerPalabra(kEscapes, kNombresEscapes, "talCual ni quitadas", o.escapes);
    if (ajustes.contains(kBreak)) {
        bool numero = false;
        const int ms = valor(kBreak).trimmed().toInt(&numero);
        // Unlike the pause, 0 is refused here. The 250 in the warning is written by hand and has
        // to follow the default of msBreak, as the range in its text follows the two limits.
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

// The file is read afresh, so edits made since leer() are compared and kept. The same reading
// serves the comparisons and the final write.
QString OpcionesSesion::guardar(const QString &archivo) const
{
    if (archivo.isEmpty())
        return {};
    const EditorGrupo::Lectura leida = EditorGrupo::leer(archivo);
    if (!leida.fallo.isEmpty())
        return leida.fallo; // rather than lose the ports the user wrote
    // Only what differs from the file as leer() reads it: "True" stays "True".
    EditorGrupo::Cambios cambios;
    // Text is compared, not meaning: 0100 in the file differs from 100 and is rewritten. An entry
    // that leer() refused differs as well, so hexadecimal=maybe is replaced by the value in use.
    const auto poner = [&](const QString &clave, const QString &valor) {
        const std::optional<QByteArray> escrito = EditorGrupo::valor(leida.texto, kGrupo, clave);
        if (!escrito || QString::fromUtf8(*escrito).compare(valor, Qt::CaseInsensitive) != 0)
            cambios.append({clave, valor});
    };
    poner(kMarcas, QLatin1String(texto(marcas)));
    poner(kHexadecimal, QLatin1String(texto(hexadecimal)));
    poner(kTipoRegistro,
          tipoRegistro == RegistroEnArchivo::Tipo::Texto ? QStringLiteral("texto") : QStringLiteral("bytes"));
    poner(kReconectar, QLatin1String(texto(reconectar)));
    poner(kEnvio, ritmoEnvio == TRitmoEnvio::ComoLaLinea ? kComoLaLinea : kUnBytePorVuelta);
    // The line's options, and how received text is shown, are there only
    // while they differ from their defaults: set back to one, the key goes.
    const OpcionesSesion omision;
    // Three outcomes: away from the default, the value is written if it differs; at the default
    // with the key in the file, the key is removed; at the default without it, nothing happens.
    // With flujo=rtscts in the file and flow control set back to none, the change is flujo with no
    // value. A refused entry whose option stayed at its default is removed in the same way.
    const auto ponerOQuitar = [&](const QString &clave, bool deOmision, const QString &valor) {
        if (!deOmision)
            poner(clave, valor);
        else if (EditorGrupo::valor(leida.texto, kGrupo, clave))
            cambios.append({clave, std::nullopt});
    };
    // Compared with a default-constructed object, not with fixed values, so a default changed in
    // the class is followed here.
    ponerOQuitar(kVelocidad, linea.velocidad == omision.linea.velocidad, QString::number(linea.velocidad));
    ponerOQuitar(kFlujo, linea.flujo == omision.linea.flujo, kFlujos[std::size_t(linea.flujo)]);
    ponerOQuitar(kLineasAlAbrir, linea.alAbrir == omision.linea.alAbrir, kAlAbrir[std::size_t(linea.alAbrir)]);
    ponerOQuitar(kBreak, msBreak == omision.msBreak, QString::number(msBreak));
    ponerOQuitar(kUtf8, utf8 == omision.utf8, QLatin1String(texto(utf8)));
    ponerOQuitar(kEscapes, escapes == omision.escapes, kNombresEscapes[int(escapes)]);
    ponerOQuitar(kCrIniciaLinea, crIniciaLinea == omision.crIniciaLinea, QLatin1String(texto(crIniciaLinea)));
    ponerOQuitar(kRecibidoAlFinal, recibidoAlFinal == omision.recibidoAlFinal, QLatin1String(texto(recibidoAlFinal)));
    ponerOQuitar(kEnvioHex, envioHex == omision.envioHex, QLatin1String(texto(envioHex)));
    ponerOQuitar(kIntroEnvia, introEnvia == omision.introEnvia, QLatin1String(texto(introEnvia)));
    ponerOQuitar(kEcoLocal, ecoLocal == omision.ecoLocal, QLatin1String(texto(ecoLocal)));
    ponerOQuitar(kMarcarEco, marcarEco == omision.marcarEco, QLatin1String(texto(marcarEco)));
    ponerOQuitar(kPausaLinea, pausaLineaMs == omision.pausaLineaMs, QString::number(pausaLineaMs));
    // Stays empty unless EditorGrupo::guardar() fills it, and an empty text is how this method
    // reports success.
    QString motivo;
    (void)EditorGrupo::guardar(archivo, leida, kGrupo, cambios, motivo); // the reason tells all a caller needs
    return motivo;
}

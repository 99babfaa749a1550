#include "MapaPuertos.h"

#include "Comm.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

namespace {

MapaPuertos &mapaDelPrograma()
{
    static MapaPuertos mapa;
    return mapa;
}

// Why a device path cannot be used; empty when it can.
QString motivoDeRuta(const QString &ruta)
{
    if (ruta.isEmpty())
        return QStringLiteral("falta la ruta del dispositivo");
    if (!ruta.startsWith(QLatin1Char('/')))
        return QStringLiteral("\"%1\" no es una ruta absoluta").arg(ruta);
    return {};
}

// QSettings tells the values but not where they stand, and a warning must
// name the line. Like QSettings, the last line with the key counts.
int lineaDeClave(const QStringList &lineas, const QString &grupo, const QString &clave)
{
    const QString cabecera = QLatin1Char('[') + grupo + QLatin1Char(']');
    int hallada = 0;
    bool enGrupo = false;
    for (int i = 0; i < lineas.size(); ++i) {
        const QString linea = lineas[i].trimmed();
        if (linea.startsWith(QLatin1Char('[')))
            enGrupo = linea == cabecera;
        else if (enGrupo && linea.section(QLatin1Char('='), 0, 0).trimmed() == clave)
            hallada = i + 1;
    }
    return hallada;
}

// Reads the group [puertos] of the port file into destinos.
void leerArchivo(const QString &archivo, MapaPuertos::Destinos &destinos, QStringList *avisos)
{
    if (archivo.isEmpty() || !QFile::exists(archivo))
        return;
    auto avisar = [avisos](const QString &texto) {
        if (avisos)
            avisos->append(texto);
    };
    QSettings ajustes(archivo, QSettings::IniFormat);
    if (ajustes.status() != QSettings::NoError) {
        avisar(QStringLiteral("%1: no se puede leer como archivo de configuración; se ignora").arg(archivo));
        return;
    }
    QStringList lineas;
    if (QFile texto(archivo); texto.open(QIODevice::ReadOnly | QIODevice::Text))
        lineas = QString::fromUtf8(texto.readAll()).split(QLatin1Char('\n'));

    const QString grupo = QStringLiteral("puertos");
    ajustes.beginGroup(grupo);
    for (const QString &clave : ajustes.childKeys()) {
        const int linea = lineaDeClave(lineas, grupo, clave);
        const QString donde = linea > 0 ? QStringLiteral("%1:%2").arg(archivo).arg(linea) : archivo;
        const int numero = MapaPuertos::numeroDePuerto(clave);
        if (numero == 0) {
            avisar(QStringLiteral("%1: \"%2\" no es un nombre de puerto (COM1 a COM9); entrada ignorada")
                       .arg(donde, clave));
            continue;
        }
        // An unquoted comma makes QSettings split the value into a list.
        const QVariant valor = ajustes.value(clave);
        const QString ruta = valor.typeId() == QMetaType::QStringList
                                 ? valor.toStringList().join(QLatin1Char(','))
                                 : valor.toString();
        if (const QString motivo = motivoDeRuta(ruta); !motivo.isEmpty()) {
            avisar(QStringLiteral("%1: %2: %3; entrada ignorada").arg(donde, clave, motivo));
            continue;
        }
        destinos[std::size_t(numero - 1)] = {ruta, MapaPuertos::Origen::Archivo, donde};
    }
}

} // namespace

int MapaPuertos::numeroDePuerto(const QString &nombre)
{
    if (nombre.size() != 4 || !nombre.startsWith(QLatin1String("COM")))
        return 0;
    const QChar cifra = nombre[3];
    return cifra >= QLatin1Char('1') && cifra <= QLatin1Char('9') ? cifra.digitValue() : 0;
}

QString MapaPuertos::leerEntrada(const QString &entrada, int &numero, QString &ruta)
{
    const qsizetype igual = entrada.indexOf(QLatin1Char('='));
    if (igual < 0)
        return QStringLiteral("\"%1\" no tiene la forma COMn=/ruta/del/dispositivo").arg(entrada);
    const QString nombre = entrada.left(igual);
    const int n = numeroDePuerto(nombre);
    if (n == 0)
        return QStringLiteral("\"%1\" no es un nombre de puerto (COM1 a COM9)").arg(nombre);
    const QString valor = entrada.mid(igual + 1);
    if (const QString motivo = motivoDeRuta(valor); !motivo.isEmpty())
        return motivo;
    numero = n;
    ruta = valor;
    return {};
}

QString MapaPuertos::archivoDelUsuario()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/terminal-serie/terminal-serie.conf");
}

void MapaPuertos::fijarLineaDeOrdenes(int numero, const QString &ruta, const QString &donde)
{
    m_lineaDeOrdenes[std::size_t(numero - 1)] = {ruta, Origen::LineaDeOrdenes, donde};
}

MapaPuertos::Destinos MapaPuertos::destinos(QStringList *avisos) const
{
    Destinos d;
    for (int n = 1; n <= kPuertos; ++n)
        d[std::size_t(n - 1)].ruta = QStringLiteral("/dev/ttyS%1").arg(n - 1);
    leerArchivo(m_archivo, d, avisos);
    for (int n = 1; n <= kPuertos; ++n) {
        const QString variable = QStringLiteral("TERMINAL_SERIE_COM%1").arg(n);
        const QString ruta = qEnvironmentVariable(variable.toLatin1().constData());
        if (ruta.isEmpty())
            continue;
        if (const QString motivo = motivoDeRuta(ruta); !motivo.isEmpty()) {
            if (avisos)
                avisos->append(QStringLiteral("%1: %2; se ignora").arg(variable, motivo));
            continue;
        }
        d[std::size_t(n - 1)] = {ruta, Origen::Entorno, variable};
    }
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (!m_lineaDeOrdenes[i].ruta.isEmpty())
            d[i] = m_lineaDeOrdenes[i];
    }
    return d;
}

void MapaPuertos::instalar(const MapaPuertos &mapa)
{
    mapaDelPrograma() = mapa;
}

const MapaPuertos &MapaPuertos::delPrograma()
{
    return mapaDelPrograma();
}

MapaPuertos::Destinos MapaPuertos::actuales()
{
    QStringList avisos;
    const Destinos d = delPrograma().destinos(&avisos);
    static QMutex cerrojo;
    static QSet<QString> dichos;
    const QMutexLocker bloqueo(&cerrojo);
    for (const QString &aviso : std::as_const(avisos)) {
        if (!dichos.contains(aviso)) {
            dichos.insert(aviso);
            qWarning("%s", qPrintable(aviso));
        }
    }
    return d;
}

std::string rutaDispositivo(const std::string &nombrePuerto)
{
    const int n = MapaPuertos::numeroDePuerto(QString::fromStdString(nombrePuerto));
    if (n == 0)
        return {};
    return MapaPuertos::actuales()[std::size_t(n - 1)].ruta.toLocal8Bit().toStdString();
}

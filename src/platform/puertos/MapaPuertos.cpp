#include "MapaPuertos.h"

#include "Comm.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace {

MapaPuertos &mapaDelPrograma()
{
    static MapaPuertos mapa;
    return mapa;
}

// Guards the warnings said this run, and those the window has yet to show.
QMutex &cerrojo()
{
    static QMutex c;
    return c;
}

QStringList &porMostrar()
{
    static QStringList avisos;
    return avisos;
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

// The first line (from 1) that is neither a group, a key with its value, a
// comment nor blank; 0 when there is none. Not QSettings::status(): that
// tells only the instance that parsed the file, and files are parsed once
// and then shared among instances.
int lineaIlegible(const QStringList &lineas)
{
    for (int i = 0; i < lineas.size(); ++i) {
        const QString linea = lineas[i].trimmed();
        const bool grupo = linea.startsWith(QLatin1Char('[')) && linea.endsWith(QLatin1Char(']'));
        if (!linea.isEmpty() && !linea.startsWith(QLatin1Char(';')) && !linea.startsWith(QLatin1Char('#')) && !grupo
            && !linea.contains(QLatin1Char('=')))
            return i + 1;
    }
    return 0;
}

// The line of a key in a group, for a warning that names it; like
// QSettings, the last line with the key counts.
int lineaDeClave(const QStringList &lineas, const QString &cabecera, const QString &clave)
{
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

// Where each COMn key of the file stands. QSettings tells the values but
// not their lines, and neither a key given twice nor one outside its group.
struct LineasDeClaves {
    bool hayGrupo = false;
    // For each port: the lines (from 1) of its key in [puertos], in order.
    std::array<QList<int>, MapaPuertos::kPuertos> enGrupo;
    // For each port: the first line of its key outside any [puertos] group.
    std::array<int, MapaPuertos::kPuertos> fuera{};
};

LineasDeClaves lineasDeClaves(const QStringList &lineas, const QString &cabecera)
{
    LineasDeClaves l;
    bool enGrupo = false;
    for (int i = 0; i < lineas.size(); ++i) {
        const QString linea = lineas[i].trimmed();
        if (linea.startsWith(QLatin1Char('['))) {
            enGrupo = linea == cabecera;
            l.hayGrupo = l.hayGrupo || enGrupo;
            continue;
        }
        const int numero = MapaPuertos::numeroDePuerto(linea.section(QLatin1Char('='), 0, 0).trimmed());
        if (numero == 0 || !linea.contains(QLatin1Char('=')))
            continue;
        const auto p = std::size_t(numero - 1);
        if (enGrupo)
            l.enGrupo[p].append(i + 1);
        else if (l.fuera[p] == 0)
            l.fuera[p] = i + 1;
    }
    return l;
}

// Reads the group [puertos] of the port file into destinos. A port whose
// entry cannot be used is left with its reason in problema.
void leerArchivo(const QString &archivo, MapaPuertos::Destinos &destinos, QStringList &avisos)
{
    if (archivo.isEmpty() || !QFile::exists(archivo))
        return;
    const auto todosSin = [&](const QString &problema) {
        avisos.append(problema);
        for (MapaPuertos::Destino &d : destinos)
            d.problema = problema;
    };
    QFile texto(archivo);
    if (QFileInfo(archivo).isDir()) {
        todosSin(QStringLiteral("%1: es una carpeta, no el archivo de puertos").arg(archivo));
        return;
    }
    if (!texto.open(QIODevice::ReadOnly | QIODevice::Text)) {
        todosSin(QStringLiteral("%1: no se puede leer el archivo de puertos (%2)").arg(archivo, texto.errorString()));
        return;
    }
    const QStringList lineas = QString::fromUtf8(texto.readAll()).split(QLatin1Char('\n'));
    if (const int mala = lineaIlegible(lineas); mala > 0) {
        todosSin(QStringLiteral("%1:%2: no se entiende como archivo de configuración (líneas [grupo] y clave=valor)")
                     .arg(archivo)
                     .arg(mala));
        return;
    }
    QSettings ajustes(archivo, QSettings::IniFormat);

    const QString grupo = QStringLiteral("puertos");
    const QString cabecera = QLatin1Char('[') + grupo + QLatin1Char(']');
    const LineasDeClaves claves = lineasDeClaves(lineas, cabecera);
    for (int n = 1; n <= MapaPuertos::kPuertos; ++n) {
        const auto p = std::size_t(n - 1);
        const QList<int> &enGrupo = claves.enGrupo[p];
        if (!claves.hayGrupo && claves.fuera[p] > 0) {
            const QString problema = QStringLiteral("%1:%2: COM%3 está fuera del grupo [puertos] (falta la línea "
                                                    "[puertos] antes de las entradas)")
                                         .arg(archivo).arg(claves.fuera[p]).arg(n);
            avisos.append(problema);
            destinos[p].problema = problema;
        } else if (enGrupo.size() > 1) {
            QStringList donde;
            for (const int linea : enGrupo)
                donde.append(QString::number(linea));
            const QString problema = QStringLiteral("%1: COM%2 está más de una vez en [puertos] (líneas %3)")
                                         .arg(archivo).arg(n).arg(donde.join(QStringLiteral(", ")));
            avisos.append(problema);
            destinos[p].problema = problema;
        }
    }

    ajustes.beginGroup(grupo);
    for (const QString &clave : ajustes.childKeys()) {
        const int linea = lineaDeClave(lineas, cabecera, clave);
        const QString donde = linea > 0 ? QStringLiteral("%1:%2").arg(archivo).arg(linea) : archivo;
        const int numero = MapaPuertos::numeroDePuerto(clave);
        if (numero == 0) {
            avisos.append(QStringLiteral("%1: \"%2\" no es un nombre de puerto (COM1 a COM9); entrada ignorada")
                              .arg(donde, clave));
            continue;
        }
        MapaPuertos::Destino &d = destinos[std::size_t(numero - 1)];
        if (!d.problema.isEmpty())
            continue;
        // An unquoted comma makes QSettings split the value into a list.
        const QVariant valor = ajustes.value(clave);
        const QString ruta = valor.typeId() == QMetaType::QStringList
                                 ? valor.toStringList().join(QLatin1Char(','))
                                 : valor.toString();
        if (const QString motivo = motivoDeRuta(ruta); !motivo.isEmpty()) {
            d.problema = QStringLiteral("%1: %2: %3").arg(donde, clave, motivo);
            avisos.append(d.problema);
            continue;
        }
        d = {ruta, MapaPuertos::Origen::Archivo, donde, {}};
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
    m_lineaDeOrdenes[std::size_t(numero - 1)] = {ruta, Origen::LineaDeOrdenes, donde, {}};
}

MapaPuertos::Destinos MapaPuertos::destinos(QStringList *avisos) const
{
    QStringList dichos;
    Destinos d;
    for (int n = 1; n <= kPuertos; ++n)
        d[std::size_t(n - 1)].ruta = QStringLiteral("/dev/ttyS%1").arg(n - 1);
    leerArchivo(m_archivo, d, dichos);
    for (int n = 1; n <= kPuertos; ++n) {
        const QString variable = QStringLiteral("TERMINAL_SERIE_COM%1").arg(n);
        const QString ruta = qEnvironmentVariable(variable.toLatin1().constData());
        if (ruta.isEmpty())
            continue;
        Destino &destino = d[std::size_t(n - 1)];
        if (const QString motivo = motivoDeRuta(ruta); !motivo.isEmpty()) {
            destino.problema = QStringLiteral("%1: %2").arg(variable, motivo);
            dichos.append(destino.problema);
            continue;
        }
        destino = {ruta, Origen::Entorno, variable, {}};
    }
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (!m_lineaDeOrdenes[i].ruta.isEmpty())
            d[i] = m_lineaDeOrdenes[i];
        // An entry meant for this port was dropped: the default would be a
        // device the user did not choose, perhaps a real UART.
        if (d[i].origen == Origen::Omision && !d[i].problema.isEmpty())
            d[i].ruta.clear();
    }
    if (avisos)
        avisos->append(dichos);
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
    const QMutexLocker bloqueo(&cerrojo());
    static QSet<QString> dichos;
    for (const QString &aviso : std::as_const(avisos)) {
        if (!dichos.contains(aviso)) {
            dichos.insert(aviso);
            qWarning("%s", qPrintable(aviso));
            porMostrar().append(aviso);
        }
    }
    return d;
}

QStringList MapaPuertos::avisosSinMostrar()
{
    const QMutexLocker bloqueo(&cerrojo());
    return std::exchange(porMostrar(), {});
}

std::string rutaDispositivo(const std::string &nombrePuerto)
{
    const int n = MapaPuertos::numeroDePuerto(QString::fromStdString(nombrePuerto));
    if (n == 0)
        return {};
    return MapaPuertos::actuales()[std::size_t(n - 1)].ruta.toLocal8Bit().toStdString();
}

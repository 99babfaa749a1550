#include "ArchivoPuertos.h"

#include "ArchivoSalida.h"
#include "MensajesArchivo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

QString tr(const char *texto)
{
    return QCoreApplication::translate("ArchivoPuertos", texto);
}

// A path as QSettings reads it back: quoted when a comma, a semicolon, a
// quote or a backslash would change it, or spaces at its ends be lost.
QString valorIni(const QString &ruta)
{
    static const QString especiales = QStringLiteral(",;\"\\=#");
    bool comillas = ruta.trimmed() != ruta;
    for (const QChar c : ruta)
        comillas = comillas || especiales.contains(c);
    if (!comillas)
        return ruta;
    QString escapada = ruta;
    escapada.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escapada + QLatin1Char('"');
}

bool escribirEntero(const QString &ruta, const QByteArray &contenido, int &codigo)
{
    ArchivoSalida archivo;
    const bool bien = archivo.abrir(ruta, ArchivoSalida::Modo::Sustituir)
                      && archivo.escribir(contenido.constData(), contenido.size()) && archivo.terminar();
    codigo = archivo.codigo();
    return bien;
}

} // namespace

QByteArray ArchivoPuertos::aplicar(const QByteArray &viejo, const Cambios &cambios)
{
    const QString cabecera = QStringLiteral("[puertos]");
    QStringList lineas = viejo.isEmpty() ? QStringList() : QString::fromUtf8(viejo).split(QLatin1Char('\n'));
    if (!lineas.isEmpty() && lineas.constLast().isEmpty())
        lineas.removeLast(); // the final line end, put back below
    Cambios pendientes = cambios;
    std::array<bool, MapaPuertos::kPuertos> vista{};
    QStringList nuevas;
    bool enGrupo = false;
    qsizetype finDelGrupo = -1; // where a new key goes: after the group's last entry
    for (const QString &linea : std::as_const(lineas)) {
        const QString limpia = linea.trimmed();
        if (limpia.startsWith(QLatin1Char('['))) {
            enGrupo = limpia == cabecera;
            nuevas.append(linea);
            if (enGrupo)
                finDelGrupo = nuevas.size();
            continue;
        }
        const int n = enGrupo && limpia.contains(QLatin1Char('='))
                          ? MapaPuertos::numeroDePuerto(limpia.section(QLatin1Char('='), 0, 0).trimmed())
                          : 0;
        if (n == 0) {
            nuevas.append(linea);
            if (enGrupo && !limpia.isEmpty())
                finDelGrupo = nuevas.size();
            continue;
        }
        const auto p = std::size_t(n - 1);
        const std::optional<QString> &cambio = cambios[p];
        if (!cambio) {
            nuevas.append(linea);
            finDelGrupo = nuevas.size();
            continue;
        }
        if (!vista[p] && !cambio->isEmpty()) {
            nuevas.append(QStringLiteral("COM%1=%2").arg(n).arg(valorIni(*cambio)));
            finDelGrupo = nuevas.size();
        }
        vista[p] = true;
        pendientes[p].reset();
    }
    QStringList nuevasClaves;
    for (int n = 1; n <= MapaPuertos::kPuertos; ++n) {
        const std::optional<QString> &cambio = pendientes[std::size_t(n - 1)];
        if (cambio && !cambio->isEmpty())
            nuevasClaves.append(QStringLiteral("COM%1=%2").arg(n).arg(valorIni(*cambio)));
    }
    if (!nuevasClaves.isEmpty()) {
        if (finDelGrupo < 0) {
            if (!nuevas.isEmpty() && !nuevas.constLast().trimmed().isEmpty())
                nuevas.append(QString());
            nuevas.append(cabecera);
            finDelGrupo = nuevas.size();
        }
        for (qsizetype i = 0; i < nuevasClaves.size(); ++i)
            nuevas.insert(finDelGrupo + i, nuevasClaves[i]);
    }
    return (nuevas.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QByteArray ArchivoPuertos::leer(const QString &archivo)
{
    QFile f(archivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString ArchivoPuertos::guardar(const QString &archivo, const QByteArray &leido, const Cambios &cambios)
{
    if (leer(archivo) != leido)
        return tr("otro programa ha cambiado el archivo mientras el diálogo estaba abierto");
    const QString carpeta = QFileInfo(archivo).absolutePath();
    if (!QDir().mkpath(carpeta))
        return tr("no se pudo crear la carpeta %1").arg(carpeta);
    int codigo = 0;
    if (QFileInfo::exists(archivo) && !escribirEntero(archivo + QStringLiteral(".bak"), leido, codigo))
        return tr("no se pudo guardar la copia del archivo anterior: %1").arg(mensajesArchivo::motivo(codigo));
    if (!escribirEntero(archivo, aplicar(leido, cambios), codigo))
        return mensajesArchivo::motivo(codigo);
    return {};
}

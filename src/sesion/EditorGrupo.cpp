#include "EditorGrupo.h"

#include "ArchivoEntrada.h"
#include "ArchivoSalida.h"
#include "MensajesArchivo.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

QString tr(const char *texto)
{
    return QCoreApplication::translate("EditorGrupo", texto);
}

// A value as QSettings reads it back: quoted when a comma, a semicolon, a
// quote or a backslash would change it, or blanks at its ends be lost.
QByteArray valorIni(const QString &valor)
{
    static const QString especiales = QStringLiteral(",;\"\\=#");
    bool comillas = valor.trimmed() != valor;
    for (const QChar c : valor)
        comillas = comillas || especiales.contains(c);
    if (!comillas)
        return valor.toUtf8();
    QString escapado = valor;
    escapado.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return (QLatin1Char('"') + escapado + QLatin1Char('"')).toUtf8();
}

// One line of the file as the group editor sees it.
struct Linea {
    qsizetype desde = 0;     // the whole line, its end included: [desde, siguiente)
    qsizetype fin = 0;       // where its text ends, before LF or CR LF
    qsizetype siguiente = 0;
    qsizetype valor = -1;    // a key's line in the group: where its value starts
    bool enGrupo = false;    // in the group, or its own [grupo] line
    bool enBlanco = false;
    QByteArrayView clave;    // a key's line in the group
};

// The lines of texto, read as MapaPuertos reads them: a line that starts
// with '[' (blanks aside) begins a group, the group's "clave = valor" lines
// are its keys, anything else (comments, text in any encoding) is kept as
// it is.
std::vector<Linea> lineas(const QByteArray &texto, const QString &grupo)
{
    const QByteArray cabecera = QByteArray("[") + grupo.toUtf8() + "]";
    std::vector<Linea> todas;
    bool enGrupo = false;
    for (qsizetype desde = 0; desde < texto.size();) {
        Linea l;
        l.desde = desde;
        const qsizetype lf = texto.indexOf('\n', desde);
        l.siguiente = lf < 0 ? texto.size() : lf + 1;
        l.fin = lf < 0 ? texto.size() : (lf > desde && texto[lf - 1] == '\r' ? lf - 1 : lf);
        // A byte-order mark is no part of the first line's text; QSettings skips it too.
        const qsizetype empieza = desde == 0 && texto.startsWith("\xEF\xBB\xBF") ? 3 : desde;
        const QByteArrayView contenido(texto.constData() + empieza, std::max(empieza, l.fin) - empieza);
        const QByteArrayView limpia = contenido.trimmed();
        l.enBlanco = limpia.isEmpty();
        if (limpia.startsWith('['))
            enGrupo = limpia == cabecera;
        else if (const qsizetype igual = contenido.indexOf('='); enGrupo && igual >= 0) {
            l.clave = contenido.first(igual).trimmed();
            l.valor = empieza + igual + 1;
            while (l.valor < l.fin && (texto[l.valor] == ' ' || texto[l.valor] == '\t'))
                ++l.valor;
        }
        l.enGrupo = enGrupo;
        todas.push_back(l);
        desde = l.siguiente;
    }
    return todas;
}

// How the file's lines end: as its first does; LF in a file with none.
QByteArray finDeLinea(const QByteArray &texto)
{
    const qsizetype lf = texto.indexOf('\n');
    return lf > 0 && texto[lf - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
}

} // namespace

EditorGrupo::Lectura EditorGrupo::leer(const QString &archivo)
{
    Lectura l;
    int codigo = 0;
    if (ArchivoEntrada::leer(archivo, l.texto, codigo)) {
        l.existe = true;
    } else if (codigo != ENOENT) {
        l.existe = true;
        l.fallo = tr("no se puede leer el archivo: %1").arg(mensajesArchivo::motivoAlLeer(codigo));
    }
    return l;
}

QByteArray EditorGrupo::aplicar(const QByteArray &texto, const QString &grupo, const Cambios &cambios)
{
    const QByteArray fin = finDeLinea(texto);
    std::vector<QByteArray> claves;
    for (const Cambio &c : cambios)
        claves.push_back(c.clave.toUtf8());
    std::vector<bool> hecho(claves.size(), false);
    QByteArray nuevo;
    nuevo.reserve(texto.size() + 64);
    qsizetype tras = -1; // in nuevo, where new keys go: after the group's last line that is not blank
    bool ultimaEnBlanco = true;
    for (const Linea &l : lineas(texto, grupo)) {
        const QByteArrayView entera(texto.constData() + l.desde, l.siguiente - l.desde);
        ultimaEnBlanco = l.enBlanco;
        qsizetype c = 0;
        while (l.valor >= 0 && c < cambios.size() && l.clave != QByteArrayView(claves[std::size_t(c)]))
            ++c;
        if (l.valor < 0 || c == cambios.size()) {
            nuevo += entera;
            if (l.enGrupo && !l.enBlanco)
                tras = nuevo.size();
            continue;
        }
        const Cambio &cambio = cambios[c];
        if (hecho[std::size_t(c)] || !cambio.valor)
            continue; // a key removed, or given again
        hecho[std::size_t(c)] = true;
        nuevo += entera.first(l.valor - l.desde);
        nuevo += valorIni(*cambio.valor);
        nuevo += entera.sliced(l.fin - l.desde);
        tras = nuevo.size();
    }

    QByteArray nuevas;
    for (qsizetype c = 0; c < cambios.size(); ++c) {
        if (!hecho[std::size_t(c)] && cambios[c].valor)
            nuevas += claves[std::size_t(c)] + '=' + valorIni(*cambios[c].valor) + fin;
    }
    if (nuevas.isEmpty())
        return nuevo;
    if (tras < 0) {
        // No group yet: one of its own at the end, a blank line before it.
        nuevas.prepend(QByteArray("[") + grupo.toUtf8() + "]" + fin);
        if (!ultimaEnBlanco)
            nuevas.prepend(fin);
        tras = nuevo.size();
    }
    if (tras > 0 && nuevo[tras - 1] != '\n')
        nuevas.prepend(fin); // after a last line that had no end
    return nuevo.insert(tras, nuevas);
}

std::optional<QByteArray> EditorGrupo::valor(const QByteArray &texto, const QString &grupo, const QString &clave)
{
    std::optional<QByteArray> hallado;
    const QByteArray buscada = clave.toUtf8();
    for (const Linea &l : lineas(texto, grupo)) {
        if (l.valor >= 0 && l.clave == QByteArrayView(buscada))
            hallado = QByteArrayView(texto.constData() + l.valor, l.fin - l.valor).trimmed().toByteArray();
    }
    return hallado;
}

EditorGrupo::Resultado EditorGrupo::guardar(const QString &archivo, const Lectura &leida, const QString &grupo,
                                            const Cambios &cambios, QString &motivo)
{
    const auto fallar = [&motivo](const QString &por) {
        motivo = por;
        return Resultado::Fallo;
    };
    // Read again: what is written is made from what was read, and the few
    // milliseconds from here to the rename are all another program's edit
    // could be lost in.
    const Lectura ahora = leer(archivo);
    if (!ahora.fallo.isEmpty())
        return fallar(ahora.fallo);
    if (ahora != leida) {
        motivo = tr("otro programa ha cambiado el archivo después de leerlo");
        return Resultado::CambiadoPorOtro;
    }
    const QByteArray nuevo = aplicar(leida.texto, grupo, cambios);
    if (nuevo == leida.texto)
        return Resultado::Guardado; // nothing to change

    const QFileInfo info(archivo);
    int codigo = 0;
    if (leida.existe && !ArchivoEntrada::escribible(archivo, codigo))
        return fallar(mensajesArchivo::motivoAlSustituir(codigo));
    if (!leida.existe && info.isSymLink())
        return fallar(tr("es un enlace a %1, que no existe").arg(info.symLinkTarget()));
    if (!leida.existe && !QDir().mkpath(info.absolutePath()))
        return fallar(tr("no se pudo crear la carpeta %1").arg(info.absolutePath()));

    // Written aside first: a file that cannot be put there leaves the last
    // good copy as it was.
    ArchivoSalida destino;
    if (!destino.abrir(archivo, ArchivoSalida::Modo::Sustituir) || !destino.escribir(nuevo.constData(), nuevo.size()))
        return fallar(mensajesArchivo::motivo(destino.codigo()));
    if (leida.existe) {
        ArchivoSalida copia;
        if (!copia.abrir(archivo + QStringLiteral(".bak"), ArchivoSalida::Modo::Sustituir, archivo)
            || !copia.escribir(leida.texto.constData(), leida.texto.size()) || !copia.terminar())
            return fallar(tr("no se pudo guardar la copia del archivo anterior: %1")
                              .arg(mensajesArchivo::motivo(copia.codigo())));
    }
    if (!destino.terminar())
        return fallar(mensajesArchivo::motivo(destino.codigo()));
    return Resultado::Guardado;
}

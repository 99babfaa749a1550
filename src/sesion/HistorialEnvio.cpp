/*
 * Holds the sent lines in memory and rewrites the whole file from them after each one added.
 * m_guardado decides whether that happens: the constructor sets it when a path is given, and once
 * apagar() has cleared it nothing sets it again, so a refused file is not written over. A failure
 * while reading leaves its text in m_avisoPendiente for a zero timer to emit, while a failed write
 * emits at once.
 */
#include "HistorialEnvio.h"

#include "ArchivoEntrada.h"
#include "ArchivoSalida.h"
#include "MensajesArchivo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>

namespace {

// Compared whole when reading: with any change to this text, the files already saved would be
// refused.
const QByteArray kCabecera = QByteArrayLiteral("# terminal-serie: líneas enviadas, la más reciente al final");
// Far above 200 lines of any length typed: a larger file is not ours.
constexpr qsizetype kTamanoMaximo = 16 << 20;

QByteArray escapar(const QString &linea)
{
    QString s = linea;
    // The backslash goes first, or those added for CR and LF would be doubled. A backslash
    // followed by an LF becomes the four characters \\\n, so a real LF in the file only ends a
    // row.
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return s.toUtf8();
}

// False for a broken escape.
bool desescapar(const QString &escrita, QString &linea)
{
    linea.clear();
    // Read left to right, one escape at a time. Undoing the three replacements in turn would
    // misread \\n, which is a backslash and the letter n, as a line break.
    for (qsizetype i = 0; i < escrita.size(); ++i) {
        if (escrita[i] != QLatin1Char('\\')) {
            linea += escrita[i];
            continue;
        }
        if (++i == escrita.size())
            return false;
        switch (escrita[i].unicode()) {
        case u'\\': linea += QLatin1Char('\\'); break;
        case u'r': linea += QLatin1Char('\r'); break;
        case u'n': linea += QLatin1Char('\n'); break;
        default: return false;
        }
    }
    return true;
}

} // namespace

HistorialEnvio::HistorialEnvio(const QString &archivo, QObject *parent) : QObject(parent), m_archivo(archivo)
{
    if (m_archivo.isEmpty())
        return;
    // Set before leer(), which may clear it through apagar().
    m_guardado = true;
    leer();
    // Told once the window listens.
    if (!m_avisoPendiente.isEmpty())
        QTimer::singleShot(0, this, [this] { emit aviso(m_avisoPendiente); });
}

QString HistorialEnvio::archivoDelUsuario()
{
    // The XDG base directories: a relative $XDG_STATE_HOME is to be ignored.
    QString carpeta = qEnvironmentVariable("XDG_STATE_HOME");
    if (carpeta.isEmpty() || QDir::isRelativePath(carpeta))
        carpeta = QDir::homePath() + QStringLiteral("/.local/state");
    return carpeta + QStringLiteral("/terminal-serie/historial-de-envio");
}

void HistorialEnvio::apagar(const QString &texto)
{
    m_guardado = false;
    // Passed as an argument, so a percent sign in a path is not taken for a format.
    qWarning("%s", qPrintable(texto));
    m_avisoPendiente = texto;
}

void HistorialEnvio::leer()
{
    QByteArray datos;
    int codigo = 0;
    const auto noSeGuarda = [this](const QString &motivo) {
        apagar(tr("No se puede usar el historial de envío %1: %2. En esta ejecución las líneas enviadas no se "
                  "guardan, y el archivo se deja como está.")
                   .arg(mensajesArchivo::rutaCorta(m_archivo), motivo));
    };
    // exists() follows links and is false for one whose target is missing. Such a link is not a
    // first run: it goes on to the read, which can report why it fails.
    if (!QFileInfo::exists(m_archivo) && !QFileInfo(m_archivo).isSymLink())
        return; // a first run
    // Checked before reading, so that an oversized file is not loaded into memory.
    if (QFileInfo(m_archivo).size() > kTamanoMaximo)
        return noSeGuarda(tr("es demasiado grande para ser un historial"));
    if (!ArchivoEntrada::leer(m_archivo, datos, codigo))
        return noSeGuarda(mensajesArchivo::motivoAlLeer(codigo));
    // Stateless makes a sequence cut short at the end an error, instead of holding it for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs on conversion to QString, so hasError() means something only after this
    // line. NUL is valid UTF-8 and needs its own test.
    const QString texto = utf8(datos);
    if (utf8.hasError() || texto.contains(QChar(0)))
        return noSeGuarda(tr("no es un historial de envío (no es texto UTF-8)"));
    QStringList filas = texto.split(QLatin1Char('\n'));
    if (filas.isEmpty() || filas.takeFirst() != QString::fromUtf8(kCabecera))
        return noSeGuarda(tr("no es un historial de envío (su primera línea no es la de uno)"));
    // The last LF leaves one empty row after it. Only that one goes, so an empty line that was
    // sent survives.
    if (!filas.isEmpty() && filas.constLast().isEmpty())
        filas.removeLast();
    for (const QString &f : std::as_const(filas)) {
        QString linea;
        if (!desescapar(f, linea))
            return noSeGuarda(tr("no es un historial de envío (una línea tiene una barra invertida suelta)"));
        m_lineas.append(linea);
    }
    // Keeps the newest: of 203 rows, the first 3 are dropped.
    if (m_lineas.size() > kMaximo)
        m_lineas = m_lineas.mid(m_lineas.size() - kMaximo);
}

void HistorialEnvio::anadir(const QString &linea)
{
    // Only a repeat in a row is skipped, without writing the file; A, B, A stays three lines.
    if (!m_lineas.isEmpty() && m_lineas.constLast() == linea)
        return;
    m_lineas.append(linea);
    if (m_lineas.size() > kMaximo)
        m_lineas.removeFirst();
    if (m_guardado)
        escribir();
}

void HistorialEnvio::escribir()
{
    QByteArray datos = kCabecera + '\n';
    for (const QString &l : std::as_const(m_lineas))
        datos += escapar(l) + '\n';
    ArchivoSalida salida;
    const QString carpeta = QFileInfo(m_archivo).absolutePath();
    // A folder made here is the user's alone, as XDG asks: lines typed to a
    // device may hold its passwords.
    const bool hecha = !QDir().exists(carpeta) && QDir().mkpath(carpeta)
                       && QFile::setPermissions(carpeta, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const bool bien = (hecha || QDir().exists(carpeta))
                      && salida.abrir(m_archivo, ArchivoSalida::Modo::Sustituir)
                      && salida.escribir(datos.constData(), datos.size()) && salida.terminar();
    if (bien)
        return;
    // When the folder could not be made, salida was never used and has no code, so EACCES is given
    // as the reason.
    const int codigo = salida.codigo() != 0 ? salida.codigo() : EACCES;
    // Turns saving off, so the next line sent neither tries again nor repeats the notice; the
    // lines stay in memory.
    apagar(tr("No se pudo guardar el historial de envío en %1: %2. En esta ejecución las líneas enviadas ya no "
              "se guardan.")
               .arg(mensajesArchivo::rutaCorta(m_archivo), mensajesArchivo::motivo(codigo)));
    emit aviso(m_avisoPendiente);
}

#include "Aplicacion.h"
#include "Form1.h"
#include "LineaDeOrdenes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif
#include <vector>

namespace {

// What Qt says while it looks for a window system: held back, because when
// none can be had Qt ends with an abort after a page of plugin names, and
// the user should get one line and status 1 instead.
struct MensajeRetenido {
    QtMsgType tipo;
    QByteArray categoria;
    QString texto;
};
std::vector<MensajeRetenido> g_retenidos;

void retener(QtMsgType tipo, const QMessageLogContext &contexto, const QString &texto)
{
    if (tipo == QtFatalMsg) {
        std::fprintf(stderr,
                     "terminal-serie: hace falta una sesión gráfica (X11 o Wayland) y no se "
                     "pudo llegar a ninguna\n");
        std::_Exit(1);
    }
    g_retenidos.push_back({tipo, contexto.category, texto});
}

std::unique_ptr<Aplicacion> abrirSesionGrafica(int &argc, char **argv)
{
    const QtMessageHandler anterior = qInstallMessageHandler(retener);
    auto aplicacion = std::make_unique<Aplicacion>(argc, argv);
    qInstallMessageHandler(anterior);
    for (const MensajeRetenido &m : g_retenidos)
        qt_message_output(m.tipo, QMessageLogContext(nullptr, 0, nullptr, m.categoria.constData()), m.texto);
    g_retenidos.clear();
    return aplicacion;
}

// The loopback device lives beside the program once installed, and in its
// own folder of the build tree.
QString rutaDelEco()
{
    const QString aqui = QCoreApplication::applicationDirPath();
    for (const QString &ruta : {aqui + QStringLiteral("/terminal-serie-eco"),
                                QDir::cleanPath(aqui + QStringLiteral("/../eco/terminal-serie-eco"))}) {
        if (QFileInfo(ruta).isExecutable())
            return ruta;
    }
    return {};
}

// Starts the loopback device and gives the pseudo-terminal it serves.
QString arrancarEco(QProcess &eco)
{
    const QString programa = rutaDelEco();
    if (programa.isEmpty()) {
        std::fprintf(stderr, "terminal-serie: --demo: terminal-serie-eco no está junto al programa\n");
        std::exit(1);
    }
#ifdef Q_OS_LINUX
    // It must not outlive us, even when we are killed.
    eco.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    eco.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    eco.start(programa, {});
    if (!eco.waitForReadyRead(10000) || !eco.canReadLine()) {
        std::fprintf(stderr, "terminal-serie: --demo: %s no arrancó: %s\n", qPrintable(programa),
                     qPrintable(eco.errorString()));
        std::exit(1);
    }
    const QString ruta = QString::fromLocal8Bit(eco.readLine().trimmed());
    std::fprintf(stderr, "terminal-serie: COM1 es el dispositivo de eco %s\n", qPrintable(ruta));
    return ruta;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("terminal-serie"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERMINAL_SERIE_VERSION));
    LineaDeOrdenes ordenes;
    const bool leidas = ordenes.leerAntes(argc, argv);
    std::unique_ptr<Aplicacion> Application = abrirSesionGrafica(argc, argv);
    if (!leidas)
        ordenes.leerDespues(*Application);

    MapaPuertos mapa = ordenes.mapa();
    QProcess eco;
    if (ordenes.demo())
        mapa.fijarLineaDeOrdenes(1, arrancarEco(eco), QStringLiteral("--demo"));
    MapaPuertos::instalar(mapa);

    // A failure to start, or one that escapes the loop, is shown and the
    // program ends normally: there is nothing a caller could do with a code.
    try {
        TForm1 Form1;
        Form1.show();
        if (ordenes.abrir())
            QTimer::singleShot(0, Form1.BAbrirPuerto, &QPushButton::click);
        Application->exec();
    } catch (const std::exception &e) {
        Aplicacion::mostrarExcepcion(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Aplicacion::mostrarExcepcion(Aplicacion::tr("Excepción desconocida"));
    }
    if (eco.state() != QProcess::NotRunning) {
        eco.terminate();
        eco.waitForFinished(5000);
    }
    return 0;
}

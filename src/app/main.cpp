#include "Aplicacion.h"
#include "BarraMenus.h"
#include "Form1.h"
#include "LineaDeOrdenes.h"
#include "MemoTexto.h"
#include "MensajesDeArranque.h"
#include "SenalesDeFin.h"
#include "Sesion.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>
#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif

namespace {

std::unique_ptr<Aplicacion> abrirSesionGrafica(int &argc, char **argv)
{
    MensajesDeArranque retenidos;
    return std::make_unique<Aplicacion>(argc, argv);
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
        // Asked to end, the program ends as when its window is closed, with
        // the capture written out; a dialog open meanwhile is left. First
        // what the port has already taken off the line reaches the window and
        // the capture: on a loaded machine the window may be seconds behind
        // the line, and closing the port drops what it has not yet handled.
        // The line may go on sending, and the capture's file may take no
        // more, so the whole has a bound: 3 s from the signal, of which the
        // capture has a second at least (ample for a file that takes data).
        bool terminando = false;
        const SenalesDeFin senales([&Form1, &terminando] {
            if (std::exchange(terminando, true))
                return;
            const QDeadlineTimer plazo(3000);
            for (qint64 antes = -1; Form1.Memo1->largo() != antes && !plazo.hasExpired();) {
                antes = Form1.Memo1->largo();
                QEventLoop vuelta;
                QTimer::singleShot(50, &vuelta, &QEventLoop::quit);
                vuelta.exec(QEventLoop::ExcludeUserInputEvents);
            }
            Form1.sesion().acabar(QDeadlineTimer(std::max<qint64>(plazo.remainingTime(), 1000)));
            Form1.close();
            QCoreApplication::quit();
        });
        if (ordenes.marcas())
            Form1.menus()->acciones().marcas->setChecked(true);
        Form1.sesion().usarEnEstaEjecucion(ordenes.velocidad(), ordenes.flujo());
        if (!ordenes.registro().isEmpty())
            Form1.registrarAlAbrir(ordenes.registro());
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

// The program itself, as a user starts it: its command line, a machine with
// no display, a port opened at start, offscreen, and the signals that end it.
#include "ParPty.h"
#include "Termios2.h"
#include "Tuberia.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// An environment with no window system at all; Qt is pointed at X11 so
// that a Wayland socket left in the runtime folder cannot stand in.
QProcessEnvironment sinPantalla()
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("DISPLAY");
    e.remove("WAYLAND_DISPLAY");
    e.insert("QT_QPA_PLATFORM", "xcb");
    return e;
}

struct Salida {
    int estado = -1;
    QString salida;
    QString errores;
};

Salida ejecutar(const QStringList &argumentos, const QProcessEnvironment &entorno)
{
    QProcess p;
    p.setProcessEnvironment(entorno);
    p.start(QStringLiteral(PROGRAMA), argumentos);
    Salida s;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return s;
    s.estado = p.exitCode();
    s.salida = QString::fromLocal8Bit(p.readAllStandardOutput());
    s.errores = QString::fromLocal8Bit(p.readAllStandardError());
    return s;
}

// Whether some process holds the device as the program holds an open port.
bool retenido(const QString &ruta)
{
    const int fd = ::open(ruta.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY; // TIOCEXCL turns away a user who is not root
    const bool tomado = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return tomado;
}

} // namespace

class TestPrograma : public QObject {
    Q_OBJECT

private slots:
    void versionYAyudaSinPantalla()
    {
        const Salida version = ejecutar({"--version"}, sinPantalla());
        QCOMPARE(version.estado, 0);
        QCOMPARE(version.salida, QString("terminal-serie " VERSION "\n"));

        // In Spanish, Qt's own headings too, whatever the locale says.
        QProcessEnvironment ingles = sinPantalla();
        ingles.insert("LANG", "C.UTF-8");
        ingles.insert("LANGUAGE", "en");
        const Salida ayuda = ejecutar({"--help"}, ingles);
        QCOMPARE(ayuda.estado, 0);
        QVERIFY2(ayuda.salida.startsWith("Uso: "), qPrintable(ayuda.salida));
        for (const char *texto : {" [opciones]\n", "Terminal de escritorio para una línea serie.", "\nOpciones:\n",
                                  "-h, --help", "Muestra esta ayuda y termina.", "-v, --version",
                                  "--puerto <COMn=RUTA>", "--demo", "--abrir"})
            QVERIFY2(ayuda.salida.contains(QString::fromUtf8(texto)), texto);
    }

    void sinInterfazGrafica_data()
    {
        QTest::addColumn<QStringList>("argumentos");
        QTest::addColumn<QString>("errores"); // a pattern for the whole of it

        // One line, not Qt's page of plugin names.
        QTest::newRow("sin pantalla") << QStringList{}
                                      << "terminal-serie: necesita una sesión gráfica \\(X11 o Wayland\\); "
                                         "no se pudo llegar a ninguna\n";
        // Not for want of a display, though there is none either: told as Qt tells it.
        QTest::newRow("plataforma mal escrita")
            << QStringList{"-platform", "nosuchplatform"}
            << "terminal-serie: Qt no pudo iniciar la interfaz gráfica:\n(.*\n)*.*\"nosuchplatform\".*\n(.*\n)*";
    }

    void sinInterfazGrafica()
    {
        QFETCH(QStringList, argumentos);
        QFETCH(QString, errores);
        const Salida s = ejecutar(argumentos, sinPantalla());
        QCOMPARE(s.estado, 1);
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(errores)).match(s.errores).hasMatch(),
                 qPrintable(s.errores));
    }

    void ordenesMalas_data()
    {
        QTest::addColumn<QStringList>("argumentos");
        QTest::addColumn<QString>("error");

        QTest::newRow("no es COMn") << QStringList{"--puerto", "COM0=/dev/ttyUSB0"}
                                    << "terminal-serie: --puerto COM0=/dev/ttyUSB0: \"COM0\" no es un "
                                       "nombre de puerto (COM1 a COM9)\n";
        QTest::newRow("ruta relativa") << QStringList{"--puerto=COM2=ttyUSB0"}
                                       << "terminal-serie: --puerto COM2=ttyUSB0: \"ttyUSB0\" no es una "
                                          "ruta absoluta\n";
        QTest::newRow("COM1 con --demo")
            << QStringList{"--demo", "--puerto", "COM1=/dev/ttyUSB0"}
            << "terminal-serie: --puerto COM1=/dev/ttyUSB0: con --demo, COM1 es el dispositivo de eco\n";
        QTest::newRow("un puerto dos veces")
            << QStringList{"--puerto", "COM2=/dev/ttyUSB0", "--puerto=COM3=/dev/ttyUSB1", "--puerto", "COM2=/dev/ttyS1"}
            << "terminal-serie: --puerto COM2=/dev/ttyS1: COM2 ya se dio antes (--puerto COM2=/dev/ttyUSB0); "
               "cada puerto, una vez\n";
        QTest::newRow("argumento de más") << QStringList{"/dev/ttyUSB0"}
                                          << "terminal-serie: argumento inesperado: \"/dev/ttyUSB0\"\n";
        // What Qt's parser says by itself, in Spanish too.
        QTest::newRow("opción desconocida") << QStringList{"--abierto"}
                                            << "terminal-serie: Opción desconocida: \"abierto\".\n";
        QTest::newRow("sin valor") << QStringList{"--puerto"}
                                   << "terminal-serie: Falta el valor de \"--puerto\".\n";
        QTest::newRow("valor de más") << QStringList{"--demo=sí"}
                                      << "terminal-serie: \"--demo\" no lleva valor.\n";
        QTest::newRow("registro en una carpeta") << QStringList{"--registro", "/tmp"}
                                                 << "terminal-serie: --registro /tmp: es una carpeta, no un archivo\n";
        QTest::newRow("registro sin carpeta")
            << QStringList{"--registro=/no/existe/sesion.bin"}
            << "terminal-serie: --registro /no/existe/sesion.bin: la carpeta /no/existe no existe\n";
        QTest::newRow("velocidad en letras")
            << QStringList{"--velocidad", "rapido"}
            << "terminal-serie: --velocidad rapido: «rapido» no es una velocidad: escriba los baudios en cifras, "
               "como 250000\n";
        QTest::newRow("velocidad 0") << QStringList{"--velocidad=0"}
                                     << "terminal-serie: --velocidad 0: la velocidad no puede ser 0\n";
        QTest::newRow("velocidad negativa") << QStringList{"--velocidad=-9600"}
                                            << "terminal-serie: --velocidad -9600: la velocidad no puede ser negativa\n";
        QTest::newRow("velocidad de más de 32 bits")
            << QStringList{"--velocidad", "4294967296"}
            << "terminal-serie: --velocidad 4294967296: 4294967296 baudios es más de lo que admite el sistema "
               "(como mucho 4294967295)\n";
        QTest::newRow("flujo desconocido") << QStringList{"--flujo", "hardware"}
                                           << "terminal-serie: --flujo hardware: no es ninguno, rtscts ni xonxoff\n";
    }

    // Offscreen, so that an unknown option is judged after Qt has taken its own.
    void ordenesMalas()
    {
        QFETCH(QStringList, argumentos);
        QFETCH(QString, error);
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.insert("QT_QPA_PLATFORM", "offscreen");
        const Salida s = ejecutar(argumentos, entorno);
        QCOMPARE(s.estado, 1);
        QCOMPARE(s.errores.section('\n', -2), error); // what Qt may say before it is not ours
    }

    // Qt's own options are taken by Qt, ours by us.
    void abreAlArrancar()
    {
        ParPty pty(0);
        QProcess p;
        p.start(QStringLiteral(PROGRAMA), {"-platform", "offscreen", "--puerto", "COM1=" + pty.rutaEsclavo(), "--abrir"});
        QTRY_VERIFY_WITH_TIMEOUT(retenido(pty.rutaEsclavo()), 20000);
        p.kill();
        QVERIFY(p.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!retenido(pty.rutaEsclavo()), 10000);
    }

    void velocidadYFlujoEnLaAyuda()
    {
        const Salida ayuda = ejecutar({"--help"}, sinPantalla());
        QCOMPARE(ayuda.estado, 0);
        for (const char *texto : {"--velocidad <N>", "Usa N baudios en esta ejecución", "--flujo <MODO>",
                                  "Control de flujo en esta ejecución"})
            QVERIFY2(ayuda.salida.contains(QString::fromUtf8(texto)), texto);
    }

    // For this run alone: the line has them, the port file does not.
    void velocidadYFlujoDeEstaEjecucion_data()
    {
        QTest::addColumn<QStringList>("argumentos");
        QTest::addColumn<uint>("baudios");
        QTest::addColumn<bool>("rtscts");
        QTest::addColumn<bool>("xonxoff");
        QTest::newRow("a typed speed, RTS/CTS") << QStringList{"--velocidad", "250000", "--flujo", "rtscts"} << 250000u
                                                << true << false;
        QTest::newRow("the list's, XON/XOFF") << QStringList{"--velocidad=115200", "--flujo=xonxoff"} << 115200u
                                              << false << true;
        // Over what the port file keeps.
        QTest::newRow("none, over the kept ones") << QStringList{"--velocidad", "9600", "--flujo", "ninguno"} << 9600u
                                                  << false << false;
    }

    void velocidadYFlujoDeEstaEjecucion()
    {
        QFETCH(QStringList, argumentos);
        QFETCH(uint, baudios);
        QFETCH(bool, rtscts);
        QFETCH(bool, xonxoff);
        const QString carpeta = qEnvironmentVariable("XDG_CONFIG_HOME") + "/terminal-serie";
        QVERIFY(QDir().mkpath(carpeta));
        const QString archivo = carpeta + "/terminal-serie.conf";
        const QByteArray guardado("[sesion]\nvelocidad=500000\nflujo=xonxoff\n");
        QFile f(archivo);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(guardado), guardado.size());
        f.close();

        ParPty pty(0);
        QProcess p;
        p.start(QStringLiteral(PROGRAMA), QStringList{"-platform", "offscreen", "--puerto", "COM1=" + pty.rutaEsclavo(),
                                                      "--abrir"} + argumentos);
        QTRY_VERIFY_WITH_TIMEOUT(retenido(pty.rutaEsclavo()), 20000);
        LineaTermios linea;
        QVERIFY(leerLinea(pty.esclavo(), linea));
        QCOMPARE(linea.baudios, baudios);
        const termios t = pty.estadoEsclavo();
        QCOMPARE((t.c_cflag & CRTSCTS) != 0, rtscts);
        QCOMPARE((t.c_iflag & IXON) != 0, xonxoff);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), guardado);
    }

    // --demo starts the loopback device, says where it is, and takes it down
    // with the program even when the program is killed.
    void demoConSuDispositivo()
    {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess p;
        p.setProcessEnvironment(entorno);
        p.start(QStringLiteral(PROGRAMA), {"--demo", "--abrir"});
        const QRegularExpression dice("terminal-serie: COM1 es el dispositivo de eco (/dev/\\S+)\n");
        QString errores;
        QRegularExpressionMatch m;
        QTRY_VERIFY_WITH_TIMEOUT((errores += p.readAllStandardError(), m = dice.match(errores)).hasMatch(), 20000);
        const QString ruta = m.captured(1);
        QTRY_VERIFY_WITH_TIMEOUT(retenido(ruta), 20000);
        p.kill();
        QVERIFY(p.waitForFinished(10000));
        // A pseudo-terminal's node goes when the side that made it closes.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(ruta), 10000);
    }

    void finConRegistroAtascado_data()
    {
        QTest::addColumn<int>("senales");
        QTest::newRow("una señal") << 1;
        QTest::newRow("dos señales") << 2;
    }

    // Asked to end while the pipe it captures to is not read, the program
    // gives the capture a while, says on standard error what it did not
    // write, and ends; asked twice, it ends at once.
    void finConRegistroAtascado()
    {
        QFETCH(int, senales);
        ParPty pty(0);
        Tuberia tuberia;
        tuberia.rescatarPasados(120000);
        QProcess p;
        p.start(QStringLiteral(PROGRAMA), {"-platform", "offscreen", "--puerto", "COM1=" + pty.rutaEsclavo(), "--abrir",
                                           "--registro", tuberia.ruta()});
        QTRY_VERIFY_WITH_TIMEOUT(retenido(pty.rutaEsclavo()), 20000);
        // The capture starts a moment after the port is taken: the line is
        // fed a little at a time until its writer is stuck on the full pipe.
        const auto llenar = [&pty, &tuberia] {
            if (tuberia.llena())
                return true;
            pty.escribir(QByteArray(1024, 'x'));
            return false;
        };
        QVERIFY(QTest::qWaitFor(llenar, 60000));
        for (int i = 0; i < senales; ++i) {
            QVERIFY(::kill(pid_t(p.processId()), SIGTERM) == 0);
            QTest::qWait(200);
        }
        QTRY_COMPARE_WITH_TIMEOUT(p.state(), QProcess::NotRunning, 60000);
        bool rescatado = false;
        (void)tuberia.sinRescate(&rescatado);
        QVERIFY(!rescatado);
        const QString errores = QString::fromLocal8Bit(p.readAllStandardError());
        if (senales == 1) {
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QVERIFY2(errores.contains(QStringLiteral("Se ha detenido el registro en %1: ha dejado de aceptar datos")
                                          .arg(tuberia.ruta())),
                     qPrintable(errores));
        } else {
            QCOMPARE(p.exitStatus(), QProcess::CrashExit); // ended by the signal itself
        }
    }
};

QTEST_GUILESS_MAIN(TestPrograma)
#include "tst_programa.moc"

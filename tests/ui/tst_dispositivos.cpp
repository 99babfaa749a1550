// Devices as a user meets them: a port map with faults, told in the window;
// an adapter unplugged and plugged back, the port reopening by itself, and
// only for that adapter. The adapter is a pseudo-terminal, its
// /dev/serial/by-id name a symbolic link in a temporary folder (which is what
// udev's names are): unplugging hangs up the pty and removes the link,
// plugging back makes a new pty and the link again. A kernel's name
// (ttyUSB0) is a link too, with the adapter's identity in a sysfs tree of the
// test's own.
#include "ArchivoEntero.h"
#include "ArchivoPuertos.h"
#include "BarraEstado.h"
#include "BarraMenus.h"
#include "CazaAvisos.h"
#include "DialogoDispositivos.h"
#include "Form1.h"
#include "MapaPuertos.h"
#include "MemoTexto.h"
#include "PilotoModal.h"
#include "ParPty.h"
#include "Sesion.h"
#include "SinPrivilegios.h"
#include "SysfsFalso.h"
#include "zLed.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

class TestDispositivos : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void problemasDelMapaEnLaVentana();
    void reconexion_data();
    void reconexion();
    void dejarDeEsperar_data();
    void dejarDeEsperar();
    void sinReconectar();
    void vuelveOcupado();
    void otroAdaptador();
    void vueltaSinVerloIrse();
    void ventanaCerradaMientrasEspera();
    void perdidoConUnDialogo_data();
    void perdidoConUnDialogo();
    void archivoDePuertos_data();
    void archivoDePuertos();
    void archivoDePuertosAlAzar();
    void dialogo();
    void dialogoQueNoGuarda_data();
    void dialogoQueNoGuarda();

private:
    QString enlace() const { return m_carpeta.filePath(QStringLiteral("by-id/usb-Acme_Adaptador_A1-if00-port0")); }
    QString nombreDelNucleo() const { return m_carpeta.filePath(QStringLiteral("ttyUSB0")); }
    void enchufar();
    void desenchufar(bool tambienLaCarpeta = false);
    void abrir();
    void verificarCerrado(bool esperando);
    // Runs what changes the folder (by-id when none is named), and returns
    // once a watcher of the folder has been told: the window's own watcher
    // has been told too.
    void cambiarCarpeta(const std::function<void()> &cambio, QString carpeta = {});
    QString mensaje() const { return m_form->barraEstado()->currentMessage(); }
    // "COM1 (/tmp/…/usb-Acme…)": the port and its device, as the window words them.
    QString puertoEnLaBarra() const
    {
        return m_form->barraEstado()->findChild<QLabel *>(QStringLiteral("EstadoPuerto"))->text();
    }
    QAction *accion(const char *nombre) const { return m_form->findChild<QAction *>(QLatin1String(nombre)); }

    QTemporaryDir m_carpeta;
    std::unique_ptr<ParPty> m_pty;
    std::unique_ptr<TForm1> m_form;
};

void TestDispositivos::init()
{
    QVERIFY(m_carpeta.isValid());
    qputenv("TERMINAL_SERIE_COM1", enlace().toLocal8Bit());
    enchufar();
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestDispositivos::cleanup()
{
    m_form.reset();
    m_pty.reset();
    (void)QDir(m_carpeta.filePath(QStringLiteral("by-id"))).removeRecursively();
    QFile::remove(nombreDelNucleo());
    qunsetenv("TERMINAL_SERIE_COM1");
    MapaPuertos::instalar(MapaPuertos());
}

void TestDispositivos::enchufar()
{
    m_pty = std::make_unique<ParPty>(0);
    QVERIFY(QDir().mkpath(m_carpeta.filePath(QStringLiteral("by-id"))));
    QVERIFY(QFile::link(m_pty->rutaEsclavo(), enlace()));
}

void TestDispositivos::desenchufar(bool tambienLaCarpeta)
{
    m_pty->cerrarMaestro();
    QVERIFY(QFile::remove(enlace()));
    if (tambienLaCarpeta)
        QVERIFY(QDir(m_carpeta.filePath(QStringLiteral("by-id"))).removeRecursively());
}

void TestDispositivos::abrir()
{
    QTest::mouseClick(m_form->BAbrirPuerto, Qt::LeftButton);
    QVERIFY(m_form->PuertoSeries1->abierto());
}

void TestDispositivos::verificarCerrado(bool esperando)
{
    QVERIFY(!m_form->PuertoSeries1->abierto());
    QCOMPARE(m_form->zLed1->LEDColor(), TzLed::lctRed);
    QVERIFY(m_form->BAbrirPuerto->isEnabled());
    QVERIFY(!m_form->BEnviar->isEnabled());
    // Closed as after any loss, whether or not it waits.
    QVERIFY(!m_form->BCerrarPuerto->isEnabled());
    QVERIFY(!m_form->menus()->acciones().cerrar->isEnabled());
    QCOMPARE(m_form->esperandoDispositivo(), esperando);
}

void TestDispositivos::cambiarCarpeta(const std::function<void()> &cambio, QString carpeta)
{
    if (carpeta.isEmpty())
        carpeta = m_carpeta.filePath(QStringLiteral("by-id"));
    QFileSystemWatcher testigo({carpeta});
    QSignalSpy dicho(&testigo, &QFileSystemWatcher::directoryChanged);
    cambio();
    QTRY_VERIFY(!dicho.isEmpty());
    QCoreApplication::processEvents();
}

// Entries that would have opened a device the user did not choose: told
// in the status bar, once, and on standard error; the port opens nothing.
void TestDispositivos::problemasDelMapaEnLaVentana()
{
    m_form.reset();
    qunsetenv("TERMINAL_SERIE_COM1");
    const QString archivo = m_carpeta.filePath(QStringLiteral("terminal-serie.conf"));
    QFile f(archivo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# sin la línea del grupo\nCOM1=" + m_pty->rutaEsclavo().toLocal8Bit() + "\n");
    f.close();
    MapaPuertos mapa;
    mapa.fijarArchivo(archivo);
    MapaPuertos::instalar(mapa);
    const QString aviso = archivo
                          + QStringLiteral(":2: COM1 está fuera del grupo [puertos] (falta la línea [puertos] "
                                           "antes de las entradas)");
    QTest::ignoreMessage(QtWarningMsg, qPrintable(aviso));

    m_form = std::make_unique<TForm1>();
    QCOMPARE(mensaje(), QStringLiteral("Mapa de puertos: ") + aviso);
    QCOMPARE(puertoEnLaBarra(), QStringLiteral("COM1 (sin dispositivo)"));

    CazaAvisos avisos;
    QTest::mouseClick(m_form->BAbrirPuerto, Qt::LeftButton);
    QVERIFY(!m_form->PuertoSeries1->abierto());
    QCOMPARE(avisos.textos(), QStringList{QStringLiteral("No se pudo abrir el puerto COM1 (sin dispositivo): el mapa de "
                                                         "puertos no le da ningún dispositivo (%1).")
                                              .arg(aviso)});

    // Once a run: a window made again does not say it again.
    m_form = std::make_unique<TForm1>();
    QCOMPARE(mensaje(), QString());
}

void TestDispositivos::reconexion_data()
{
    QTest::addColumn<bool>("sinCarpeta");
    QTest::newRow("el enlace se va y vuelve") << false;
    // udev removes /dev/serial/by-id with the last adapter.
    QTest::newRow("también su carpeta") << true;
}

void TestDispositivos::reconexion()
{
    QFETCH(bool, sinCarpeta);
    QVERIFY(accion("accionReconectar")->isChecked()); // on by default
    m_form->PuertoSeries1->VelocidadBaudios = vel_115200;
    abrir();
    m_pty->escribir("antes ");
    QTRY_COMPARE(m_form->Memo1->texto(), QStringLiteral("antes "));

    CazaAvisos avisos;
    desenchufar(sinCarpeta);
    QTRY_COMPARE(avisos.textos().size(), 1);
    // The same message as without reconnection: the status bar tells of the wait.
    QVERIFY2(avisos.textos()[0].endsWith(QStringLiteral("El puerto ha quedado cerrado.")),
             qPrintable(avisos.textos()[0]));
    verificarCerrado(true);
    QCOMPARE(mensaje(), QStringLiteral("Esperando a que vuelva el dispositivo de %1…").arg(puertoEnLaBarra()));

    enchufar();
    QTRY_VERIFY(m_form->PuertoSeries1->abierto());
    QVERIFY(!m_form->esperandoDispositivo());
    QVERIFY(!m_form->BAbrirPuerto->isEnabled());
    QCOMPARE(m_form->zLed1->LEDColor(), TzLed::lctGreen);
    QCOMPARE(mensaje(), QStringLiteral("El dispositivo de %1 ha vuelto: el puerto está abierto de nuevo.")
                            .arg(puertoEnLaBarra()));
    // With the settings it had.
    const termios linea = m_pty->estadoEsclavo();
    QCOMPARE(cfgetospeed(&linea), speed_t(B115200));
    m_pty->escribir("luego");
    QTRY_COMPARE(m_form->Memo1->texto(), QStringLiteral("antes luego"));
    QCOMPARE(avisos.textos().size(), 1);
}

void TestDispositivos::dejarDeEsperar_data()
{
    QTest::addColumn<bool>("abriendo");
    QTest::newRow("Reconectar al volver, desmarcado") << false;
    // With the device still gone, the open fails and says so.
    QTest::newRow("Abrir a mano") << true;
}

void TestDispositivos::dejarDeEsperar()
{
    QFETCH(bool, abriendo);
    abrir();
    CazaAvisos avisos;
    desenchufar();
    QTRY_VERIFY(m_form->esperandoDispositivo());
    if (abriendo) {
        QTest::mouseClick(m_form->BAbrirPuerto, Qt::LeftButton);
        QTRY_COMPARE(avisos.textos().size(), 2);
    } else {
        accion("accionReconectar")->trigger();
        QCOMPARE(mensaje(), QStringLiteral("Ya no se espera a que vuelva el dispositivo."));
    }
    verificarCerrado(false);
    cambiarCarpeta([this] { enchufar(); });
    verificarCerrado(false);
}

void TestDispositivos::sinReconectar()
{
    accion("accionReconectar")->trigger();
    QVERIFY(!accion("accionReconectar")->isChecked());
    abrir();
    CazaAvisos avisos;
    desenchufar();
    QTRY_COMPARE(avisos.textos().size(), 1);
    QVERIFY(avisos.textos()[0].endsWith(QStringLiteral("El puerto ha quedado cerrado.")));
    verificarCerrado(false);
}

// Held by another program when it comes back: said once, however often the
// folder changes meanwhile, and waiting goes on to the next return.
void TestDispositivos::vuelveOcupado()
{
    abrir();
    CazaAvisos avisos;
    desenchufar();
    QTRY_VERIFY(m_form->esperandoDispositivo());

    m_pty = std::make_unique<ParPty>(0);
    const int otro = ::open(m_pty->rutaEsclavo().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(otro >= 0);
    QCOMPARE(::flock(otro, LOCK_EX | LOCK_NB), 0);
    QSignalSpy mensajes(m_form->barraEstado(), &QStatusBar::messageChanged);
    cambiarCarpeta([this] { QVERIFY(QFile::link(m_pty->rutaEsclavo(), enlace())); });
    QTRY_COMPARE(mensajes.size(), 1);
    QVERIFY2(mensaje().startsWith(QStringLiteral("El dispositivo de %1 ha vuelto, pero no se puede abrir: el "
                                                 "dispositivo está en uso (").arg(puertoEnLaBarra())),
             qPrintable(mensaje()));
    QVERIFY(mensaje().endsWith(QStringLiteral("). Se sigue esperando.")));
    cambiarCarpeta([this] { QFile(m_carpeta.filePath(QStringLiteral("by-id/otro"))).open(QIODevice::WriteOnly); });
    QCOMPARE(mensajes.size(), 1);
    verificarCerrado(true);

    ::close(otro);
    desenchufar();
    enchufar();
    QTRY_VERIFY(m_form->PuertoSeries1->abierto());
    QCOMPARE(avisos.textos().size(), 1);
}

// A kernel's name leads to whichever adapter the kernel names so next:
// another one there is told of and not opened (opening raises DTR and RTS,
// which resets many boards); the one that was lost is.
void TestDispositivos::otroAdaptador()
{
    SysfsFalso sysfs;
    m_form->sesion().fijarRaizSys(sysfs.raiz());
    qputenv("TERMINAL_SERIE_COM1", nombreDelNucleo().toLocal8Bit());
    sysfs.usb(m_pty->rutaEsclavo(), QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("A1"));
    QVERIFY(QFile::link(m_pty->rutaEsclavo(), nombreDelNucleo()));
    abrir();
    CazaAvisos avisos;
    m_pty->cerrarMaestro();
    QVERIFY(QFile::remove(nombreDelNucleo()));
    QTRY_COMPARE(avisos.textos().size(), 1);
    QVERIFY(m_form->esperandoDispositivo());

    ParPty otro(0);
    sysfs.usb(otro.rutaEsclavo(), QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("B2"));
    cambiarCarpeta([&] { QVERIFY(QFile::link(otro.rutaEsclavo(), nombreDelNucleo())); }, m_carpeta.path());
    verificarCerrado(true);
    QCOMPARE(mensaje(), QStringLiteral("En la ruta de %1 hay otro dispositivo (número de serie B2 en lugar de A1): no se "
                                       "abre, y se sigue esperando al que se perdió.")
                            .arg(puertoEnLaBarra()));

    cambiarCarpeta([&] { QVERIFY(QFile::remove(nombreDelNucleo())); }, m_carpeta.path());
    m_pty = std::make_unique<ParPty>(0);
    sysfs.usb(m_pty->rutaEsclavo(), QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("A1"));
    QVERIFY(QFile::link(m_pty->rutaEsclavo(), nombreDelNucleo()));
    QTRY_VERIFY(m_form->PuertoSeries1->abierto());
    QCOMPARE(mensaje(), QStringLiteral("El dispositivo de %1 ha vuelto: el puerto está abierto de nuevo.")
                            .arg(puertoEnLaBarra()));
    QCOMPARE(avisos.textos().size(), 1);
}

// Unplugged and back (a board that re-enumerates) before the window saw the
// loss: its path was never seen without a device, and the port reopens.
void TestDispositivos::vueltaSinVerloIrse()
{
    abrir();
    CazaAvisos avisos;
    desenchufar();
    enchufar();
    QTRY_VERIFY(!avisos.textos().isEmpty());
    QTRY_VERIFY(m_form->PuertoSeries1->abierto());
    QCOMPARE(mensaje(), QStringLiteral("El dispositivo de %1 ha vuelto: el puerto está abierto de nuevo.")
                            .arg(puertoEnLaBarra()));
}

// Closing the window ends the wait: nothing opens as it goes.
void TestDispositivos::ventanaCerradaMientrasEspera()
{
    abrir();
    CazaAvisos avisos;
    desenchufar();
    QTRY_VERIFY(m_form->esperandoDispositivo());
    QTRY_COMPARE(avisos.textos().size(), 1);
    QVERIFY(m_form->close());
    cambiarCarpeta([this] { enchufar(); });
    QVERIFY(!m_form->PuertoSeries1->abierto());
}

// Lost while either dialog of the port is open: nothing is waited for, so
// nothing opens behind the dialog nor after it.
void TestDispositivos::perdidoConUnDialogo_data()
{
    QTest::addColumn<bool>("dispositivos");
    QTest::newRow("Configurar") << false;
    QTest::newRow("Dispositivos…") << true;
}

void TestDispositivos::perdidoConUnDialogo()
{
    QFETCH(bool, dispositivos);
    if (dispositivos) {
        MapaPuertos mapa;
        mapa.fijarArchivo(m_carpeta.filePath(QStringLiteral("terminal-serie.conf")));
        MapaPuertos::instalar(mapa);
    }
    abrir();
    CazaAvisos avisos;
    QFileSystemWatcher testigo({m_carpeta.filePath(QStringLiteral("by-id"))});
    QSignalSpy dicho(&testigo, &QFileSystemWatcher::directoryChanged);
    bool abiertoDetras = false;
    const auto esElDialogo = [dispositivos](QWidget *modal) {
        return modal != nullptr
               && (dispositivos ? qobject_cast<DialogoDispositivos *>(modal) != nullptr
                                : modal->findChild<QComboBox *>(QStringLiteral("CBVel")) != nullptr);
    };
    PilotoModal piloto({[&](QWidget *modal) {
                            if (esElDialogo(modal))
                                desenchufar();
                            return esElDialogo(modal);
                        },
                        [&](QWidget *modal) {
                            if (!esElDialogo(modal) || avisos.textos().isEmpty())
                                return false;
                            dicho.clear();
                            enchufar();
                            return true;
                        },
                        // Whatever the window's watcher was told has been served by now.
                        [&](QWidget *modal) { return esElDialogo(modal) && !dicho.isEmpty(); },
                        [&](QWidget *modal) {
                            abiertoDetras = m_form->PuertoSeries1->abierto();
                            qobject_cast<QDialog *>(modal)->reject();
                            return true;
                        }});
    if (dispositivos)
        accion("accionDispositivos")->trigger();
    else
        QTest::mouseClick(m_form->BConfigurar, Qt::LeftButton);
    QVERIFY(piloto.terminado());
    QVERIFY(!piloto.vencido());
    QVERIFY2(!abiertoDetras, "opened behind the dialog");
    verificarCerrado(false);
    QVERIFY2(mensaje().startsWith(QStringLiteral("No se espera a que vuelva el dispositivo de")), qPrintable(mensaje()));
    cambiarCarpeta([this] { QFile(m_carpeta.filePath(QStringLiteral("by-id/otro"))).open(QIODevice::WriteOnly); });
    verificarCerrado(false);
}

// The port file as the dialog leaves it: the rest as it was, and each path
// read back as written.
void TestDispositivos::archivoDePuertos_data()
{
    QTest::addColumn<QByteArray>("viejo");
    QTest::addColumn<QStringList>("cambios"); // "n=ruta"; "n=" removes COMn
    QTest::addColumn<QByteArray>("nuevo");

    const QByteArray comun("# mío\n[puertos]\n; el banco\nCOM1=/dev/a\nCOM2 = /dev/b\n\n[sesion]\nhexadecimal=true\n");
    QTest::newRow("en su línea, con los comentarios")
        << comun << QStringList{"1=/dev/serial/by-id/usb-FTDI_A5-if00-port0"}
        << QByteArray("# mío\n[puertos]\n; el banco\nCOM1=/dev/serial/by-id/usb-FTDI_A5-if00-port0\nCOM2 = /dev/b\n\n"
                      "[sesion]\nhexadecimal=true\n");
    QTest::newRow("quitada una, otra al final del grupo")
        << comun << QStringList{"2=", "3=/dev/c"}
        << QByteArray("# mío\n[puertos]\n; el banco\nCOM1=/dev/a\nCOM3=/dev/c\n\n[sesion]\nhexadecimal=true\n");
    QTest::newRow("sin archivo") << QByteArray() << QStringList{"1=/dev/a"} << QByteArray("[puertos]\nCOM1=/dev/a\n");
    QTest::newRow("sin grupo") << QByteArray("[sesion]\nhexadecimal=true") << QStringList{"1=/dev/a"}
                               << QByteArray("[sesion]\nhexadecimal=true\n\n[puertos]\nCOM1=/dev/a\n");
    QTest::newRow("una clave dos veces") << QByteArray("[puertos]\nCOM1=/dev/a\nCOM1=/dev/b\n")
                                         << QStringList{"1=/dev/c"} << QByteArray("[puertos]\nCOM1=/dev/c\n");
    QTest::newRow("espacios, letras no ASCII, coma y comillas")
        << QByteArray("[puertos]\n") << QStringList{"4=/dev/serial/by-id/usb-Acme,_Año \"Nuevo\"-if00 "}
        << QByteArray("[puertos]\nCOM4=\"/dev/serial/by-id/usb-Acme,_Año \\\"Nuevo\\\"-if00 \"\n");
}

void TestDispositivos::archivoDePuertos()
{
    QFETCH(QByteArray, viejo);
    QFETCH(QStringList, cambios);
    QFETCH(QByteArray, nuevo);
    ArchivoPuertos::Cambios c;
    for (const QString &cambio : cambios)
        c[std::size_t(cambio.section('=', 0, 0).toInt() - 1)] = cambio.section('=', 1);
    qunsetenv("TERMINAL_SERIE_COM1");
    QVERIFY(QDir(m_carpeta.filePath(QStringLiteral("conf"))).removeRecursively());
    const QString archivo = m_carpeta.filePath(QStringLiteral("conf/terminal-serie.conf"));
    if (!viejo.isEmpty()) {
        QVERIFY(QDir().mkpath(m_carpeta.filePath(QStringLiteral("conf"))));
        QFile f(archivo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(viejo);
    }
    QString motivo;
    QCOMPARE(ArchivoPuertos::guardar(archivo, EditorGrupo::leer(archivo), c, motivo), EditorGrupo::Resultado::Guardado);
    QCOMPARE(leer(archivo), nuevo);
    QCOMPARE(QFile::exists(archivo + ".bak") ? leer(archivo + ".bak") : QByteArray(), viejo);
    MapaPuertos mapa;
    mapa.fijarArchivo(archivo);
    const MapaPuertos::Destinos d = mapa.destinos();
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i] && !c[i]->isEmpty())
            QCOMPARE(d[i].ruta, *c[i]);
    }
}

// Rounds of random changes against a model of what each COMn should read
// back as; the lines outside [puertos] stay as they were, byte for byte,
// in Latin-1 and with the file's line ends.
void TestDispositivos::archivoDePuertosAlAzar()
{
    qunsetenv("TERMINAL_SERIE_COM1");
    const quint32 semilla = qEnvironmentVariableIsSet("TERMINAL_SERIE_AZAR_SEMILLA") ? qEnvironmentVariable("TERMINAL_SERIE_AZAR_SEMILLA").toUInt()
                                                                  : QRandomGenerator::global()->generate();
    QRandomGenerator azar(semilla);
    QByteArray fuera("# cabecera de Mar\xed" "a\n[sesion]\nhexadecimal=true\n; nota \xb7 caf\xe9\nclave=\xff\n");
    const QByteArray fin = azar.bounded(2) ? "\r\n" : "\n";
    fuera.replace("\n", fin);
    QByteArray texto = fuera;
    std::array<QString, MapaPuertos::kPuertos> modelo; // empty: no entry
    const auto lineasFuera = [](const QByteArray &t) {
        QByteArrayList quedan;
        bool enPuertos = false;
        for (const QByteArray &l : t.split('\n')) {
            if (l.startsWith('['))
                enPuertos = l.trimmed() == "[puertos]";
            if (!enPuertos && !l.trimmed().isEmpty())
                quedan.append(l);
        }
        return quedan;
    };
    const int rondas = qEnvironmentVariableIsSet("TERMINAL_SERIE_AZAR_RONDAS") ? qEnvironmentVariableIntValue("TERMINAL_SERIE_AZAR_RONDAS") : 200;
    for (int r = 0; r < rondas; ++r) {
        ArchivoPuertos::Cambios c;
        for (int k = azar.bounded(1, 4); k > 0; --k) {
            const int i = azar.bounded(MapaPuertos::kPuertos);
            static const QStringList nombres{"", "/dev/ttyUSB0", "/dev/serial/by-id/usb-Acme,_Año-if00",
                                             "/tmp/con espacios ", "/dev/\"comillas\"\\x"};
            c[std::size_t(i)] = nombres[azar.bounded(int(nombres.size()))];
            modelo[std::size_t(i)] = *c[std::size_t(i)];
        }
        texto = ArchivoPuertos::aplicar(texto, c);
        // A new name each round: QSettings keeps a file it parsed and takes
        // it for unchanged while its size and time stamp (to the
        // millisecond) are, which two rounds can share.
        const QString archivo = m_carpeta.filePath(QStringLiteral("azar-%1.conf").arg(r));
        QFile f(archivo);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(texto);
        f.close();
        MapaPuertos mapa;
        mapa.fijarArchivo(archivo);
        QStringList avisos;
        const MapaPuertos::Destinos d = mapa.destinos(&avisos);
        QStringList leidas;
        for (const MapaPuertos::Destino &x : d)
            leidas.append(x.ruta);
        const QByteArray fallo = "seed " + QByteArray::number(semilla) + ", round " + QByteArray::number(r) + ":\n" + texto
                                 + "read back as:\n" + leidas.join(QLatin1Char('\n')).toUtf8();
        QVERIFY2(avisos.isEmpty(), fallo.constData());
        for (std::size_t i = 0; i < modelo.size(); ++i)
            QVERIFY2(d[i].ruta == (modelo[i].isEmpty() ? QStringLiteral("/dev/ttyS%1").arg(i) : modelo[i]), fallo.constData());
        QVERIFY2(lineasFuera(texto) == lineasFuera(fuera), fallo.constData());
        QVERIFY2(texto.count(fin) == texto.count('\n'), fallo.constData());
    }
}

// The dialog as a user meets it: what each port leads to and why, a device
// picked from those plugged in, a path typed, the file edited meanwhile by
// another program, an adapter plugged in while it is open.
void TestDispositivos::dialogo()
{
    const QString porId = m_carpeta.filePath(QStringLiteral("by-id"));
    ParPty otro(0);
    const QString enlaceOtro = porId + QStringLiteral("/usb-Otro_B2-if00");
    QVERIFY(QFile::link(otro.rutaEsclavo(), enlaceOtro));
    const QString archivo = m_carpeta.filePath(QStringLiteral("conf/terminal-serie.conf"));
    QVERIFY(QDir().mkpath(m_carpeta.filePath(QStringLiteral("conf"))));
    // Written in Latin-1 by the user, with a key of their own.
    const QByteArray antes("# mis puertos, los del a\xf1o\n[puertos]\n; banco \xb7 2\nCOM2=/dev/viejo\n\n[sesion]\n"
                           "hexadecimal=false\nnota=caf\xe9\n");
    QFile f(archivo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(antes);
    f.close();
    MapaPuertos mapa;
    mapa.fijarArchivo(archivo);
    MapaPuertos::instalar(mapa);

    // From the menu, it opens; the test then drives one of its own.
    PilotoModal piloto({[](QWidget *modal) {
        auto *d = qobject_cast<DialogoDispositivos *>(modal);
        if (d)
            d->reject();
        return d != nullptr;
    }});
    accion("accionDispositivos")->trigger();
    QVERIFY(piloto.terminado());

    DialogoDispositivos dialogo(archivo, porId);
    dialogo.show();
    const auto combo = [&dialogo](int n) { return dialogo.findChild<QComboBox *>(QStringLiteral("CBDispositivo%1").arg(n)); };
    const auto texto = [&dialogo](const char *nombre, int n) {
        return dialogo.findChild<QLabel *>(QLatin1String(nombre) + QString::number(n))->text();
    };
    const auto escribir = [&](int n, const QString &ruta) {
        combo(n)->lineEdit()->selectAll();
        QTest::keyClick(combo(n)->lineEdit(), Qt::Key_Delete);
        // Key by key, letters beyond ASCII too, which QTest::keyClicks cannot type.
        for (const QChar c : ruta)
            QTest::sendKeyEvent(QTest::Click, combo(n)->lineEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    };
    const auto aceptar = [&dialogo] {
        QTest::mouseClick(dialogo.findChild<QPushButton *>(QStringLiteral("BAceptar")), Qt::LeftButton);
    };

    // COM1 comes from the environment: shown, not changeable.
    QVERIFY(!combo(1)->isEnabled());
    QCOMPARE(combo(1)->currentText(), enlace());
    QCOMPARE(texto("EOrigen", 1), QStringLiteral("Entorno (TERMINAL_SERIE_COM1): no se cambia aquí, manda sobre el archivo"));
    QCOMPARE(texto("EEstado", 1), QStringLiteral("Presente: %1").arg(m_pty->rutaEsclavo()));
    QVERIFY(combo(2)->isEnabled());
    QCOMPARE(combo(2)->currentText(), QStringLiteral("/dev/viejo"));
    QCOMPARE(texto("EOrigen", 2), QStringLiteral("Archivo de puertos (%1:4)").arg(archivo));
    QCOMPARE(texto("EEstado", 2), QStringLiteral("No está presente"));
    QCOMPARE(texto("EOrigen", 4), QStringLiteral("Por omisión"));
    QVERIFY(combo(4)->findText(enlaceOtro) >= 0);

    // Picked from the list, and a relative path refused.
    combo(4)->setCurrentIndex(combo(4)->findText(enlaceOtro));
    QCOMPARE(combo(4)->currentText(), enlaceOtro);
    QCOMPARE(texto("EEstado", 4), QStringLiteral("Presente: %1").arg(otro.rutaEsclavo()));
    escribir(2, QStringLiteral("ttyUSB0"));
    QCOMPARE(texto("EEstado", 2), QStringLiteral("No es una ruta absoluta"));
    const auto aviso = [&dialogo] { return dialogo.findChild<QLabel *>(QStringLiteral("EAviso"))->text(); };
    aceptar();
    QVERIFY(dialogo.isVisible());
    QCOMPARE(aviso(), QStringLiteral("COM2: \"ttyUSB0\" no es una ruta absoluta; no se ha guardado nada."));
    QCOMPARE(leer(archivo), antes);

    // A link that leads nowhere, then a path with spaces and letters beyond ASCII.
    const QString roto = porId + QStringLiteral("/usb-Roto-if00");
    QVERIFY(QFile::link(m_carpeta.filePath(QStringLiteral("nada")), roto));
    escribir(2, roto);
    QCOMPARE(texto("EEstado", 2), QStringLiteral("No está presente (el enlace no lleva a nada)"));
    const QString raro = m_carpeta.filePath(QStringLiteral("Año nuevo/tty 1"));
    escribir(2, raro);

    // Another program writes the file meanwhile: nothing of it is lost.
    QVERIFY(f.open(QIODevice::Append));
    f.write("# de otro programa\n");
    f.close();
    const QByteArray deOtro = leer(archivo);
    aceptar();
    QVERIFY(dialogo.isVisible());
    QVERIFY2(aviso().startsWith(QStringLiteral("No se ha guardado: otro programa ha cambiado el archivo")), qPrintable(aviso()));
    QCOMPARE(leer(archivo), deOtro);
    QCOMPARE(combo(2)->currentText(), QStringLiteral("/dev/viejo")); // read again

    // Plugged in while the dialog is open: offered at once.
    ParPty nuevo(0);
    const QString enlaceNuevo = porId + QStringLiteral("/usb-Nuevo_C3-if00");
    QVERIFY(QFile::link(nuevo.rutaEsclavo(), enlaceNuevo));
    QTRY_VERIFY(combo(5)->findText(enlaceNuevo) >= 0);
    combo(5)->setCurrentIndex(combo(5)->findText(enlaceNuevo));
    escribir(2, raro);
    aceptar();
    QVERIFY(!dialogo.isVisible());
    QCOMPARE(dialogo.result(), int(QDialog::Accepted));
    QCOMPARE(leer(archivo),
             QByteArray("# mis puertos, los del a\xf1o\n[puertos]\n; banco \xb7 2\nCOM2=") + raro.toUtf8() + "\nCOM5="
                 + enlaceNuevo.toUtf8() + "\n\n[sesion]\nhexadecimal=false\nnota=caf\xe9\n# de otro programa\n");
    QCOMPARE(leer(archivo + ".bak"), deOtro);
    // Counted from the next open: the map reads it.
    QCOMPARE(MapaPuertos::delPrograma().destinos()[4].ruta, enlaceNuevo);
    QCOMPARE(MapaPuertos::delPrograma().destinos()[1].ruta, raro);
}

// The port file replaced by another program while the dialog is open, made
// read-only, or unreadable: Aceptar says why and the dialog stays open;
// neither the file nor the copy of the last good one is written.
void TestDispositivos::dialogoQueNoGuarda_data()
{
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("aviso"); // how it starts; ARCHIVO stands for the file

    QTest::newRow("sustituido por otro programa")
        << "sustituido"
        << "No se ha guardado: otro programa ha cambiado el archivo mientras el diálogo estaba abierto. Se ha "
           "vuelto a leer; revise los puertos y pulse Aceptar de nuevo.";
    QTest::newRow("de solo lectura") << "de solo lectura"
                                     << "No se pudo guardar ARCHIVO: el archivo es de solo lectura (";
    QTest::newRow("ilegible") << "ilegible"
                              << "No se pudo guardar ARCHIVO: no se puede leer el archivo: no hay permiso de lectura (";
}

void TestDispositivos::dialogoQueNoGuarda()
{
    QFETCH(QString, caso);
    QFETCH(QString, aviso);
    const QString archivo = m_carpeta.filePath(QStringLiteral("ajeno.conf"));
    const QByteArray copia("# la copia buena de antes\n");
    QByteArray queda("# de Mar\xed" "a\n[puertos]\nCOM2=/dev/viejo\n");
    escribir(archivo, queda);
    escribir(archivo + ".bak", copia);
    const QByteArray ruta = QFile::encodeName(archivo);
    std::unique_ptr<SinPrivilegios> sinPrivilegios;
    if (caso != "sustituido") {
        QCOMPARE(::chmod(ruta.constData(), caso == "ilegible" ? 0200 : 0444), 0);
        sinPrivilegios = std::make_unique<SinPrivilegios>();
    }

    DialogoDispositivos dialogo(archivo, m_carpeta.filePath(QStringLiteral("by-id")));
    dialogo.show();
    auto *com2 = dialogo.findChild<QComboBox *>(QStringLiteral("CBDispositivo2"));
    QVERIFY(com2->isEnabled());
    com2->setEditText(QStringLiteral("/dev/nuevo"));
    if (caso == "sustituido") {
        queda = "[puertos]\nCOM2=/dev/de-otro\n";
        escribir(archivo + ".nuevo", queda);
        QCOMPARE(::rename(QFile::encodeName(archivo + ".nuevo").constData(), ruta.constData()), 0);
    }
    QTest::mouseClick(dialogo.findChild<QPushButton *>(QStringLiteral("BAceptar")), Qt::LeftButton);
    sinPrivilegios.reset();
    QVERIFY(dialogo.isVisible());
    const QString dicho = dialogo.findChild<QLabel *>(QStringLiteral("EAviso"))->text();
    QVERIFY2(dicho.startsWith(aviso.replace(QStringLiteral("ARCHIVO"), archivo)), qPrintable(dicho));
    QCOMPARE(leer(archivo), queda);
    QCOMPARE(leer(archivo + ".bak"), copia);
    if (caso == "sustituido")
        QCOMPARE(com2->currentText(), QStringLiteral("/dev/de-otro")); // read again
}

QTEST_MAIN(TestDispositivos)
#include "tst_dispositivos.moc"

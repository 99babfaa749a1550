// Devices as a user meets them: a port map with faults, told in the window;
// an adapter unplugged and plugged back, the port reopening by itself. The
// adapter is a pseudo-terminal, its /dev/serial/by-id name a symbolic link
// in a temporary folder (which is what udev's names are): unplugging hangs
// up the pty and removes the link, plugging back makes a new pty and the
// link again.
#include "BarraEstado.h"
#include "BarraMenus.h"
#include "CazaAvisos.h"
#include "Form1.h"
#include "MapaPuertos.h"
#include "MemoTexto.h"
#include "ParPty.h"
#include "zLed.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

class TestDispositivos : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void problemasDelMapaEnLaVentana();
    void reconexion_data();
    void reconexion();
    void cerrarDejaDeEsperar();
    void sinReconectar();
    void vuelveOcupado();

private:
    QString enlace() const { return m_carpeta.filePath(QStringLiteral("by-id/usb-Acme_Adaptador_A1-if00-port0")); }
    void enchufar();
    void desenchufar(bool tambienLaCarpeta = false);
    void abrir();
    void verificarCerrado(bool esperando);
    // Runs what changes the folder, and returns once a watcher of the
    // folder has been told: the window's own watcher has been told too.
    void cambiarCarpeta(const std::function<void()> &cambio);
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
    // Closing by hand is how waiting is stopped.
    QCOMPARE(m_form->BCerrarPuerto->isEnabled(), esperando);
    QCOMPARE(m_form->menus()->acciones().cerrar->isEnabled(), esperando);
    QCOMPARE(m_form->esperandoDispositivo(), esperando);
}

void TestDispositivos::cambiarCarpeta(const std::function<void()> &cambio)
{
    QFileSystemWatcher testigo({m_carpeta.filePath(QStringLiteral("by-id"))});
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
    QVERIFY2(avisos.textos()[0].endsWith(QStringLiteral("Se abrirá de nuevo cuando vuelva el dispositivo.")),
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

void TestDispositivos::cerrarDejaDeEsperar()
{
    abrir();
    CazaAvisos avisos;
    desenchufar();
    QTRY_VERIFY(m_form->esperandoDispositivo());
    QTest::mouseClick(m_form->BCerrarPuerto, Qt::LeftButton);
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

QTEST_MAIN(TestDispositivos)
#include "tst_dispositivos.moc"

// A lost device waited for, without a window: what a path leads to is read
// as the device's identity (from a sysfs tree of the test's own), and only
// the device that was lost counts as back. Adapters are pseudo-terminals;
// the path a port is mapped to is a link standing in for the kernel's name
// (ttyUSB0) or for udev's by-id name. The wait only looks at the path: an
// adapter unplugged is its link removed, and one plugged back the link made
// again, to its own pty (the same device) or to another.
#include "EsperaDispositivo.h"
#include "IdentidadDispositivo.h"
#include "ParPty.h"
#include "PuertoSeries.h"
#include "Sesion.h"
#include "SysfsFalso.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

QString numeroDe(const ParPty &pty)
{
    struct stat nodo {};
    if (::stat(QFile::encodeName(pty.rutaEsclavo()).constData(), &nodo) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(major(nodo.st_rdev)).arg(minor(nodo.st_rdev));
}

} // namespace

class TestEsperaDispositivo : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void identidad_data();
    void identidad();
    void otroDispositivo_data();
    void otroDispositivo();
    void vueltaSinVerloIrse_data();
    void vueltaSinVerloIrse();
    void nodoQueSigue_data();
    void nodoQueSigue();
    void sesionConUnNodoQueSigue();

private:
    QString ruta() const { return m_dev.filePath(QStringLiteral("ttyUSB0")); }
    QString porId() const { return m_dev.filePath(QStringLiteral("by-id/usb-Acme_Adaptador_A1-if00-port0")); }
    // The adapter at ruta, in place of whatever was there.
    static void conectar(const ParPty &pty, const QString &ruta);
    // An adapter as a row names it: "usb VVVV:PPPP serie [conector [interfaz]]", "-" for no
    // serial number; "pty" for none in sysfs.
    void identificar(const ParPty &pty, const QString &como);
    // Runs what changes the folder, and returns once a watcher of the
    // folder has been told: the wait's own watcher has been told too.
    void cambiar(const std::function<void()> &cambio);

    QTemporaryDir m_dev;
    std::unique_ptr<SysfsFalso> m_sys;
    std::unique_ptr<EsperaDispositivo> m_espera;
};

void TestEsperaDispositivo::init()
{
    QVERIFY(m_dev.isValid());
    QVERIFY(QDir().mkpath(m_dev.filePath(QStringLiteral("by-id"))));
    m_sys = std::make_unique<SysfsFalso>();
    m_espera = std::make_unique<EsperaDispositivo>();
    m_espera->fijarRaizSys(m_sys->raiz());
}

void TestEsperaDispositivo::cleanup()
{
    m_espera.reset();
    m_sys.reset();
    for (const QString &nombre : {QStringLiteral("ttyUSB0"), QStringLiteral("otro")})
        QFile::remove(m_dev.filePath(nombre));
    (void)QDir(m_dev.filePath(QStringLiteral("by-id"))).removeRecursively();
}

void TestEsperaDispositivo::conectar(const ParPty &pty, const QString &ruta)
{
    QFile::remove(ruta);
    QVERIFY(QFile::link(pty.rutaEsclavo(), ruta));
}

void TestEsperaDispositivo::identificar(const ParPty &pty, const QString &como)
{
    const QStringList p = como.split(QLatin1Char(' '));
    if (p[0] != QLatin1String("usb"))
        return;
    const QStringList modelo = p[1].split(QLatin1Char(':'));
    m_sys->usb(pty.rutaEsclavo(), modelo[0], modelo[1], p[2] == QLatin1String("-") ? QString() : p[2],
               p.value(3, QStringLiteral("1-1")), p.value(4, QStringLiteral("00")));
}

void TestEsperaDispositivo::cambiar(const std::function<void()> &cambio)
{
    QFileSystemWatcher testigo({m_dev.path()});
    QSignalSpy dicho(&testigo, &QFileSystemWatcher::directoryChanged);
    cambio();
    QTRY_VERIFY(!dicho.isEmpty());
    QCoreApplication::processEvents();
}

// What each kind of device is told by.
void TestEsperaDispositivo::identidad_data()
{
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("leida");
    QTest::newRow("adaptador USB con número de serie") << "usb 0403:6001 A50285BI 1-1 00"
                                                       << "usb 0403:6001 serie=A50285BI conector= interfaz=00 puerto=0";
    // Two of the same model are told apart only by where they are plugged in.
    QTest::newRow("sin número de serie: su conector") << "usb 1a86:7523 - 1-1.4 00"
                                                      << "usb 1a86:7523 serie= conector=1-1.4 interfaz=00 puerto=0";
    QTest::newRow("segundo puerto de un adaptador doble") << "usb 0403:6010 FT2X 1-2 01"
                                                          << "usb 0403:6010 serie=FT2X conector= interfaz=01 puerto=0";
    QTest::newRow("UART de la placa") << "sistema" << "sistema /devices/pnp0/00:05/tty/ttyS0";
    QTest::newRow("pseudo-terminal, que sysfs no lista") << "pty" << "nodo propio";
    // Its name is its identity, whatever sysfs says of the node.
    QTest::newRow("nombre en by-id") << "por-id" << "nombre usb-Acme_Adaptador_A1-if00-port0";
    QTest::newRow("nada en la ruta") << "nada" << "ninguna ENOENT";
    QTest::newRow("enlace que no lleva a nada") << "enlace roto" << "ninguna ENOENT";
}

void TestEsperaDispositivo::identidad()
{
    QFETCH(QString, caso);
    QFETCH(QString, leida);
    ParPty pty(0);
    QString ruta = this->ruta();
    if (caso.startsWith(QLatin1String("usb")))
        identificar(pty, caso);
    else if (caso == QLatin1String("sistema"))
        m_sys->sistema(pty.rutaEsclavo(), QStringLiteral("devices/pnp0/00:05/tty/ttyS0"));
    if (caso == QLatin1String("por-id")) {
        identificar(pty, QStringLiteral("usb 0403:6001 A1"));
        ruta = porId();
    }
    if (caso == QLatin1String("enlace roto"))
        QVERIFY(QFile::link(m_dev.filePath(QStringLiteral("nada")), ruta));
    else if (caso != QLatin1String("nada"))
        conectar(pty, ruta);

    const IdentidadDispositivo id = leerIdentidad(ruta, m_sys->raiz());
    QString texto;
    switch (id.clase) {
    case IdentidadDispositivo::Clase::Ninguna:
        texto = id.codigo == ENOENT ? QStringLiteral("ninguna ENOENT") : QStringLiteral("ninguna %1").arg(id.codigo);
        break;
    case IdentidadDispositivo::Clase::PorNombre:
        texto = QStringLiteral("nombre ") + QFileInfo(id.nombre).fileName();
        break;
    case IdentidadDispositivo::Clase::Usb:
        texto = QStringLiteral("usb %1:%2 serie=%3 conector=%4 interfaz=%5 puerto=%6")
                    .arg(id.fabricante, id.producto, id.serie, id.conector, id.interfaz, id.puerto);
        break;
    case IdentidadDispositivo::Clase::Sistema:
        texto = QStringLiteral("sistema ") + id.lugar;
        break;
    case IdentidadDispositivo::Clase::Nodo:
        texto = QStringLiteral("nodo %1").arg(QStringLiteral("%1:%2").arg(major(id.numero)).arg(minor(id.numero))
                                                      == numeroDe(pty)
                                                  ? QStringLiteral("propio")
                                                  : QStringLiteral("ajeno"));
        break;
    }
    QCOMPARE(texto, leida);
}

// Another adapter where the lost one was: told with what differs, not
// taken, and told again only when what is there changes; the lost one,
// back, is.
void TestEsperaDispositivo::otroDispositivo_data()
{
    QTest::addColumn<QString>("perdido");
    QTest::addColumn<QString>("otro");
    QTest::addColumn<QString>("diferencia"); // %A, %B: the ptys' device numbers

    QTest::newRow("otro número de serie") << "usb 0403:6001 A1" << "usb 0403:6001 B2"
                                          << "número de serie B2 en lugar de A1";
    QTest::newRow("el mismo modelo sin número de serie, en otro conector")
        << "usb 1a86:7523 - 1-1" << "usb 1a86:7523 - 1-2" << "conector USB 1-2 en lugar de 1-1";
    QTest::newRow("otro puerto del mismo adaptador") << "usb 0403:6010 FT2X 1-1 00" << "usb 0403:6010 FT2X 1-1 01"
                                                     << "interfaz 01 en lugar de 00";
    QTest::newRow("otro modelo") << "usb 0403:6001 A1" << "usb 1a86:7523 - 1-3"
                                 << "USB 1a86:7523 (sin número de serie, conector 1-3, interfaz 00) en lugar de "
                                    "USB 0403:6001 (número de serie A1, interfaz 00)";
    QTest::newRow("un dispositivo sin identidad en lugar de un adaptador")
        << "usb 0403:6001 A1" << "pty" << "dispositivo número %B en lugar de USB 0403:6001 (número de serie A1, interfaz 00)";
    // What is known of a pseudo-terminal is its device number.
    QTest::newRow("otro pseudo-terminal") << "pty" << "pty" << "dispositivo número %B en lugar de %A";
}

void TestEsperaDispositivo::otroDispositivo()
{
    QFETCH(QString, perdido);
    QFETCH(QString, otro);
    QFETCH(QString, diferencia);
    QSignalSpy vuelto(m_espera.get(), &EsperaDispositivo::vuelto);
    QSignalSpy otros(m_espera.get(), &EsperaDispositivo::otroDispositivo);

    ParPty a(0);
    identificar(a, perdido);
    conectar(a, ruta());
    m_espera->recordar(ruta());
    QVERIFY(QFile::remove(ruta()));
    m_espera->esperar(true);

    ParPty b(0);
    identificar(b, otro);
    cambiar([&] { conectar(b, ruta()); });
    QCOMPARE(otros.size(), 1);
    QCOMPARE(otros[0][0].toString(), QString(diferencia).replace("%A", numeroDe(a)).replace("%B", numeroDe(b)));
    cambiar([&] { QFile(m_dev.filePath(QStringLiteral("otro"))).open(QIODevice::WriteOnly); });
    QCOMPARE(otros.size(), 1);
    QVERIFY(vuelto.isEmpty());

    cambiar([&] { QVERIFY(QFile::remove(ruta())); });
    cambiar([&] { conectar(a, ruta()); });
    // Told at each look while it waits (the folder's notices may come late
    // and together): once at least.
    QVERIFY(!vuelto.isEmpty());
    QCOMPARE(otros.size(), 1);
    QVERIFY(m_espera->esperando()); // until the owner stops it, once the port is open
}

// Unplugged and back (re-enumerated) before the wait began: the path was
// never seen without a device, and what is there now is a new node.
void TestEsperaDispositivo::vueltaSinVerloIrse_data()
{
    QTest::addColumn<bool>("porId");
    QTest::addColumn<QString>("nuevo");
    QTest::addColumn<bool>("esElMismo");
    QTest::newRow("nombre del kernel, el mismo adaptador") << false << "usb 0403:6001 A1" << true;
    QTest::newRow("nombre del kernel, otro adaptador") << false << "usb 0403:6001 B2" << false;
    QTest::newRow("nombre en by-id") << true << "pty" << true;
}

void TestEsperaDispositivo::vueltaSinVerloIrse()
{
    QFETCH(bool, porId);
    QFETCH(QString, nuevo);
    QFETCH(bool, esElMismo);
    QSignalSpy vuelto(m_espera.get(), &EsperaDispositivo::vuelto);
    QSignalSpy otros(m_espera.get(), &EsperaDispositivo::otroDispositivo);
    QSignalSpy sigue(m_espera.get(), &EsperaDispositivo::sigueAhi);
    const QString ruta = porId ? this->porId() : this->ruta();

    ParPty a(0);
    identificar(a, QStringLiteral("usb 0403:6001 A1"));
    conectar(a, ruta);
    m_espera->recordar(ruta);
    a.cerrarMaestro();
    ParPty b(0);
    identificar(b, nuevo);
    conectar(b, ruta);
    m_espera->esperar(false);

    QTRY_COMPARE(vuelto.size() + otros.size(), 1);
    QCOMPARE(vuelto.size(), esElMismo ? 1 : 0);
    QVERIFY(sigue.isEmpty());
}

// The node stays and still leads to the lost device's identity: one try at
// the wait's start when asked for, none after, however often the folder
// changes; gone and back, it is the device's return as always.
void TestEsperaDispositivo::nodoQueSigue_data()
{
    QTest::addColumn<bool>("probar");
    QTest::newRow("con un intento") << true;
    QTest::newRow("sin intento: se perdió de nuevo al reabrirlo") << false;
}

void TestEsperaDispositivo::nodoQueSigue()
{
    QFETCH(bool, probar);
    QSignalSpy vuelto(m_espera.get(), &EsperaDispositivo::vuelto);
    QSignalSpy sigue(m_espera.get(), &EsperaDispositivo::sigueAhi);

    ParPty a(0);
    identificar(a, QStringLiteral("usb 0403:6001 A1"));
    conectar(a, ruta());
    m_espera->recordar(ruta());
    m_espera->esperar(probar);
    QTRY_COMPARE(sigue.size(), probar ? 1 : 0);
    const QString otro = m_dev.filePath(QStringLiteral("otro"));
    for (int i = 0; i < 3; ++i)
        cambiar([&] { QFile::exists(otro) ? QFile::remove(otro) : QFile(otro).open(QIODevice::WriteOnly); });
    QCOMPARE(sigue.size(), probar ? 1 : 0);
    QVERIFY(vuelto.isEmpty());

    ParPty otraVez(0);
    identificar(otraVez, QStringLiteral("usb 0403:6001 A1"));
    cambiar([&] { QVERIFY(QFile::remove(ruta())); });
    cambiar([&] { conectar(otraVez, ruta()); });
    QVERIFY(!vuelto.isEmpty());
    QCOMPARE(sigue.size(), probar ? 1 : 0);
}

// The session's side of a node that stays: one try, quiet when it fails,
// since the device was never seen gone; a port so reopened and lost again
// at once is not tried again (each open would raise DTR and reset the
// board), until the device goes and comes back. The window's opening is a
// stand-in that counts the tries; the losses are told as the window tells them.
void TestEsperaDispositivo::sesionConUnNodoQueSigue()
{
    ParPty a(0);
    identificar(a, QStringLiteral("usb 0403:6001 A1"));
    conectar(a, ruta());
    qputenv("TERMINAL_SERIE_COM1", ruta().toLocal8Bit());
    TPuertoSeries puerto(nullptr);
    int intentos = 0;
    bool abre = false;
    Sesion sesion(puerto, [&] {
        ++intentos;
        return abre;
    });
    sesion.fijarRaizSys(m_sys->raiz());
    QSignalSpy mensajes(&sesion, &Sesion::mensaje);
    const auto ultimo = [&mensajes] { return mensajes.isEmpty() ? QString() : mensajes.last()[0].toString(); };
    const QString otro = m_dev.filePath(QStringLiteral("otro"));
    const auto cambios = [&] {
        for (int i = 0; i < 3; ++i)
            cambiar([&] { QFile::exists(otro) ? QFile::remove(otro) : QFile(otro).open(QIODevice::WriteOnly); });
    };

    sesion.abierto();
    sesion.perdido();
    QTRY_COMPARE(intentos, 1);
    cambios();
    QCOMPARE(intentos, 1);
    QVERIFY2(ultimo().startsWith(QStringLiteral("Esperando a que vuelva el dispositivo de COM1")), qPrintable(ultimo()));

    sesion.dejarDeEsperar();
    sesion.abierto();
    abre = true;
    sesion.perdido();
    QTRY_COMPARE(intentos, 2);
    QVERIFY2(ultimo().endsWith(QStringLiteral("ha vuelto: el puerto está abierto de nuevo.")), qPrintable(ultimo()));
    sesion.perdido();
    QVERIFY(sesion.esperandoDispositivo());
    cambios();
    QCOMPARE(intentos, 2);
    QVERIFY2(ultimo().endsWith(QStringLiteral("se ha perdido de nuevo nada más volver a abrirlo: se espera a que "
                                              "desaparezca y vuelva.")),
             qPrintable(ultimo()));

    ParPty otraVez(0);
    identificar(otraVez, QStringLiteral("usb 0403:6001 A1"));
    cambiar([&] { QVERIFY(QFile::remove(ruta())); });
    cambiar([&] { conectar(otraVez, ruta()); });
    QCOMPARE(intentos, 3);
    qunsetenv("TERMINAL_SERIE_COM1");
}

QTEST_MAIN(TestEsperaDispositivo)
#include "tst_esperadispositivo.moc"

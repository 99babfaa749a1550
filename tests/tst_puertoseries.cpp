// The serial port component and its worker, on a real pseudo-terminal.
#include "Averia.h"
#include "ParPty.h"
#include "PuertoSeries.h"
#include "TThread.h"
#include "Termios2.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

#include <memory>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace {

// The port's workers alive in this process, by the name they give their
// thread: other threads (the sanitizers', Qt's) come and go on their own.
int trabajadoresVivos()
{
    int n = 0;
    for (const QString &hilo : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile nombre("/proc/self/task/" + hilo + "/comm");
        if (nombre.open(QIODevice::ReadOnly) && nombre.readAll().trimmed() == "TLeerCom")
            ++n;
    }
    return n;
}

int descriptoresHacia(const QString &ruta)
{
    int n = 0;
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == ruta || fd.symLinkTarget() == ruta + " (deleted)")
            ++n;
    return n;
}

// The component as the main window has it, with every event counted.
struct Banco {
    explicit Banco(QObject *dueno = nullptr) : puerto(new TPuertoSeries(dueno))
    {
        puerto->VelocidadBaudios = vel___9600;
        puerto->Paridad = NoParidad;
        puerto->BitesDatos = Bit8;
        puerto->OnPuertoLeer = [this](QObject *s, BYTE x) {
            QCOMPARE(s, puerto.get());
            QCOMPARE(std::this_thread::get_id(), principal);
            leidos.append(char(x));
        };
        auto contar = [this](const char *nombre) {
            return [this, nombre](QObject *s) {
                QCOMPARE(s, puerto.get());
                eventos.append(nombre);
            };
        };
        puerto->OnPuertoError = contar("OnPuertoError");
        puerto->OnErrorAbrirPuerto = contar("OnErrorAbrirPuerto");
        puerto->OnErrorConfigurarTimeoutPuerto = contar("OnErrorConfigurarTimeoutPuerto");
        puerto->OnErrorConfigurarPuerto = contar("OnErrorConfigurarPuerto");
    }

    std::unique_ptr<TPuertoSeries> puerto;
    QByteArray leidos;
    QStringList eventos;
    std::thread::id principal = std::this_thread::get_id();
};

// Waits, without serving the event loop, until the worker has taken the
// bytes just written out of the slave: it then holds one it has yet to relay.
// The bytes reach the slave a moment after the write, so first they are
// seen there, or given ample time to arrive, then seen gone.
void esperarQueElHiloLea(const ParPty &pty)
{
    int pendientes = 0;
    QElapsedTimer reloj;
    reloj.start();
    while (pendientes == 0 && reloj.elapsed() < 1000) {
        ioctl(pty.esclavo(), FIONREAD, &pendientes);
        std::this_thread::yield();
    }
    reloj.restart();
    while (pendientes > 0 && reloj.elapsed() < 10000) {
        ioctl(pty.esclavo(), FIONREAD, &pendientes);
        std::this_thread::yield();
    }
    QCOMPARE(pendientes, 0);
}

} // namespace

class TstPuertoSeries : public QObject {
    Q_OBJECT

private slots:
    void nombreYModo_data();
    void nombreYModo();
    void aperturaFallida_data();
    void aperturaFallida();
    void sinHiloPosible();
    void abrirConfiguraYCerrarRestaura();
    void velocidadExactaEnLaLinea_data();
    void velocidadExactaEnLaLinea();
    void recibeTodosLosBytesEnOrden();
    void colaDeEnvioLimiteYVuelta();
    void cerrarConBytesEnCola();
    void ritmoDeEnvio();
    void envioAlRitmoMientrasRecibe();
    void abrirDosVeces();
    void avisosPendientesAlCerrarYReabrir();
    void colgadoCierraYAvisa();
    void destruirAbiertoCierra();
};

void TstPuertoSeries::nombreYModo_data()
{
    QTest::addColumn<int>("puerto");
    QTest::addColumn<int>("velocidad");
    QTest::addColumn<int>("paridad");
    QTest::addColumn<int>("datos");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("modo");
    QTest::newRow("new instance") << 0 << 0 << 0 << 0 << 0 << "COM1" << "110,E,6,1";
    QTest::newRow("start-up") << int(pCOM1) << int(vel___9600) << int(NoParidad) << int(Bit8) << int(Stop1)
                              << "COM1" << "9600,N,8,1";
    QTest::newRow("COM9, 115200,N,8,2") << int(pCOM9) << int(vel_115200) << int(NoParidad) << int(Bit8)
                                        << int(Stop2) << "COM9" << "115200,N,8,2";
    QTest::newRow("1.5 with a point") << int(pCOM2) << int(vel____110) << int(ParidadPar) << int(Bit6)
                                      << int(Stop15) << "COM2" << "110,E,6,1.5";
    QTest::newRow("odd, 7 bits") << int(pCOM3) << int(vel___1200) << int(ParidadImpar) << int(Bit7)
                                 << int(Stop1) << "COM3" << "1200,O,7,1";
    QTest::newRow("speed out of range") << 9 << 13 << int(NoParidad) << int(Bit8) << int(Stop1) << ""
                                        << ",N,8,1";
}

void TstPuertoSeries::nombreYModo()
{
    QFETCH(int, puerto);
    QFETCH(int, velocidad);
    QFETCH(int, paridad);
    QFETCH(int, datos);
    QFETCH(int, stop);
    QFETCH(QString, nombre);
    QFETCH(QString, modo);
    QCOMPARE(QString::fromStdString(nombreDispositivo(TPuerto(puerto))), nombre);
    QCOMPARE(QString::fromStdString(cadenaModo(TBaudios(velocidad), TParidad(paridad), TBites(datos), TStop(stop))),
             modo);

    // A new component starts at ordinal 0 in all five.
    TPuertoSeries nuevo(nullptr);
    QCOMPARE(int(nuevo.NombrePuerto) + nuevo.VelocidadBaudios + nuevo.Paridad + nuevo.BitsStop + nuevo.BitesDatos, 0);
}

// Each failure of the open fires its one event, leaves the component closed
// and the port free, and keeps the step and the system's reason.
void TstPuertoSeries::aperturaFallida_data()
{
    QTest::addColumn<QByteArray>("destino"); // empty: the pty
    QTest::addColumn<int>("velocidad");
    QTest::addColumn<int>("stop");
    QTest::addColumn<QString>("evento");
    QTest::addColumn<int>("paso");
    QTest::addColumn<int>("codigo");
    QTest::newRow("no such device") << QByteArray("/nonexistent/tty") << int(vel___9600) << int(Stop1)
                                    << "OnErrorAbrirPuerto" << int(TFalloPuerto::Abrir) << ENOENT;
    QTest::newRow("not a terminal") << QByteArray("/dev/null") << int(vel___9600) << int(Stop1)
                                    << "OnErrorAbrirPuerto" << int(TFalloPuerto::Abrir) << ENOTTY;
    QTest::newRow("malformed mode string") << QByteArray() << 13 << int(Stop1) << "OnErrorConfigurarPuerto"
                                           << int(TFalloPuerto::Modo) << EINVAL;
    QTest::newRow("settings refused") << QByteArray() << int(vel___9600) << int(Stop15) << "OnPuertoError"
                                      << int(TFalloPuerto::AplicarEstado) << EINVAL;
    // The device hangs up right after the open: its line state cannot be read.
    QTest::newRow("line state unreadable") << QByteArray("hang up") << int(vel___9600) << int(Stop1)
                                           << "OnErrorConfigurarTimeoutPuerto" << int(TFalloPuerto::LeerEstado)
                                           << EIO;
}

void TstPuertoSeries::aperturaFallida()
{
    QFETCH(QByteArray, destino);
    QFETCH(int, velocidad);
    QFETCH(int, stop);
    QFETCH(QString, evento);
    QFETCH(int, paso);
    QFETCH(int, codigo);
    auto pty = std::make_unique<ParPty>();
    if (destino == "hang up") // after the open's own read of the line state
        averiaAlLeerLinea(2, [&pty] { pty->cerrarMaestro(); });
    else if (!destino.isEmpty())
        qputenv("TERMINAL_SERIE_COM1", destino);
    const termios antes = pty->estadoEsclavo();
    Banco b;
    b.puerto->VelocidadBaudios = TBaudios(velocidad);
    b.puerto->BitsStop = TStop(stop);
    b.puerto->AbrirTransmision();
    QCOMPARE(b.eventos, QStringList{evento});
    QVERIFY(!b.puerto->abierto());
    QCOMPARE(int(b.puerto->ultimoError().paso), paso);
    QCOMPARE(int(b.puerto->ultimoError().codigo), codigo);
    QVERIFY(!b.puerto->TransmitirDato('x'));
    QCOMPARE(trabajadoresVivos(), 0);
    QCOMPARE(descriptoresHacia(pty->rutaEsclavo()), 1); // the test's own
    // A device still there keeps the read timing it had.
    if (destino != "hang up") {
        QCOMPARE(pty->estadoEsclavo().c_cc[VMIN], antes.c_cc[VMIN]);
        QCOMPARE(pty->estadoEsclavo().c_cc[VTIME], antes.c_cc[VTIME]);
    }

    // The next open, with good settings and device, works.
    if (destino == "hang up")
        pty = std::make_unique<ParPty>();
    qputenv("TERMINAL_SERIE_COM1", pty->rutaEsclavo().toLocal8Bit());
    b.puerto->VelocidadBaudios = vel___9600;
    b.puerto->BitsStop = Stop1;
    b.eventos.clear();
    b.puerto->AbrirTransmision();
    QVERIFY(b.puerto->abierto());
    QVERIFY(b.eventos.isEmpty());
    QCOMPARE(int(b.puerto->ultimoError().paso), int(TFalloPuerto::Ninguno));
    b.puerto->CerrarTransmision();
}

// With every main-thread step slot taken no worker can be made: the open
// fires OnPuertoError once and gives the port back as it found it.
void TstPuertoSeries::sinHiloPosible()
{
    class Vacio : public TThread {
    public:
        Vacio() : TThread(true) {}

    protected:
        void Execute() override {}
    };

    ParPty pty;
    const termios antes = pty.estadoEsclavo();
    std::vector<std::unique_ptr<Vacio>> ocupan; // never resumed: their bodies never run
    for (bool lleno = false; !lleno && ocupan.size() < 1000;) {
        try {
            ocupan.push_back(std::make_unique<Vacio>());
        } catch (const std::exception &) {
            lleno = true;
        }
    }
    QVERIFY(ocupan.size() < 1000);

    Banco b;
    b.puerto->AbrirTransmision();
    QCOMPARE(b.eventos, QStringList{"OnPuertoError"});
    QCOMPARE(int(b.puerto->ultimoError().paso), int(TFalloPuerto::CrearHilo));
    QVERIFY(!b.puerto->abierto());
    QCOMPARE(descriptoresHacia(pty.rutaEsclavo()), 1);
    QCOMPARE(pty.estadoEsclavo().c_cc[VMIN], antes.c_cc[VMIN]);
    QCOMPARE(pty.estadoEsclavo().c_cc[VTIME], antes.c_cc[VTIME]);

    ocupan.pop_back();
    b.eventos.clear();
    b.puerto->AbrirTransmision();
    QVERIFY(b.puerto->abierto());
    QVERIFY(b.eventos.isEmpty());
    b.puerto->CerrarTransmision();
}

void TstPuertoSeries::abrirConfiguraYCerrarRestaura()
{
    ParPty pty;
    const termios antes = pty.estadoEsclavo();
    Banco b;
    b.puerto->AbrirTransmision();
    QVERIFY(b.puerto->abierto());
    QCOMPARE(trabajadoresVivos(), 1);
    const termios abierto = pty.estadoEsclavo();
    // A read waits at most 100 ms: VMIN 0, VTIME one tenth.
    QCOMPARE(int(abierto.c_cc[VMIN]), 0);
    QCOMPARE(int(abierto.c_cc[VTIME]), 1);
    QCOMPARE(abierto.c_iflag & (IXON | IXOFF), tcflag_t(0));
    QCOMPARE(abierto.c_lflag & (ICANON | ECHO), tcflag_t(0));
    QCOMPARE(cfgetospeed(&abierto), speed_t(B9600));

    b.puerto->CerrarTransmision();
    QVERIFY(!b.puerto->abierto());
    QCOMPARE(trabajadoresVivos(), 0);
    QCOMPARE(descriptoresHacia(pty.rutaEsclavo()), 1);
    QCOMPARE(pty.estadoEsclavo().c_cc[VMIN], antes.c_cc[VMIN]);
    QCOMPARE(pty.estadoEsclavo().c_cc[VTIME], antes.c_cc[VTIME]);
    QVERIFY(!b.puerto->TransmitirDato('x'));
    b.puerto->CerrarTransmision(); // harmless when closed
    QVERIFY(b.eventos.isEmpty());
}

void TstPuertoSeries::velocidadExactaEnLaLinea_data()
{
    QTest::addColumn<int>("velocidad");
    QTest::addColumn<uint>("baudios");
    QTest::newRow("14400") << int(vel__14400) << 14400u;
    QTest::newRow("56000") << int(vel__56000) << 56000u;
    QTest::newRow("115200") << int(vel_115200) << 115200u;
}

void TstPuertoSeries::velocidadExactaEnLaLinea()
{
    QFETCH(int, velocidad);
    QFETCH(uint, baudios);
    ParPty pty;
    Banco b;
    b.puerto->VelocidadBaudios = TBaudios(velocidad);
    b.puerto->BitsStop = Stop2;
    b.puerto->AbrirTransmision();
    QVERIFY(b.puerto->abierto());
    LineaTermios linea;
    QVERIFY(leerLinea(pty.esclavo(), linea));
    QCOMPARE(linea.baudios, baudios);
    QVERIFY(pty.estadoEsclavo().c_cflag & CSTOPB);
}

void TstPuertoSeries::recibeTodosLosBytesEnOrden()
{
    ParPty pty;
    Banco b;
    b.puerto->AbrirTransmision();
    QByteArray todos;
    for (int vuelta = 0; vuelta < 4; ++vuelta)
        for (int x = 0; x < 256; ++x)
            todos.append(char(x));
    pty.escribir(todos);
    QTRY_COMPARE_WITH_TIMEOUT(b.leidos.size(), todos.size(), 20000);
    QCOMPARE(b.leidos, todos);

    // With no handler the bytes are taken and dropped, not kept for a later
    // handler; nothing else happens. To know that the notification has been
    // handled: a byte queued while the worker holds the received one leaves
    // in the same pass, right after that notification was posted, and a
    // message posted after that is handled after it.
    b.puerto->OnPuertoLeer = nullptr;
    pty.escribir("z");
    esperarQueElHiloLea(pty);
    QVERIFY(b.puerto->TransmitirDato('q'));
    QCOMPARE(pty.leer(1), QByteArray("q"));
    bool testigoVisto = false;
    const HWND testigo = AllocateHWnd([&testigoVisto](TMessage &) { testigoVisto = true; });
    QVERIFY(PostMessageA(testigo, 1, 0, 0));
    QTRY_VERIFY(testigoVisto);
    DeallocateHWnd(testigo);
    b.leidos.clear();
    b.puerto->OnPuertoLeer = [&b](QObject *, BYTE x) { b.leidos.append(char(x)); };
    pty.escribir("k");
    QTRY_COMPARE(b.leidos, QByteArray("k"));
    b.puerto->CerrarTransmision();
    QVERIFY(b.eventos.isEmpty());
}

// The queue holds 1024 bytes; they leave one per worker pass, which a
// stream of received bytes makes quick; the indices wrap without loss.
void TstPuertoSeries::colaDeEnvioLimiteYVuelta()
{
    ParPty pty;
    Banco b;
    b.puerto->AbrirTransmision();

    int rechazados = 0;
    auto enviar = [&](int n, int semilla) {
        QByteArray esperado;
        for (int i = 0; i < n; ++i) {
            const char x = char((i * 7 + semilla) & 0xFF);
            rechazados += b.puerto->TransmitirDato(BYTE(x)) ? 0 : 1;
            esperado.append(x);
        }
        return esperado;
    };
    // Every byte fed to the port is one worker pass, and so one byte sent.
    auto drenar = [&](const QByteArray &esperado) {
        QByteArray salida;
        QElapsedTimer reloj;
        reloj.start();
        while (salida.size() < esperado.size() && reloj.elapsed() < 60000) {
            // Fed only as fast as the worker takes them, or the line fills up.
            int pendientes = 0;
            ioctl(pty.esclavo(), FIONREAD, &pendientes);
            if (pendientes == 0)
                pty.escribir(QByteArray(64, 'r'));
            QTest::qWait(5);
            salida += pty.leer(int(esperado.size() - salida.size()), 5);
        }
        QCOMPARE(salida, esperado);
    };

    const QByteArray primero = enviar(700, 1);
    drenar(primero);
    // Now the ring starts at 700: 1024 more wrap past its end.
    QCOMPARE(b.puerto->espacioEnCola(), 1024u);
    const QByteArray segundo = enviar(1024, 2);
    QCOMPARE(rechazados, 0);
    QCOMPARE(b.puerto->espacioEnCola(), 0u);
    QVERIFY(!b.puerto->TransmitirDato('!'));
    drenar(segundo);
    QVERIFY(b.puerto->TransmitirDato('.'));
    b.puerto->CerrarTransmision();
}

// Closing drops what is still queued: the pass under way may send one byte,
// no more, and the next worker starts with an empty queue.
void TstPuertoSeries::cerrarConBytesEnCola()
{
    ParPty pty;
    Banco b;
    b.puerto->AbrirTransmision();
    for (int i = 0; i < 100; ++i)
        QVERIFY(b.puerto->TransmitirDato('q'));
    b.puerto->CerrarTransmision();
    QVERIFY(pty.leerDurante(300).size() <= 1);

    b.puerto->AbrirTransmision();
    QCOMPARE(b.puerto->espacioEnCola(), TPuertoSeries::kCapacidadCola);
    QVERIFY(pty.leerDurante(300).isEmpty());
    b.puerto->CerrarTransmision();
}

// One byte a pass by default: on a quiet line a pass waits out the read
// timeout, so the queue is still nearly full when the first bytes are out.
// Switched while open to the line's pace, the rest leave at once, in order.
void TstPuertoSeries::ritmoDeEnvio()
{
    ParPty pty;
    Banco b;
    QCOMPARE(b.puerto->ritmoEnvio(), TRitmoEnvio::UnBytePorVuelta);
    b.puerto->AbrirTransmision();
    QByteArray esperado;
    for (int i = 0; i < int(TPuertoSeries::kCapacidadCola); ++i) {
        esperado.append(char(i * 13));
        QVERIFY(b.puerto->TransmitirDato(BYTE(i * 13)));
    }
    QByteArray salida = pty.leer(3, 20000);
    QCOMPARE(salida, esperado.left(3));
    QVERIFY(b.puerto->espacioEnCola() < 100);

    b.puerto->ponerRitmoEnvio(TRitmoEnvio::ComoLaLinea);
    // At ten a second the rest would take 100 s.
    salida += pty.leer(int(esperado.size() - salida.size()), 60000);
    QCOMPARE(salida, esperado);
    b.puerto->CerrarTransmision();
}

// At the line's pace from the open on, with a stream arriving meanwhile:
// every byte goes out and every byte comes in, each in order.
void TstPuertoSeries::envioAlRitmoMientrasRecibe()
{
    ParPty pty;
    Banco b;
    b.puerto->ponerRitmoEnvio(TRitmoEnvio::ComoLaLinea);
    b.puerto->AbrirTransmision();
    QByteArray entrada;
    QByteArray esperado;
    for (int i = 0; i < 3000; ++i)
        entrada.append(char(i * 7));
    for (int i = 0; i < int(TPuertoSeries::kCapacidadCola); ++i) {
        esperado.append(char(i * 11));
        QVERIFY(b.puerto->TransmitirDato(BYTE(i * 11)));
    }
    pty.escribir(entrada);
    QCOMPARE(pty.leer(int(esperado.size()), 60000), esperado);
    QTRY_COMPARE_WITH_TIMEOUT(b.leidos.size(), entrada.size(), 20000);
    QCOMPARE(b.leidos, entrada);
    // Back to one a pass while open: a quiet line sends no faster than that.
    b.puerto->ponerRitmoEnvio(TRitmoEnvio::UnBytePorVuelta);
    for (int i = 0; i < 200; ++i)
        QVERIFY(b.puerto->TransmitirDato('w'));
    QCOMPARE(pty.leer(2, 20000), QByteArray("ww"));
    QVERIFY(b.puerto->espacioEnCola() < TPuertoSeries::kCapacidadCola - 100);
    b.puerto->CerrarTransmision();
    QVERIFY(b.eventos.isEmpty());
}

void TstPuertoSeries::abrirDosVeces()
{
    ParPty pty;
    Banco b;
    b.puerto->AbrirTransmision();
    b.puerto->AbrirTransmision();
    QVERIFY(b.puerto->abierto());
    QVERIFY(b.eventos.isEmpty());
    QCOMPARE(trabajadoresVivos(), 1);
    QCOMPARE(descriptoresHacia(pty.rutaEsclavo()), 2); // the test's and the port's
    pty.escribir("ok");
    QTRY_COMPARE(b.leidos, QByteArray("ok"));
}

// A byte relayed while the port closes waits in the queue: dropped when it
// is handled on a closed port, delivered when the close was a reopen.
void TstPuertoSeries::avisosPendientesAlCerrarYReabrir()
{
    ParPty pty;
    Banco b;
    b.puerto->AbrirTransmision();
    pty.escribir("A");
    esperarQueElHiloLea(pty);
    b.puerto->AbrirTransmision();
    QVERIFY(b.leidos.isEmpty()); // the wait at close served steps, not messages
    QTRY_COMPARE(b.leidos, QByteArray("A"));

    pty.escribir("B");
    esperarQueElHiloLea(pty);
    b.puerto->CerrarTransmision();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(b.leidos, QByteArray("A"));
}

void TstPuertoSeries::colgadoCierraYAvisa()
{
    auto pty = std::make_unique<ParPty>();
    Banco b;
    b.puerto->AbrirTransmision();
    pty->escribir("fin");
    QTRY_COMPARE(b.leidos, QByteArray("fin"));
    pty->cerrarMaestro();
    QTRY_COMPARE_WITH_TIMEOUT(b.eventos, QStringList{"OnPuertoError"}, 10000);
    QVERIFY(!b.puerto->abierto());
    QCOMPARE(int(b.puerto->ultimoError().paso), int(TFalloPuerto::Desconexion));
    QCOMPARE(int(b.puerto->ultimoError().codigo), EIO);
    // The worker is gone, not spinning on a dead device.
    QCOMPARE(trabajadoresVivos(), 0);
    QCOMPARE(descriptoresHacia(pty->rutaEsclavo()), 1);
    b.puerto->CerrarTransmision();
    QCOMPARE(b.eventos.size(), 1);
}

void TstPuertoSeries::destruirAbiertoCierra()
{
    ParPty pty;
    auto *dueno = new QObject;
    auto *puerto = new TPuertoSeries(dueno);
    puerto->VelocidadBaudios = vel___9600;
    puerto->AbrirTransmision();
    QVERIFY(puerto->abierto());
    delete dueno; // the owner frees its components
    QCOMPARE(trabajadoresVivos(), 0);
    QCOMPARE(descriptoresHacia(pty.rutaEsclavo()), 1);
}

QTEST_GUILESS_MAIN(TstPuertoSeries)
#include "tst_puertoseries.moc"

// The serial component beyond its five settings: the mode string it builds
// for a speed beyond the list, flow control and DTR and RTS after the open,
// what the open leaves on the line, and the control and modem lines while
// open, on a pseudo-terminal whose modem lines LineasModem serves.
#include "LineasModem.h"
#include "ParPty.h"
#include "PuertoSeries.h"
#include "Termios2.h"

#include <QDir>
#include <QtTest>

#include <sys/ioctl.h>
#include <termios.h>

namespace {

struct Cambio {
    DWORD estado;
    DWORD error;
};

// The component at the start-up settings, with its modem event recorded.
struct Banco {
    Banco() : puerto(nullptr)
    {
        puerto.VelocidadBaudios = vel___9600;
        puerto.Paridad = NoParidad;
        puerto.BitesDatos = Bit8;
        puerto.OnModemCambiado = [this](QObject *s, DWORD estado, DWORD error) {
            QCOMPARE(s, &puerto);
            cambios.append({estado, error});
        };
    }
    TPuertoSeries puerto;
    QList<Cambio> cambios;
};

int vigiasVivos()
{
    int n = 0;
    for (const QString &hilo : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile nombre("/proc/self/task/" + hilo + "/comm");
        if (nombre.open(QIODevice::ReadOnly) && nombre.readAll().trimmed() == "TVigiaModem")
            ++n;
    }
    return n;
}

} // namespace

Q_DECLARE_METATYPE(TAjustesAmpliados)

class TstPuertoLineas : public QObject {
    Q_OBJECT

private slots:
    void modo_data();
    void modo();
    void ponerVelocidad_data();
    void ponerVelocidad();
    void laAperturaEnLaLinea_data();
    void laAperturaEnLaLinea();
    void lineasYBreakMientrasAbierto();
    void sinLineasEnUnPseudoterminal();
    void vigilarElModem();
    void cerrarMientrasVigila();
};

void TstPuertoLineas::modo_data()
{
    QTest::addColumn<int>("velocidad");
    QTest::addColumn<int>("paridad");
    QTest::addColumn<TAjustesAmpliados>("ampliados");
    QTest::addColumn<QString>("modo");

    const TAjustesAmpliados omision;
    QTest::newRow("defaults: the design's own") << int(vel___9600) << int(NoParidad) << omision << "9600,N,8,1";
    QTest::newRow("a speed beyond the list") << int(vel___9600) << int(NoParidad)
                                             << TAjustesAmpliados{250000, TControlFlujo::Ninguno, TLineasAlAbrir::Subidas}
                                             << "250000,N,8,1";
    QTest::newRow("RTS/CTS") << int(vel_115200) << int(ParidadPar)
                             << TAjustesAmpliados{0, TControlFlujo::RtsCts, TLineasAlAbrir::Subidas}
                             << "baud=115200 parity=E data=8 stop=1 xon=off octs=on dtr=on rts=hs";
    QTest::newRow("XON/XOFF, 921600") << int(vel___9600) << int(NoParidad)
                                      << TAjustesAmpliados{921600, TControlFlujo::XonXoff, TLineasAlAbrir::Subidas}
                                      << "baud=921600 parity=N data=8 stop=1 xon=on octs=off dtr=on rts=on";
    QTest::newRow("lines lowered") << int(vel___9600) << int(NoParidad)
                                   << TAjustesAmpliados{0, TControlFlujo::Ninguno, TLineasAlAbrir::Bajadas}
                                   << "baud=9600 parity=N data=8 stop=1 xon=off octs=off dtr=off rts=off";
    QTest::newRow("lowered, RTS to the handshake") << int(vel___9600) << int(NoParidad)
                                                   << TAjustesAmpliados{0, TControlFlujo::RtsCts, TLineasAlAbrir::Bajadas}
                                                   << "baud=9600 parity=N data=8 stop=1 xon=off octs=on dtr=off rts=hs";
    // As in the comma form, a value outside its list leaves its field out,
    // and BuildCommDCBA refuses what is left.
    QTest::newRow("speed out of range") << 13 << int(NoParidad)
                                        << TAjustesAmpliados{0, TControlFlujo::RtsCts, TLineasAlAbrir::Subidas}
                                        << "baud= parity=N data=8 stop=1 xon=off octs=on dtr=on rts=hs";
}

void TstPuertoLineas::modo()
{
    QFETCH(int, velocidad);
    QFETCH(int, paridad);
    QFETCH(TAjustesAmpliados, ampliados);
    QFETCH(QString, modo);
    TPuertoSeries p(nullptr);
    p.VelocidadBaudios = TBaudios(velocidad);
    p.Paridad = TParidad(paridad);
    p.BitesDatos = Bit8;
    p.ponerAjustesAmpliados(ampliados);
    QCOMPARE(QString::fromStdString(p.modo()), modo);
    DCB dcb{};
    QCOMPARE(BuildCommDCBA(p.modo().c_str(), &dcb) != FALSE, velocidad < 13);
}

void TstPuertoLineas::ponerVelocidad_data()
{
    QTest::addColumn<uint>("baudios");
    QTest::addColumn<int>("lista");
    QTest::addColumn<uint>("fuera");
    QTest::newRow("one of the list") << 1200u << int(vel___1200) << 0u;
    QTest::newRow("the list's last") << 115200u << int(vel_115200) << 0u;
    QTest::newRow("above the list") << 230400u << int(vel___9600) << 230400u;
    QTest::newRow("typed") << 777u << int(vel___9600) << 777u;
}

void TstPuertoLineas::ponerVelocidad()
{
    QFETCH(uint, baudios);
    QFETCH(int, lista);
    QFETCH(uint, fuera);
    TPuertoSeries p(nullptr);
    p.VelocidadBaudios = vel___9600;
    p.ponerAjustesAmpliados({4000000, TControlFlujo::XonXoff, TLineasAlAbrir::Bajadas});
    p.ponerVelocidad(baudios);
    QCOMPARE(int(p.VelocidadBaudios), lista);
    QCOMPARE(p.ajustesAmpliados().velocidad, DWORD(fuera));
    QCOMPARE(p.velocidad(), DWORD(baudios));
    // The rest of what lies beyond the list stays.
    QCOMPARE(p.ajustesAmpliados().flujo, TControlFlujo::XonXoff);
}

// What an open leaves on the line: read back from the pseudo-terminal's
// termios, DTR and RTS from LineasModem. With the defaults, as ever: the
// lines as the kernel raised them, nothing asked of them.
void TstPuertoLineas::laAperturaEnLaLinea_data()
{
    QTest::addColumn<TAjustesAmpliados>("ampliados");
    QTest::addColumn<uint>("baudios");
    QTest::addColumn<bool>("rtscts");
    QTest::addColumn<bool>("xonxoff");
    QTest::addColumn<QStringList>("peticiones");

    QTest::newRow("defaults") << TAjustesAmpliados{} << 9600u << false << false << QStringList{};
    QTest::newRow("250000") << TAjustesAmpliados{250000, TControlFlujo::Ninguno, TLineasAlAbrir::Subidas} << 250000u
                            << false << false << QStringList{};
    QTest::newRow("60: no abbreviation") << TAjustesAmpliados{60, TControlFlujo::Ninguno, TLineasAlAbrir::Subidas}
                                         << 60u << false << false << QStringList{};
    QTest::newRow("RTS/CTS") << TAjustesAmpliados{921600, TControlFlujo::RtsCts, TLineasAlAbrir::Subidas} << 921600u
                             << true << false << QStringList{};
    QTest::newRow("XON/XOFF") << TAjustesAmpliados{0, TControlFlujo::XonXoff, TLineasAlAbrir::Subidas} << 9600u
                              << false << true << QStringList{};
    QTest::newRow("lowered") << TAjustesAmpliados{0, TControlFlujo::Ninguno, TLineasAlAbrir::Bajadas} << 9600u << false
                             << false << QStringList{"DTR-", "RTS-"};
    QTest::newRow("lowered, RTS/CTS") << TAjustesAmpliados{0, TControlFlujo::RtsCts, TLineasAlAbrir::Bajadas} << 9600u
                                      << true << false << QStringList{"DTR-"};
}

void TstPuertoLineas::laAperturaEnLaLinea()
{
    QFETCH(TAjustesAmpliados, ampliados);
    QFETCH(uint, baudios);
    QFETCH(bool, rtscts);
    QFETCH(bool, xonxoff);
    QFETCH(QStringList, peticiones);
    ParPty pty;
    LineasModem lineas(pty.rutaEsclavo());
    Banco b;
    b.puerto.ponerAjustesAmpliados(ampliados);
    b.puerto.AbrirTransmision();
    QVERIFY(b.puerto.abierto());
    LineaTermios linea;
    QVERIFY(leerLinea(pty.esclavo(), linea));
    QCOMPARE(linea.baudios, baudios);
    const termios t = pty.estadoEsclavo();
    QCOMPARE((t.c_cflag & CRTSCTS) != 0, rtscts);
    QCOMPARE(t.c_iflag & (IXON | IXOFF), xonxoff ? tcflag_t(IXON | IXOFF) : tcflag_t(0));
    QCOMPARE(lineas.peticiones(), peticiones);
    b.puerto.CerrarTransmision();
}

void TstPuertoLineas::lineasYBreakMientrasAbierto()
{
    ParPty pty;
    LineasModem lineas(pty.rutaEsclavo());
    Banco b;
    QCOMPARE(b.puerto.lineaDeControl(CLRDTR), DWORD(ERROR_INVALID_HANDLE));
    DWORD estado = 0;
    QCOMPARE(b.puerto.estadoModem(estado), DWORD(ERROR_INVALID_HANDLE));
    b.puerto.AbrirTransmision();
    for (const DWORD f : {CLRDTR, CLRRTS, SETBREAK, SETDTR})
        QCOMPARE(b.puerto.lineaDeControl(f), DWORD(0));
    QCOMPARE(lineas.peticiones(), (QStringList{"DTR-", "RTS-", "BREAK+", "DTR+"}));
    lineas.ponerEntradas(TIOCM_DSR | TIOCM_CAR);
    QCOMPARE(b.puerto.estadoModem(estado), DWORD(0));
    QCOMPARE(estado, DWORD(MS_DSR_ON | MS_RLSD_ON));
    // A BREAK left on is taken off as the port closes.
    b.puerto.CerrarTransmision();
    QVERIFY(!lineas.enBreak());
}

void TstPuertoLineas::sinLineasEnUnPseudoterminal()
{
    ParPty pty;
    Banco b;
    b.puerto.AbrirTransmision();
    QVERIFY(b.puerto.abierto());
    QCOMPARE(b.puerto.lineaDeControl(SETDTR), DWORD(ENOTTY));
    DWORD estado = 0;
    QCOMPARE(b.puerto.estadoModem(estado), DWORD(ENOTTY));
    // The watch starts, finds no lines, and says so once.
    QCOMPARE(b.puerto.vigilarModem(true), DWORD(0));
    QTRY_COMPARE_WITH_TIMEOUT(b.cambios.size(), 1, 10000);
    QCOMPARE(b.cambios[0].error, DWORD(ENOTTY));
    b.puerto.CerrarTransmision();
    QCOMPARE(vigiasVivos(), 0);
}

// Each change reaches OnModemCambiado on the main thread, in order, with the
// lines after it; the watch ends with the port.
void TstPuertoLineas::vigilarElModem()
{
    ParPty pty;
    LineasModem lineas(pty.rutaEsclavo());
    lineas.ponerEntradas(TIOCM_CTS);
    Banco b;
    b.puerto.AbrirTransmision();
    QCOMPARE(b.puerto.vigilarModem(true), DWORD(0));
    QTRY_COMPARE_WITH_TIMEOUT(b.cambios.size(), 1, 10000);
    QCOMPARE(b.cambios[0].estado, DWORD(MS_CTS_ON));
    const int pasos[] = {TIOCM_CTS | TIOCM_DSR, TIOCM_DSR, TIOCM_DSR | TIOCM_CAR, TIOCM_DSR | TIOCM_CAR | TIOCM_RNG, 0};
    const DWORD esperados[] = {MS_CTS_ON | MS_DSR_ON, MS_DSR_ON, MS_DSR_ON | MS_RLSD_ON,
                               MS_DSR_ON | MS_RLSD_ON | MS_RING_ON, 0};
    for (std::size_t i = 0; i < std::size(pasos); ++i) {
        lineas.ponerEntradas(pasos[i]);
        QTRY_COMPARE_WITH_TIMEOUT(b.cambios.size(), int(i) + 2, 10000);
        QCOMPARE(b.cambios.last().estado, esperados[i]);
        QCOMPARE(b.cambios.last().error, DWORD(0));
    }
    QCOMPARE(vigiasVivos(), 1);
    // Stopped by hand: no word from it after.
    QCOMPARE(b.puerto.vigilarModem(false), DWORD(0));
    QCOMPARE(vigiasVivos(), 0);
    lineas.ponerEntradas(TIOCM_CTS);
    QTest::qWait(50);
    QCOMPARE(b.cambios.size(), int(std::size(pasos)) + 1);
    b.puerto.CerrarTransmision();
}

// The close wakes the watch asleep in the kernel and waits for it; what it
// posted before is not delivered to a closed port, nor after a reopen.
void TstPuertoLineas::cerrarMientrasVigila()
{
    ParPty pty;
    LineasModem lineas(pty.rutaEsclavo());
    Banco b;
    for (int vuelta = 0; vuelta < 3; ++vuelta) {
        b.puerto.AbrirTransmision();
        QCOMPARE(b.puerto.vigilarModem(true), DWORD(0));
        QTRY_VERIFY_WITH_TIMEOUT(lineas.esperas() > vuelta, 10000);
        lineas.ponerEntradas(vuelta % 2 ? 0 : TIOCM_CTS); // posted, maybe not yet handled
        b.puerto.CerrarTransmision();
        QCOMPARE(vigiasVivos(), 0);
    }
    const int antes = int(b.cambios.size());
    b.puerto.AbrirTransmision(); // no watch now
    QTest::qWait(50);
    QCOMPARE(int(b.cambios.size()), antes);
    b.puerto.CerrarTransmision();
}

QTEST_GUILESS_MAIN(TstPuertoLineas)
#include "tst_puertolineas.moc"

// The serial component beyond its five settings: the mode string it builds
// for a speed beyond the list, flow control and DTR and RTS after the open,
// and what the open leaves on the line, on a pseudo-terminal whose modem
// lines LineasModem serves.
#include "LineasModem.h"
#include "ParPty.h"
#include "PuertoSeries.h"
#include "Termios2.h"

#include <QtTest>

#include <sys/ioctl.h>
#include <termios.h>

namespace {

// The component at the start-up settings.
struct Banco {
    Banco() : puerto(nullptr)
    {
        puerto.VelocidadBaudios = vel___9600;
        puerto.Paridad = NoParidad;
        puerto.BitesDatos = Bit8;
    }
    TPuertoSeries puerto;
};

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

QTEST_GUILESS_MAIN(TstPuertoLineas)
#include "tst_puertolineas.moc"

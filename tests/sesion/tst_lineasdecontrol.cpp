// The control lines without a window, on a pseudo-terminal: as it is (no
// modem lines) and with LineasModem serving them; and the options that
// keep the line beyond its five settings.
#include "ArchivoEntero.h"
#include "LineasDeControl.h"
#include "LineasModem.h"
#include "OpcionesSesion.h"
#include "ParPty.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/ioctl.h>

namespace {

// Drives a serial port's control lines through a pseudo-terminal and compares two records: the
// state the lines object reports and the requests that reached the device. Each port test makes
// the pty first, then, where the lines must be answered, a LineasModem on its slave path, and last
// this bench, which opens the port before telling its lines object. Reasons in the state are
// texts, and an empty one means the action is available. A reset or a BREAK goes on from the event
// loop after the call returns. The last two tests use no port: they check the options file.
struct Banco {
    explicit Banco(const TAjustesAmpliados &ampliados = {}) : puerto(nullptr), lineas(puerto)
    {
        puerto.VelocidadBaudios = vel___9600;
        puerto.Paridad = NoParidad;
        puerto.BitesDatos = Bit8;
        puerto.ponerAjustesAmpliados(ampliados);
    }
    // A failed QVERIFY returns from this helper alone: the calling test goes on, with the lines
    // object not told of an opening.
    void abrir()
    {
        puerto.AbrirTransmision();
        QVERIFY(puerto.abierto());
        lineas.abierto();
    }
    // The port is already closed when the lines object is told, so what it does on closing can't
    // count on the device.
    void cerrar()
    {
        puerto.CerrarTransmision();
        lineas.cerrado();
    }
    // Hands out a reference to the live state: tests take it once and read later changes through
    // it, even across a close and a new open.
    const LineasDeControl::Estado &estado() const { return lineas.estado(); }

    // Declared before lineas, which is built on it: members are constructed in this order and
    // destroyed in the reverse one.
    TPuertoSeries puerto;
    LineasDeControl lineas;
};

} // namespace

// Lets the type travel through a QVariant, as addColumn and QFETCH need; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(TAjustesAmpliados)

class TstLineasDeControl : public QObject {
    Q_OBJECT

private slots:
    void cerradoNadaSePuede();
    void unPseudoterminalSinLineas();
    void lineasServidas();
    void reiniciarPlaca_data();
    void reiniciarPlaca();
    void cerrarDuranteElReinicio();
    void breakDeLaDuracionElegida();
    void rtsDelControlDeFlujo();
    void peticionRechazadaDesactiva();
    void opcionesDeLaLinea();
    void opcionesMalEscritas();
};

// With no opening at all, the three requests must return without effect; the last check shows that
// none of them opened the port to be served.
void TstLineasDeControl::cerradoNadaSePuede()
{
    ParPty pty;
    Banco b;
    const LineasDeControl::Estado &e = b.estado();
    QVERIFY(!e.abierto);
    for (const QString &m : {e.motivoDtr, e.motivoRts, e.motivoReinicio, e.motivoBreak, e.motivoModem})
        QCOMPARE(m, QString("el puerto está cerrado"));
    b.lineas.ponerDtr(false);
    b.lineas.reiniciarPlaca();
    b.lineas.enviarBreak(250);
    QCOMPARE(b.puerto.abierto(), false);
}

// Found out once, at the open: no box, no request at each click.
void TstLineasDeControl::unPseudoterminalSinLineas()
{
    ParPty pty;
    Banco b;
    QSignalSpy cambiado(&b.lineas, &LineasDeControl::cambiado);
    b.abrir();
    const LineasDeControl::Estado &e = b.estado();
    QVERIFY(e.abierto);
    QVERIFY2(e.motivoDtr.startsWith("el dispositivo no tiene líneas de control ("), qPrintable(e.motivoDtr));
    QCOMPARE(e.motivoRts, e.motivoDtr);
    QCOMPARE(e.motivoReinicio, e.motivoDtr);
    QCOMPARE(e.motivoModem, e.motivoDtr);
    QCOMPARE(e.motivoBreak, QString()); // the kernel takes it
    QVERIFY(cambiado.size() > 0);
    // With a reason set the call changes nothing: dtr stays true, as the opening left it.
    b.lineas.ponerDtr(false);
    QVERIFY(e.dtr);
    b.cerrar();
}

void TstLineasDeControl::lineasServidas()
{
    ParPty pty;
    LineasModem modem(pty.rutaEsclavo());
    // Set before the opening, so that the first reading of the inputs already finds CTS and
    // carrier; carrier is reported as MS_RLSD_ON.
    modem.ponerEntradas(TIOCM_CTS | TIOCM_CAR);
    Banco b;
    b.abrir();
    const LineasDeControl::Estado &e = b.estado();
    for (const QString &m : {e.motivoDtr, e.motivoRts, e.motivoReinicio, e.motivoBreak, e.motivoModem})
        QCOMPARE(m, QString());
    QVERIFY(e.dtr && e.rts);
    QCOMPARE(e.modem, DWORD(MS_CTS_ON | MS_RLSD_ON));
    modem.ponerEntradas(TIOCM_DSR | TIOCM_RNG);
    // The new inputs show up in the state some time later, so the comparison is repeated through
    // the reference until it holds or 10 s pass.
    QTRY_COMPARE_WITH_TIMEOUT(e.modem, DWORD(MS_DSR_ON | MS_RING_ON), 10000);
    b.lineas.ponerDtr(false);
    b.lineas.ponerRts(false);
    b.lineas.ponerRts(false); // already down: nothing asked
    b.lineas.ponerDtr(true);
    // Four calls, three requests. The list is not emptied after the opening, so it also shows that
    // opening with the lines raised asked for nothing here.
    QCOMPARE(modem.peticiones(), (QStringList{"DTR-", "RTS-", "DTR+"}));
    QVERIFY(e.dtr && !e.rts);
    b.cerrar();
    QCOMPARE(e.modem, DWORD(0));
    QCOMPARE(e.motivoModem, QString("el puerto está cerrado"));
}

// Whatever the lines were, each step changes one line, and they end as they were.
void TstLineasDeControl::reiniciarPlaca_data()
{
    // Both rows fit one path: DTR down with RTS up, RTS down, DTR up, then the starting state. A
    // line already where a step wants it brings no request: from raised lines the first step is
    // just DTR- and the return RTS+, from lowered ones RTS+ and DTR-.
    QTest::addColumn<TAjustesAmpliados>("ampliados");
    QTest::addColumn<QStringList>("peticiones");
    QTest::newRow("raised at the open")
        << TAjustesAmpliados{} << QStringList{"DTR-", "RTS-", "DTR+", "RTS+"};
    QTest::newRow("lowered at the open")
        << TAjustesAmpliados{0, TControlFlujo::Ninguno, TLineasAlAbrir::Bajadas}
        << QStringList{"RTS+", "RTS-", "DTR+", "DTR-"};
}

void TstLineasDeControl::reiniciarPlaca()
{
    QFETCH(TAjustesAmpliados, ampliados);
    QFETCH(QStringList, peticiones);
    ParPty pty;
    LineasModem modem(pty.rutaEsclavo());
    Banco b(ampliados);
    b.abrir();
    // Drops what the opening may have asked, so that requests and times are counted from the first
    // step of the reset.
    modem.olvidarPeticiones();
    const bool dtr = b.estado().dtr;
    b.lineas.reiniciarPlaca();
    // While it runs the lines are its own.
    QCOMPARE(b.estado().motivoDtr, QString("se está reiniciando la placa"));
    QCOMPARE(b.estado().motivoReinicio, QString("se está reiniciando la placa"));
    // Both calls come in the middle of the reset and must be ignored: a request from either would
    // spoil the exact list awaited below.
    b.lineas.ponerDtr(!dtr);
    b.lineas.reiniciarPlaca();
    QTRY_COMPARE_WITH_TIMEOUT(modem.peticiones(), peticiones, 10000);
    QCOMPARE(b.estado().motivoDtr, QString());
    QCOMPARE(b.estado().dtr, dtr);
    // ESP32's EN held low long enough, and IO0 read well before DTR comes on.
    const QList<qint64> t = modem.instantes();
    // Pauses are checked from below, with 2 ms of margin; a busy machine can lengthen them, so no
    // upper bound is set.
    QVERIFY2(t[1] - t[0] >= LineasDeControl::kMsReinicio - 2, qPrintable(QString::number(t[1] - t[0])));
    QVERIFY2(t[2] - t[1] >= LineasDeControl::kMsReinicio - 2, qPrintable(QString::number(t[2] - t[1])));
    b.cerrar();
}

void TstLineasDeControl::cerrarDuranteElReinicio()
{
    ParPty pty;
    LineasModem modem(pty.rutaEsclavo());
    Banco b;
    b.abrir();
    b.lineas.reiniciarPlaca();
    b.cerrar();
    // Waits for three pauses, longer than the remaining steps would take, to show that closing
    // cancelled them. DTR- went out within the call itself and stays the sole request: closing
    // does not put the line back.
    QTest::qWait(3 * LineasDeControl::kMsReinicio);
    QCOMPARE(modem.peticiones(), QStringList{"DTR-"});
    // Open again, the lines are theirs again.
    b.abrir();
    QCOMPARE(b.estado().motivoDtr, QString());
    b.cerrar();
}

void TstLineasDeControl::breakDeLaDuracionElegida()
{
    ParPty pty;
    LineasModem modem(pty.rutaEsclavo());
    Banco b;
    b.abrir();
    b.lineas.enviarBreak(300);
    // BREAK starts within the call and ends later by itself; the second call adds no pair to the
    // list and does not replace the first.
    QVERIFY(modem.enBreak());
    QCOMPARE(b.estado().motivoBreak, QString("se está enviando un BREAK"));
    b.lineas.enviarBreak(300); // one at a time
    QTRY_VERIFY_WITH_TIMEOUT(!modem.enBreak(), 10000);
    QCOMPARE(modem.peticiones(), (QStringList{"BREAK+", "BREAK-"}));
    const QList<qint64> t = modem.instantes();
    // 298 is the 300 ms asked for less 2 of margin.
    QVERIFY2(t[1] - t[0] >= 298, qPrintable(QString::number(t[1] - t[0])));
    QCOMPARE(b.estado().motivoBreak, QString());
    b.cerrar();
}

void TstLineasDeControl::rtsDelControlDeFlujo()
{
    ParPty pty;
    LineasModem modem(pty.rutaEsclavo());
    Banco b({0, TControlFlujo::RtsCts, TLineasAlAbrir::Subidas});
    b.abrir();
    QCOMPARE(b.estado().motivoRts, QString("RTS lo lleva el control de flujo RTS/CTS"));
    // The reset has to move RTS, so it is refused for the same reason; DTR stays free, and of the
    // three calls below it alone reaches the device.
    QCOMPARE(b.estado().motivoReinicio, b.estado().motivoRts);
    QCOMPARE(b.estado().motivoDtr, QString());
    b.lineas.ponerRts(false);
    b.lineas.reiniciarPlaca();
    b.lineas.ponerDtr(false);
    QCOMPARE(modem.peticiones(), QStringList{"DTR-"});
    b.cerrar();
}

// A request the device refuses disables what it serves, with the reason;
// the next click asks nothing.
void TstLineasDeControl::peticionRechazadaDesactiva()
{
    ParPty pty;
    LineasModem modem(pty.rutaEsclavo());
    Banco b;
    b.abrir();
    // TIOCMBIC is the request that lowers lines. EIO gives the "no responde" text, while ENOTTY,
    // used below for BREAK, gives the one for a device without control lines.
    modem.rechazar(TIOCMBIC, EIO);
    b.lineas.ponerDtr(false);
    const LineasDeControl::Estado &e = b.estado();
    // The state follows what the device accepted: after the refusal DTR still counts as raised.
    QVERIFY(e.dtr);
    QVERIFY2(e.motivoDtr.startsWith("el dispositivo no responde ("), qPrintable(e.motivoDtr));
    QCOMPARE(e.motivoRts, e.motivoDtr);
    QCOMPARE(e.motivoReinicio, e.motivoDtr);
    QCOMPARE(e.motivoBreak, QString());
    // The device would accept it now, but the reason holds until the next opening; the empty list
    // also shows that a refused request is not recorded.
    modem.rechazar(TIOCMBIC, 0);
    b.lineas.ponerDtr(false);
    QCOMPARE(modem.peticiones(), QStringList{});
    modem.rechazar(TIOCSBRK, ENOTTY);
    b.lineas.enviarBreak(250);
    QVERIFY(e.motivoBreak.startsWith("el dispositivo no tiene líneas de control ("));
    // Found out again at the next open.
    modem.rechazar(TIOCSBRK, 0);
    b.cerrar();
    b.abrir();
    QCOMPARE(e.motivoDtr, QString());
    QCOMPARE(e.motivoBreak, QString());
    b.cerrar();
}

// Kept in the [sesion] group; with every one at its default the group is
// written as before them.
void TstLineasDeControl::opcionesDeLaLinea()
{
    QTemporaryDir carpeta;
    const QString archivo = carpeta.filePath("terminal-serie.conf");
    QCOMPARE(OpcionesSesion().guardar(archivo), QString());
    // The exact text shows that speed, flow, opening lines and BREAK length are left out of the
    // file while at their defaults.
    QCOMPARE(leer(archivo), QByteArray("[sesion]\nmarcasDeTiempo=false\nhexadecimal=false\ntipoDeRegistro=bytes\n"
                                       "reconectarAlVolver=true\nenvio=unBytePorVuelta\n"));
    OpcionesSesion o;
    o.linea = {250000, TControlFlujo::XonXoff, TLineasAlAbrir::Bajadas};
    o.msBreak = 1000;
    QCOMPARE(o.guardar(archivo), QString());
    QVERIFY(leer(archivo).endsWith("velocidad=250000\nflujo=xonxoff\nlineasAlAbrir=bajadas\nbreak=1000\n"));
    QStringList avisos;
    QVERIFY(OpcionesSesion::leer(archivo, avisos) == o);
    QCOMPARE(avisos, QStringList());
    // The full round trip above covers xonxoff; this one covers the other flow control that has a
    // name in the file.
    o.linea.flujo = TControlFlujo::RtsCts;
    QCOMPARE(o.guardar(archivo), QString());
    QCOMPARE(OpcionesSesion::leer(archivo, avisos).linea.flujo, TControlFlujo::RtsCts);
}

void TstLineasDeControl::opcionesMalEscritas()
{
    QTemporaryDir carpeta;
    const QString archivo = carpeta.filePath("terminal-serie.conf");
    // Four values, each wrong in its own way; 10001 is one past the longest BREAK allowed.
    escribir(archivo, "[sesion]\nvelocidad=0\nflujo=rts\nlineasAlAbrir=a medias\nbreak=10001\n");
    QStringList avisos;
    const OpcionesSesion o = OpcionesSesion::leer(archivo, avisos);
    // A bad value leaves its own default and does not stop the reading: all four are reported, in
    // the order of the file.
    QVERIFY(o == OpcionesSesion());
    const QString prefijo = archivo + ": [sesion] ";
    QCOMPARE(avisos, (QStringList{prefijo + "velocidad=0 no es una velocidad en baudios; se usa la de la lista",
                                  prefijo + "flujo=rts no es ninguno, rtscts ni xonxoff; se usa ninguno",
                                  prefijo + "lineasAlAbrir=a medias no es subidas ni bajadas; se usa subidas",
                                  prefijo + "break=10001 no es un número de milisegundos de 1 a 10000; se usa 250"}));
}

// No window is made, but the timed steps and the repeated checks need the event loop of a
// QCoreApplication.
QTEST_GUILESS_MAIN(TstLineasDeControl)
#include "tst_lineasdecontrol.moc"

// The settings dialog's port tips, from a made-up list of the system's ports:
// what each COMn is, and the hint when only unmapped USB adapters are there.
#include "AyudaPuertos.h"
#include "ParPty.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Puerto = AyudaPuertos::PuertoDelSistema;
using Origen = MapaPuertos::Origen;

namespace {

// COM1..COM9 all leading to paths that do not exist.
MapaPuertos::Destinos nadaPresente(const QTemporaryDir &dir)
{
    MapaPuertos::Destinos d;
    // Index 0 is COM1, so COM4 leads to ttyS3 in the temporary directory, where nobody creates
    // such a file.
    for (int i = 0; i < MapaPuertos::kPuertos; ++i)
        d[std::size_t(i)].ruta = dir.filePath(QStringLiteral("ttyS%1").arg(i));
    return d;
}

} // namespace

// Builds a map of destinations and a list of system ports by hand, asks AyudaPuertos::textos for
// the tips, and compares them with the exact wording. The list and the directory of links are
// passed in, so the results do not hang on the adapters plugged into the machine. One test covers
// what each tip says of its own port; the other, the hint added to all of them.
class TestAyudaPuertos : public QObject {
    Q_OBJECT

private slots:
    void cadaPuertoDiceQueEs()
    {
        QTemporaryDir dir;
        const QString porId = dir.filePath("by-id");
        QVERIFY(QDir().mkpath(porId));
        const QString enlace = porId + "/usb-Arduino_Uno_85734323-if00";
        // A link can be made whether or not its target exists. The tip must follow it to find
        // /dev/ttyACM3 in the list, while still showing the link's own path.
        QVERIFY(QFile::link("/dev/ttyACM3", enlace));
        // A real device that the list below leaves out, for the case of a path that exists but is
        // not described. It has to stay open until the tips are made.
        ParPty pty(0);

        MapaPuertos::Destinos d = nadaPresente(dir);
        d[0] = {"/dev/ttyUSB7", Origen::LineaDeOrdenes, "--puerto", {}};
        d[1] = {enlace, Origen::Archivo, "/home/ana/.config/terminal-serie/terminal-serie.conf:3", {}};
        d[2] = {pty.rutaEsclavo(), Origen::Entorno, "TERMINAL_SERIE_COM3", {}};
        d[4] = {"/dev/ttyS0", Origen::Omision, "", {}};
        // With an error and no path, the tip is the error alone, without presence or origin.
        d[5] = {"", Origen::Omision, "", "/conf:2: COM6 está más de una vez en [puertos] (líneas 2, 3)"};
        const QList<Puerto> sistema{{"/dev/ttyUSB7", "FT232R USB UART", "FTDI", true},
                                    {"/dev/ttyACM3", "", "Arduino", true},
                                    {"/dev/ttyS0", "", "", false}};

        const QStringList t = AyudaPuertos::textos(d, sistema, "/conf", porId);
        QCOMPARE(t.size(), MapaPuertos::kPuertos);
        // The maker goes in parentheses after a description, stands alone when there is none, and
        // with neither the tip says just "Presente".
        QCOMPARE(t[0], QString("/dev/ttyUSB7\nPresente: FT232R USB UART (FTDI)\nSegún --puerto"));
        QCOMPARE(t[1], enlace + "\nPresente: Arduino\n"
                                "Según /home/ana/.config/terminal-serie/terminal-serie.conf:3");
        QCOMPARE(t[2], pty.rutaEsclavo()
                           + "\nExiste, pero el sistema no lo describe como puerto serie\n"
                             "Según TERMINAL_SERIE_COM3");
        QCOMPARE(t[3], dir.filePath("ttyS3") + "\nNo está presente\nPor omisión");
        QCOMPARE(t[4], QString("/dev/ttyS0\nPresente\nPor omisión"));
        QCOMPARE(t[5], QString("Sin dispositivo: /conf:2: COM6 está más de una vez en [puertos] (líneas 2, 3)"));
    }

    void pistaDeAdaptadoresUsb_data()
    {
        QTest::addColumn<QList<Puerto>>("sistema");
        QTest::addColumn<bool>("unoPresente");
        QTest::addColumn<QStringList>("lineas"); // empty: no hint

        const QList<Puerto> conUsb{{"/dev/ttyS0", "", "", false},
                                   {"/dev/ttyUSB7", "FT232R USB UART", "FTDI", true},
                                   {"/dev/ttyACM3", "", "Arduino", true}};
        // Suggested numbers count USB adapters only: ttyS0 is skipped and the first adapter gets
        // COM1. The one with a link by id is offered by that link, the other by its plain path.
        // BYID stands for the temporary directory, unknown until the test runs.
        QTest::newRow("adaptadores USB sin COMn que llegue")
            << conUsb << false << QStringList{"COM1=BYID/usb-FTDI_FT232R_USB_UART_A5-if00-port0", "COM2=/dev/ttyACM3"};
        QTest::newRow("un COMn llega a un puerto presente") << conUsb << true << QStringList{};
        QTest::newRow("ningún adaptador USB")
            << QList<Puerto>{{"/dev/ttyS0", "", "", false}} << false << QStringList{};
    }

    void pistaDeAdaptadoresUsb()
    {
        QFETCH(QList<Puerto>, sistema);
        QFETCH(bool, unoPresente);
        QFETCH(QStringList, lineas);

        QTemporaryDir dir;
        const QString porId = dir.filePath("by-id");
        QVERIFY(QDir().mkpath(porId));
        QVERIFY(QFile::link("/dev/ttyUSB7", porId + "/usb-FTDI_FT232R_USB_UART_A5-if00-port0"));
        MapaPuertos::Destinos d = nadaPresente(dir);
        // One COMn reaching a listed port, even the last and not a USB one, is enough to silence
        // the hint in all the tips.
        if (unoPresente)
            d[8].ruta = "/dev/ttyS0";

        const QStringList t = AyudaPuertos::textos(d, sistema, "/home/ana/.config/terminal-serie/terminal-serie.conf", porId);
        const QString pista = "\n\nNingún COMn llega a un puerto presente, pero hay adaptadores USB serie.\n"
                              "Para usarlos, añada a /home/ana/.config/terminal-serie/terminal-serie.conf:\n"
                              "[puertos]\n"
                              + lineas.replaceInStrings("BYID", porId).join('\n');
        // Either every tip ends with the hint or none does, and it comes after the port's own
        // text, which still opens with its path.
        for (int i = 0; i < MapaPuertos::kPuertos; ++i) {
            QCOMPARE(t[i].endsWith(pista), !lineas.isEmpty());
            QVERIFY(t[i].startsWith(d[std::size_t(i)].ruta + '\n'));
        }
    }
};

QTEST_MAIN(TestAyudaPuertos)
#include "tst_ayudapuertos.moc"

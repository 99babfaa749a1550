// The port map: which source names COMn's device, what is ignored and the
// warning that says where, and that the open follows what the map says.
#include "Comm.h"
#include "MapaPuertos.h"
#include "ParPty.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using Origen = MapaPuertos::Origen;
// Makes the enum known to Qt's metatype system, through which addColumn and QFETCH carry a row's
// expected origin.
Q_DECLARE_METATYPE(MapaPuertos::Origen)

class TestMapaPuertos : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and before each row of a data-driven one, so a
    // TERMINAL_SERIE_COMn variable set in the developer's shell, or by an earlier row, cannot
    // decide a result.
    void init()
    {
        for (int n = 1; n <= MapaPuertos::kPuertos; ++n)
            qunsetenv(QByteArray("TERMINAL_SERIE_COM") + QByteArray::number(n));
    }

    // Undoes what a test leaves in the process: the variables it set and the map it installed,
    // which is shared by the whole program and would otherwise still steer the next test's
    // rutaDispositivo.
    void cleanup()
    {
        init();
        MapaPuertos::instalar(MapaPuertos());
    }

    // What COM3 leads to. "ARCHIVO" in the expected texts stands for the
    // port file's path; a null entorno or archivo means not there at all.
    void resolucion_data()
    {
        // The first three columns are the sources, from strongest to weakest; the other four are
        // what destinos must answer for COM3 and the full list of warnings, in order.
        QTest::addColumn<QStringList>("linea");
        QTest::addColumn<QString>("entorno");
        QTest::addColumn<QString>("archivo");
        QTest::addColumn<QString>("ruta");
        QTest::addColumn<Origen>("origen");
        QTest::addColumn<QString>("donde");
        QTest::addColumn<QStringList>("avisos");

        const QString com3Archivo = "[puertos]\nCOM3=/dev/archivo\n";
        QTest::newRow("la línea de órdenes gana a todo")
            << QStringList{"COM3=/dev/linea"} << "/dev/entorno" << com3Archivo << "/dev/linea"
            << Origen::LineaDeOrdenes << "--puerto" << QStringList{};
        QTest::newRow("el entorno gana al archivo")
            << QStringList{} << "/dev/entorno" << com3Archivo << "/dev/entorno" << Origen::Entorno
            << "TERMINAL_SERIE_COM3" << QStringList{};
        QTest::newRow("el archivo, con su línea")
            << QStringList{"COM2=/dev/otro"} << QString() << "# mis puertos\n[general]\nCOM3=/dev/no\n\n"
               "[puertos]\nCOM1=/dev/ttyUSB0\nCOM3 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0\n"
            << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A5-if00-port0" << Origen::Archivo
            << "ARCHIVO:7" << QStringList{};
        // QSettings would read an unquoted comma in an INI value as a list separator; the path
        // must come back whole.
        QTest::newRow("una coma en la ruta")
            << QStringList{} << QString() << "[puertos]\nCOM3=/dev/serial/by-id/usb-Acme,_Inc-if00\n"
            << "/dev/serial/by-id/usb-Acme,_Inc-if00" << Origen::Archivo << "ARCHIVO:2" << QStringList{};
        QTest::newRow("por omisión") << QStringList{} << QString() << QString() << "/dev/ttyS2"
                                     << Origen::Omision << "" << QStringList{};
        // An empty, non-null text really sets the variable to nothing, whereas QString() leaves it
        // unset. Both must let the file decide, and neither gives a warning.
        QTest::newRow("entorno vacío: como no dado")
            << QStringList{} << "" << com3Archivo << "/dev/archivo" << Origen::Archivo << "ARCHIVO:2"
            << QStringList{};

        // A dropped entry leaves its port with no device rather than its default.
        QTest::newRow("archivo: entrada vacía")
            << QStringList{} << QString() << "[puertos]\nCOM3=\n" << "" << Origen::Omision << ""
            << QStringList{"ARCHIVO:2: COM3: falta la ruta del dispositivo"};
        QTest::newRow("archivo: ruta relativa")
            << QStringList{} << QString() << "[puertos]\n\nCOM3=ttyUSB0\n" << "" << Origen::Omision
            << "" << QStringList{"ARCHIVO:3: COM3: \"ttyUSB0\" no es una ruta absoluta"};
        // Nothing here claims COM3, so it keeps its default, /dev/ttyS2. Wrong names inside
        // [puertos] each get a warning, in file order, while the COM3 under [otro] gets none.
        QTest::newRow("archivo: claves que no son COMn")
            << QStringList{} << QString() << "[puertos]\nCOM10=/dev/a\nPUERTO3=/dev/b\n[otro]\nCOM3=/dev/c\n"
            << "/dev/ttyS2" << Origen::Omision << ""
            << QStringList{"ARCHIVO:2: \"COM10\" no es un nombre de puerto (COM1 a COM9); entrada ignorada",
                           "ARCHIVO:3: \"PUERTO3\" no es un nombre de puerto (COM1 a COM9); entrada ignorada"};
        // A stronger source settles the port but does not silence the file: its bad entry is still
        // reported.
        QTest::newRow("archivo malo bajo el entorno")
            << QStringList{} << "/dev/entorno" << "[puertos]\nCOM3=ttyUSB0\n" << "/dev/entorno"
            << Origen::Entorno << "TERMINAL_SERIE_COM3"
            << QStringList{"ARCHIVO:2: COM3: \"ttyUSB0\" no es una ruta absoluta"};
        // A bad value in the environment is reported and then skipped, so the next source down is
        // asked. The row after this one has no file to fall back on, and COM3 ends with no device.
        QTest::newRow("entorno relativo: vale el archivo")
            << QStringList{} << "ttyUSB0" << com3Archivo << "/dev/archivo" << Origen::Archivo << "ARCHIVO:2"
            << QStringList{"TERMINAL_SERIE_COM3: \"ttyUSB0\" no es una ruta absoluta"};
        QTest::newRow("entorno relativo, sin archivo")
            << QStringList{} << "ttyUSB0" << QString() << "" << Origen::Omision << ""
            << QStringList{"TERMINAL_SERIE_COM3: \"ttyUSB0\" no es una ruta absoluta"};

        // Files that cannot be trusted to say what the user meant.
        QTest::newRow("sin la línea [puertos]")
            << QStringList{} << QString() << "# mis puertos\nCOM3=/dev/ttyUSB0\n\n[sesion]\nhexadecimal=true\n"
            << "" << Origen::Omision << ""
            << QStringList{"ARCHIVO:2: COM3 está fuera del grupo [puertos] (falta la línea [puertos] antes de "
                           "las entradas)"};
        // Neither entry wins, not even the later one. The warning names both lines, 2 and 4, the
        // comment between them being counted.
        QTest::newRow("una clave dos veces")
            << QStringList{} << QString() << "[puertos]\nCOM3=/dev/a\n# el nuevo\nCOM3 = /dev/b\n" << ""
            << Origen::Omision << "" << QStringList{"ARCHIVO: COM3 está más de una vez en [puertos] (líneas 2, 4)"};
        QTest::newRow("una clave en dos grupos [puertos]")
            << QStringList{} << QString() << "[puertos]\nCOM3=/dev/a\n[sesion]\nhexadecimal=true\n[puertos]\nCOM3=/dev/b\n"
            << "" << Origen::Omision << "" << QStringList{"ARCHIVO: COM3 está más de una vez en [puertos] (líneas 2, 6)"};
        QTest::newRow("una clave dos veces, bajo la línea de órdenes")
            << QStringList{"COM3=/dev/linea"} << QString() << "[puertos]\nCOM3=/dev/a\nCOM3=/dev/b\n" << "/dev/linea"
            << Origen::LineaDeOrdenes << "--puerto"
            << QStringList{"ARCHIVO: COM3 está más de una vez en [puertos] (líneas 2, 3)"};
        // One unreadable line discredits the whole file: the well-formed COM3 entry below it is
        // not used.
        QTest::newRow("un archivo que no se entiende")
            << QStringList{} << QString() << "hola que tal\n[puertos]\nCOM3=/dev/a\n" << "" << Origen::Omision << ""
            << QStringList{"ARCHIVO:1: no se entiende como archivo de configuración (líneas [grupo] y clave=valor)"};
        // CARPETA is not file content but a mark that makes resolucion create a directory at the
        // file's path.
        QTest::newRow("una carpeta en lugar del archivo")
            << QStringList{} << QString() << "CARPETA" << "" << Origen::Omision << ""
            << QStringList{"ARCHIVO: es una carpeta, no el archivo de puertos"};
        QTest::newRow("un archivo que no se entiende, bajo el entorno")
            << QStringList{} << "/dev/entorno" << "hola que tal\n[puertos]\nCOM3=/dev/a\n" << "/dev/entorno"
            << Origen::Entorno << "TERMINAL_SERIE_COM3"
            << QStringList{"ARCHIVO:1: no se entiende como archivo de configuración (líneas [grupo] y clave=valor)"};
    }

    // Builds the three sources a row describes, asks the map once, and checks COM3 in full and
    // COM9 as a bystander.
    void resolucion()
    {
        QFETCH(QStringList, linea);
        QFETCH(QString, entorno);
        QFETCH(QString, archivo);
        QFETCH(QString, ruta);
        QFETCH(Origen, origen);
        QFETCH(QString, donde);
        QFETCH(QStringList, avisos);

        QTemporaryDir dir;
        const QString rutaArchivo = dir.filePath("terminal-serie.conf");
        MapaPuertos mapa;
        // The path is set before anything exists there, so the rows rely on the file being read
        // later, when destinos is called; in rows with a null archivo it never appears.
        mapa.fijarArchivo(rutaArchivo);
        if (archivo == "CARPETA") {
            QVERIFY(QDir().mkpath(rutaArchivo));
        } else if (!archivo.isNull()) {
            // Local to this block, so the file is closed and its content flushed before destinos
            // reads it.
            QFile f(rutaArchivo);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(archivo.toUtf8());
        }
        if (!entorno.isNull())
            qputenv("TERMINAL_SERIE_COM3", entorno.toLocal8Bit());
        for (const QString &entrada : linea) {
            int n = 0;
            QString r;
            // An empty text means the entry was accepted. It goes through the same parser as the
            // table below, which fills n with the port number and r with the path.
            QCOMPARE(MapaPuertos::leerEntrada(entrada, n, r), QString());
            mapa.fijarLineaDeOrdenes(n, r, "--puerto");
        }

        QStringList dichos;
        const MapaPuertos::Destinos d = mapa.destinos(&dichos);
        // Destinations are indexed from 0 while ports count from 1: d[2] is COM3 and d[8] is COM9.
        QCOMPARE(d[2].ruta, ruta);
        QCOMPARE(d[2].origen, origen);
        QCOMPARE(d[2].donde, QString(donde).replace("ARCHIVO", rutaArchivo));
        // Compares the whole list, so an extra, missing or reordered warning fails the row.
        QCOMPARE(dichos, avisos.replaceInStrings("ARCHIVO", rutaArchivo));
        // A port left with no device says why, in the words of its warning.
        if (ruta.isEmpty())
            QVERIFY2(dichos.contains(d[2].problema), qPrintable(d[2].problema));
        // COM9 keeps its default unless the whole file is in doubt.
        QCOMPARE(d[8].ruta, d[8].problema.isEmpty() ? QString("/dev/ttyS8") : QString());
        // If COM9 has lost its device too, the doubt is about the file as a whole, and that one
        // warning must be all that was said, not one for each port.
        QVERIFY(d[8].problema.isEmpty() || dichos == QStringList{d[8].problema});
    }

    // A refused entry leaves the number at 0 and the path empty. The errors carry no source
    // prefix; the same words appear in the file's warnings after the position and port name.
    void entradaDeLineaDeOrdenes_data()
    {
        QTest::addColumn<QString>("entrada");
        QTest::addColumn<int>("numero");
        QTest::addColumn<QString>("ruta");
        QTest::addColumn<QString>("error");

        QTest::newRow("bien") << "COM3=/dev/ttyUSB0" << 3 << "/dev/ttyUSB0" << "";
        // The split is at the first =, so COM9=/dev/a=b gives port 9 and /dev/a=b.
        QTest::newRow("un = en la ruta") << "COM9=/dev/a=b" << 9 << "/dev/a=b" << "";
        QTest::newRow("vacía") << "" << 0 << "" << "\"\" no tiene la forma COMn=/ruta/del/dispositivo";
        QTest::newRow("sin nombre") << "/dev/ttyUSB0" << 0 << ""
                                    << "\"/dev/ttyUSB0\" no tiene la forma COMn=/ruta/del/dispositivo";
        QTest::newRow("sin ruta") << "COM3=" << 0 << "" << "falta la ruta del dispositivo";
        QTest::newRow("ruta relativa") << "COM3=ttyUSB0" << 0 << "" << "\"ttyUSB0\" no es una ruta absoluta";
        // The path is valid in these rows, so the name alone causes the refusal. Ports run from 1
        // to 9 and case matters: com3 is refused.
        for (const char *nombre : {"COM0", "COM10", "com3", "LPT1"})
            QTest::newRow(nombre) << QString("%1=/dev/x").arg(nombre) << 0 << ""
                                  << QString("\"%1\" no es un nombre de puerto (COM1 a COM9)").arg(nombre);
    }

    void entradaDeLineaDeOrdenes()
    {
        QFETCH(QString, entrada);
        QFETCH(int, numero);
        QFETCH(QString, ruta);
        QFETCH(QString, error);
        int n = 0;
        QString r;
        QCOMPARE(MapaPuertos::leerEntrada(entrada, n, r), error);
        QCOMPARE(n, numero);
        QCOMPARE(r, ruta);
    }

    // The open goes where the program's map says, and a warning about an
    // ignored entry is printed once however often the map is asked.
    void laAperturaSigueAlMapa()
    {
        ParPty pty(0);
        MapaPuertos mapa;
        mapa.fijarLineaDeOrdenes(2, pty.rutaEsclavo(), "--puerto");
        MapaPuertos::instalar(mapa);
        // Set after the map is installed, so the warning below shows that the environment is
        // consulted when a port is asked for, not when the map is built.
        qputenv("TERMINAL_SERIE_COM4", "ttyUSB0");
        const QString aviso = "TERMINAL_SERIE_COM4: \"ttyUSB0\" no es una ruta absoluta";
        // Absorbs one printing of the warning and fails the test if it never comes; failOnWarning
        // then turns a second printing into a failure. The two together pin the count at exactly
        // one.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(aviso));
        QTest::failOnWarning(QRegularExpression(QRegularExpression::escape(aviso)));

        QCOMPARE(QString::fromStdString(rutaDispositivo("COM2")), pty.rutaEsclavo());
        // Opens by port name, so the name has to be translated through the installed map to reach
        // the pseudo-terminal.
        const HANDLE h = CreateFileA("COM2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        QVERIFY(h != INVALID_HANDLE_VALUE);
        QVERIFY(CloseHandle(h));

        // Not the default /dev/ttyS3, which the user did not choose.
        QCOMPARE(rutaDispositivo("COM4"), std::string());
        // Asked again on purpose: the answer is the same empty path, but the warning must not be
        // printed a second time.
        QCOMPARE(rutaDispositivo("COM4"), std::string());
        // Having been printed does not remove the warning from this list; fetching it does, which
        // is why the next call returns nothing.
        QCOMPARE(MapaPuertos::avisosSinMostrar(), QStringList{aviso});
        QCOMPARE(MapaPuertos::avisosSinMostrar(), QStringList());
        // A name outside COM1 to COM9 also gives an empty path, with no default made up for it.
        QCOMPARE(rutaDispositivo("COM10"), std::string());
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestMapaPuertos)
#include "tst_mapapuertos.moc"

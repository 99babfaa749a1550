// What is sent, without a window: a line typed as hexadecimal, the history
// of lines sent on real files, and a file sent through the port's queue to a
// pseudo-terminal whose other end the test reads as the device.
#include "ArchivoEntero.h"
#include "EnvioArchivo.h"
#include "HistorialEnvio.h"
#include "LineaHex.h"
#include "ParPty.h"
#include "PuertoSeries.h"
#include "SinPrivilegios.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every byte value, in an order of its own, over and over.
QByteArray binario(qsizetype tamano, quint32 semilla)
{
    QByteArray datos(tamano, Qt::Uninitialized);
    QRandomGenerator azar(semilla);
    for (qsizetype i = 0; i < tamano; ++i)
        datos[i] = char(i % 256 == 0 ? azar.bounded(256) : (i * 167 + 13) % 256);
    return datos;
}

// The port as the window has it, open on the pty, and a sender on it.
struct Banco {
    Banco()
    {
        puerto.VelocidadBaudios = vel_115200;
        puerto.Paridad = NoParidad;
        puerto.BitesDatos = Bit8;
        puerto.AbrirTransmision();
        envio = std::make_unique<EnvioArchivo>(puerto);
        // As the session does: a file goes at the line's pace.
        puerto.ponerRitmoEnvio(TRitmoEnvio::ComoLaLinea);
        QObject::connect(envio.get(), &EnvioArchivo::terminado, envio.get(),
                         [this](EnvioArchivo::Fin f, const QString &m) {
                             fines.append(f);
                             mensajes.append(m);
                         });
    }

    TPuertoSeries puerto{nullptr};
    std::unique_ptr<EnvioArchivo> envio;
    QList<EnvioArchivo::Fin> fines;
    QStringList mensajes;
};

} // namespace

class TestEnvio : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lineaHex_data();
    void lineaHex();

    void historialEntreEjecuciones();
    void historialIlegible_data();
    void historialIlegible();
    void historialQueNoSePuedeEscribir();

    void archivoLlegaExacto_data();
    void archivoLlegaExacto();
    void archivoConEcoYLineaLlena();
    void pausaTrasCadaLinea();
    void cancelarOCerrarAMedias_data();
    void cancelarOCerrarAMedias();
    void archivoQueCambia_data();
    void archivoQueCambia();
    void archivoQueNoSeLee_data();
    void archivoQueNoSeLee();

private:
    QString ruta(const QString &nombre) const { return m_carpeta->filePath(nombre); }
    // Reads what the device gets until n bytes have come.
    QByteArray recibir(qsizetype n) { return m_pty->leer(int(n), 60000); }

    std::unique_ptr<QTemporaryDir> m_carpeta;
    std::unique_ptr<ParPty> m_pty;
};

void TestEnvio::init()
{
    m_carpeta = std::make_unique<QTemporaryDir>();
    QVERIFY(m_carpeta->isValid());
    m_pty = std::make_unique<ParPty>(1);
}

void TestEnvio::cleanup()
{
    m_pty.reset();
    m_carpeta.reset();
}

void TestEnvio::lineaHex_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("posicion"); // of the first bad character, from 1; 0: none
    QTest::addColumn<QString>("motivo");

    QTest::newRow("con espacios") << "48 4F 4c 41 0d" << QByteArray("HOLA\r") << 0 << "";
    QTest::newRow("sin espacios") << "484F4c410D" << QByteArray("HOLA\r") << 0 << "";
    QTest::newRow("tabuladores y sobrantes") << "\t 00\tff  7F " << QByteArray("\x00\xff\x7f", 3) << 0 << "";
    QTest::newRow("vacía") << "" << QByteArray() << 0 << "";
    QTest::newRow("solo blancos") << "   " << QByteArray() << 0 << "";
    QTest::newRow("cifra impar al final") << "48 4F 4" << QByteArray() << 7 << "le falta la segunda";
    QTest::newRow("cifra impar sin espacios") << "484" << QByteArray() << 3 << "le falta la segunda";
    QTest::newRow("par partido por un espacio") << "4 8" << QByteArray() << 1 << "le falta la segunda";
    QTest::newRow("letra fuera de la A a la F") << "48 4G" << QByteArray() << 5 << "«G» no es una cifra";
    QTest::newRow("primera cifra mala") << "zz" << QByteArray() << 1 << "«z» no es una cifra";
    QTest::newRow("prefijo 0x") << "0x41" << QByteArray() << 2 << "«x» no es una cifra";
    QTest::newRow("coma") << "41,42" << QByteArray() << 3 << "«,» no es una cifra";
    QTest::newRow("cifra no ASCII") << QStringLiteral("4١") << QByteArray() << 2 << "no es una cifra";
}

void TestEnvio::lineaHex()
{
    QFETCH(QString, texto);
    QFETCH(QByteArray, bytes);
    QFETCH(int, posicion);
    QFETCH(QString, motivo);
    const lineaHex::Lectura l = lineaHex::leer(texto);
    QCOMPARE(l.posicion, qsizetype(posicion));
    QCOMPARE(l.valida(), posicion == 0);
    QCOMPARE(l.bytes, bytes);
    QVERIFY2(l.motivo.contains(motivo), qPrintable(l.motivo));
}

// Kept from one run to the next, oldest first, the last 200, the newest not
// twice in a row; lines with backslashes and line breaks come back as sent.
void TestEnvio::historialEntreEjecuciones()
{
    const QString archivo = ruta(QStringLiteral("estado/terminal-serie/historial"));
    const QStringList raras{QStringLiteral("a\\b"), QStringLiteral("c\\nd"), QStringLiteral("e\r\nf"),
                            QStringLiteral("año µs °C")};
    {
        HistorialEnvio h(archivo);
        QVERIFY(h.guardado());
        for (int i = 0; i < 250; ++i)
            h.anadir(QStringLiteral("línea %1").arg(i));
        for (const QString &l : raras) {
            h.anadir(l);
            h.anadir(l);
        }
        QCOMPARE(h.lineas().size(), HistorialEnvio::kMaximo);
    }
    // The folder made for it is the user's alone.
    QCOMPARE(QFileInfo(QFileInfo(archivo).absolutePath()).permissions() & 0x0077, QFile::Permissions());
    HistorialEnvio h(archivo);
    QSignalSpy avisos(&h, &HistorialEnvio::aviso);
    QCOMPARE(h.lineas().size(), HistorialEnvio::kMaximo);
    QCOMPARE(h.lineas().first(), QStringLiteral("línea 54"));
    QCOMPARE(h.lineas().mid(h.lineas().size() - raras.size()), raras);
    QCoreApplication::processEvents();
    QVERIFY(avisos.isEmpty());
}

// A file that is not a history, or that cannot be read: left as it is,
// nothing kept this run, one warning naming it and the reason; the lines of
// this run are still walked.
void TestEnvio::historialIlegible_data()
{
    QTest::addColumn<QByteArray>("contenido");
    QTest::addColumn<int>("permisos");
    QTest::addColumn<QString>("motivo");

    const QByteArray cabecera("# terminal-serie: l\xc3\xadneas enviadas, la m\xc3\xa1s reciente al final\n");
    QTest::newRow("otra cabecera") << QByteArray("hola\nadiós\n") << 0644 << "su primera línea";
    QTest::newRow("no UTF-8") << cabecera + "caf\xe9\n" << 0644 << "no es texto UTF-8";
    QTest::newRow("un NUL") << cabecera + QByteArray("a\0b\n", 4) << 0644 << "no es texto UTF-8";
    QTest::newRow("barra suelta") << cabecera + "uno\\\n" << 0644 << "barra invertida suelta";
    QTest::newRow("escape desconocido") << cabecera + "uno\\t\n" << 0644 << "barra invertida suelta";
    QTest::newRow("sin permiso de lectura") << cabecera + "uno\n" << 0200 << "no hay permiso de lectura";
}

void TestEnvio::historialIlegible()
{
    QFETCH(QByteArray, contenido);
    QFETCH(int, permisos);
    QFETCH(QString, motivo);
    const QString archivo = ruta(QStringLiteral("historial"));
    escribir(archivo, contenido);
    QVERIFY(::chmod(QFile::encodeName(archivo).constData(), mode_t(permisos)) == 0);

    SinPrivilegios usuario;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("historial de envío")));
    HistorialEnvio h(archivo);
    QSignalSpy avisos(&h, &HistorialEnvio::aviso);
    QVERIFY(!h.guardado());
    QVERIFY(h.lineas().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(avisos.size(), 1, 30000);
    const QString aviso = avisos.first().first().toString();
    QVERIFY2(aviso.contains(archivo) && aviso.contains(motivo), qPrintable(aviso));
    h.anadir(QStringLiteral("sigue"));
    h.anadir(QStringLiteral("en memoria"));
    QCOMPARE(h.lineas(), (QStringList{"sigue", "en memoria"}));
    QCoreApplication::processEvents();
    QCOMPARE(avisos.size(), 1);
    QVERIFY(::chmod(QFile::encodeName(archivo).constData(), 0644) == 0);
    QCOMPARE(leer(archivo), contenido);
}

// A folder it cannot be written in: the first line sent says so, once, and
// the history goes on for this run.
void TestEnvio::historialQueNoSePuedeEscribir()
{
    const QString carpeta = ruta(QStringLiteral("cerrada"));
    QVERIFY(QDir().mkpath(carpeta));
    QVERIFY(::chmod(QFile::encodeName(carpeta).constData(), 0500) == 0);
    SinPrivilegios usuario;
    HistorialEnvio h(carpeta + QStringLiteral("/historial"));
    QSignalSpy avisos(&h, &HistorialEnvio::aviso);
    QVERIFY(h.guardado());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No se pudo guardar el historial")));
    h.anadir(QStringLiteral("uno"));
    h.anadir(QStringLiteral("dos"));
    QCOMPARE(avisos.size(), 1);
    QVERIFY2(avisos.first().first().toString().contains(QStringLiteral("no hay permiso para escribir")),
             qPrintable(avisos.first().first().toString()));
    QVERIFY(!h.guardado());
    QCOMPARE(h.lineas(), (QStringList{"uno", "dos"}));
    QVERIFY(!QFileInfo::exists(carpeta + QStringLiteral("/historial")));
}

// Every byte value, many times the queue and several pieces of the reader,
// arrives as it is in the file, and the end says how much went.
void TestEnvio::archivoLlegaExacto_data()
{
    QTest::addColumn<qsizetype>("tamano");
    QTest::newRow("vacío") << qsizetype(0);
    QTest::newRow("un byte") << qsizetype(1);
    QTest::newRow("la cola justa") << qsizetype(TPuertoSeries::kCapacidadCola);
    QTest::newRow("tres trozos y 160 colas") << qsizetype(160 * 1024 + 7);
}

void TestEnvio::archivoLlegaExacto()
{
    QFETCH(qsizetype, tamano);
    const QByteArray datos = binario(tamano, 26);
    escribir(ruta(QStringLiteral("f.bin")), datos);
    Banco b;
    QCOMPARE(b.envio->empezar(ruta(QStringLiteral("f.bin")), 0), QString());
    // Even an empty file ends after the start has returned, never within it.
    QVERIFY(b.envio->enCurso());
    QVERIFY(b.fines.isEmpty());
    QCOMPARE(b.envio->total(), tamano);
    const QByteArray llegado = recibir(tamano);
    QCOMPARE(llegado.size(), datos.size());
    QVERIFY(llegado == datos);
    QTRY_COMPARE_WITH_TIMEOUT(b.fines.size(), 1, 20000);
    QCOMPARE(b.fines.first(), EnvioArchivo::Fin::Enviado);
    QVERIFY2(b.mensajes.first().startsWith(QStringLiteral("Enviado f.bin: %1 bytes en ").arg(tamano)),
             qPrintable(b.mensajes.first()));
    QVERIFY(!b.envio->enCurso());
    QCOMPARE(b.puerto.avisoCola(), TPuertoSeries::kCapacidadCola);
    QVERIFY(m_pty->leerDurante(200).isEmpty());
}

// A device that sends while the line is full: a byte received ends the
// worker's wait without room to send, and the byte it then offers must
// wait, not be lost.
void TestEnvio::archivoConEcoYLineaLlena()
{
    const QByteArray datos = binario(128 * 1024, 7);
    escribir(ruta(QStringLiteral("f.bin")), datos);
    QByteArray recibidos;
    Banco b;
    b.puerto.OnPuertoLeer = [&recibidos](QObject *, BYTE x) { recibidos.append(char(x)); };
    QCOMPARE(b.envio->empezar(ruta(QStringLiteral("f.bin")), 0), QString());
    // Nothing read: the line fills. Meanwhile the device talks.
    const QByteArray charla = binario(3000, 9);
    for (qsizetype i = 0; i < charla.size(); i += 100) {
        m_pty->escribir(charla.mid(i, 100));
        QTest::qWait(2);
    }
    QTRY_COMPARE_WITH_TIMEOUT(recibidos.size(), charla.size(), 20000);
    QVERIFY(recibidos == charla);
    const QByteArray llegado = recibir(datos.size());
    QCOMPARE(llegado.size(), datos.size());
    QVERIFY(llegado == datos);
    QTRY_COMPARE_WITH_TIMEOUT(b.fines.size(), 1, 20000);
    QCOMPARE(b.fines.first(), EnvioArchivo::Fin::Enviado);
}

// Each line, ended by LF, CR LF or a CR alone, leaves on its own, and the
// next one waits for the pause after it (the test's reads may each come a
// little late: a margin well below the pause).
void TestEnvio::pausaTrasCadaLinea()
{
    const QByteArray datos("uno\ndos\r\ntres\rcuatro\r\rfin");
    const QList<QByteArray> lineas{"uno\n", "dos\r\n", "tres\r", "cuatro\r", "\r", "fin"};
    escribir(ruta(QStringLiteral("g.txt")), datos);
    Banco b;
    constexpr int kPausa = 250;
    QElapsedTimer reloj;
    reloj.start();
    QCOMPARE(b.envio->empezar(ruta(QStringLiteral("g.txt")), kPausa), QString());
    // Counted from the start, not from the line before: this thread may read
    // a line late on a busy machine, and the next then seems to come early.
    int pausas = 0;
    for (const QByteArray &linea : lineas) {
        QCOMPARE(recibir(linea.size()), linea);
        const qint64 ahora = reloj.elapsed();
        QVERIFY2(ahora >= pausas * (kPausa - 25), qPrintable(QStringLiteral("línea %1 a los %2 ms").arg(pausas).arg(ahora)));
        ++pausas;
        // The whole line came at once: it left without a pause inside.
        QVERIFY(m_pty->leer(1, 50).isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(b.fines.size(), 1, 60000);
    QCOMPARE(b.fines.first(), EnvioArchivo::Fin::Enviado);
}

// Stopped half-way, by the user or by the port's close: the device has a
// leading part of the file, as many bytes as the message says, and nothing
// more comes; the queue is left empty and its mark off.
void TestEnvio::cancelarOCerrarAMedias_data()
{
    QTest::addColumn<bool>("cerrar");
    QTest::newRow("cancelado") << false;
    QTest::newRow("puerto cerrado") << true;
}

void TestEnvio::cancelarOCerrarAMedias()
{
    QFETCH(bool, cerrar);
    const QByteArray datos = binario(2 * 1024 * 1024, 3);
    escribir(ruta(QStringLiteral("f.bin")), datos);
    Banco b;
    QCOMPARE(b.envio->empezar(ruta(QStringLiteral("f.bin")), 0), QString());
    QByteArray llegado = recibir(5000);
    QCOMPARE(llegado.size(), 5000);
    if (cerrar) {
        b.puerto.CerrarTransmision();
        b.envio->parar(EnvioArchivo::Fin::Cerrado);
    } else {
        b.envio->parar(EnvioArchivo::Fin::Cancelado);
        QCOMPARE(b.puerto.espacioEnCola(), TPuertoSeries::kCapacidadCola);
    }
    QCOMPARE(b.fines, QList<EnvioArchivo::Fin>{cerrar ? EnvioArchivo::Fin::Cerrado : EnvioArchivo::Fin::Cancelado});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Se enviaron (\\d+) de 2097152 bytes")).match(b.mensajes.first());
    QVERIFY2(m.hasMatch(), qPrintable(b.mensajes.first()));
    QVERIFY2(b.mensajes.first().contains(cerrar ? QStringLiteral("se cerró el puerto") : QStringLiteral("cancelado")),
             qPrintable(b.mensajes.first()));
    const qsizetype enviados = m.captured(1).toLongLong();
    QVERIFY(enviados >= 5000 && enviados < datos.size());
    llegado += m_pty->leerDurante(500);
    QCOMPARE(llegado.size(), enviados);
    QVERIFY(llegado == datos.left(enviados));
    QVERIFY(!b.envio->enCurso());
    QCOMPARE(b.puerto.avisoCola(), TPuertoSeries::kCapacidadCola);
}

// A file shrunk, or written to, while it is sent: stopped with a message that
// names it and says what happened; what the device got is the file as it
// was, up to that point.
void TestEnvio::archivoQueCambia_data()
{
    QTest::addColumn<bool>("acortar");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("se acorta") << true << "el archivo se ha acortado mientras se enviaba (tenía 1048576 bytes y ahora tiene 1000)";
    QTest::newRow("se escribe") << false << "el archivo ha cambiado mientras se enviaba";
}

void TestEnvio::archivoQueCambia()
{
    QFETCH(bool, acortar);
    QFETCH(QString, motivo);
    const QByteArray datos = binario(1024 * 1024, 5);
    const QString archivo = ruta(QStringLiteral("f.bin"));
    escribir(archivo, datos);
    Banco b;
    QCOMPARE(b.envio->empezar(archivo, 0), QString());
    // The device reads nothing yet: the sender waits with the file half sent.
    QTRY_VERIFY_WITH_TIMEOUT(b.envio->enviados() > 2000, 60000);
    QFile f(archivo);
    QVERIFY(f.open(QIODevice::ReadWrite));
    if (acortar) {
        QVERIFY(f.resize(1000));
    } else {
        QVERIFY(f.seek(datos.size() - 10));
        QCOMPARE(f.write("cambio"), 6);
    }
    f.close();
    QByteArray llegado;
    QTRY_VERIFY_WITH_TIMEOUT((llegado += m_pty->leerDurante(10), !b.fines.isEmpty()), 30000);
    llegado += m_pty->leerDurante(300);
    QCOMPARE(b.fines.first(), EnvioArchivo::Fin::Fallo);
    const QString &mensaje = b.mensajes.first();
    QVERIFY2(mensaje.contains(archivo) && mensaje.contains(motivo), qPrintable(mensaje));
    QVERIFY2(mensaje.contains(QStringLiteral("Se enviaron %1 de 1048576 bytes").arg(llegado.size())), qPrintable(mensaje));
    QVERIFY(llegado.size() < datos.size());
    QVERIFY(llegado == datos.left(llegado.size()));
}

// What cannot be sent says why, naming it, and sends nothing.
void TestEnvio::archivoQueNoSeLee_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("no existe") << "falta.bin" << "la carpeta no existe";
    QTest::newRow("carpeta") << "carpeta" << "la ruta es una carpeta";
    QTest::newRow("tubería") << "tuberia" << "no es un archivo normal";
    QTest::newRow("sin permiso") << "privado.bin" << "no hay permiso de lectura";
}

void TestEnvio::archivoQueNoSeLee()
{
    QFETCH(QString, nombre);
    QFETCH(QString, motivo);
    QVERIFY(QDir().mkpath(ruta(QStringLiteral("carpeta"))));
    QVERIFY(::mkfifo(QFile::encodeName(ruta(QStringLiteral("tuberia"))).constData(), 0600) == 0);
    escribir(ruta(QStringLiteral("privado.bin")), "secreto");
    QVERIFY(::chmod(QFile::encodeName(ruta(QStringLiteral("privado.bin"))).constData(), 0200) == 0);
    Banco b;
    SinPrivilegios usuario;
    const QString fallo = b.envio->empezar(ruta(nombre), 0);
    QVERIFY2(fallo.startsWith(QStringLiteral("No se puede enviar ")) && fallo.contains(ruta(nombre))
                 && fallo.contains(motivo),
             qPrintable(fallo));
    QVERIFY(!b.envio->enCurso());
    QVERIFY(m_pty->leerDurante(200).isEmpty());
    QVERIFY(b.fines.isEmpty());
}

QTEST_GUILESS_MAIN(TestEnvio)
#include "tst_envio.moc"

// The session on disk, on real file systems: the capture against a simple
// reference of what its files must hold, at random; every way a capture
// cannot start or has to stop; the memo's text saved whole, or not at all;
// pipes whose reader leaves or stops reading; links planted in a folder
// that every user can write to.
//
// REGISTRO_PASOS (steps a seed, 300 unless set) and REGISTRO_SEMILLAS (seeds,
// 6 unless set) make the random run longer, REGISTRO_KIB the stream from the
// port: scripts/probar-registro.
#include "AlmacenTexto.h"
#include "ArchivoEntero.h"
#include "DiscoPequeno.h"
#include "GuardadoTexto.h"
#include "MensajesArchivo.h"
#include "ParPty.h"
#include "PuertoSeries.h"
#include "RegistroEnArchivo.h"
#include "SinPrivilegios.h"
#include "Tuberia.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

int numeroDelEntorno(const char *nombre, int omision)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(nombre, &ok);
    return ok && v > 0 ? v : omision;
}

QByteArray azarDeBytes(QRandomGenerator &azar, qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b)
        c = char(azar.bounded(256));
    return b;
}

} // namespace

class TestRegistro : public QObject {
    Q_OBJECT

private slots:
    void comoLaReferencia_data();
    void comoLaReferencia();
    void llegaAlArchivoSinQueNadieLoPida();
    void flujoLargoDelPuerto();
    void noEmpieza_data();
    void noEmpieza();
    void seDetiene_data();
    void seDetiene();
    void guardaElTextoEntero();
    void guardarQueFallaNoTocaElArchivo_data();
    void guardarQueFallaNoTocaElArchivo();
    void tuberiaSinLector_data();
    void tuberiaSinLector();
    void tuberiaQueNoSeLee_data();
    void tuberiaQueNoSeLee();
    void enlaceEnCarpetaCompartida_data();
    void enlaceEnCarpetaCompartida();
    void carpetaPropuesta();
};

void TestRegistro::comoLaReferencia_data()
{
    QTest::addColumn<quint32>("semilla");
    const int semillas = numeroDelEntorno("REGISTRO_SEMILLAS", 6);
    for (int s = 1; s <= semillas; ++s)
        QTest::newRow(qPrintable(QStringLiteral("semilla %1").arg(s))) << quint32(s);
}

// Bytes and texts are offered in turns, as the window offers both for every
// byte; the reference keeps what each file must hold. Runs of bytes cross
// the writer's blocks, captures are stopped and started on either file,
// appending or emptying it, and the file is checked once the capture says
// it is written, and once its timer alone has had time to write it.
void TestRegistro::comoLaReferencia()
{
    QFETCH(quint32, semilla);
    const int pasos = numeroDelEntorno("REGISTRO_PASOS", 300);
    QRandomGenerator azar(semilla);
    QTemporaryDir carpeta;
    const QStringList rutas{carpeta.filePath("a.bin"), carpeta.filePath("b.txt")};
    QMap<QString, QByteArray> esperado;
    for (const QString &r : rutas) {
        esperado[r] = azarDeBytes(azar, 10);
        escribir(r, esperado[r]);
    }

    RegistroEnArchivo registro;
    QSignalSpy detenido(&registro, &RegistroEnArchivo::detenido);
    QString actual;
    RegistroEnArchivo::Tipo tipo = RegistroEnArchivo::Tipo::Bytes;
    for (int paso = 0; paso < pasos; ++paso) {
        const QString donde = QStringLiteral("semilla %1, paso %2").arg(semilla).arg(paso);
        const int dado = int(azar.bounded(100));
        if (dado < 8) {
            actual = rutas[int(azar.bounded(2))];
            tipo = azar.bounded(2) ? RegistroEnArchivo::Tipo::Texto : RegistroEnArchivo::Tipo::Bytes;
            const bool anadir = azar.bounded(3) != 0;
            QVERIFY2(registro.empezar(actual, tipo, anadir).isEmpty(), qPrintable(donde));
            if (!anadir)
                esperado[actual].clear();
        } else if (dado < 50) {
            // Mostly a few bytes; now and then more than a block.
            const qsizetype n = azar.bounded(10) == 0 ? qsizetype(azar.bounded(200000)) : qsizetype(azar.bounded(1, 100));
            const QByteArray bytes = azarDeBytes(azar, n);
            for (const char c : bytes)
                registro.recibido(std::uint8_t(c));
            if (registro.activo() && tipo == RegistroEnArchivo::Tipo::Bytes)
                esperado[actual] += bytes;
        } else if (dado < 85) {
            for (int k = int(azar.bounded(1, 2000)); k > 0; --k) {
                QString texto;
                for (int i = int(azar.bounded(1, 21)); i > 0; --i)
                    texto += QChar(char16_t(azar.bounded(0x20, 0x7F)));
                registro.mostrado(reinterpret_cast<const char16_t *>(texto.utf16()), texto.size());
                if (registro.activo() && tipo == RegistroEnArchivo::Tipo::Texto)
                    esperado[actual] += texto.toUtf8();
            }
        } else if (dado < 92) {
            registro.vaciar();
            if (registro.activo())
                QVERIFY2(leer(actual) == esperado[actual], qPrintable(donde));
        } else if (dado < 96) {
            registro.parar();
            QVERIFY2(!registro.activo(), qPrintable(donde));
            if (!actual.isEmpty())
                QVERIFY2(leer(actual) == esperado[actual], qPrintable(donde));
        } else if (registro.activo()) {
            QTRY_VERIFY2(leer(actual) == esperado[actual], qPrintable(donde));
        }
    }
    registro.parar();
    for (const QString &r : rutas)
        QVERIFY2(leer(r) == esperado[r], qPrintable(QStringLiteral("semilla %1, al final, %2").arg(semilla).arg(r)));
    QCOMPARE(detenido.count(), 0);
}

// A line that falls quiet is in the file within a second, without a stop.
void TestRegistro::llegaAlArchivoSinQueNadieLoPida()
{
    QTemporaryDir carpeta;
    const QString ruta = carpeta.filePath("registro.bin");
    RegistroEnArchivo registro;
    QVERIFY(registro.empezar(ruta, RegistroEnArchivo::Tipo::Bytes, true).isEmpty());
    for (const char c : QByteArray("OK\r\n"))
        registro.recibido(std::uint8_t(c));
    QTRY_COMPARE_WITH_TIMEOUT(leer(ruta), QByteArray("OK\r\n"), 1000 + RegistroEnArchivo::kEntregaMs);
}

// A long stream from the real port, every byte handed to the capture as the
// window does it: the file is the stream, byte for byte, once the port is
// closed and the capture stopped.
void TestRegistro::flujoLargoDelPuerto()
{
    // On a machine shared with others the port hands over a few dozen KB a
    // second: a short stream here, 16 MiB from scripts/probar-registro.
#ifdef TERMINAL_SERIE_SANITIZADO
    const qsizetype kLargo = qsizetype(numeroDelEntorno("REGISTRO_KIB", 64)) << 10;
#else
    const qsizetype kLargo = qsizetype(numeroDelEntorno("REGISTRO_KIB", 256)) << 10;
#endif
    QRandomGenerator azar(20261215);
    const QByteArray datos = azarDeBytes(azar, kLargo);
    QTemporaryDir carpeta;
    const QString ruta = carpeta.filePath("flujo.bin");
    ParPty pty(1);
    TPuertoSeries puerto(nullptr);
    puerto.VelocidadBaudios = vel_115200;
    puerto.BitesDatos = Bit8;
    RegistroEnArchivo registro;
    qsizetype recibidos = 0;
    puerto.OnPuertoLeer = [&](QObject *, BYTE x) {
        registro.recibido(x);
        ++recibidos;
    };
    puerto.AbrirTransmision();
    QVERIFY(puerto.abierto());
    QVERIFY(registro.empezar(ruta, RegistroEnArchivo::Tipo::Bytes, false).isEmpty());
    std::thread escritor([&pty, &datos] { pty.escribir(datos); });
    QTRY_COMPARE_WITH_TIMEOUT(recibidos, kLargo, 600000);
    escritor.join();
    puerto.CerrarTransmision();
    registro.parar();
    QVERIFY(leer(ruta) == datos);
}

void TestRegistro::noEmpieza_data()
{
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("motivo");

    QTest::newRow("una carpeta") << "una carpeta" << "la ruta es una carpeta";
    QTest::newRow("sin carpeta") << "sin carpeta" << "la carpeta no existe";
    QTest::newRow("ruta demasiado larga") << "ruta demasiado larga" << "la ruta es demasiado larga";
    QTest::newRow("sin permiso") << "sin permiso" << "no hay permiso para escribir ahí";
    QTest::newRow("medio de solo lectura") << "medio de solo lectura" << "el medio es de solo lectura";
    QTest::newRow("tubería que nadie lee") << "tubería que nadie lee" << "una tubería que nadie lee";
}

// Told at once, naming the file and the reason; nothing is created or changed.
void TestRegistro::noEmpieza()
{
    QFETCH(QString, caso);
    QFETCH(QString, motivo);
    QTemporaryDir carpeta;
    QString ruta;
    DiscoPequeno disco;
    std::unique_ptr<SinPrivilegios> sinPrivilegios;
    if (caso == "una carpeta") {
        ruta = carpeta.path();
    } else if (caso == "sin carpeta") {
        ruta = carpeta.filePath("no/existe/registro.bin");
    } else if (caso == "ruta demasiado larga") {
        ruta = carpeta.filePath(QString(300, QLatin1Char('x')));
    } else if (caso == "sin permiso") {
        ruta = carpeta.filePath("ajeno.bin");
        escribir(ruta, "de otro");
        QVERIFY(QFile::setPermissions(ruta, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        sinPrivilegios = std::make_unique<SinPrivilegios>();
    } else if (caso == "tubería que nadie lee") {
        ruta = carpeta.filePath("tuberia");
        QVERIFY(::mkfifo(QFile::encodeName(ruta).constData(), 0600) == 0);
    } else if (caso == "medio de solo lectura") {
        if (!disco.montado())
            QSKIP(qPrintable(disco.motivo())); // nothing else stands in for a read-only medium
        ruta = disco.carpeta() + QStringLiteral("/registro.bin");
        escribir(ruta, "de antes");
        QVERIFY(disco.soloLectura());
    }
    const QByteArray antes = QFileInfo(ruta).isFile() ? leer(ruta) : QByteArray();

    RegistroEnArchivo registro;
    const QString aviso = registro.empezar(ruta, RegistroEnArchivo::Tipo::Bytes, false);
    sinPrivilegios.reset();
    QVERIFY2(aviso.startsWith(QStringLiteral("No se pudo registrar en ")), qPrintable(aviso));
    QVERIFY2(aviso.contains(motivo), qPrintable(aviso));
    QVERIFY2(aviso.contains(ruta.right(20)), qPrintable(aviso)); // long paths lose their middle
    QVERIFY(aviso.size() < 300);
    QVERIFY(!registro.activo());
    if (QFileInfo(ruta).isFile() || !QFile::exists(ruta))
        QCOMPARE(QFile::exists(ruta) ? leer(ruta) : QByteArray(), antes);
}

void TestRegistro::seDetiene_data()
{
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("motivo");

    QTest::newRow("disco lleno") << "disco lleno" << "el disco está lleno";
    QTest::newRow("/dev/full") << "/dev/full" << "el disco está lleno";
    QTest::newRow("borrado") << "borrado" << "el archivo se ha borrado";
    QTest::newRow("movido") << "movido" << "se ha movido a otra parte";
    QTest::newRow("sustituido") << "sustituido" << "hay otro archivo en esa ruta";
    QTest::newRow("desmontado") << "desmontado" << "el medio donde estaba ya no está montado";
}

// The capture stops by itself and says why; what was in the file before
// and what was written before the failure stay, in order.
void TestRegistro::seDetiene()
{
    QFETCH(QString, caso);
    QFETCH(QString, motivo);
    QTemporaryDir carpeta;
    // Unmounted, a disk still takes writes: room for all, so that it is not
    // filling it that stops the capture.
    DiscoPequeno disco(caso == "desmontado" ? 1 << 20 : 64 * 1024);
    QString ruta = carpeta.filePath("registro.bin");
    if (caso == "disco lleno") {
        if (disco.montado())
            ruta = disco.carpeta() + QStringLiteral("/registro.bin");
        else // the full disk /dev/full plays, minus what is already in the file
            qWarning("%s; /dev/full hace de disco lleno", qPrintable(disco.motivo()));
    }
    if (caso == "desmontado") {
        if (!disco.montado())
            QSKIP(qPrintable(disco.motivo())); // nothing else stands in for a medium pulled out
        ruta = disco.carpeta() + QStringLiteral("/registro.bin");
    }
    if (caso == "/dev/full" || (caso == "disco lleno" && !disco.montado()))
        ruta = QStringLiteral("/dev/full");
    const QByteArray antes = ruta == "/dev/full" ? QByteArray() : QByteArray("lo que ya había\n");
    if (!antes.isEmpty())
        escribir(ruta, antes);

    RegistroEnArchivo registro;
    QSignalSpy detenido(&registro, &RegistroEnArchivo::detenido);
    QVERIFY(registro.empezar(ruta, RegistroEnArchivo::Tipo::Bytes, true).isEmpty());
    if (caso == "borrado")
        QVERIFY(QFile::remove(ruta));
    else if (caso == "movido")
        QVERIFY(QFile::rename(ruta, carpeta.filePath("otro-nombre.bin")));
    else if (caso == "desmontado")
        QVERIFY(disco.desmontar());
    if (caso == "sustituido") {
        escribir(carpeta.filePath("nuevo.bin"), "otro");
        QVERIFY(::rename(QFile::encodeName(carpeta.filePath("nuevo.bin")).constData(),
                         QFile::encodeName(ruta).constData())
                == 0);
    }

    // More than the small disk holds, handed over block by block.
    QRandomGenerator azar(7);
    const QByteArray datos = azarDeBytes(azar, 256 * 1024);
    for (qsizetype i = 0; i < datos.size() && registro.activo(); ++i) {
        registro.recibido(std::uint8_t(datos[i]));
        if (i % 4096 == 0)
            QCoreApplication::processEvents();
    }
    QTRY_COMPARE(detenido.count(), 1);
    QVERIFY(!registro.activo());
    const QString aviso = detenido.constFirst().constFirst().toString();
    QVERIFY2(aviso.startsWith(QStringLiteral("Se ha detenido el registro en %1: ").arg(ruta)), qPrintable(aviso));
    QVERIFY2(aviso.contains(motivo), qPrintable(aviso));

    registro.parar(); // already stopped: nothing more to say
    QCOMPARE(detenido.count(), 1);
    if (caso == "disco lleno" && disco.montado()) {
        const QByteArray quedo = leer(ruta);
        QVERIFY(quedo.size() > antes.size());
        QCOMPARE(quedo, (antes + datos).left(quedo.size()));
    } else if (caso == "movido") {
        const QByteArray quedo = leer(carpeta.filePath("otro-nombre.bin"));
        QCOMPARE(quedo, (antes + datos).left(quedo.size()));
    } else if (caso == "sustituido") {
        QCOMPARE(leer(ruta), QByteArray("otro"));
    }
}

// Saved in slices: a pair of surrogates on the edge of two slices, and the
// user's own letters beyond Latin-1, come out as UTF-8 whole.
void TestRegistro::guardaElTextoEntero()
{
    AlmacenTexto texto;
    const auto poner = [&texto](const QString &t) {
        texto.insertar(texto.largo(), reinterpret_cast<const char16_t *>(t.utf16()), t.size());
    };
    poner(QString((1 << 20) - 1, QLatin1Char('a')));
    poner(QStringLiteral("\U0001F600 y é, 日本\n"));
    poner(QString(3 << 20, QLatin1Char('b')));
    const QByteArray esperado = texto.texto().toUtf8();
    QTemporaryDir carpeta;
    const QString ruta = carpeta.filePath("memo.txt");
    escribir(ruta, "lo de antes, más largo que nada");
    GuardadoTexto guardado(texto.copia(0, texto.largo()), ruta);
    poner(QStringLiteral("lo que llega después no va"));
    QTRY_VERIFY(guardado.terminado());
    QCOMPARE(guardado.codigo(), 0);
    QCOMPARE(guardado.escritos(), guardado.total());
    QVERIFY(leer(ruta) == esperado);
    QCOMPARE(QDir(carpeta.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"memo.txt"});
}

void TestRegistro::guardarQueFallaNoTocaElArchivo_data()
{
    QTest::addColumn<QString>("caso");
    QTest::addColumn<int>("codigo");

    QTest::newRow("disco lleno") << "disco lleno" << ENOSPC;
    QTest::newRow("una carpeta") << "una carpeta" << EISDIR;
    QTest::newRow("sin carpeta") << "sin carpeta" << ENOENT;
}

void TestRegistro::guardarQueFallaNoTocaElArchivo()
{
    QFETCH(QString, caso);
    QFETCH(int, codigo);
    DiscoPequeno disco(64 * 1024);
    QTemporaryDir carpeta;
    QString ruta = carpeta.filePath("memo.txt");
    if (caso == "disco lleno" && disco.montado()) {
        ruta = disco.carpeta() + QStringLiteral("/memo.txt");
    } else if (caso == "disco lleno") {
        // A device is written in place: the failure is told, the old file kept cannot be shown.
        qWarning("%s; /dev/full hace de disco lleno", qPrintable(disco.motivo()));
        ruta = QStringLiteral("/dev/full");
    } else if (caso == "una carpeta") {
        ruta = carpeta.path();
    } else if (caso == "sin carpeta") {
        ruta = carpeta.filePath("no/existe/memo.txt");
    }
    const QByteArray antes("el texto guardado ayer\n");
    const bool conAnterior = caso == "disco lleno" && disco.montado();
    if (conAnterior)
        escribir(ruta, antes);

    AlmacenTexto texto;
    const QString mucho(200 * 1024, QLatin1Char('x'));
    texto.insertar(0, reinterpret_cast<const char16_t *>(mucho.utf16()), mucho.size());
    GuardadoTexto guardado(texto.copia(0, texto.largo()), ruta);
    QTRY_VERIFY(guardado.terminado());
    QCOMPARE(guardado.codigo(), codigo);
    if (conAnterior) {
        QCOMPARE(leer(ruta), antes);
        QCOMPARE(QDir(disco.carpeta()).entryList(QDir::Files | QDir::Hidden), QStringList{"memo.txt"});
    }
}

void TestRegistro::tuberiaSinLector_data()
{
    QTest::addColumn<bool>("guardar");
    QTest::newRow("registro") << false;
    QTest::newRow("texto guardado") << true;
}

// The reader of a pipe reads a little and leaves: the write fails, says
// why, and the program goes on (unguarded, the write ends it at once).
void TestRegistro::tuberiaSinLector()
{
    QFETCH(bool, guardar);
    Tuberia tuberia;
    const QByteArray datos(256 * 1024, 'x');
    if (guardar) {
        AlmacenTexto texto;
        const QString t = QString::fromLatin1(datos);
        texto.insertar(0, reinterpret_cast<const char16_t *>(t.utf16()), t.size());
        GuardadoTexto guardado(texto.copia(0, texto.largo()), tuberia.ruta());
        QByteArray leido;
        QTRY_VERIFY(!(leido += tuberia.leerLoQueHay()).isEmpty());
        tuberia.cerrar();
        QTRY_VERIFY(guardado.terminado());
        QCOMPARE(guardado.codigo(), EPIPE);
        return;
    }
    RegistroEnArchivo registro;
    QSignalSpy detenido(&registro, &RegistroEnArchivo::detenido);
    QVERIFY(registro.empezar(tuberia.ruta(), RegistroEnArchivo::Tipo::Bytes, true).isEmpty());
    for (const char c : QByteArray("leído\n"))
        registro.recibido(std::uint8_t(c));
    registro.vaciar();
    QCOMPARE(tuberia.leerLoQueHay(), QByteArray("leído\n"));
    tuberia.cerrar();
    for (const char c : datos)
        registro.recibido(std::uint8_t(c));
    QTRY_COMPARE(detenido.count(), 1);
    const QString aviso = detenido.constFirst().constFirst().toString();
    QVERIFY2(aviso.startsWith(QStringLiteral("Se ha detenido el registro en %1: el programa que leía de la tubería "
                                             "la ha cerrado")
                                  .arg(tuberia.ruta())),
             qPrintable(aviso));
    QVERIFY(!registro.activo());
}

void TestRegistro::tuberiaQueNoSeLee_data()
{
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("motivo");

    QTest::newRow("vaciar") << "vaciar" << "ha dejado de aceptar datos";
    QTest::newRow("parar") << "parar" << "ha dejado de aceptar datos";
    QTest::newRow("cola llena") << "cola llena" << "no acepta los datos al ritmo que llegan";
    QTest::newRow("texto guardado") << "texto guardado" << "";
}

// The reader stops reading. Neither flushing nor stopping the capture
// waits past its limit, and a queue that fills stops it: the message says
// how much was not written, which is exactly what the pipe never got. The
// writer's thread ends meanwhile: its end of the pipe closes.
void TestRegistro::tuberiaQueNoSeLee()
{
    QFETCH(QString, caso);
    QFETCH(QString, motivo);
    Tuberia tuberia;
    tuberia.rescatarPasados(60000);
    QRandomGenerator azar(22);
    const QByteArray datos =
        azarDeBytes(azar, caso == "cola llena" ? EscritorRegistro::kColaMaxima + (1 << 20) : 256 * 1024);
    const QDeadlineTimer limite(300);
    bool rescatado = false;

    if (caso == "texto guardado") {
        AlmacenTexto texto;
        const QString t = QString::fromLatin1(datos);
        texto.insertar(0, reinterpret_cast<const char16_t *>(t.utf16()), t.size());
        GuardadoTexto guardado(texto.copia(0, texto.largo()), tuberia.ruta());
        QCOMPARE(guardado.codigo(limite), ECANCELED);
        const QByteArray leido = tuberia.sinRescate(&rescatado) + tuberia.leerHastaElFinal();
        QVERIFY(!rescatado);
        QVERIFY(leido.size() < t.toUtf8().size());
        QVERIFY(leido == t.toUtf8().left(leido.size()));
        return;
    }

    RegistroEnArchivo registro;
    QSignalSpy detenido(&registro, &RegistroEnArchivo::detenido);
    QVERIFY(registro.empezar(tuberia.ruta(), RegistroEnArchivo::Tipo::Bytes, true).isEmpty());
    for (const char c : datos)
        registro.recibido(std::uint8_t(c));
    if (caso == "vaciar")
        registro.vaciar(limite);
    else if (caso == "parar")
        registro.parar(limite);
    QTRY_COMPARE(detenido.count(), 1);
    QVERIFY(!registro.activo());
    const QString aviso = detenido.constFirst().constFirst().toString();
    QVERIFY2(aviso.startsWith(QStringLiteral("Se ha detenido el registro en %1: %2").arg(tuberia.ruta(), motivo)),
             qPrintable(aviso));
    const QRegularExpressionMatch perdidos = QRegularExpression(QStringLiteral("\\((\\d+) bytes?\\)")).match(aviso);
    QVERIFY2(perdidos.hasMatch(), qPrintable(aviso));

    const QByteArray leido = tuberia.sinRescate(&rescatado) + tuberia.leerHastaElFinal();
    QVERIFY(!rescatado);
    QCOMPARE(leido.size() + perdidos.captured(1).toLongLong(), datos.size());
    QVERIFY(leido == datos.left(leido.size()));
}

void TestRegistro::enlaceEnCarpetaCompartida_data()
{
    QTest::addColumn<QString>("modo");
    QTest::addColumn<bool>("ajeno");      // the link belongs to another user
    QTest::addColumn<bool>("compartida"); // in a sticky folder every user can write to
    QTest::addColumn<bool>("enMedio");    // a link to the folder, not to the file

    QTest::newRow("ajeno, añadir") << "añadir" << true << true << false;
    QTest::newRow("ajeno, vaciar") << "vaciar" << true << true << false;
    QTest::newRow("ajeno, guardar") << "guardar" << true << true << false;
    QTest::newRow("ajeno en medio, guardar") << "guardar" << true << true << true;
    QTest::newRow("propio, añadir") << "añadir" << false << true << false;
    QTest::newRow("propio, guardar") << "guardar" << false << true << false;
    QTest::newRow("ajeno en carpeta propia, guardar") << "guardar" << true << false << false;
}

// Anyone may plant a link in /tmp: one of another user's there is not
// followed to a file of the user's, which stays as it was; the user's own
// is, and so is any link elsewhere.
void TestRegistro::enlaceEnCarpetaCompartida()
{
    QFETCH(QString, modo);
    QFETCH(bool, ajeno);
    QFETCH(bool, compartida);
    QFETCH(bool, enMedio);
    QTemporaryDir base;
    const QString carpeta = base.filePath("compartida");
    QVERIFY(QDir().mkdir(carpeta));
    QVERIFY(::chmod(QFile::encodeName(carpeta).constData(), compartida ? 01777 : 0755) == 0);
    const QString mio = base.filePath("mio.txt");
    escribir(mio, "del usuario\n");
    const QString enlace = carpeta + QStringLiteral("/x");
    QVERIFY(QFile::link(enMedio ? base.path() : mio, enlace));
    // Only root gives a file to another user; the rest of the rule is the same for all.
    if (ajeno && ::lchown(QFile::encodeName(enlace).constData(), 4242, 4242) != 0)
        QSKIP("hace falta ser root para dar un enlace a otro usuario");
    const QString ruta = enMedio ? enlace + QStringLiteral("/mio.txt") : enlace;
    const bool seSigue = !ajeno || !compartida;

    QString aviso;
    if (modo == "guardar") {
        AlmacenTexto texto;
        const QString t = QStringLiteral("del terminal\n");
        texto.insertar(0, reinterpret_cast<const char16_t *>(t.utf16()), t.size());
        GuardadoTexto guardado(texto.copia(0, texto.largo()), ruta);
        QCOMPARE(guardado.codigo(QDeadlineTimer(30000)), seSigue ? 0 : ELOOP);
        if (!seSigue)
            aviso = mensajesArchivo::motivo(ELOOP);
    } else {
        RegistroEnArchivo registro;
        aviso = registro.empezar(ruta, RegistroEnArchivo::Tipo::Bytes, modo == "añadir");
        for (const char c : QByteArray("del terminal\n"))
            registro.recibido(std::uint8_t(c));
        registro.parar();
    }
    QVERIFY2(aviso.contains(QStringLiteral("enlace que no se sigue")) != seSigue, qPrintable(aviso));
    QCOMPARE(QFileInfo(enlace).symLinkTarget(), enMedio ? base.path() : mio);
    const QByteArray esperado = !seSigue ? "del usuario\n"
                                : modo == "añadir" ? "del usuario\ndel terminal\n"
                                                   : "del terminal\n";
    QCOMPARE(leer(mio), QByteArray(esperado));
}

// In the documents folder when there is one; in the home folder, which
// exists, when there is none yet.
void TestRegistro::carpetaPropuesta()
{
    QTemporaryDir casa;
    const QByteArray antes = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(casa.path()));
    qunsetenv("XDG_CONFIG_HOME");
    const QString sinDocumentos = QFileInfo(mensajesArchivo::rutaPropuesta(QStringLiteral("COM1"))).absolutePath();
    QVERIFY(QDir(casa.path()).mkdir(QStringLiteral("Documents")));
    const QString conDocumentos = QFileInfo(mensajesArchivo::rutaPropuesta(QStringLiteral("COM1"))).absolutePath();
    qputenv("HOME", antes);
    QCOMPARE(sinDocumentos, casa.path());
    QCOMPARE(conDocumentos, casa.filePath(QStringLiteral("Documents")));
}

QTEST_GUILESS_MAIN(TestRegistro)
#include "tst_registro.moc"

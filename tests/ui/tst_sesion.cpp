// What the main window has around its stored form, used as a user would: the
// menu bar from the keyboard, the status bar, options kept in the settings
// file, a capture of the session to a file, time stamps, the hexadecimal
// view, the memo's text saved, the end asked for by a signal. A
// pseudo-terminal plays the device; files are real, on a real file system.
#include "ArchivoEntero.h"
#include "BarraEstado.h"
#include "BarraMenus.h"
#include "CazaAvisos.h"
#include "DialogoRegistro.h"
#include "DiscoPequeno.h"
#include "Form1.h"
#include "MapaPuertos.h"
#include "MemoTexto.h"
#include "ParPty.h"
#include "PilotoModal.h"
#include "SenalesDeFin.h"
#include "SinPrivilegios.h"
#include "TablaListas.h"
#include "Tuberia.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <memory>
#include <thread>

namespace {

// Through the memo, a stream takes about a second a megabyte on a quiet
// machine and many more on a loaded one: the window's capture gets a
// stream that crosses several of the writer's blocks, and the long
// one goes through the port and the capture alone (tst_registro). The
// sanitizers' builds are many times slower still.
#ifdef TERMINAL_SERIE_SANITIZADO
constexpr qsizetype kFlujoGrande = 128 << 10;
#else
constexpr qsizetype kFlujoGrande = 256 << 10;
#endif

// What the memo shows for datos, written apart from the window's code: the
// stored form's rendering or the hexadecimal one, and marca where a line
// starts when there is one; alPrincipio: datos comes at a line's start.
QString comoSeMuestra(const QByteArray &datos, bool hex = false, const QString &marca = {}, bool alPrincipio = true)
{
    QString t;
    for (const char c : datos) {
        const auto b = static_cast<unsigned char>(c);
        if (alPrincipio)
            t += marca;
        alPrincipio = b == 10;
        if (hex)
            t += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        else
            t += b >= 0x20 && b <= 0x7E ? QString(QLatin1Char(char(b))) : QStringLiteral(" %1 ").arg(b);
        if (b == 10)
            t += QLatin1Char('\n');
    }
    return t;
}

QString marca(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("[HH:mm:ss.zzz] "));
}

// Types text as a keyboard does, letters beyond Latin-1 too (one key a
// UTF-16 unit: nothing beyond the Basic Multilingual Plane).
void teclear(QWidget *w, const QString &texto)
{
    for (const QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

class TestSesion : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lasBarrasRodeanLaForma();
    void menusDesdeElTeclado_data();
    void menusDesdeElTeclado();
    void nombresParaLectoresDePantalla();
    void barraDeEstado();
    void opcionesGuardadas();
    void opcionesMalEscritas();
    void opcionesEnElArchivoDelUsuario_data();
    void opcionesEnElArchivoDelUsuario();
    void opcionesQueNoSeGuardan_data();
    void opcionesQueNoSeGuardan();

    void registroDeBytes();
    void registroDeTextoIgualAlMemo();
    void registroAtraviesaCierres_data();
    void registroAtraviesaCierres();
    void registroQueFalla_data();
    void registroQueFalla();
    void registroAlAbrir();
    void registroQueNoEmpieza();
    void cerrarConRegistroAtascado();
    void senalDeFinEscribeTodo();

    void marcasDeTiempo();
    void marcasDelRelojVerdadero();
    void hexadecimal();
    void guardarTexto();
    void guardarTextoQueFalla();
    void acercaDe();

private:
    template <class T = QWidget>
    T *control(const QString &nombre, QObject *dentro = nullptr)
    {
        T *w = (dentro ? dentro : m_form.get())->findChild<T *>(nombre);
        if (w == nullptr)
            qFatal("no control %s", qPrintable(nombre));
        return w;
    }
    MemoTexto *memo() { return m_form->Memo1; }
    QString estado(const char *etiqueta) { return control<QLabel>(QLatin1String(etiqueta))->text(); }
    const BarraMenus::Acciones &acciones() { return m_form->menus()->acciones(); }
    void nuevaVentana();
    void abrir();
    void recibir(const QByteArray &datos);
    // Through Archivo > Registrar en archivo… and its dialog.
    void registrar(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir = true);
    PilotoModal::Paso rellenarRegistro(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir);

    std::unique_ptr<ParPty> m_pty;
    std::unique_ptr<TForm1> m_form;
    QTemporaryDir m_carpeta;
    bool m_alPrincipio = true; // what recibir() last sent ended a line
};

void TestSesion::init()
{
    m_alPrincipio = true;
    m_pty = std::make_unique<ParPty>(1);
    nuevaVentana();
}

void TestSesion::cleanup()
{
    m_form.reset();
    m_pty.reset();
    MapaPuertos::instalar(MapaPuertos());
}

void TestSesion::nuevaVentana()
{
    m_form.reset();
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestSesion::abrir()
{
    QTest::mouseClick(m_form->BAbrirPuerto, Qt::LeftButton);
    QVERIFY(m_form->PuertoSeries1->abierto());
}

// Sends datos and waits until the memo shows all of it, as long as the
// rendering of the moment makes it.
void TestSesion::recibir(const QByteArray &datos)
{
    const TextoRecibido &t = m_form->textoRecibido();
    const qint64 crece =
        comoSeMuestra(datos, t.hexadecimal(), t.marcas() ? QString(TextoRecibido::kLargoMarca, u'#') : QString(),
                      m_alPrincipio)
            .size();
    const qint64 antes = memo()->largo();
    m_pty->escribir(datos);
    m_alPrincipio = datos.endsWith('\n');
    QTRY_COMPARE(memo()->largo(), antes + crece);
}

PilotoModal::Paso TestSesion::rellenarRegistro(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir)
{
    return [this, ruta, tipo, anadir](QWidget *modal) {
        auto *dialogo = qobject_cast<DialogoRegistro *>(modal);
        if (!dialogo)
            return false;
        auto *campo = control<QLineEdit>(QStringLiteral("ERuta"), dialogo);
        campo->selectAll();
        QTest::keyClick(campo, Qt::Key_Delete);
        QTest::keyClicks(campo, ruta);
        control<QRadioButton>(tipo == RegistroEnArchivo::Tipo::Texto ? "RTexto" : "RBytes", dialogo)->click();
        auto *anadirlo = control<QCheckBox>(QStringLiteral("CAnadir"), dialogo);
        if (anadirlo->isChecked() != anadir)
            anadirlo->click();
        QTest::mouseClick(control(QStringLiteral("BRegistrar"), dialogo), Qt::LeftButton);
        return true;
    };
}

void TestSesion::registrar(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir)
{
    PilotoModal piloto({rellenarRegistro(ruta, tipo, anadir)});
    acciones().registrar->trigger();
    QVERIFY(piloto.terminado());
}

// The stored form is the area between the two bars, at its own size.
void TestSesion::lasBarrasRodeanLaForma()
{
    const QWidget *area = m_form->centralWidget();
    QCOMPARE(area->size(), QSize(574, 351));
    QCOMPARE(m_form->Memo1->parentWidget(), area);
    QCOMPARE(m_form->menuBar()->geometry().bottom() + 1, area->y());
    QCOMPARE(area->geometry().bottom() + 1, m_form->statusBar()->y());
    QCOMPARE(m_form->height(), m_form->menuBar()->height() + 351 + m_form->statusBar()->height());
}

void TestSesion::menusDesdeElTeclado_data()
{
    QTest::addColumn<int>("tecla");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("elementos");

    QTest::newRow("Archivo") << int(Qt::Key_A) << "menuArchivo"
                             << QStringList{"&Registrar en archivo…", "&Enviar archivo…", "&Guardar texto…", "", "&Salir"};
    QTest::newRow("Ver") << int(Qt::Key_V) << "menuVer"
                         << QStringList{"&Marcas de tiempo", "&Hexadecimal", "&Gráfica", "", "&UTF-8",
                                        "&Secuencias de escape", "C&R inicia línea", "Recibido al &final", "",
                                        "&Buscar…", "Buscar s&iguiente", "Buscar &anterior"};
    QTest::newRow("Puerto") << int(Qt::Key_P) << "menuPuerto" << QStringList{"&Abrir", "&Cerrar", "C&onfigurar…", "&Dispositivos…", "", "&Reconectar al volver", "&Envío", "", "D&TR", "RT&S", "Re&iniciar placa", "Enviar &BREAK"};
    QTest::newRow("Ayuda") << int(Qt::Key_U) << "menuAyuda" << QStringList{"&Acerca de terminal-serie"};
}

// Alt and the title's letter open each menu, wherever the focus is.
void TestSesion::menusDesdeElTeclado()
{
    QFETCH(int, tecla);
    QFETCH(QString, menu);
    QFETCH(QStringList, elementos);
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    memo()->setFocus();

    auto *m = control<QMenu>(menu);
    QStringList vistos;
    for (const QAction *a : m->actions())
        vistos << a->text();
    QCOMPARE(vistos, elementos);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(tecla), Qt::AltModifier);
    QTRY_VERIFY(m->isVisible());
    QTest::keyClick(m, Qt::Key_Escape);
    QTRY_VERIFY(!m->isVisible());
    QCOMPARE(memo()->texto(), QString()); // the key typed nothing
}

void TestSesion::nombresParaLectoresDePantalla()
{
    QAccessibleInterface *barra = QAccessible::queryAccessibleInterface(m_form->menuBar());
    QVERIFY(barra);
    QStringList menus;
    for (int i = 0; i < barra->childCount(); ++i)
        menus << barra->child(i)->text(QAccessible::Name);
    QCOMPARE(menus, (QStringList{"Archivo", "Ver", "Puerto", "Ayuda"}));
    for (const char *nombre : {"EstadoPuerto", "EstadoLinea", "EstadoAbierto"})
        QVERIFY(!QAccessible::queryAccessibleInterface(control(nombre))->text(QAccessible::Name).isEmpty());
}

// The port, its device, its settings and its state, kept current.
void TestSesion::barraDeEstado()
{
    QCOMPARE(estado("EstadoPuerto"), QStringLiteral("COM1 (%1)").arg(m_pty->rutaEsclavo()));
    QCOMPARE(estado("EstadoLinea"), QStringLiteral("9600 8N1"));
    QCOMPARE(estado("EstadoAbierto"), QStringLiteral("Cerrado"));
    QVERIFY(control(QStringLiteral("EstadoRegistro"))->isHidden());
    abrir();
    QCOMPARE(estado("EstadoAbierto"), QStringLiteral("Abierto"));

    // The settings dialog closes the open port and changes the line.
    PilotoModal piloto({[&](QWidget *modal) {
        if (!modal || !modal->findChild<QComboBox *>(QStringLiteral("CBVel")))
            return false;
        using namespace tablaListas;
        control<QComboBox>(QStringLiteral("CBVel"), modal)->setCurrentIndex(posicionDe(velocidad, vel_115200));
        control<QComboBox>(QStringLiteral("CBStop"), modal)->setCurrentIndex(posicionDe(stop, Stop15));
        control<QComboBox>(QStringLiteral("CBParidad"), modal)->setCurrentIndex(posicionDe(paridad, ParidadPar));
        QTest::mouseClick(control(QStringLiteral("BitBtn1"), modal), Qt::LeftButton);
        return true;
    }});
    acciones().configurar->trigger();
    QVERIFY(piloto.terminado());
    QCOMPARE(estado("EstadoLinea"), QStringLiteral("115200 8E1.5"));
    QCOMPARE(estado("EstadoAbierto"), QStringLiteral("Cerrado"));

    // Lost: shown closed.
    m_form->PuertoSeries1->BitsStop = Stop1;
    abrir();
    CazaAvisos avisos;
    m_pty->cerrarMaestro();
    QTRY_COMPARE(estado("EstadoAbierto"), QStringLiteral("Cerrado"));
    QTRY_COMPARE(avisos.textos().size(), 1);

    registrar(m_carpeta.filePath("sesion.bin"), RegistroEnArchivo::Tipo::Bytes);
    QCOMPARE(estado("EstadoRegistro"), QStringLiteral("Registrando en sesion.bin"));
    QCOMPARE(control(QStringLiteral("EstadoRegistro"))->toolTip(), m_carpeta.filePath("sesion.bin"));
    QVERIFY(control(QStringLiteral("EstadoRegistro"))->isVisible());
    acciones().registrar->trigger();
    QVERIFY(control(QStringLiteral("EstadoRegistro"))->isHidden());
}

// Chosen in one run, there in the next; the rest of the file untouched.
void TestSesion::opcionesGuardadas()
{
    const QString archivo = m_carpeta.filePath("conf/terminal-serie.conf");
    QVERIFY(QDir().mkpath(m_carpeta.filePath("conf")));
    const QByteArray puertos("# el adaptador del banco\n[puertos]\nCOM2=/dev/ttyUSB7\n");
    escribir(archivo, puertos);
    MapaPuertos mapa;
    mapa.fijarArchivo(archivo);
    MapaPuertos::instalar(mapa);
    nuevaVentana();
    QVERIFY(!acciones().marcas->isChecked());
    QVERIFY(control<QAction>(QStringLiteral("accionUnBytePorVuelta"))->isChecked());
    QCOMPARE(m_form->PuertoSeries1->ritmoEnvio(), TRitmoEnvio::UnBytePorVuelta);
    control<QAction>(QStringLiteral("accionComoLaLinea"))->trigger();
    QCOMPARE(m_form->PuertoSeries1->ritmoEnvio(), TRitmoEnvio::ComoLaLinea);
    acciones().hexadecimal->trigger();
    acciones().marcas->trigger();
    acciones().marcas->trigger();
    registrar(m_carpeta.filePath("t.txt"), RegistroEnArchivo::Tipo::Texto);
    acciones().registrar->trigger();

    nuevaVentana();
    QVERIFY(acciones().hexadecimal->isChecked());
    QVERIFY(!acciones().marcas->isChecked());
    QVERIFY(m_form->textoRecibido().hexadecimal());
    QVERIFY(control<QAction>(QStringLiteral("accionComoLaLinea"))->isChecked());
    QCOMPARE(m_form->PuertoSeries1->ritmoEnvio(), TRitmoEnvio::ComoLaLinea);
    QVERIFY(leer(archivo).startsWith(puertos));
    QCOMPARE(MapaPuertos::delPrograma().destinos()[1].ruta, QStringLiteral("/dev/ttyUSB7"));
    // The kind of capture is proposed as last chosen.
    bool texto = false;
    PilotoModal piloto({[&](QWidget *modal) {
        auto *dialogo = qobject_cast<DialogoRegistro *>(modal);
        if (!dialogo)
            return false;
        texto = control<QRadioButton>(QStringLiteral("RTexto"), dialogo)->isChecked();
        dialogo->reject();
        return true;
    }});
    acciones().registrar->trigger();
    QVERIFY(piloto.terminado());
    QVERIFY(texto);
    QVERIFY(!acciones().registrar->isChecked());
}

void TestSesion::opcionesMalEscritas()
{
    const QString archivo = m_carpeta.filePath("mal.conf");
    escribir(archivo, "[sesion]\nmarcasDeTiempo=quizá\nhexadecimal=7\ntipoDeRegistro=texto\nenvio=deprisa\n");
    MapaPuertos mapa;
    mapa.fijarArchivo(archivo);
    MapaPuertos::instalar(mapa);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(archivo + ": [sesion] marcasDeTiempo=quizá no es true ni false; se usa false"));
    QTest::ignoreMessage(QtWarningMsg, qPrintable(archivo + ": [sesion] hexadecimal=7 no es true ni false; se usa false"));
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(archivo + ": [sesion] envio=deprisa no es unBytePorVuelta ni comoLaLinea; se usa unBytePorVuelta"));
    nuevaVentana();
    QVERIFY(!acciones().marcas->isChecked());
    QVERIFY(!acciones().hexadecimal->isChecked());
    QCOMPARE(m_form->PuertoSeries1->ritmoEnvio(), TRitmoEnvio::UnBytePorVuelta);
    abrir();
    recibir("a\n");
    QCOMPARE(memo()->texto(), QStringLiteral("a 10 \n"));
}

// The user's own port file, in Latin-1, with comments and keys of their
// own: ticking an option changes its line, or adds the missing ones, and
// leaves every other byte; the file as it was is kept beside it.
void TestSesion::opcionesEnElArchivoDelUsuario_data()
{
    QTest::addColumn<QByteArray>("antes");
    QTest::addColumn<QByteArray>("despues");

    const QByteArray cabeza("# terminal de Mar\xed" "a: a\xf1o 2026\n[puertos]\nCOM2=/dev/ttyUSB7\n; el banco \xb7 2\n\n"
                            "[sesion]\n; elegidas a mano\n");
    const QByteArray cola("hexadecimal=false\nnota=caf\xe9\ntipoDeRegistro=bytes\nreconectarAlVolver=True\n"
                          "envio=unBytePorVuelta\n\n[otro]\nclave=\xff\n");
    QTest::newRow("Latin-1, todas las opciones") << cabeza + "marcasDeTiempo = false\n" + cola
                                                 << cabeza + "marcasDeTiempo = true\n" + cola;
    QTest::newRow("CR LF, opciones que faltan")
        << QByteArray("# a\xf1o\r\n[sesion]\r\nnota=caf\xe9\r\n\r\n[puertos]\r\nCOM2=/dev/ttyUSB7\r\n")
        << QByteArray("# a\xf1o\r\n[sesion]\r\nnota=caf\xe9\r\nmarcasDeTiempo=true\r\nhexadecimal=false\r\n"
                      "tipoDeRegistro=bytes\r\nreconectarAlVolver=true\r\nenvio=unBytePorVuelta\r\n\r\n"
                      "[puertos]\r\nCOM2=/dev/ttyUSB7\r\n");
}

void TestSesion::opcionesEnElArchivoDelUsuario()
{
    QFETCH(QByteArray, antes);
    QFETCH(QByteArray, despues);
    const QString archivo = m_carpeta.filePath(QStringLiteral("%1.conf").arg(QLatin1String(QTest::currentDataTag())));
    escribir(archivo, antes);
    MapaPuertos mapa;
    mapa.fijarArchivo(archivo);
    MapaPuertos::instalar(mapa);
    nuevaVentana();
    QVERIFY(!acciones().marcas->isChecked());
    acciones().marcas->trigger();
    QCOMPARE(leer(archivo), despues);
    QCOMPARE(leer(archivo + ".bak"), antes);
    QCOMPARE(MapaPuertos::delPrograma().destinos()[1].ruta, QStringLiteral("/dev/ttyUSB7"));
}

// A port file made read-only, or that cannot be read: the option is not
// kept, the status bar says where and why, and nothing is written.
void TestSesion::opcionesQueNoSeGuardan_data()
{
    QTest::addColumn<int>("permisos");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("de solo lectura") << 0444 << "el archivo es de solo lectura (";
    QTest::newRow("ilegible") << 0200 << "no se puede leer el archivo: no hay permiso de lectura (";
}

void TestSesion::opcionesQueNoSeGuardan()
{
    QFETCH(int, permisos);
    QFETCH(QString, motivo);
    const QString archivo = m_carpeta.filePath(QStringLiteral("%1.conf").arg(QLatin1String(QTest::currentDataTag())));
    const QByteArray antes("# a\xf1o\n[puertos]\nCOM2=/dev/ttyUSB7\n");
    const QByteArray copia("# la copia buena de antes\n");
    escribir(archivo, antes);
    escribir(archivo + ".bak", copia);
    MapaPuertos mapa;
    mapa.fijarArchivo(archivo);
    MapaPuertos::instalar(mapa);
    nuevaVentana();
    QCOMPARE(::chmod(QFile::encodeName(archivo).constData(), mode_t(permisos)), 0);
    const QString esperado = QStringLiteral("No se pudieron guardar las opciones en %1: %2").arg(archivo, motivo);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(esperado)));
    {
        SinPrivilegios comoUnUsuario;
        acciones().marcas->trigger();
    }
    QVERIFY2(m_form->barraEstado()->currentMessage().startsWith(esperado),
             qPrintable(m_form->barraEstado()->currentMessage()));
    QCOMPARE(leer(archivo), antes);
    QCOMPARE(leer(archivo + ".bak"), copia);
}

// A stream captured as received: the file is the stream, byte for byte.
void TestSesion::registroDeBytes()
{
    const QString ruta = m_carpeta.filePath("flujo.bin");
    abrir();
    registrar(ruta, RegistroEnArchivo::Tipo::Bytes);
    // Lines of text with every other byte value among them, as devices send.
    QByteArray datos;
    datos.reserve(kFlujoGrande);
    QRandomGenerator azar(20261215);
    while (datos.size() < kFlujoGrande) {
        for (int i = 0; i < 60; ++i)
            datos += char(azar.bounded(10) == 0 ? azar.bounded(256) : azar.bounded(0x20, 0x7F));
        datos += "\r\n";
    }
    const qint64 largo = comoSeMuestra(datos).size();
    std::thread escritor([this, &datos] { m_pty->escribir(datos); });
    QTRY_COMPARE_WITH_TIMEOUT(memo()->largo(), largo, 600000);
    escritor.join();
    QTest::mouseClick(m_form->BCerrarPuerto, Qt::LeftButton);
    QVERIFY(leer(ruta) == datos); // all of it once the port is closed
}

// A capture of text holds what the memo shows, stamps and hexadecimal included.
void TestSesion::registroDeTextoIgualAlMemo()
{
    const QString ruta = m_carpeta.filePath("texto.txt");
    escribir(ruta, "antes\n");
    qint64 ahora = QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59, 990)).toMSecsSinceEpoch();
    m_form->textoRecibido().ponerReloj([&ahora] { return ahora += 7; });
    abrir();
    registrar(ruta, RegistroEnArchivo::Tipo::Texto, false);
    recibir("uno\r\n");
    acciones().marcas->trigger();
    recibir("dos\x01\r\n");
    acciones().hexadecimal->trigger();
    recibir("tres\n\n");
    acciones().marcas->trigger();
    recibir(QByteArray("\xFF\x00 cuatro\n", 10));
    acciones().hexadecimal->trigger();
    recibir(QByteArray("cinco\xE9\n"));
    acciones().registrar->trigger();
    QVERIFY(memo()->texto().contains(QStringLiteral("00:00:00.")));
    QCOMPARE(QString::fromUtf8(leer(ruta)), memo()->texto());
}

void TestSesion::registroAtraviesaCierres_data()
{
    QTest::addColumn<RegistroEnArchivo::Tipo>("tipo");
    QTest::newRow("bytes") << RegistroEnArchivo::Tipo::Bytes;
    QTest::newRow("texto") << RegistroEnArchivo::Tipo::Texto;
}

// Closing and opening again does not end a capture; what the user types in
// the memo is not received, and does not go to it.
void TestSesion::registroAtraviesaCierres()
{
    QFETCH(RegistroEnArchivo::Tipo, tipo);
    const QString ruta = m_carpeta.filePath("sesion");
    abrir();
    registrar(ruta, tipo, false);
    recibir("uno ");
    QTest::mouseClick(m_form->BCerrarPuerto, Qt::LeftButton);
    QCOMPARE(leer(ruta), QByteArray("uno ")); // in the file once the port is closed

    QTest::mouseClick(memo()->viewport(), Qt::LeftButton, {}, memo()->rectanguloEn(1).center());
    teclear(memo(), QStringLiteral("escrito é"));
    abrir();
    recibir("dos");
    m_form->BAbrirPuertoClick(); // closed and opened at once
    recibir("tres");
    acciones().registrar->trigger();
    QVERIFY(!m_form->registro().activo());
    QCOMPARE(leer(ruta), QByteArray("uno dostres"));
    QVERIFY(memo()->texto().contains(QStringLiteral("escrito é")));
}

void TestSesion::registroQueFalla_data()
{
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("motivo");

    QTest::newRow("disco lleno") << "disco lleno" << "el disco está lleno";
    QTest::newRow("archivo borrado") << "archivo borrado" << "el archivo se ha borrado";
    QTest::newRow("tubería sin lector") << "tubería sin lector" << "el programa que leía de la tubería la ha cerrado";
}

// The capture stops and says why; the port and the memo go on.
void TestSesion::registroQueFalla()
{
    QFETCH(QString, caso);
    QFETCH(QString, motivo);
    DiscoPequeno disco(64 * 1024);
    Tuberia tuberia;
    QString ruta = m_carpeta.filePath("sesion.bin");
    if (caso == "tubería sin lector")
        ruta = tuberia.ruta();
    if (caso == "disco lleno") {
        if (disco.montado()) {
            ruta = disco.carpeta() + QStringLiteral("/sesion.bin");
        } else {
            qWarning("%s; /dev/full hace de disco lleno", qPrintable(disco.motivo()));
            ruta = QStringLiteral("/dev/full");
        }
    }
    abrir();
    registrar(ruta, RegistroEnArchivo::Tipo::Bytes);
    if (caso == "archivo borrado")
        QVERIFY(QFile::remove(ruta));
    if (caso == "tubería sin lector")
        tuberia.cerrar();
    CazaAvisos avisos;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Se ha detenido el registro en ")));
    std::thread escritor([this] { m_pty->escribir(QByteArray(200 * 1024, 'x')); });
    QTRY_COMPARE_WITH_TIMEOUT(avisos.textos().size(), 1, 60000);
    const QString aviso = avisos.textos().constFirst();
    QVERIFY2(aviso.contains(ruta) && aviso.contains(motivo), qPrintable(aviso));
    QVERIFY(!acciones().registrar->isChecked());
    QVERIFY(control(QStringLiteral("EstadoRegistro"))->isHidden());

    QVERIFY(m_form->PuertoSeries1->abierto());
    QTRY_COMPARE_WITH_TIMEOUT(memo()->largo(), qint64(200 * 1024), 60000);
    escritor.join();
    recibir("sigue");
    QVERIFY(memo()->texto().endsWith(QStringLiteral("xsigue")));
    QCOMPARE(avisos.textos().size(), 1);
}

// --registro: the capture starts when the port opens, appending.
void TestSesion::registroAlAbrir()
{
    const QString ruta = m_carpeta.filePath("arranque.bin");
    escribir(ruta, "ayer|");
    m_form->registrarAlAbrir(ruta);
    QVERIFY(!m_form->registro().activo());
    abrir();
    QVERIFY(m_form->registro().activo());
    QCOMPARE(m_form->registro().tipo(), RegistroEnArchivo::Tipo::Bytes);
    recibir("hoy\r\n");
    QTest::mouseClick(m_form->BCerrarPuerto, Qt::LeftButton);
    QCOMPARE(leer(ruta), QByteArray("ayer|hoy\r\n"));
    abrir(); // once only
    QVERIFY(m_form->registro().activo());
}

// A capture that cannot start is told over the dialog, which stays for the
// user to mend the path.
void TestSesion::registroQueNoEmpieza()
{
    const QString mala = m_carpeta.filePath("no/existe/sesion.bin");
    const QString buena = m_carpeta.filePath("sesion.bin");
    CazaAvisos avisos;
    PilotoModal piloto({rellenarRegistro(mala, RegistroEnArchivo::Tipo::Bytes, true),
                        rellenarRegistro(buena, RegistroEnArchivo::Tipo::Bytes, true)});
    acciones().registrar->trigger();
    QVERIFY(piloto.terminado());
    QCOMPARE(avisos.textos().size(), 1);
    QVERIFY2(avisos.textos().constFirst().contains(QStringLiteral("%1: la carpeta no existe").arg(mala)),
             qPrintable(avisos.textos().constFirst()));
    QVERIFY(m_form->registro().activo());
    QCOMPARE(m_form->registro().ruta(), buena);
}

// The capture's pipe is not read: closing the port gives it a while, then
// stops it, saying how much it did not take; the memo has it all.
void TestSesion::cerrarConRegistroAtascado()
{
    Tuberia tuberia;
    tuberia.rescatarPasados(60000);
    abrir();
    registrar(tuberia.ruta(), RegistroEnArchivo::Tipo::Bytes);
    const QByteArray datos(32 * 1024, 'x');
    std::thread escritor([this, &datos] { m_pty->escribir(datos); });
    QTRY_COMPARE_WITH_TIMEOUT(memo()->largo(), qint64(datos.size()), 60000);
    escritor.join();
    CazaAvisos avisos;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Se ha detenido el registro en ")));
    QTest::mouseClick(m_form->BCerrarPuerto, Qt::LeftButton);
    QVERIFY(!m_form->PuertoSeries1->abierto());
    QTRY_COMPARE(avisos.textos().size(), 1);
    bool rescatado = false;
    (void)tuberia.sinRescate(&rescatado);
    QVERIFY(!rescatado);
    const QString aviso = avisos.textos().constFirst();
    QVERIFY2(aviso.startsWith(QStringLiteral("Se ha detenido el registro en %1: ha dejado de aceptar datos")
                                  .arg(tuberia.ruta())),
             qPrintable(aviso));
    QVERIFY(!acciones().registrar->isChecked());
    QCOMPARE(memo()->largo(), qint64(datos.size()));
}

// Asked to end by a signal, the window closes as by its close box, and the
// capture is in the file whole when it has.
void TestSesion::senalDeFinEscribeTodo()
{
    const QString ruta = m_carpeta.filePath("senal.bin");
    const SenalesDeFin senales([this] { m_form->close(); });
    abrir();
    registrar(ruta, RegistroEnArchivo::Tipo::Bytes);
    recibir("hasta el final");
    QVERIFY(::raise(SIGTERM) == 0);
    QTRY_VERIFY(!m_form->isVisible());
    QCOMPARE(leer(ruta), QByteArray("hasta el final"));
    QVERIFY(!m_form->PuertoSeries1->abierto());
}

// Each line starts with the time its first byte came: a line that waits for
// it carries no stamp before then.
void TestSesion::marcasDeTiempo()
{
    const qint64 t0 = QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59, 5)).toMSecsSinceEpoch();
    qint64 ahora = t0;
    m_form->textoRecibido().ponerReloj([&ahora] { return ahora; });
    abrir();
    recibir("antes\n");
    acciones().marcas->trigger();
    QVERIFY(acciones().marcas->isChecked());
    recibir("uno\r\n");
    ahora = t0 + 1000;
    recibir("d");
    ahora = t0 + 2500; // the rest of the line keeps its first byte's time
    recibir("os\n");
    ahora = t0 + 62 * 1000 + 999;
    recibir("\n");
    ahora += 3600 * 1000;
    recibir("tr");
    acciones().marcas->trigger(); // off: the line goes on unstamped, and the next too
    recibir("es\ncuatro\n");
    const QString esperado = QStringLiteral("antes 10 \n") + marca(t0) + QStringLiteral("uno 13  10 \n")
                             + marca(t0 + 1000) + QStringLiteral("dos 10 \n") + marca(t0 + 62999)
                             + QStringLiteral(" 10 \n") + marca(t0 + 62999 + 3600000)
                             + QStringLiteral("tres 10 \ncuatro 10 \n");
    QCOMPARE(memo()->texto(), esperado);
}

// On the wall clock: every line stamped, the stamps never going back.
void TestSesion::marcasDelRelojVerdadero()
{
    abrir();
    acciones().marcas->trigger();
    for (int i = 0; i < 20; ++i)
        recibir(QByteArray::number(i) + "\r\n");
    const QStringList lineas = memo()->texto().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lineas.size(), 20);
    const QRegularExpression forma(QStringLiteral("^\\[(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)\\] (\\d+) 13  10 $"));
    QString anterior;
    for (int i = 0; i < lineas.size(); ++i) {
        const QRegularExpressionMatch m = forma.match(lineas[i]);
        QVERIFY2(m.hasMatch(), qPrintable(lineas[i]));
        QCOMPARE(m.captured(2).toInt(), i);
        QVERIFY2(m.captured(1) >= anterior || anterior.startsWith(QLatin1String("23:59")), qPrintable(lineas[i]));
        anterior = m.captured(1);
    }
}

// Every byte as two hex digits and a space from the moment it is on; LF
// still ends a line; off again, the stored form's rendering comes back for
// what follows, and what was shown stays.
void TestSesion::hexadecimal()
{
    abrir();
    recibir("A\n");
    acciones().hexadecimal->trigger();
    QByteArray todos(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        todos[b] = char(b);
    recibir(todos);
    const QString esperado = QStringLiteral("A 10 \n") + comoSeMuestra(todos, true);
    QCOMPARE(memo()->texto(), esperado);
    QVERIFY(esperado.contains(QStringLiteral("\n00 01 02 03 04 05 06 07 08 09 0A \n0B 0C ")));
    QVERIFY(esperado.contains(QStringLiteral(" 7D 7E 7F 80 81 ")) && esperado.endsWith(QStringLiteral(" FE FF ")));
    acciones().hexadecimal->trigger();
    recibir("B\x7F\n");
    QCOMPARE(memo()->texto(), esperado + QStringLiteral("B 127  10 \n"));
}

// Ctrl+S: what the memo holds, the user's edits included, as UTF-8.
void TestSesion::guardarTexto()
{
    const QString ruta = m_carpeta.filePath("memo.txt");
    abrir();
    recibir("recibido\r\n");
    memo()->ponerCursor(memo()->largo(), memo()->largo());
    teclear(memo(), QStringLiteral("escrito: é日"));
    QTest::sendKeyEvent(QTest::Click, memo(), Qt::Key_unknown, QStringLiteral("\U0001F600"), Qt::NoModifier);
    QString propuesto;
    PilotoModal piloto({[&](QWidget *modal) {
        auto *dialogo = qobject_cast<QFileDialog *>(modal);
        if (!dialogo || dialogo->acceptMode() != QFileDialog::AcceptSave)
            return false;
        propuesto = dialogo->selectedFiles().value(0);
        // As a user would, into the name's field: selectFile() leaves that
        // field alone once it has the focus, and the proposed name was saved.
        auto *nombre = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (!nombre || !dialogo->isAncestorOf(nombre))
            return false;
        nombre->selectAll();
        QTest::keyClicks(nombre, ruta);
        QTest::keyClick(nombre, Qt::Key_Return); // its "Save"
        return true;
    }});
    QTest::keyClick(memo(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(piloto.terminado());
    QVERIFY2(QFileInfo(propuesto).fileName().startsWith(QStringLiteral("terminal-serie-COM1-")), qPrintable(propuesto));
    QTRY_VERIFY(!m_form->guardando());
    QCOMPARE(QString::fromUtf8(leer(ruta)), memo()->texto());
    QVERIFY(memo()->texto().endsWith(QStringLiteral("escrito: é日\U0001F600")));
    QVERIFY(m_form->statusBar()->currentMessage().contains(QStringLiteral("memo.txt")));
}

void TestSesion::guardarTextoQueFalla()
{
    CazaAvisos avisos;
    m_form->guardarTextoEn(m_carpeta.path());
    QTRY_COMPARE(avisos.textos().size(), 1);
    const QString aviso = avisos.textos().constFirst();
    QVERIFY2(aviso.startsWith(QStringLiteral("No se pudo guardar el texto en %1: la ruta es una carpeta")
                                  .arg(m_carpeta.path())),
             qPrintable(aviso));
    QVERIFY(acciones().guardarTexto->isEnabled());
}

void TestSesion::acercaDe()
{
    const QString archivo = m_carpeta.filePath("terminal-serie.conf");
    MapaPuertos mapa;
    mapa.fijarArchivo(archivo);
    MapaPuertos::instalar(mapa);
    nuevaVentana();
    CazaAvisos avisos;
    acciones().acercaDe->trigger();
    QCOMPARE(avisos.textos().size(), 1);
    const QString texto = avisos.textos().constFirst();
    for (const QString &parte : {QStringLiteral("terminal-serie " TERMINAL_SERIE_VERSION),
                                 QStringLiteral("GPL-3.0-or-later"), archivo})
        QVERIFY2(texto.contains(parte), qPrintable(texto));
}

QTEST_MAIN(TestSesion)
#include "tst_sesion.moc"

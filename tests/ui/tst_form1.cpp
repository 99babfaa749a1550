// The main window driven as a user would: clicks and typing on the real
// widgets, a pseudo-terminal as COM1 with the test playing the device.
#include "Averia.h"
#include "CazaAvisos.h"
#include "Form1.h"
#include "MemoTexto.h"
#include "ParPty.h"
#include "zLed.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Reads the caption or content of a control whatever its class, so one table column can hold them
// all. A widget of none of these classes gives an empty string, which is why rows such as zLed1
// and Panel1 expect "".
QString textoDe(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto *g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    if (auto *m = qobject_cast<const MemoTexto *>(w))
        return m->texto();
    return {};
}

// Types text as a keyboard does, also letters beyond Latin-1, which
// QTest::keyClicks cannot type.
void teclear(QWidget *w, const QString &texto)
{
    // Sends one event per UTF-16 unit. The widget inserts the text the event carries, so the key
    // code can stay unknown. The letters used here, such as é and €, are one unit each; a
    // character outside the basic plane would arrive as two halves.
    for (const QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Counts how many descriptors of this process lead to the given path, through the links in
// /proc/self/fd. The path must be spelled as the kernel reports it, since the comparison is
// textual.
int descriptoresHacia(const QString &ruta)
{
    int n = 0;
    // QDir::System is needed to list links that lead to device files, terminals among them;
    // without it the count would miss the very entries it looks for.
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget() == ruta ? 1 : 0;
    return n;
}

} // namespace

// Qt Test calls init and cleanup around each slot and each data row, so a row starts with a fresh
// terminal pair and a fresh window, and no text, setting or open port carries over in them. A
// _data slot fills the table for the slot of the same name.
class TestForm1 : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formaGuardada_data();
    void formaGuardada();
    void ordenDeTabulacion();
    void estados_data();
    void estados();
    void manejadoresFueraDeSuEstado();
    void muestraBytes_data();
    void muestraBytes();
    void bytesEnElCursor();
    void limpiarMemo();
    void enviaLinea_data();
    void enviaLinea();
    void enterNoEnvia();
    void button1();
    void cerrarVentanaLiberaPuerto();
    void aperturaFallida_data();
    void aperturaFallida();
    void dispositivoDesaparece();
    void lineaDemasiadoLarga_data();
    void lineaDemasiadoLarga();
    void colaOcupadaSeAvisa();
    void button1ConLaColaOcupada();
    void rutaLargaCabeEnLaPantalla();

private:
    // Finds a control at any depth by its object name. A control with that name but another class
    // counts as missing too. qFatal ends the whole run, so callers may use the result without a
    // null check.
    template <class T = QWidget>
    T *control(const QString &nombre)
    {
        T *w = m_form->findChild<T *>(nombre);
        if (w == nullptr)
            qFatal("no control %s", qPrintable(nombre));
        return w;
    }
    MemoTexto *memo() { return control<MemoTexto>(QStringLiteral("Memo1")); }
    // Clicks the middle of the control. A disabled button ignores it, so clicking also proves that
    // the button was usable.
    void clic(const QString &nombre) { QTest::mouseClick(control(nombre), Qt::LeftButton); }
    // On its circle: a radio button takes clicks on its circle and caption only.
    void elegirFinal(int fin)
    {
        // fin is the number in the button's name and the row index used in the tables: 0 adds
        // nothing, 1 CR, 2 LF, 3 CR+LF. Six pixels from the left edge, at half height, falls on
        // the circle.
        auto *r = control(QStringLiteral("FinalEncio%1").arg(fin));
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(6, r->height() / 2));
    }
    void abrir();
    void verificarEstado(bool abierto);

    // The window is declared after the terminal pair so that it is also destroyed first, in the
    // same order cleanup uses.
    std::unique_ptr<ParPty> m_pty;
    std::unique_ptr<TForm1> m_form;
};

void TestForm1::init()
{
    // The pair comes before the window, since COM1 must lead to its slave end by the time a test
    // opens the port.
    m_pty = std::make_unique<ParPty>(1);
    m_form = std::make_unique<TForm1>();
    m_form->show();
    // Mouse and key events need a window that is really on the screen, so no test starts before it
    // is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

// The window goes first, so that its port closes while the device still exists. The other way
// round, an open port would see its device vanish, which is the situation dispositivoDesaparece
// sets up on purpose.
void TestForm1::cleanup()
{
    m_form.reset();
    m_pty.reset();
}

// Opens the port through the button and checks the component itself. A failed check here marks the
// test as failed but returns only from this helper.
void TestForm1::abrir()
{
    clic(QStringLiteral("BAbrirPuerto"));
    QVERIFY(m_form->PuertoSeries1->abierto());
}

// Ties everything that shows the port's state to one flag: LED colour and light, the three
// buttons, and the component. Abrir is enabled exactly when Cerrar and Enviar are not, so a
// handler that updates only some of them fails here.
void TestForm1::verificarEstado(bool abierto)
{
    auto *led = control<TzLed>(QStringLiteral("zLed1"));
    QCOMPARE(led->LEDColor(), abierto ? TzLed::lctGreen : TzLed::lctRed);
    QCOMPARE(led->isEnabled(), abierto); // lit
    QCOMPARE(control(QStringLiteral("BAbrirPuerto"))->isEnabled(), !abierto);
    QCOMPARE(control(QStringLiteral("BCerrarPuerto"))->isEnabled(), abierto);
    QCOMPARE(control(QStringLiteral("BEnviar"))->isEnabled(), abierto);
    QCOMPARE(m_form->PuertoSeries1->abierto(), abierto);
}

// Positions are relative to each control's parent, so those of the buttons inside Panel1 count
// from the panel's corner. The activo column describes a closed port: the LED is unlit, and Enviar
// and Cerrar Puerto are disabled.
void TestForm1::formaGuardada_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QPoint>("posicion");
    QTest::addColumn<QSize>("tamano"); // labels size themselves to the font
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("activo");

    // An empty QSize is invalid (-1 by -1) and tells formaGuardada to check that the caption fits
    // instead of comparing a fixed size.
    QTest::newRow("Label1") << "Label1" << QPoint(160, 248) << QSize() << "Datos a enviar" << true;
    QTest::newRow("Label2") << "Label2" << QPoint(160, 8) << QSize() << "Datos recibidos" << true;
    QTest::newRow("Label3") << "Label3" << QPoint(25, 120) << QSize() << "Estado del puerto" << true;
    QTest::newRow("zLed1") << "zLed1" << QPoint(32, 40) << QSize(65, 65) << "" << false;
    QTest::newRow("EEnviar") << "EEnviar" << QPoint(160, 275) << QSize(249, 21) << "" << true;
    QTest::newRow("Memo1") << "Memo1" << QPoint(160, 32) << QSize(249, 201) << "" << true;
    QTest::newRow("Panel1") << "Panel1" << QPoint(416, 32) << QSize(113, 273) << "" << true;
    QTest::newRow("BEnviar") << "BEnviar" << QPoint(8, 240) << QSize(89, 25) << "Enviar" << false;
    QTest::newRow("Button2") << "Button2" << QPoint(8, 16) << QSize(97, 41) << "Limpiar Memo" << true;
    QTest::newRow("BAbrirPuerto") << "BAbrirPuerto" << QPoint(8, 64) << QSize(97, 33) << "Abrir Puerto" << true;
    QTest::newRow("BCerrarPuerto") << "BCerrarPuerto" << QPoint(8, 104) << QSize(97, 33) << "Cerrar Puerto" << false;
    QTest::newRow("BConfigurar") << "BConfigurar" << QPoint(8, 144) << QSize(97, 41) << "Configurar Puerto" << true;
    QTest::newRow("FinalEncio") << "FinalEncio" << QPoint(16, 168) << QSize(113, 137) << "Opciones de envio" << true;
    QTest::newRow("Button1") << "Button1" << QPoint(416, 312) << QSize(113, 25) << "Button1" << true;
}

void TestForm1::formaGuardada()
{
    QFETCH(QString, nombre);
    QFETCH(QPoint, posicion);
    QFETCH(QSize, tamano);
    QFETCH(QString, texto);
    QFETCH(bool, activo);

    const QWidget *w = control(nombre);
    QCOMPARE(w->pos(), posicion);
    if (tamano.isValid())
        QCOMPARE(w->size(), tamano);
    else
        QVERIFY2(w->sizeHint().width() <= w->width(), "the caption is cut off");
    QCOMPARE(textoDe(w), texto);
    QCOMPARE(w->isEnabled(), activo);
    // pixelSize() gives -1 for a font set in points, so this also proves that the size is fixed in
    // pixels and does not follow the screen's resolution.
    QCOMPARE(w->font().pixelSize(), 11);

    // What the table of controls cannot hold.
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(control(QStringLiteral("BEnviar"))->parentWidget()->objectName(), QStringLiteral("Panel1"));
    // The position in this list is the number in the button's name, so the order matters: "CR+LF"
    // at index 3 must be the caption of FinalEncio3. Only index 0 starts checked.
    const QStringList finales{"Nada", "CR", "LF", "CR+LF"};
    for (int i = 0; i < finales.size(); ++i) {
        auto *r = control<QRadioButton>(QStringLiteral("FinalEncio%1").arg(i));
        QCOMPARE(r->text(), finales[i]);
        QCOMPARE(r->isChecked(), i == 0);
    }
    const MemoTexto *m = memo();
    QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // QLineEdit stops at 32767 characters by default. The limit is lifted here, so what bounds a
    // line is the room in the send queue, not the edit box.
    QCOMPARE(control<QLineEdit>(QStringLiteral("EEnviar"))->maxLength(), std::numeric_limits<int>::max());
    // The settings an untouched window opens with: COM1 at 9600,N,8,1. The rejected configuration
    // in aperturaFallida differs from these only in its stop bits.
    QCOMPARE(m_form->PuertoSeries1->NombrePuerto, pCOM1);
    QCOMPARE(m_form->PuertoSeries1->VelocidadBaudios, vel___9600);
    QCOMPARE(m_form->PuertoSeries1->Paridad, NoParidad);
    QCOMPARE(m_form->PuertoSeries1->BitesDatos, Bit8);
    QCOMPARE(m_form->PuertoSeries1->BitsStop, Stop1);
}

void TestForm1::ordenDeTabulacion()
{
    // QApplication::focusWidget() is null while the application has no active window, and the loop
    // below uses it without a check.
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    control(QStringLiteral("EEnviar"))->setFocus();
    // Disabled buttons (Enviar, Cerrar Puerto while closed) take no focus;
    // Tab leaves the memo instead of typing a tab into it.
    const QStringList esperado{"Memo1", "Button2", "BAbrirPuerto", "BConfigurar",
                               "FinalEncio0", "Button1", "EEnviar"};
    QStringList visto;
    // Each Tab goes to whichever widget has the focus at that moment, starting from EEnviar. Seven
    // presses must end on EEnviar again, which shows that the chain closes. Only the checked radio
    // button appears as a stop for its group.
    for (int i = 0; i < esperado.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visto << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visto, esperado);
}

// Each row is a series of clicks and the state they must leave. The last one shows that a closed
// port can be opened again in the same window.
void TestForm1::estados_data()
{
    QTest::addColumn<QStringList>("clics");
    QTest::addColumn<bool>("abierto");

    QTest::newRow("al empezar") << QStringList{} << false;
    QTest::newRow("abierto") << QStringList{"BAbrirPuerto"} << true;
    QTest::newRow("cerrado otra vez") << QStringList{"BAbrirPuerto", "BCerrarPuerto"} << false;
    QTest::newRow("reabierto") << QStringList{"BAbrirPuerto", "BCerrarPuerto", "BAbrirPuerto"} << true;
}

void TestForm1::estados()
{
    QFETCH(QStringList, clics);
    QFETCH(bool, abierto);
    for (const QString &c : clics)
        clic(c);
    verificarEstado(abierto);
}

// The handlers act on the component's real state, also where their button is
// disabled and no click reaches them: closing a closed port does nothing,
// opening an open one closes it and opens it again with the settings of now,
// quietly.
void TestForm1::manejadoresFueraDeSuEstado()
{
    // Created before the calls under test, so that any notice they raise is in textos() at the
    // end.
    CazaAvisos avisos;
    m_form->BCerrarPuertoClick();
    verificarEstado(false);

    abrir();
    m_pty->escribir("a");
    QTRY_COMPARE(memo()->texto(), QStringLiteral("a"));
    // Changing the field while the port is open is only half of it: the line takes the new speed
    // when the handler closes and opens the port again, and the check below reads it from the
    // terminal itself.
    m_form->PuertoSeries1->VelocidadBaudios = vel_115200;
    m_form->BAbrirPuertoClick();
    verificarEstado(true);
    const termios linea = m_pty->estadoEsclavo();
    QCOMPARE(cfgetospeed(&linea), speed_t(B115200));
    // A reopening that forgot to close the first descriptor would give 3 here.
    QCOMPARE(descriptoresHacia(m_pty->rutaEsclavo()), 2); // the test's and the port's
    m_pty->escribir("b");
    // The earlier "a" is still there, so reopening does not clear the memo, and "b" arrives once.
    QTRY_COMPARE(memo()->texto(), QStringLiteral("ab"));
    QVERIFY(avisos.textos().isEmpty());
}

// Bytes 32 to 126 are shown as characters, the others as their decimal value between two spaces;
// LF also starts a new line after its number. So AB CR LF C gives "AB", " 13 ", " 10 ", a line
// break and "C", with two spaces between 13 and 10.
void TestForm1::muestraBytes_data()
{
    QTest::addColumn<QByteArray>("recibido");
    QTest::addColumn<QString>("mostrado");

    QTest::newRow("A B CR LF C") << QByteArray("AB\r\nC") << "AB 13  10 \nC";
    // Built by length, because a string literal starting with a zero byte would make an empty
    // array.
    QTest::newRow("0") << QByteArray(1, '\0') << " 0 ";
    QTest::newRow("127") << QByteArray("\x7F") << " 127 ";
    QTest::newRow("32") << QByteArray(" ") << " ";
    QTest::newRow("9") << QByteArray("\t") << " 9 ";
    // Must be shown as unsigned: the byte 0xE9 is 233, while a signed char would give -23.
    QTest::newRow("233") << QByteArray("\xE9") << " 233 ";
    QTest::newRow("126 y 128") << QByteArray("~\x80") << "~ 128 ";
    QTest::newRow("255") << QByteArray("\xFF") << " 255 ";
    QTest::newRow("LF seguidos") << QByteArray("a\n\nb") << "a 10 \n 10 \nb";
}

void TestForm1::muestraBytes()
{
    QFETCH(QByteArray, recibido);
    QFETCH(QString, mostrado);
    abrir();
    m_pty->escribir(recibido);
    // The bytes arrive through the event loop, so the comparison is repeated while events run,
    // until it holds or time runs out.
    QTRY_COMPARE(memo()->texto(), mostrado);
}

void TestForm1::bytesEnElCursor()
{
    abrir();
    m_pty->escribir("abcdef");
    QTRY_COMPARE(memo()->texto(), QStringLiteral("abcdef"));

    // The user clicks between c and d: what comes next lands there.
    QTest::mouseClick(memo()->viewport(), Qt::LeftButton, {}, memo()->rectanguloEn(3).center());
    m_pty->escribir("XY");
    QTRY_COMPARE(memo()->texto(), QStringLiteral("abcXYdef"));

    // A selection is replaced; an LF is shown at the caret, then starts a new
    // line at the end, where the bytes after it go.
    QTest::keyClick(memo(), Qt::Key_Right, Qt::ShiftModifier);
    // The caret stood after Y, so Shift+Right selected "d". Q replaces it, giving "abcXYQef"; the
    // LF puts " 10 " at the caret, giving "abcXYQ 10 ef", then breaks the line at the end, where Z
    // lands.
    m_pty->escribir("Q\nZ");
    QTRY_COMPARE(memo()->texto(), QStringLiteral("abcXYQ 10 ef\nZ"));
}

void TestForm1::limpiarMemo()
{
    abrir();
    m_pty->escribir("abc\n");
    QTRY_COMPARE(memo()->texto(), QStringLiteral("abc 10 \n"));
    clic(QStringLiteral("Button2"));
    QCOMPARE(memo()->texto(), QString());
    // After an LF the caret is on a second line. Clearing must take it back to the start of an
    // empty memo, so "d" stands alone, with no line break before it.
    m_pty->escribir("d");
    QTRY_COMPARE(memo()->texto(), QStringLiteral("d"));
}

void TestForm1::enviaLinea_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("fin");
    QTest::addColumn<QByteArray>("enviado");

    QTest::newRow("Nada") << "hi" << 0 << QByteArray("hi");
    QTest::newRow("CR") << "hi" << 1 << QByteArray("hi\r");
    QTest::newRow("LF") << "hi" << 2 << QByteArray("hi\n");
    QTest::newRow("CR+LF") << "hi" << 3 << QByteArray("hi\r\n");
    // The é takes two bytes and the € three, so with the CR six bytes go out for two letters.
    QTest::newRow("not ASCII, as UTF-8") << QStringLiteral("é€") << 1 << QByteArray("\xC3\xA9\xE2\x82\xAC\r");
}

void TestForm1::enviaLinea()
{
    QFETCH(QString, texto);
    QFETCH(int, fin);
    QFETCH(QByteArray, enviado);
    abrir();
    elegirFinal(fin);
    teclear(control(QStringLiteral("EEnviar")), texto);
    clic(QStringLiteral("BEnviar"));
    // Reads as many bytes as expected, then listens 300 ms more, so that a surplus byte, such as a
    // second line ending, fails the test too.
    QCOMPARE(m_pty->leer(enviado.size()), enviado);
    QVERIFY(m_pty->leerDurante(300).isEmpty());
    // Sending leaves the text in the box, ready to be sent again.
    QCOMPARE(control<QLineEdit>(QStringLiteral("EEnviar"))->text(), texto);
}

void TestForm1::enterNoEnvia()
{
    abrir();
    auto *edit = control(QStringLiteral("EEnviar"));
    QTest::keyClicks(edit, QStringLiteral("hi"));
    // Return in the edit box must not act as a click on Enviar, even with the port open and text
    // typed.
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(m_pty->leerDurante(300).isEmpty());
}

void TestForm1::button1()
{
    CazaAvisos avisos;
    clic(QStringLiteral("Button1")); // closed: the component drops it, quietly
    QVERIFY(m_pty->leerDurante(200).isEmpty());
    QVERIFY(avisos.textos().isEmpty());
    abrir();
    clic(QStringLiteral("Button1"));
    // The line has six bytes but seven are asked for, so a stray extra byte would show up in the
    // comparison.
    QCOMPARE(m_pty->leer(7, 3000), QByteArray("\r\nOK\r\n"));
}

void TestForm1::cerrarVentanaLiberaPuerto()
{
    abrir();
    const QByteArray ruta = m_pty->rutaEsclavo().toLocal8Bit();
    // Tells whether another program could take the port, by opening the device anew and trying an
    // exclusive lock without waiting. The lock belongs to the open file, not to the process, so a
    // second opening from this same process does conflict with the port's. O_NOCTTY keeps the
    // device from becoming the controlling terminal.
    auto libre = [&ruta] {
        const int fd = ::open(ruta.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // Being refused at open counts as taken, just like being refused the lock.
        if (fd < 0)
            return false;
        const bool bloqueado = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return bloqueado;
    };
    QVERIFY(!libre()); // held exclusively while open

    QVERIFY(m_form->close());
    QVERIFY(!m_form->isVisible());
    // The window object still exists here, so it is closing the window, not destroying it, that
    // gives the port back.
    QVERIFY(!m_form->PuertoSeries1->abierto());
    QVERIFY(libre());
}

// Each motivo is a piece the notice must contain. The one for the directory stops at its open
// bracket, so whatever follows is not compared.
void TestForm1::aperturaFallida_data()
{
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("motivo");

    QTest::newRow("no existe") << "no existe" << "el dispositivo no existe";
    QTest::newRow("no es un terminal") << "no es un terminal" << "el dispositivo no es un puerto serie";
    QTest::newRow("en uso") << "en uso" << "el dispositivo está en uso";
    QTest::newRow("configuración rechazada") << "configuración rechazada"
                                             << "el dispositivo rechazó la configuración 9600,N,8,1.5";
    QTest::newRow("directorio") << "directorio" << "la ruta es un directorio, no un dispositivo (";
    QTest::newRow("colgado al abrir") << "colgado al abrir" << "error de entrada/salida";
}

void TestForm1::aperturaFallida()
{
    QFETCH(QString, caso);
    QFETCH(QString, motivo);

    QString dispositivo = m_pty->rutaEsclavo();
    // Lives until the end of the test, because in the "en uso" case it must hold the device during
    // both clicks below.
    TPuertoSeries otro(nullptr);
    if (caso == "no existe")
        dispositivo = QStringLiteral("/nonexistent/ttyS0");
    else if (caso == "no es un terminal")
        dispositivo = QStringLiteral("/dev/null");
    else if (caso == "en uso")
        otro.AbrirTransmision();
    else if (caso == "configuración rechazada")
        m_form->PuertoSeries1->BitsStop = Stop15; // 1.5 stop bits need 5 data bits
    else if (caso == "directorio")
        dispositivo = QDir::tempPath();
    else if (caso == "colgado al abrir")
        averiaAlLeerLinea(1, [this] { m_pty->cerrarMaestro(); });
    // The variable says which device COM1 stands for. The window was built in init, before this
    // change, so the path has to be looked up at each opening, not when the window is created.
    qputenv("TERMINAL_SERIE_COM1", dispositivo.toLocal8Bit());

    CazaAvisos avisos;
    clic(QStringLiteral("BAbrirPuerto"));
    verificarEstado(false);
    // One failure, one notice: neither silence nor a second box for the same cause.
    QCOMPARE(avisos.textos().size(), 1);
    const QString aviso = avisos.textos().constFirst();
    QVERIFY2(aviso.contains(QStringLiteral("COM1 (%1)").arg(dispositivo)), qPrintable(aviso));
    QVERIFY2(aviso.contains(motivo), qPrintable(aviso));
    // Exactly once, in either case of letters: a message wrapped in another that already says it
    // could not be opened would repeat the phrase.
    QVERIFY2(aviso.count(QStringLiteral("no se pudo abrir"), Qt::CaseInsensitive) == 1, qPrintable(aviso));

    // Closed for real: the close button does nothing, a second try asks again.
    clic(QStringLiteral("BAbrirPuerto"));
    // The list keeps growing, so the second try adds one notice to the first.
    QCOMPARE(avisos.textos().size(), 2);
    verificarEstado(false);
}

void TestForm1::dispositivoDesaparece()
{
    abrir();
    m_pty->escribir("ab");
    QTRY_COMPARE(memo()->texto(), QStringLiteral("ab"));

    CazaAvisos avisos;
    // Closing the master end hangs up the slave, much as pulling out a USB adapter does.
    m_pty->cerrarMaestro();
    // The loss is noticed while the event loop runs, so the notice has to be waited for.
    QTRY_COMPARE(avisos.textos().size(), 1);
    const QString aviso = avisos.textos().constFirst();
    QVERIFY2(aviso.contains(QStringLiteral("COM1 (%1)").arg(m_pty->rutaEsclavo())), qPrintable(aviso));
    QVERIFY2(aviso.contains(QStringLiteral("cerrado")), qPrintable(aviso));
    QCOMPARE(m_form->PuertoSeries1->abierto(), false);
    verificarEstado(false);
    // Waiting for the device to come back changes nothing of that.
    QVERIFY(m_form->esperandoDispositivo());
    QCOMPARE(memo()->texto(), QStringLiteral("ab"));
}

// The bytes column is the size of the whole line with its ending, against a queue of 1024: 1023
// letters and CR+LF make 1025 and are refused, 1022 and CR+LF make exactly 1024 and fit.
void TestForm1::lineaDemasiadoLarga_data()
{
    QTest::addColumn<QString>("letra");
    QTest::addColumn<int>("letras");
    QTest::addColumn<int>("fin");
    QTest::addColumn<int>("bytes"); // 0: it fits

    QTest::newRow("1025 sin final") << "a" << 1025 << 0 << 1025;
    QTest::newRow("1023 y CR+LF") << "a" << 1023 << 3 << 1025;
    QTest::newRow("1024 y CR") << "a" << 1024 << 1 << 1025;
    QTest::newRow("1022 y CR+LF, la cola justa") << "a" << 1022 << 3 << 0;
    // Counted in bytes: 513 letters of two bytes each do not fit.
    QTest::newRow("513 é") << QStringLiteral("é") << 513 << 0 << 1026;
    QTest::newRow("512 é, la cola justa") << QStringLiteral("é") << 512 << 0 << 0;
}

void TestForm1::lineaDemasiadoLarga()
{
    QFETCH(QString, letra);
    QFETCH(int, letras);
    QFETCH(int, fin);
    QFETCH(int, bytes);
    const bool cabe = bytes == 0;

    abrir();
    elegirFinal(fin);
    const QString linea = letra.repeated(letras);
    auto *edit = control<QLineEdit>(QStringLiteral("EEnviar"));
    teclear(edit, linea);
    CazaAvisos avisos;
    clic(QStringLiteral("BEnviar"));
    // The text stays in the box whether the line was taken or refused, so the user can shorten it
    // without typing it again.
    QCOMPARE(edit->text(), linea);
    if (cabe) {
        QVERIFY(avisos.textos().isEmpty());
        // One byte is enough to show that sending began; the whole line would take far too long to
        // drain. For é that is the first half of the letter, hence the cut after converting to
        // UTF-8.
        QCOMPARE(m_pty->leer(1), linea.left(1).toUtf8().left(1));
        return;
    }
    QCOMPARE(avisos.textos().size(), 1);
    const QString aviso = avisos.textos().constFirst();
    QVERIFY2(aviso.contains(QStringLiteral("demasiado larga")), qPrintable(aviso));
    QVERIFY2(aviso.contains(QStringLiteral("ocupa %1 bytes").arg(bytes)), qPrintable(aviso));
    QVERIFY2(aviso.contains(QStringLiteral("caben 1024")), qPrintable(aviso));
    // A refused line is refused whole: not even the part that would have fitted goes out.
    QVERIFY(m_pty->leerDurante(300).isEmpty());
}

// The second of two quick clicks finds the queue still busy with the first:
// that is what the user is told, not that the line is too long.
void TestForm1::colaOcupadaSeAvisa()
{
    // On a quiet line the queue drains at about ten bytes a second, so the
    // second line finds 24 bytes of room, or little more, and none is used.
    abrir();
    auto *edit = control<QLineEdit>(QStringLiteral("EEnviar"));
    // 1000 of the 1024 bytes are taken, so the second line of 100 would fit an empty queue but not
    // this one.
    QTest::keyClicks(edit, QString(1000, QLatin1Char('a')));
    CazaAvisos avisos;
    clic(QStringLiteral("BEnviar"));
    QVERIFY(avisos.textos().isEmpty());
    const QString segunda(100, QLatin1Char('b'));
    // With everything selected, typing replaces the first line instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, segunda);
    clic(QStringLiteral("BEnviar"));
    QCOMPARE(avisos.textos().size(), 1);
    const QString aviso = avisos.textos().constFirst();
    QVERIFY2(aviso.contains(QStringLiteral("aún está enviando")), qPrintable(aviso));
    QVERIFY2(!aviso.contains(QStringLiteral("demasiado larga")), qPrintable(aviso));
    const QRegularExpressionMatch caben = QRegularExpression(QStringLiteral("caben (\\d+)")).match(aviso);
    QVERIFY2(caben.hasMatch(), qPrintable(aviso));
    // At least the 24 bytes left by the first line, plus what has drained since, but under 100, or
    // the second line would have fitted.
    QVERIFY2(caben.captured(1).toInt() >= 24 && caben.captured(1).toInt() < 100, qPrintable(aviso));
    QCOMPARE(edit->text(), segunda);

    // What is on its way is the first line, untouched by the second.
    QCOMPARE(m_pty->leer(3), QByteArray("aaa"));
}

// The test line is queued whole or not at all, as a typed one is: with room
// for fewer than its six bytes, nothing is queued and the user is told.
void TestForm1::button1ConLaColaOcupada()
{
    abrir();
    auto *edit = control<QLineEdit>(QStringLiteral("EEnviar"));
    QTest::keyClicks(edit, QString(1022, QLatin1Char('a'))); // leaves 2 bytes, and one a second more
    clic(QStringLiteral("BEnviar"));
    // Taken before the click, as the mark to compare with afterwards.
    const std::uint32_t antes = m_form->PuertoSeries1->espacioEnCola();
    QVERIFY(antes < 6);

    CazaAvisos avisos;
    clic(QStringLiteral("Button1"));
    QCOMPARE(avisos.textos().size(), 1);
    QVERIFY2(avisos.textos().constFirst().contains(QStringLiteral("aún está enviando")),
             qPrintable(avisos.textos().constFirst()));
    // Draining only makes room, so the figure can fall below the mark only if bytes were added.
    QVERIFY(m_form->PuertoSeries1->espacioEnCola() >= antes); // nothing of it went in
}

// A device path far longer than a line is shortened in the middle, so the
// box that names it still fits on the screen.
void TestForm1::rutaLargaCabeEnLaPantalla()
{
    // 5021 characters, more than the 4096 Linux accepts in a path, so the reason given is the
    // length and not that the device is missing.
    const QString ruta = QStringLiteral("/nonexistent/") + QString(5000, QLatin1Char('x')) + QStringLiteral("/ttyUSB0");
    qputenv("TERMINAL_SERIE_COM1", ruta.toLocal8Bit());
    CazaAvisos avisos;
    clic(QStringLiteral("BAbrirPuerto"));
    QCOMPARE(avisos.textos().size(), 1);
    const QString aviso = avisos.textos().constFirst();
    // Both ends must survive the shortening: the start shows where the path leads, the end names
    // the device.
    QVERIFY2(aviso.contains(QStringLiteral("/nonexistent/")) && aviso.contains(QStringLiteral("ttyUSB0")),
             qPrintable(aviso));
    QVERIFY2(aviso.contains(QStringLiteral("la ruta del dispositivo es demasiado larga")), qPrintable(aviso));
    // anchos() holds the widths of the boxes; the available geometry leaves out areas such as a
    // taskbar.
    QVERIFY(avisos.anchos().constFirst() <= m_form->screen()->availableGeometry().width());
}

// Supplies main() with a QApplication, which widgets need. The .moc include below it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"

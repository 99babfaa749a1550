// The line beyond its four settings and the control lines, in the window
// as a user has them: the settings dialog's faster speeds, a typed speed,
// flow control and DTR and RTS after the open, read back from the
// pseudo-terminal; the Puerto menu's control lines and the status bar's
// panel, on a pseudo-terminal as it is (no modem lines) and with
// LineasModem serving them.
#include "ArchivoEntero.h"
#include "Averia.h"
#include "BarraMenus.h"
#include "CazaAvisos.h"
#include "Configura.h"
#include "Form1.h"
#include "LineasModem.h"
#include "MapaPuertos.h"
#include "ParPty.h"
#include "PilotoModal.h"
#include "Termios2.h"
#include "zLed.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

using Accion = std::function<void(TForm2 &)>;

// The cast gives null for anything that is no label, a null pointer included, and the answer is
// then an empty string, equal to that of a label with no text.
QString textoDe(const QWidget *w)
{
    if (auto *l = qobject_cast<const QLabel *>(w))
        return l->text();
    return {};
}

// Replaces the speed field's text by what the user types.
void escribirVelocidad(TForm2 &d, const QString &texto)
{
    // lineEdit() is null unless the combo is editable, so this counts on CBVel being so. The keys
    // go to the combo, which hands them to its line edit; with the old text selected, one Delete
    // empties the field before the new text is typed.
    d.CBVel->setFocus();
    d.CBVel->lineEdit()->selectAll();
    QTest::keyClick(d.CBVel, Qt::Key_Delete);
    QTest::keyClicks(d.CBVel, texto);
}

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data feeds rows to the one without
// the suffix, and init() and cleanup() run around every row. A row therefore gets its own
// pseudo-terminal and window, while m_carpeta lasts as long as the test object. The helpers after
// the slots work on the current m_form, which nuevaVentana() may replace in the middle of a test.
class TestLineas : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlesDelDialogo_data();
    void controlesDelDialogo();
    void dialogoPresentaLoElegido();
    void velocidadEscrita_data();
    void velocidadEscrita();
    void flujoYLineasDesdeElDialogo();
    void velocidadQueElDispositivoRechaza();
    void panelSinLineas();
    void panelConLineas();

private:
    // Looks up a descendant by object name, in the main window unless another root is given. A
    // missing name, or one of another type than T, ends the whole run through qFatal, so callers
    // use the result without checking for null.
    template <class T = QWidget>
    T *control(const QString &nombre, QObject *dentro = nullptr)
    {
        T *w = (dentro ? dentro : m_form.get())->findChild<T *>(nombre);
        if (w == nullptr)
            qFatal("no control %s", qPrintable(nombre));
        return w;
    }
    // Reached through the current window: ask again after nuevaVentana(), which destroys the
    // window this came from.
    const BarraMenus::Acciones &acciones() { return m_form->menus()->acciones(); }
    void nuevaVentana();
    void abrir();
    // Opens the settings dialog and lets accion act on it; false when it was left open.
    bool configurar(const Accion &accion);
    // Needed before keys are sent as shortcuts, which Qt matches only for a window that is active.
    void activa();

    std::unique_ptr<ParPty> m_pty;
    std::unique_ptr<TForm1> m_form;
    // Outlives the windows and the pseudo-terminals of single tests, so a settings file written by
    // one window can be read by the next.
    QTemporaryDir m_carpeta;
};

// Runs before each test function and again before each data row, so a speed taken or refused in
// one row is not the starting point of the next.
void TestLineas::init()
{
    m_pty = std::make_unique<ParPty>(1);
    nuevaVentana();
}

// Runs after a failed test too. The window goes first, while the pseudo-terminal it may have open
// still exists; then the refused speed and the port map are put back, since both are set outside
// this object and would reach the next test.
void TestLineas::cleanup()
{
    m_form.reset();
    m_pty.reset();
    rechazarVelocidad(0);
    MapaPuertos::instalar(MapaPuertos());
}

void TestLineas::nuevaVentana()
{
    // Without this the new window would be built while the old one was still alive, as make_unique
    // runs before the assignment frees the old one.
    m_form.reset();
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

// Opens by the button, as a user does, and fails the test if the port is not open when the click
// returns. Tests that expect a refusal click the button themselves.
void TestLineas::abrir()
{
    QTest::mouseClick(m_form->BAbrirPuerto, Qt::LeftButton);
    QVERIFY(m_form->PuertoSeries1->abierto());
}

// The pilot is set up before the click because the dialog is modal: what is to be done in it must
// be ready by the time it shows. The accion given must close the dialog itself, by its button or
// by reject(). True means the step was carried out and the pilot's time did not run out.
bool TestLineas::configurar(const Accion &accion)
{
    PilotoModal piloto({[&](QWidget *modal) {
        auto *dialogo = qobject_cast<TForm2 *>(modal);
        // Not yet the settings dialog, or not yet active: false says the step is still to be done.
        // Acting earlier would spoil the checks on which widget has the focus.
        if (!dialogo || !dialogo->isActiveWindow())
            return false;
        accion(*dialogo);
        return true;
    }});
    QTest::mouseClick(m_form->BConfigurar, Qt::LeftButton);
    return piloto.terminado() && !piloto.vencido();
}

// The focus goes to the text to send, so a shortcut that was not taken as one would leave its
// letter there; the tests then check that the field is still empty.
void TestLineas::activa()
{
    QApplication::setActiveWindow(m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_form->EEnviar->setFocus();
}

// Beside the stored form's lists, each with its label and its keyboard letter.
void TestLineas::controlesDelDialogo_data()
{
    QTest::addColumn<QString>("etiqueta");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QRect>("lugar");
    QTest::addColumn<QStringList>("elementos");
    QTest::addColumn<QString>("elegido");

    // The row's name is the control's object name, which the test reads back with
    // currentDataTag(). The ampersand marks the keyboard letter: F here, B and K in the next two.
    QTest::newRow("CBFlujo") << "Label6" << "Control de &flujo" << QRect(428, 21, 145, 21)
                             << QStringList{"Ninguno", "Hardware (RTS/CTS)", "Software (XON/XOFF)"} << "Ninguno";
    QTest::newRow("CBAlAbrir") << "Label7" << "DTR y RTS al a&brir" << QRect(428, 56, 145, 21)
                               << QStringList{"Subidas", "Bajadas"} << "Subidas";
    // A spin box has no items, hence the empty list; the text compared includes the unit, as
    // QSpinBox::text() gives the suffix too.
    QTest::newRow("SBBreak") << "Label8" << "Duración del BREA&K" << QRect(428, 88, 145, 21) << QStringList{}
                             << "250 ms";
}

void TestLineas::controlesDelDialogo()
{
    QFETCH(QString, etiqueta);
    QFETCH(QString, texto);
    QFETCH(QRect, lugar);
    QFETCH(QStringList, elementos);
    QFETCH(QString, elegido);
    // Built directly and not shown, so what is compared is the state before anyone touches it.
    TForm2 dialogo(m_form.get());
    auto *l = control<QLabel>(etiqueta, &dialogo);
    QCOMPARE(l->text(), texto);
    QCOMPARE(l->x(), 312);
    // A longer caption or a wider font would still pass the comparisons of text and position, yet
    // be cut on screen; this is what notices it.
    QVERIFY2(l->sizeHint().width() <= l->width(), "the caption is cut off");
    QWidget *w = control(QTest::currentDataTag(), &dialogo);
    // The buddy is what makes the caption's letter move the focus to the control.
    QCOMPARE(l->buddy(), w);
    QCOMPARE(w->geometry(), lugar);
    if (auto *cb = qobject_cast<QComboBox *>(w)) {
        QStringList vistos;
        for (int i = 0; i < cb->count(); ++i)
            vistos << cb->itemText(i);
        QCOMPARE(vistos, elementos);
        QVERIFY(!cb->isEditable());
        QCOMPARE(cb->currentText(), elegido);
    } else {
        // SBBreak is the one row that is not a combo, so the cast holds here.
        auto *sb = qobject_cast<QSpinBox *>(w);
        QCOMPARE(sb->text(), elegido);
        QCOMPARE(sb->minimum(), 1);
        QCOMPARE(sb->maximum(), 10000);
    }
    QCOMPARE(textoDe(control(QStringLiteral("LAvisoVelocidad"), &dialogo)), QString());
}

// What the component holds is what the dialog shows; cancelled, nothing moves.
void TestLineas::dialogoPresentaLoElegido()
{
    TPuertoSeries *p = m_form->PuertoSeries1;
    // Puts the settings in the component, opens the dialog, notes what its three fields show and
    // cancels. If the pilot did not finish, a list that matches no expectation comes back, so the
    // comparison fails with "left open" in its message.
    const auto presentado = [&](const TAjustesAmpliados &a) {
        p->ponerAjustesAmpliados(a);
        QStringList vistos;
        const bool hecho = configurar([&](TForm2 &d) {
            vistos << d.CBVel->currentText() << control<QComboBox>("CBFlujo", &d)->currentText()
                   << control<QComboBox>("CBAlAbrir", &d)->currentText();
            d.reject();
        });
        return hecho ? vistos : QStringList{"left open"};
    };
    QCOMPARE(presentado({921600, TControlFlujo::XonXoff, TLineasAlAbrir::Bajadas}),
             (QStringList{"921600", "Software (XON/XOFF)", "Bajadas"}));
    // 74880 is not among the listed speeds, so this also shows that the editable field presents a
    // speed it has no entry for.
    QCOMPARE(presentado({74880, TControlFlujo::RtsCts, TLineasAlAbrir::Subidas}),
             (QStringList{"74880", "Hardware (RTS/CTS)", "Subidas"}));
    QCOMPARE(presentado({}), (QStringList{"9600", "Ninguno", "Subidas"}));
    // The last settings put were the defaults, and the cancelled dialog left them alone.
    QCOMPARE(p->velocidad(), DWORD(9600));
}

void TestLineas::velocidadEscrita_data()
{
    // Two results are followed for each text: the exact speed, and the ordinal in the old list of
    // speeds. A speed outside that list, such as 250000, leaves the ordinal where it was, at 9600,
    // while the exact speed changes.
    QTest::addColumn<QString>("escrita");
    QTest::addColumn<uint>("baudios"); // 0: refused, the dialog stays open
    QTest::addColumn<int>("lista"); // the list's ordinal after it
    QTest::addColumn<QString>("aviso");

    QTest::newRow("a 3D printer's") << "250000" << 250000u << int(vel___9600) << QString();
    QTest::newRow("spaces around") << " 74880 " << 74880u << int(vel___9600) << QString();
    // Matched by value and not by text: "01200" is read as 1200, which the list has, so the
    // ordinal moves to vel___1200.
    QTest::newRow("a list speed with a zero before") << "01200" << 1200u << int(vel___1200) << QString();
    QTest::newRow("one") << "1" << 1u << int(vel___9600) << QString();
    // 2^32 - 1, the largest value 32 bits hold; the last row, one more, is refused.
    QTest::newRow("the most the kernel holds") << "4294967295" << 4294967295u << int(vel___9600) << QString();
    QTest::newRow("letters") << "rapido" << 0u << int(vel___9600)
                             << "Velocidad: «rapido» no es una velocidad: escriba los baudios en cifras, como 250000. "
                                "Se mantiene la de antes.";
    QTest::newRow("a power of ten") << "1e6" << 0u << int(vel___9600)
                                    << "Velocidad: «1e6» no es una velocidad: escriba los baudios en cifras, como "
                                       "250000. Se mantiene la de antes.";
    QTest::newRow("a space inside") << "96 00" << 0u << int(vel___9600)
                                    << "Velocidad: «96 00» no es una velocidad: escriba los baudios en cifras, como "
                                       "250000. Se mantiene la de antes.";
    QTest::newRow("zero") << "0" << 0u << int(vel___9600)
                          << "Velocidad: la velocidad no puede ser 0. Se mantiene la de antes.";
    QTest::newRow("negative") << "-9600" << 0u << int(vel___9600)
                              << "Velocidad: la velocidad no puede ser negativa. Se mantiene la de antes.";
    QTest::newRow("beyond 32 bits") << "4294967296" << 0u << int(vel___9600)
                                    << "Velocidad: 4294967296 baudios es más de lo que admite el sistema (como mucho "
                                       "4294967295). Se mantiene la de antes.";
}

// A typed speed is taken exactly, and reaches the line; one that is none is
// told in the dialog, which stays open, and the speed stays.
void TestLineas::velocidadEscrita()
{
    QFETCH(QString, escrita);
    QFETCH(uint, baudios);
    QFETCH(int, lista);
    QFETCH(QString, aviso);
    // Filled in while the dialog is up and compared after configurar() returns, so that a failed
    // check does not leave the modal dialog open.
    QString avisado;
    bool abiertoTrasSi = false;
    bool enElCampo = false;
    QString elegido;
    QVERIFY(configurar([&](TForm2 &d) {
        escribirVelocidad(d, escrita);
        QTest::mouseClick(control("BitBtn1", &d), Qt::LeftButton); // the focus goes to the button
        abiertoTrasSi = d.isVisible();
        avisado = textoDe(control(QStringLiteral("LAvisoVelocidad"), &d));
        // Back in the field, what was typed selected, to be typed over.
        enElCampo = QApplication::focusWidget() == d.CBVel || QApplication::focusWidget() == d.CBVel->lineEdit();
        elegido = d.CBVel->lineEdit()->selectedText();
        // A refused speed leaves the dialog open; without this the modal loop would go on until
        // the pilot gave up.
        if (abiertoTrasSi)
            d.reject();
    }));
    QCOMPARE(abiertoTrasSi, baudios == 0);
    QCOMPARE(avisado, aviso);
    if (abiertoTrasSi) {
        QVERIFY(enElCampo);
        // The selection is the text just as typed, so the next key replaces the whole of it.
        QCOMPARE(elegido, escrita);
    }
    TPuertoSeries *p = m_form->PuertoSeries1;
    QCOMPARE(int(p->VelocidadBaudios), lista);
    // For a refused text the expected speed is the 9600 the new window started with.
    QCOMPARE(p->velocidad(), baudios != 0 ? DWORD(baudios) : DWORD(9600));
    if (baudios == 0)
        return;
    QCOMPARE(control<QLabel>(QStringLiteral("EstadoLinea"))->text(), QString::number(baudios) + " 8N1");
    abrir();
    // Read as a number of bauds, since speeds such as 250000 have no B constant in termios for
    // cfgetospeed() to give back.
    LineaTermios linea;
    QVERIFY(leerLinea(m_pty->esclavo(), linea));
    QCOMPARE(linea.baudios, baudios);
}

// Chosen in the dialog, on the line at the next open, kept for the next run.
void TestLineas::flujoYLineasDesdeElDialogo()
{
    const QString archivo = m_carpeta.filePath("terminal-serie.conf");
    MapaPuertos mapa;
    mapa.fijarArchivo(archivo);
    // Installed before a new window is made: the one from init() was built under the former map
    // and would not start from this file.
    MapaPuertos::instalar(mapa);
    nuevaVentana();
    LineasModem lineas(m_pty->rutaEsclavo());
    QVERIFY(configurar([&](TForm2 &d) {
        d.CBVel->setCurrentIndex(d.CBVel->findText("921600"));
        // Index 1 is "Hardware (RTS/CTS)" here and "Bajadas" in the next, in the order
        // controlesDelDialogo_data() lists them.
        control<QComboBox>("CBFlujo", &d)->setCurrentIndex(1);
        control<QComboBox>("CBAlAbrir", &d)->setCurrentIndex(1);
        control<QSpinBox>("SBBreak", &d)->setValue(500);
        QTest::mouseClick(control("BitBtn1", &d), Qt::LeftButton);
    }));
    QCOMPARE(control<QLabel>(QStringLiteral("EstadoLinea"))->text(), QString("921600 8N1 RTS/CTS"));
    abrir();
    const termios t = m_pty->estadoEsclavo();
    QVERIFY(t.c_cflag & CRTSCTS);
    QCOMPARE(cfgetospeed(&t), speed_t(B921600));
    // DTR lowered at once; RTS is the handshake's.
    QCOMPARE(lineas.peticiones(), QStringList{"DTR-"});
    QVERIFY(leer(archivo).endsWith("velocidad=921600\nflujo=rtscts\nlineasAlAbrir=bajadas\nbreak=500\n"));

    // Closing and building another window stands for the next run: what it shows can only have
    // come from the file.
    QTest::mouseClick(m_form->BCerrarPuerto, Qt::LeftButton);
    nuevaVentana();
    const TAjustesAmpliados a = m_form->PuertoSeries1->ajustesAmpliados();
    QCOMPARE(a.velocidad, DWORD(921600));
    QCOMPARE(a.flujo, TControlFlujo::RtsCts);
    QCOMPARE(a.alAbrir, TLineasAlAbrir::Bajadas);
    QCOMPARE(control<QLabel>(QStringLiteral("EstadoLinea"))->text(), QString("921600 8N1 RTS/CTS"));

    // For this run alone, as --velocidad and --flujo set them: confirmed
    // untouched, nothing of it is kept.
    const QByteArray guardado = leer(archivo);
    m_form->sesion().usarEnEstaEjecucion(DWORD(57600), TControlFlujo::Ninguno);
    QCOMPARE(control<QLabel>(QStringLiteral("EstadoLinea"))->text(), QString("57600 8N1"));
    QVERIFY(configurar([&](TForm2 &d) { QTest::mouseClick(control("BitBtn1", &d), Qt::LeftButton); }));
    // Compared byte by byte: confirming the dialog with 57600 showing must not write 57600 over
    // the 921600 kept.
    QCOMPARE(leer(archivo), guardado);
    QCOMPARE(m_form->PuertoSeries1->velocidad(), DWORD(57600));
    // Back to the defaults by hand: the group as before these options.
    QVERIFY(configurar([&](TForm2 &d) {
        control<QComboBox>("CBAlAbrir", &d)->setCurrentIndex(0);
        control<QSpinBox>("SBBreak", &d)->setValue(250);
        QTest::mouseClick(control("BitBtn1", &d), Qt::LeftButton);
    }));
    // The two lines for DTR and RTS and for the BREAK are gone, being at their defaults, while
    // speed and flow stay as stored, not as the 57600 without flow control in use for this run.
    QVERIFY(leer(archivo).endsWith("envio=unBytePorVuelta\nvelocidad=921600\nflujo=rtscts\n"));
}

// A speed the device refuses: told when the port opens, naming the speed
// and the device; the port stays closed and the settings as they were.
void TestLineas::velocidadQueElDispositivoRechaza()
{
    rechazarVelocidad(3000000);
    // The dialog takes 3000000, a speed from its list; the refusal comes at the open.
    QVERIFY(configurar([&](TForm2 &d) {
        d.CBVel->setCurrentIndex(d.CBVel->findText("3000000"));
        QTest::mouseClick(control("BitBtn1", &d), Qt::LeftButton);
    }));
    // Has to exist before the click, to catch the box that the failed open brings up.
    CazaAvisos avisos;
    QTest::mouseClick(m_form->BAbrirPuerto, Qt::LeftButton);
    QTRY_COMPARE(avisos.textos().size(), 1);
    const QString &texto = avisos.textos().first();
    QVERIFY2(texto.startsWith("No se pudo abrir el puerto COM1 (" + m_pty->rutaEsclavo() + "): "), qPrintable(texto));
    QVERIFY2(texto.contains("quizá no admite 3000000 baudios"), qPrintable(texto));
    QVERIFY(!m_form->PuertoSeries1->abierto());
    QVERIFY(m_form->BAbrirPuerto->isEnabled());
    QCOMPARE(m_form->PuertoSeries1->velocidad(), DWORD(3000000));
    QCOMPARE(control<QLabel>(QStringLiteral("EstadoAbierto"))->text(), QString("Cerrado"));
    // The line keeps what it had; another speed opens.
    LineaTermios linea;
    QVERIFY(leerLinea(m_pty->esclavo(), linea));
    QVERIFY(linea.baudios != 3000000);
    // The refusal is for that one speed, so the same window and device open with another, which
    // shows the failed attempt left nothing held.
    m_form->PuertoSeries1->ponerVelocidad(2000000);
    abrir();
}

// A pseudo-terminal has no modem lines: the controls say so and stay
// disabled, and neither a click nor a shortcut brings a box.
void TestLineas::panelSinLineas()
{
    const BarraMenus::Acciones &a = acciones();
    auto *dtr = control<QToolButton>(QStringLiteral("BotonaccionDtr"));
    auto *cts = control<TzLed>(QStringLiteral("LamparaCTS"));
    QVERIFY(!dtr->isEnabled());
    // The reason given changes with the state: closed here, and after abrir() the device's lack of
    // control lines.
    QCOMPARE(a.dtr->toolTip(), QString("DTR: no disponible, el puerto está cerrado"));
    QCOMPARE(cts->toolTip(), QString("CTS: no disponible, el puerto está cerrado"));
    abrir();
    for (QAction *x : {a.dtr, a.rts, a.reiniciarPlaca}) {
        QVERIFY(!x->isEnabled());
        QVERIFY2(x->toolTip().contains(": no disponible, el dispositivo no tiene líneas de control ("),
                 qPrintable(x->toolTip()));
    }
    // Colour and light say different things: red means the line cannot be read, green, as in
    // panelConLineas(), that it can; being enabled means it is up.
    QCOMPARE(cts->LEDColor(), TzLed::lctRed);
    QVERIFY(!cts->isEnabled());
    QVERIFY(cts->toolTip().startsWith("CTS: no disponible, el dispositivo no tiene líneas de control ("));
    // A BREAK goes over the data line and needs no modem lines, so it stays available where the
    // others are not.
    QVERIFY(a.enviarBreak->isEnabled());
    CazaAvisos avisos;
    activa();
    QTest::keyClick(m_form->EEnviar, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::mouseClick(dtr, Qt::LeftButton);
    QTest::keyClick(m_form->EEnviar, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    // Longer than the BREAK, so that its end, and any notice it might bring, falls before the
    // checks below.
    QTest::qWait(400); // the BREAK's 250 ms
    QCOMPARE(avisos.textos(), QStringList());
    QVERIFY(a.enviarBreak->isEnabled());
    QCOMPARE(m_form->EEnviar->text(), QString()); // the shortcuts typed nothing
}

void TestLineas::panelConLineas()
{
    // Serving the lines before the port opens, with DSR alone up, lets the first look at the lamps
    // tell one that is up from one that is down.
    LineasModem lineas(m_pty->rutaEsclavo());
    lineas.ponerEntradas(TIOCM_DSR);
    const BarraMenus::Acciones &a = acciones();
    abrir();
    for (QAction *x : {a.dtr, a.rts, a.reiniciarPlaca, a.enviarBreak})
        QVERIFY2(x->isEnabled(), qPrintable(x->objectName()));
    // Both up, as the default for DTR and RTS at the open is "Subidas".
    QVERIFY(a.dtr->isChecked() && a.rts->isChecked());
    QCOMPARE(a.dtr->toolTip(), QString("DTR activa; pulse para desactivarla (%1)")
                                   .arg(a.dtr->shortcut().toString(QKeySequence::NativeText)));
    const auto lampara = [this](const char *nombre) { return control<TzLed>(QStringLiteral("Lampara") + nombre); };
    QCOMPARE(lampara("CTS")->LEDColor(), TzLed::lctGreen);
    QVERIFY(!lampara("CTS")->isEnabled());
    QVERIFY(lampara("DSR")->isEnabled());
    QCOMPARE(lampara("DSR")->toolTip(), QString("DSR: activa"));
    // The lamps follow the lines.
    lineas.ponerEntradas(TIOCM_CTS | TIOCM_CAR | TIOCM_RNG);
    // The new set replaces the old one whole, so DSR, not named in it, must go out. Waited for, as
    // the lamps need not change at once.
    QTRY_VERIFY(lampara("CTS")->isEnabled() && lampara("DCD")->isEnabled() && lampara("RI")->isEnabled()
                && !lampara("DSR")->isEnabled());

    // The shortcut, the status bar's toggle and the menu are one.
    activa();
    QTest::keyClick(m_form->EEnviar, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::mouseClick(control<QToolButton>(QStringLiteral("BotonaccionRts")), Qt::LeftButton);
    // Just the two toggles, in order: opening with the lines up had left no request in the list.
    QCOMPARE(lineas.peticiones(), (QStringList{"DTR-", "RTS-"}));
    QVERIFY(!a.dtr->isChecked() && !a.rts->isChecked());
    QCOMPARE(m_form->EEnviar->text(), QString());
    // Emptied so that the next comparison holds only what the board's reset asks for.
    lineas.olvidarPeticiones();
    a.reiniciarPlaca->trigger();
    // The toggle is locked while the sequence runs, and free again once the four requests have
    // been made, so a click cannot fall in between.
    QVERIFY(!a.dtr->isEnabled());
    QTRY_COMPARE(lineas.peticiones(), (QStringList{"RTS+", "RTS-", "DTR+", "DTR-"}));
    QVERIFY(a.dtr->isEnabled());
    lineas.olvidarPeticiones();
    QTest::keyClick(m_form->EEnviar, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(lineas.enBreak());
    QVERIFY(!a.enviarBreak->isEnabled());
    QTRY_VERIFY(!lineas.enBreak());
    QVERIFY(a.enviarBreak->isEnabled());
    // With the list emptied just before the shortcut, the first two instants are the BREAK's start
    // and end. It is to last 250 ms; 2 ms less is let pass.
    const QList<qint64> t = lineas.instantes();
    QVERIFY2(t[1] - t[0] >= 248, qPrintable(QString::number(t[1] - t[0])));

    // Closed: nothing to set, nothing to show.
    QTest::mouseClick(m_form->BCerrarPuerto, Qt::LeftButton);
    QVERIFY(!a.dtr->isEnabled());
    // CTS is still up on the device's side, so the lamp goes out because the port closed and not
    // because the line fell.
    QVERIFY(!lampara("CTS")->isEnabled());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestLineas)
#include "tst_lineas.moc"

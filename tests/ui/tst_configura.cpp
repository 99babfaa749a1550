// The settings dialog on its own, and the settings exchange of the main
// window driven through it as a user would, with a pseudo-terminal as COM1.
#include "Configura.h"
#include "Form1.h"
#include "MemoTexto.h"
#include "ParPty.h"
#include "PilotoModal.h"
#include "zLed.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

// Picks an item as a user does from the keyboard: the arrow keys walk the
// list until the field shows it.
void elegir(QComboBox *lista, const QString &texto)
{
    // An exact match only: findText gives -1 for a text that is no item.
    const int destino = lista->findText(texto, Qt::MatchExactly);
    // A failed check here leaves only this helper; the test that called it runs on, already marked
    // as failed.
    QVERIFY2(destino >= 0, qPrintable(texto));
    // At most count() + 1 keys, so a list that ignores the arrows ends the loop instead of hanging
    // it. With nothing chosen the index is -1, which lies below any target, so the walk starts
    // downwards; from "9600" (6) to "1200" (3) it takes three Ups.
    for (int i = 0; i <= lista->count() && lista->currentIndex() != destino; ++i)
        QTest::keyClick(lista, lista->currentIndex() < destino ? Qt::Key_Down : Qt::Key_Up);
    // Also catches a walk that ran out of keys before reaching the item.
    QCOMPARE(lista->currentText(), texto);
}

// Replaces the field's text by what the user types; "" empties it.
void escribirEncima(QComboBox *lista, const QString &texto)
{
    lista->setFocus();
    // With the whole text selected, the one Delete below empties the field whatever its length;
    // typing then starts from nothing.
    lista->lineEdit()->selectAll();
    QTest::keyClick(lista, Qt::Key_Delete);
    QTest::keyClicks(lista, texto);
}

QPushButton *boton(QWidget *ventana, const char *nombre)
{
    // Looked up by objectName at any depth. The window keeps ownership, so the pointer is good
    // only while the dialog lives.
    return ventana->findChild<QPushButton *>(nombre);
}

QComboBox *lista(QWidget *ventana, const QString &nombre)
{
    return ventana->findChild<QComboBox *>(nombre);
}

// The order is a contract: it matches the fields of Ajustes, the columns of texts in the data
// tables, and the index "cual" with its switch. Reordering it means changing all of these
// together.
const QStringList kListas{"CBPuerto", "CBDatos", "CBStop", "CBParidad", "CBVel"};

// Takes what each field shows, not its index, so a list without a choice gives an empty string and
// typed text comes out as typed.
QStringList textosDe(QWidget *dialogo)
{
    QStringList t;
    for (const QString &nombre : kListas)
        t << lista(dialogo, nombre)->currentText();
    return t;
}

// A copy of the port's five settings, held apart from the port so that the state before and after
// a dialog can be compared in one check.
struct Ajustes {
    TPuerto puerto;
    TBites datos;
    TStop stop;
    TParidad paridad;
    TBaudios velocidad;
    bool operator==(const Ajustes &o) const
    {
        return puerto == o.puerto && datos == o.datos && stop == o.stop && paridad == o.paridad
               && velocidad == o.velocidad;
    }
};

// QCOMPARE finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Ajustes. QTest frees the result with delete[], which is why it comes from
// qstrdup.
char *toString(const Ajustes &a)
{
    const std::string modo = cadenaModo(a.velocidad, a.paridad, a.datos, a.stop);
    // Ports count from zero: a value of 0 prints as COM1, 8 as COM9.
    return qstrdup(QByteArray("COM") + QByteArray::number(a.puerto + 1) + ' ' + modo.c_str());
}

// What a new window's port starts with. cancelarNoCambiaNada proves it, as it compares with this
// without having set anything; the tests of lists left alone take their expected values from here.
const Ajustes kArranque{pCOM1, Bit8, Stop1, NoParidad, vel___9600};

using Accion = std::function<void(TForm2 &)>;

} // namespace

// Lets Ajustes be a column of the data tables. The macro specialises a Qt template, so it stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Ajustes)

class TstConfigura : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and again before each data row, so no row sees the settings
    // or the open port of the one before.
    void init();
    void cleanup();

    void formaGuardada_data();
    void formaGuardada();
    void listasSinEleccion();
    void escribirEnLista_data();
    void escribirEnLista();
    void ordenDeTabulacion();
    void centradoEnLaPantalla();
    void dispositivoEnLaAyuda();
    void resultados_data();
    void resultados();

    void preseleccion_data();
    void preseleccion();
    void confirmarAplicaEnLaProximaApertura_data();
    void confirmarAplicaEnLaProximaApertura();
    void confirmarConElPuertoAbiertoLoCierra();
    void cancelarNoCambiaNada_data();
    void cancelarNoCambiaNada();
    void listaVaciaOEscritaConservaSuAjuste_data();
    void listaVaciaOEscritaConservaSuAjuste();
    void elPuertoSigueServidoMientrasTanto_data();
    void elPuertoSigueServidoMientrasTanto();

private:
    Ajustes ajustesActuales() const;
    void fijar(const Ajustes &a);
    // Clicks "Configurar Puerto" and lets accion act on the dialog. Message
    // boxes shown on the way are closed with OK; their texts, then the
    // dialog's caption, are recorded in m_vistos, and what the lists show
    // while a box is up in m_listasDuranteMensaje.
    void configurar(const Accion &accion);
    void abrirPuerto();
    void comprobarEstadoMostrado(bool abierto);
    QString textoMemo() const;

    std::unique_ptr<ParPty> m_pty;
    std::unique_ptr<TForm1> m_form;
    QStringList m_vistos;
    // Replaced at each message box, while m_vistos grows. It stays empty in a row that shows no
    // box.
    QStringList m_listasDuranteMensaje;
};

void TstConfigura::init()
{
    // Made before the window, so that COM1 already leads to this pseudo-terminal when the window
    // and its dialogs come to use it.
    m_pty = std::make_unique<ParPty>(1);
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    // One test object serves every row, so what an earlier row recorded would otherwise be counted
    // in this one.
    m_vistos.clear();
    m_listasDuranteMensaje.clear();
}

void TstConfigura::cleanup()
{
    // The reverse of init: the window lets go of its port while the pseudo-terminal is still
    // there, so it never meets a device that hung up.
    m_form.reset();
    m_pty.reset();
}

Ajustes TstConfigura::ajustesActuales() const
{
    // Read from the port itself and not from the lists, so a test sees what was really written
    // back. The values below are positional and follow the field order of Ajustes.
    const TPuertoSeries *p = m_form->PuertoSeries1;
    return {p->NombrePuerto, p->BitesDatos, p->BitsStop, p->Paridad, p->VelocidadBaudios};
}

// Sets the port directly, without the dialog, so that a test of what the dialog shows does not
// depend on what it writes.
void TstConfigura::fijar(const Ajustes &a)
{
    TPuertoSeries *p = m_form->PuertoSeries1;
    p->NombrePuerto = a.puerto;
    p->BitesDatos = a.datos;
    p->BitsStop = a.stop;
    p->Paridad = a.paridad;
    p->VelocidadBaudios = a.velocidad;
}

void TstConfigura::configurar(const Accion &accion)
{
    // Set up before the click at the end, because that click returns only after the dialog has
    // closed. The one step is called again with the current modal window until it returns true.
    PilotoModal piloto({[&](QWidget *modal) {
        if (auto *caja = qobject_cast<QMessageBox *>(modal)) {
            m_vistos << caja->text();
            // The dialog already exists while the box is up, as a child of the window with part of
            // its lists filled; this catches that halfway state.
            if (auto *d = m_form->findChild<TForm2 *>())
                m_listasDuranteMensaje = textosDe(d);
            QTest::mouseClick(caja->button(QMessageBox::Ok), Qt::LeftButton);
            // Not done yet: the same step has to stay in force to meet the dialog that follows the
            // box.
            return false;
        }
        auto *dialogo = qobject_cast<TForm2 *>(modal);
        // No modal window yet, or a different one: wait for the next call.
        if (!dialogo)
            return false;
        // Noted before accion runs, since accion is expected to close the dialog.
        m_vistos << dialogo->windowTitle();
        accion(*dialogo);
        return true;
    }});
    QTest::mouseClick(m_form->BConfigurar, Qt::LeftButton);
    QVERIFY2(!piloto.vencido(), "the dialog was left open");
    // Tells a dialog that never appeared from one that was dealt with.
    QVERIFY(piloto.terminado());
    // The dialog is made as a child of the window, so without being destroyed after use one more
    // would pile up at each click, and findChild would find an old one.
    QVERIFY2(!m_form->findChild<TForm2 *>(), "the dialog outlived its use");
}

void TstConfigura::abrirPuerto()
{
    // Through the button, so that the window's own handling of an open runs and its LED and
    // buttons follow.
    QTest::mouseClick(m_form->BAbrirPuerto, Qt::LeftButton);
    QVERIFY(m_form->PuertoSeries1->abierto());
}

QString TstConfigura::textoMemo() const
{
    return m_form->findChild<MemoTexto *>("Memo1")->texto();
}

// Checks only what the window shows. Whether the port is really open is asked separately through
// abierto(), so that a display out of step with the port is noticed.
void TstConfigura::comprobarEstadoMostrado(bool abierto)
{
    QCOMPARE(m_form->zLed1->LEDColor(), abierto ? TzLed::lctGreen : TzLed::lctRed);
    QCOMPARE(m_form->zLed1->isEnabled(), abierto);
    // The one control that goes the other way: it is enabled while the port is closed.
    QCOMPARE(m_form->BAbrirPuerto->isEnabled(), !abierto);
    QCOMPARE(m_form->BCerrarPuerto->isEnabled(), abierto);
    QCOMPARE(m_form->BEnviar->isEnabled(), abierto);
}

// --- The dialog on its own -------------------------------------------------

void TstConfigura::formaGuardada_data()
{
    // Each row is named after a control's objectName, and formaGuardada finds the control by that
    // name. "lugar" is in dialog coordinates; "textos" holds a single caption for a label or
    // button, and the whole list of items, in order, for a combo box.
    QTest::addColumn<QRect>("lugar");
    QTest::addColumn<QStringList>("textos");

    QTest::newRow("Label1") << QRect(32, 24, 31, 13) << QStringList{"Puerto"};
    QTest::newRow("Label2") << QRect(32, 56, 63, 13) << QStringList{"Birs de Datos"};
    QTest::newRow("Label3") << QRect(32, 88, 52, 13) << QStringList{"Bit de Stop"};
    QTest::newRow("Label4") << QRect(32, 120, 36, 13) << QStringList{"Paridad"};
    QTest::newRow("Label5") << QRect(32, 152, 47, 13) << QStringList{"Velocidad"};
    // Its corner is at 127, 21, while the other four lists start at x 128; places are compared to
    // the pixel.
    QTest::newRow("CBPuerto") << QRect(127, 21, 145, 21)
                              << QStringList{"COM1", "COM2", "COM3", "COM4", "COM5",
                                             "COM6", "COM7", "COM8", "COM9"};
    QTest::newRow("CBDatos") << QRect(128, 56, 145, 21) << QStringList{"Bit 6", "Bit 7", "Bit 8"};
    QTest::newRow("CBStop") << QRect(128, 88, 145, 21)
                            << QStringList{"1    Bit de Stop", "1,5 Bit de Stop", "2    Bit de Stop"};
    QTest::newRow("CBParidad") << QRect(128, 120, 145, 21)
                               << QStringList{"No Paridad", "Paridad Impar", "Paridad Par"};
    // The thirteen in their places, then the ten faster ones beside the stored form's.
    QTest::newRow("CBVel") << QRect(128, 152, 145, 21)
                           << QStringList{"110", "300", "600", "1200", "2400", "4800", "9600",
                                          "14400", "19200", "38400", "56000", "57600", "115200",
                                          "230400", "460800", "500000", "576000", "921600",
                                          "1000000", "1500000", "2000000", "3000000", "4000000"};
    QTest::newRow("BitBtn1") << QRect(32, 192, 89, 33) << QStringList{"&Yes"};
    QTest::newRow("BitBtn2") << QRect(184, 192, 91, 33) << QStringList{"Cancel"};
}

void TstConfigura::formaGuardada()
{
    QFETCH(QRect, lugar);
    QFETCH(QStringList, textos);

    // Never shown: the places, sizes and texts have to be right from construction alone.
    TForm2 dialogo(m_form.get());
    QCOMPARE(dialogo.windowTitle(), QString("Configuración"));
    QCOMPARE(dialogo.size(), QSize(598, 241)); // the stored form's 298, and the line's controls beside
    // Equal limits mean that the user cannot resize the dialog, so the fixed places below stay
    // valid.
    QCOMPARE(dialogo.minimumSize(), dialogo.maximumSize());
    // In pixels and not points, so the text keeps its size against the fixed places whatever the
    // screen's resolution.
    QCOMPARE(dialogo.font().pixelSize(), 11);

    auto *control = dialogo.findChild<QWidget *>(QTest::currentDataTag());
    QVERIFY(control);
    if (auto *etiqueta = qobject_cast<QLabel *>(control)) {
        // A label is as wide as its caption in the font at hand.
        QCOMPARE(etiqueta->pos(), lugar.topLeft());
        // The width and height given in a label's row are not compared; what matters is that the
        // caption fits.
        QVERIFY2(etiqueta->sizeHint().width() <= etiqueta->width(), "the caption is cut off");
        QCOMPARE(QStringList{etiqueta->text()}, textos);
        return;
    }
    QCOMPARE(control->geometry(), lugar);
    if (auto *b = qobject_cast<QPushButton *>(control)) {
        QCOMPARE(QStringList{b->text()}, textos);
        QVERIFY(!b->icon().isNull());
        // BitBtn1 alone is the default button, which is what makes Enter in a list count as Yes in
        // the tests further on.
        QCOMPARE(b->isDefault(), b->objectName() == "BitBtn1");
    } else {
        auto *cb = qobject_cast<QComboBox *>(control);
        QVERIFY(cb);
        QStringList elementos;
        for (int i = 0; i < cb->count(); ++i)
            elementos << cb->itemText(i);
        QCOMPARE(elementos, textos);
        QVERIFY(cb->isEditable());
    }
}

void TstConfigura::listasSinEleccion()
{
    // The dialog on its own chooses nothing; the presets come from the window when it opens the
    // dialog.
    TForm2 dialogo(m_form.get());
    for (const QString &nombre : kListas) {
        QComboBox *cb = lista(&dialogo, nombre);
        QCOMPARE(cb->currentIndex(), -1);
        QCOMPARE(cb->currentText(), QString());
        // -1 stands for "no item", which is how a list tells that its setting is to be left alone.
        QCOMPARE(TForm2::posicionElegida(*cb), -1);
    }
}

// What the user types over a preset and confirms with Enter: never a new
// item; an item's exact text is as good as picking it.
void TstConfigura::escribirEnLista_data()
{
    QTest::addColumn<QString>("escrito");
    QTest::addColumn<int>("posicion");

    QTest::newRow("texto ajeno") << QString("777") << -1;
    QTest::newRow("vacía") << QString() << -1;
    // 110, 300, 600, 1200: the fourth item, position 3.
    QTest::newRow("texto de un elemento") << QString("1200") << 3;
}

void TstConfigura::escribirEnLista()
{
    QFETCH(QString, escrito);
    QFETCH(int, posicion);

    TForm2 dialogo(m_form.get());
    // Starts at "9600", position 6, so neither -1 nor 3 can be mistaken for the preset.
    dialogo.CBVel->setCurrentIndex(6);
    PilotoModal piloto({[&](QWidget *modal) {
        // Typed keys count only once the dialog is the active window; until then the step asks to
        // be called again.
        if (modal != &dialogo || !dialogo.isActiveWindow())
            return false;
        escribirEncima(dialogo.CBVel, escrito);
        QTest::keyClick(dialogo.CBVel, Qt::Key_Return);
        return true;
    }});
    // exec blocks here and the steps above run inside its loop. Return in the list reaches the
    // default button, hence Yes.
    QCOMPARE(dialogo.exec(), TForm2::resultadoSi);
    QVERIFY(!piloto.vencido());
    // Return in an editable combo box can add the typed text as an item; still 23 means that it
    // did not.
    QCOMPARE(dialogo.CBVel->count(), 23);
    QCOMPARE(dialogo.CBVel->currentText(), escrito);
    // Judged by the text in the field: "777" over a preset gives -1, not the old position 6.
    QCOMPARE(TForm2::posicionElegida(*dialogo.CBVel), posicion);
}

void TstConfigura::ordenDeTabulacion()
{
    TForm2 dialogo(m_form.get());
    QStringList orden;
    PilotoModal piloto({[&](QWidget *modal) {
        if (modal != &dialogo || !dialogo.isActiveWindow())
            return false;
        // A known start, so the order does not depend on which control has the focus at first.
        dialogo.CBPuerto->setFocus();
        // Ten controls take the focus; the eleventh reading shows that Tab comes round to CBPuerto
        // again.
        for (int i = 0; i < 11; ++i) {
            QWidget *foco = QApplication::focusWidget();
            if (!foco)
                break;
            // An editable combo box hands the focus to its line edit.
            auto *cb = qobject_cast<QComboBox *>(foco->parentWidget());
            orden << (cb ? cb->objectName() : foco->objectName());
            QTest::keyClick(foco, Qt::Key_Tab);
        }
        // Nothing else closes the dialog, and exec below would not return without it.
        dialogo.reject();
        return true;
    }});
    dialogo.exec();
    QVERIFY(!piloto.vencido());
    // The line's controls after the stored form's.
    QCOMPARE(orden, (QStringList{"CBPuerto", "CBDatos", "CBStop", "CBParidad", "CBVel", "BitBtn1",
                                 "BitBtn2", "CBFlujo", "CBAlAbrir", "SBBreak", "CBPuerto"}));
}

void TstConfigura::centradoEnLaPantalla()
{
    // In the corner, so that a dialog centred over its parent could not pass for one centred on
    // the screen.
    m_form->move(0, 0);
    TForm2 dialogo(m_form.get());
    dialogo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialogo));
    // The available geometry leaves out panels and docks, so the centre may differ from that of
    // the full screen.
    QCOMPARE(dialogo.geometry().center(), m_form->screen()->availableGeometry().center());
    QCOMPARE(dialogo.size(), QSize(598, 241));
}

// Each COMn item tells which device it opens and what put it there, as the
// port map has it when the dialog is made.
void TstConfigura::dispositivoEnLaAyuda()
{
    // In place before the dialog is made, since the dialog reads the port map at that moment.
    ParPty otro(3);
    // A value inherited from the environment would take the place of the default that is checked
    // for COM2 and COM9.
    qunsetenv("TERMINAL_SERIE_COM2");
    qunsetenv("TERMINAL_SERIE_COM9");
    TForm2 dialogo(m_form.get());
    QComboBox *cb = dialogo.CBPuerto;
    // The tooltip is several lines: the first is the device, the third says where the assignment
    // comes from.
    auto ayuda = [cb](int i) { return cb->itemData(i, Qt::ToolTipRole).toString().split('\n'); };
    QCOMPARE(ayuda(0).first(), m_pty->rutaEsclavo());
    QCOMPARE(ayuda(0).at(2), QString("Según TERMINAL_SERIE_COM1"));
    // The default counts from zero: COM2 is ttyS1, COM9 is ttyS8.
    QCOMPARE(ayuda(1).first(), QString("/dev/ttyS1"));
    QCOMPARE(ayuda(2).first(), otro.rutaEsclavo());
    QCOMPARE(ayuda(8).first(), QString("/dev/ttyS8"));
    QCOMPARE(ayuda(8).at(2), QString("Por omisión"));
    QCOMPARE(cb->itemText(0), QString("COM1"));
}

void TstConfigura::resultados_data()
{
    // The column carries the gesture itself, so one test body covers every way of leaving the
    // dialog.
    QTest::addColumn<Accion>("accion");
    QTest::addColumn<int>("resultado");

    QTest::newRow("clic en Yes") << Accion([](TForm2 &d) {
        QTest::mouseClick(boton(&d, "BitBtn1"), Qt::LeftButton);
    }) << TForm2::resultadoSi;
    QTest::newRow("Intro en una lista") << Accion([](TForm2 &d) {
        QTest::keyClick(d.CBStop, Qt::Key_Return);
    }) << TForm2::resultadoSi;
    // The mnemonic comes from the "&Yes" caption; another caption would change the key.
    QTest::newRow("Alt+Y") << Accion([](TForm2 &d) {
        QTest::keyClick(d.CBStop, Qt::Key_Y, Qt::AltModifier);
    }) << TForm2::resultadoSi;
    QTest::newRow("clic en Cancel") << Accion([](TForm2 &d) {
        QTest::mouseClick(boton(&d, "BitBtn2"), Qt::LeftButton);
    }) << TForm2::resultadoCancelar;
    QTest::newRow("Escape") << Accion([](TForm2 &d) {
        QTest::keyClick(d.CBStop, Qt::Key_Escape);
    }) << TForm2::resultadoCancelar;
    // Closes the native window, as the title bar's button would, and has to count as Cancel.
    QTest::newRow("cierre de la ventana") << Accion([](TForm2 &d) {
        d.windowHandle()->close();
    }) << TForm2::resultadoCancelar;
}

void TstConfigura::resultados()
{
    QFETCH(Accion, accion);
    QFETCH(int, resultado);

    TForm2 dialogo(m_form.get());
    PilotoModal piloto({[&](QWidget *modal) {
        // Keys reach a dialog once it is the active window, which on a busy
        // machine may come a tick after it is shown.
        if (modal != &dialogo || QApplication::activeWindow() != &dialogo)
            return false;
        accion(dialogo);
        return true;
    }});
    QCOMPARE(dialogo.exec(), resultado);
    QVERIFY(!piloto.vencido());
}

// --- The settings exchange of the main window -------------------------------

void TstConfigura::preseleccion_data()
{
    QTest::addColumn<Ajustes>("ajustes");
    QTest::addColumn<QStringList>("vistos");
    QTest::addColumn<QStringList>("textos");

    const QStringList soloDialogo{"Configuración"};
    // Rows with ParidadPar expect this pair: the box comes first, then the dialog.
    const QStringList holaYDialogo{"HOLA", "Configuración"};

    QTest::newRow("arranque")
        << kArranque << soloDialogo
        << QStringList{"COM1", "Bit 8", "1    Bit de Stop", "No Paridad", "9600"};
    QTest::newRow("ParidadPar")
        << Ajustes{pCOM1, Bit8, Stop1, ParidadPar, vel___9600} << holaYDialogo
        << QStringList{"COM1", "Bit 8", "1    Bit de Stop", "Paridad Par", "9600"};
    QTest::newRow("pCOM9")
        << Ajustes{pCOM9, Bit8, Stop1, NoParidad, vel___9600} << soloDialogo
        << QStringList{"COM9", "Bit 8", "1    Bit de Stop", "No Paridad", "9600"};
    // The first item in four of the lists, but "Paridad Par" is the last of its own, at position
    // 2: a preset that took the setting's number for the item's position without regard to the
    // order would be caught here.
    QTest::newRow("ordinal 0 en todo")
        << Ajustes{pCOM1, Bit6, Stop1, ParidadPar, vel____110} << holaYDialogo
        << QStringList{"COM1", "Bit 6", "1    Bit de Stop", "Paridad Par", "110"};
    QTest::newRow("los demás extremos")
        << Ajustes{pCOM5, Bit7, Stop15, ParidadImpar, vel_115200} << soloDialogo
        << QStringList{"COM5", "Bit 7", "1,5 Bit de Stop", "Paridad Impar", "115200"};
}

void TstConfigura::preseleccion()
{
    QFETCH(Ajustes, ajustes);
    QFETCH(QStringList, vistos);
    QFETCH(QStringList, textos);

    fijar(ajustes);
    // Copied out while the dialog lives, as it is gone once configurar returns.
    QStringList mostrados;
    configurar([&](TForm2 &d) {
        mostrados = textosDe(&d);
        // Cancel, so that the last check sees whether merely opening the dialog, and the box
        // before it, changed a setting.
        QTest::mouseClick(boton(&d, "BitBtn2"), Qt::LeftButton);
    });
    QCOMPARE(m_vistos, vistos);
    QCOMPARE(mostrados, textos);
    // While "HOLA" is up the lists before parity are set and the rest are not.
    if (vistos.contains("HOLA"))
        QCOMPARE(m_listasDuranteMensaje, (textos.mid(0, 3) << QString() << QString()));
    QCOMPARE(ajustesActuales(), ajustes);
}

void TstConfigura::confirmarAplicaEnLaProximaApertura_data()
{
    // One text for each name in kListas; an empty one leaves that list at its preset, so the first
    // row also shows that unchanged lists are written back as they were.
    QTest::addColumn<QStringList>("elegidos");
    QTest::addColumn<Ajustes>("ajustes");
    QTest::addColumn<speed_t>("velocidad");
    // A pseudo-terminal keeps 8 data bits and no parity enable whatever it is
    // told; odd parity and two stop bits are what it shows of the line.
    QTest::addColumn<tcflag_t>("control");

    QTest::newRow("Paridad Impar y 1200")
        << QStringList{"", "", "", "Paridad Impar", "1200"}
        << Ajustes{pCOM1, Bit8, Stop1, ParidadImpar, vel___1200} << speed_t(B1200) << tcflag_t(PARODD);
    // Even parity leaves PARODD clear and two stop bits set CSTOPB, so CSTOPB is all that is
    // expected; the first row, odd with one stop bit, is the reverse.
    QTest::newRow("Paridad Par, 7 bits, 2 de stop, 115200")
        << QStringList{"COM1", "Bit 7", "2    Bit de Stop", "Paridad Par", "115200"}
        << Ajustes{pCOM1, Bit7, Stop2, ParidadPar, vel_115200} << speed_t(B115200)
        << tcflag_t(CSTOPB);
}

void TstConfigura::confirmarAplicaEnLaProximaApertura()
{
    QFETCH(QStringList, elegidos);
    QFETCH(Ajustes, ajustes);
    QFETCH(speed_t, velocidad);
    QFETCH(tcflag_t, control);

    configurar([&](TForm2 &d) {
        for (int i = 0; i < kListas.size(); ++i) {
            if (!elegidos[i].isEmpty())
                elegir(lista(&d, kListas[i]), elegidos[i]);
        }
        QTest::mouseClick(boton(&d, "BitBtn1"), Qt::LeftButton);
    });
    QCOMPARE(ajustesActuales(), ajustes);
    // Confirming stores the settings but does not open the port.
    QVERIFY(!m_form->PuertoSeries1->abierto());

    abrirPuerto();
    const termios t = m_pty->estadoEsclavo();
    QCOMPARE(cfgetospeed(&t), velocidad);
    QCOMPARE(cfgetispeed(&t), velocidad);
    // Masked to the two flags that the table speaks of; the rest of c_cflag is left out of the
    // comparison.
    QCOMPARE(t.c_cflag & (PARODD | CSTOPB), control);
}

void TstConfigura::confirmarConElPuertoAbiertoLoCierra()
{
    // Open before the dialog, so that confirming meets a port in use; the check after it makes
    // sure the window showed it open to begin with.
    abrirPuerto();
    comprobarEstadoMostrado(true);

    configurar([](TForm2 &d) {
        elegir(d.CBVel, "2400");
        QTest::keyClick(d.CBVel, Qt::Key_Return);
    });
    QVERIFY(!m_form->PuertoSeries1->abierto());
    comprobarEstadoMostrado(false);
    QCOMPARE(m_form->PuertoSeries1->VelocidadBaudios, vel___2400);

    // Closed for real: the device is free for another user.
    const HANDLE otro =
        CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFileA reports failure with INVALID_HANDLE_VALUE and not with null.
    QVERIFY(otro != INVALID_HANDLE_VALUE);
    CloseHandle(otro);
}

void TstConfigura::cancelarNoCambiaNada_data()
{
    QTest::addColumn<Accion>("cerrar");

    QTest::newRow("Cancel") << Accion([](TForm2 &d) {
        QTest::mouseClick(boton(&d, "BitBtn2"), Qt::LeftButton);
    });
    QTest::newRow("Escape") << Accion([](TForm2 &d) {
        QTest::keyClick(d.CBParidad, Qt::Key_Escape);
    });
    QTest::newRow("cierre de la ventana") << Accion([](TForm2 &d) {
        d.windowHandle()->close();
    });
}

void TstConfigura::cancelarNoCambiaNada()
{
    QFETCH(Accion, cerrar);

    abrirPuerto();
    configurar([&](TForm2 &d) {
        // All five differ from kArranque, so any one written back by mistake shows in the
        // comparison.
        elegir(d.CBPuerto, "COM9");
        elegir(d.CBDatos, "Bit 6");
        elegir(d.CBStop, "2    Bit de Stop");
        elegir(d.CBParidad, "Paridad Impar");
        elegir(d.CBVel, "1200");
        cerrar(d);
    });
    QCOMPARE(ajustesActuales(), kArranque);
    QVERIFY(m_form->PuertoSeries1->abierto());
    comprobarEstadoMostrado(true);

    // Still open with the old settings, and still working.
    const termios t = m_pty->estadoEsclavo();
    // The device is asked too: the stored settings could be right while the line had been changed.
    QCOMPARE(cfgetospeed(&t), speed_t(B9600));
    m_pty->escribir("z");
    // The byte arrives through the event loop, so the check is repeated until it shows or time
    // runs out.
    QTRY_VERIFY(textoMemo().contains('z'));
}

void TstConfigura::listaVaciaOEscritaConservaSuAjuste_data()
{
    QTest::addColumn<int>("cual");
    QTest::addColumn<QString>("escrito");

    // Two rows for each list, ten in all; the index is passed on as "cual".
    for (int i = 0; i < kListas.size(); ++i) {
        const QByteArray nombre = kListas[i].toLatin1();
        QTest::newRow(nombre + " vacía") << i << QString();
        QTest::newRow(nombre + " escrita encima") << i << QString("777");
    }
}

void TstConfigura::listaVaciaOEscritaConservaSuAjuste()
{
    QFETCH(int, cual);
    QFETCH(QString, escrito);

    // The other four lists are changed, so a write-back that did nothing
    // would not pass for a list left alone.
    const QStringList otros{"COM2", "Bit 7", "2    Bit de Stop", "Paridad Impar", "1200"};
    Ajustes esperado{pCOM2, Bit7, Stop2, ParidadImpar, vel___1200};
    // Only the list under test keeps its starting value. For cual 3 the expected parity is
    // NoParidad although "Paridad Impar" was picked first, and the other four are as in otros.
    switch (cual) {
    case 0: esperado.puerto = kArranque.puerto; break;
    case 1: esperado.datos = kArranque.datos; break;
    case 2: esperado.stop = kArranque.stop; break;
    case 3: esperado.paridad = kArranque.paridad; break;
    default: esperado.velocidad = kArranque.velocidad; break;
    }

    configurar([&](TForm2 &d) {
        for (int i = 0; i < kListas.size(); ++i) {
            // The user picks first: what counts is what the field shows at the end.
            elegir(lista(&d, kListas[i]), otros[i]);
            if (i == cual)
                escribirEncima(lista(&d, kListas[i]), escrito);
        }
        QTest::mouseClick(boton(&d, "BitBtn1"), Qt::LeftButton);
    });
    QCOMPARE(ajustesActuales(), esperado);
}

// The message box and the dialog run loops of their own; the port must keep
// being served by them: bytes received show up in the memo, queued bytes leave.
void TstConfigura::elPuertoSigueServidoMientrasTanto_data()
{
    QTest::addColumn<TParidad>("paridad");
    QTest::addColumn<bool>("durante_hola");

    // The parity decides which loop is tested: with ParidadPar the "HOLA" box comes up before the
    // dialog, with NoParidad the dialog comes straight away.
    QTest::newRow("diálogo") << NoParidad << false;
    QTest::newRow("mensaje HOLA") << ParidadPar << true;
}

void TstConfigura::elPuertoSigueServidoMientrasTanto()
{
    QFETCH(TParidad, paridad);
    QFETCH(bool, durante_hola);

    m_form->PuertoSeries1->Paridad = paridad;
    abrirPuerto();
    // Queued now, they can only leave once a modal loop serves the worker.
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);

    // The six bytes that Button1 is expected to send.
    const QByteArray lineaDePrueba("\r\nOK\r\n");
    QByteArray salido;
    bool recibido = false;
    bool escrito = false;
    // Called again and again while the modal window is up; what it has seen so far is kept in the
    // variables above. It is done only when both directions have worked.
    auto servido = [&](QWidget *modal) {
        if (!modal)
            return false;
        // Written once, and from inside the modal loop, so the bytes cannot have been received
        // before it began.
        if (!escrito) {
            m_pty->escribir("xyz");
            escrito = true;
        }
        // Asks only for what is left: with four of the six bytes read, for two more.
        salido += m_pty->leer(int(lineaDePrueba.size() - salido.size()), 1);
        recibido = textoMemo().contains("xyz");
        return recibido && salido.size() >= lineaDePrueba.size();
    };

    PilotoModal piloto({[&](QWidget *modal) {
                            // In the "HOLA" row only the box will do. In the other row anything
                            // that is not a box passes this half, even no window at all, which
                            // servido then turns away.
                            return (qobject_cast<QMessageBox *>(modal) != nullptr) == durante_hola
                                   && servido(modal);
                        },
                        [&](QWidget *modal) {
                            if (auto *caja = qobject_cast<QMessageBox *>(modal)) {
                                QTest::mouseClick(caja->button(QMessageBox::Ok), Qt::LeftButton);
                                // After the box the dialog still comes, so this step goes on until
                                // it has cancelled that one too.
                                return false;
                            }
                            auto *dialogo = qobject_cast<TForm2 *>(modal);
                            if (!dialogo)
                                return false;
                            QTest::mouseClick(boton(dialogo, "BitBtn2"), Qt::LeftButton);
                            return true;
                        }});
    QTest::mouseClick(m_form->BConfigurar, Qt::LeftButton);
    QVERIFY2(!piloto.vencido(),
             qPrintable("received: " + QString::number(recibido) + ", sent: " + salido.toHex(' ')));
    // The exact bytes, since the length checked above says nothing of their content.
    QCOMPARE(salido, lineaDePrueba);
    QVERIFY(textoMemo().contains("xyz"));
    // Cancelling leaves the port open, so it was served throughout and not reopened by a
    // confirmation.
    QVERIFY(m_form->PuertoSeries1->abierto());
}

QTEST_MAIN(TstConfigura)
#include "tst_configura.moc"

// What the main window does with received text beyond the stored form's
// rendering, used as a user would: Ver > UTF-8, Secuencias de escape and CR
// inicia línea on bytes that reach the port cut between two reads; Ver >
// Recibido al final and the hint that leads to it; the options kept; and
// the find bar under the memo (Ctrl+F, F3, Shift+F3, Escape). A
// pseudo-terminal plays the device.
#include "ArchivoEntero.h"
#include "BarraMenus.h"
#include "Form1.h"
#include "MapaPuertos.h"
#include "MemoTexto.h"
#include "ParPty.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestRecibido : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cortadoEntreLecturas_data();
    void cortadoEntreLecturas();
    void cortadoAlCerrar();
    void capturas_data();
    void capturas();
    void recibidoAlFinal();
    void pistaDeRecibidoAlFinal();
    void opcionesGuardadas();
    void barraBuscar();

private:
    void nuevaVentana();
    void abrir();
    // Writes datos, and waits until the window has handled each byte.
    void recibir(const QByteArray &datos);
    MemoTexto *memo() { return m_form->Memo1; }
    const BarraMenus::Acciones &acciones() { return m_form->menus()->acciones(); }
    template <typename T = QWidget>
    T *control(const char *nombre)
    {
        T *w = m_form->findChild<T *>(QLatin1String(nombre));
        if (!w)
            qFatal("no control %s", nombre);
        return w;
    }

    std::unique_ptr<ParPty> m_pty;
    std::unique_ptr<TForm1> m_form;
    qint64 m_manejados = 0; // bytes the window's handler has taken
    QTemporaryDir m_carpeta;
};

void TestRecibido::init()
{
    m_pty = std::make_unique<ParPty>(1);
    nuevaVentana();
}

void TestRecibido::cleanup()
{
    m_form.reset();
    m_pty.reset();
    MapaPuertos::instalar(MapaPuertos());
}

void TestRecibido::nuevaVentana()
{
    m_form.reset();
    m_form = std::make_unique<TForm1>();
    // The component's event, as the window sets it, with a count around it.
    TPuertoSeries *puerto = m_form->PuertoSeries1;
    puerto->OnPuertoLeer = [this, f = m_form.get()](QObject *origen, BYTE x) {
        ++m_manejados;
        f->PuertoSeries1PuertoLeer(origen, x);
    };
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestRecibido::abrir()
{
    QTest::mouseClick(m_form->BAbrirPuerto, Qt::LeftButton);
    QVERIFY(m_form->PuertoSeries1->abierto());
}

void TestRecibido::recibir(const QByteArray &datos)
{
    const qint64 hasta = m_manejados + datos.size();
    m_pty->escribir(datos);
    QVERIFY(QTest::qWaitFor([&] { return m_manejados == hasta; }, 10000));
}

void TestRecibido::cortadoEntreLecturas_data()
{
    QTest::addColumn<QStringList>("opciones"); // the Ver menu's actions to trigger
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("esperado");

    QTest::newRow("UTF-8") << QStringList{"accionUtf8"} << QByteArray("23,5 \xC2\xB0" "C \xE2\x82\xAC\xF0\x9F\x98\x80")
                           << QStringLiteral("23,5 °C €\U0001F600");
    QTest::newRow("colores quitados") << QStringList{"accionEscapesQuitadas"}
                                      << QByteArray("\x1B[0;32mI (5) wifi\x1B[0m\r\n") << QStringLiteral("I (5) wifi 13  10 \n");
    QTest::newRow("OSC y UTF-8") << QStringList{"accionUtf8", "accionEscapesQuitadas"}
                                 << QByteArray("\x1B]0;a\xC3\xB1o\x1B\\\xC3\xB1") << QStringLiteral("ñ");
    QTest::newRow("CR LF, una línea") << QStringList{"accionCrIniciaLinea"} << QByteArray("a\rb\r\nc")
                                      << QStringLiteral("a 13 \nb 13  10 \nc");
}

// Each cut, the first part read by the port before the second is written:
// the whole shows the same, whatever the reads.
void TestRecibido::cortadoEntreLecturas()
{
    QFETCH(QStringList, opciones);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, esperado);
    for (const QString &o : opciones)
        control<QAction>(qPrintable(o))->trigger();
    abrir();
    for (qsizetype corte = 1; corte < bytes.size(); ++corte) {
        QTest::mouseClick(m_form->Button2, Qt::LeftButton);
        recibir(bytes.left(corte));
        QVERIFY2(esperado.startsWith(memo()->texto()), qPrintable(QStringLiteral("cut at %1").arg(corte)));
        recibir(bytes.mid(corte));
        QCOMPARE(memo()->texto(), esperado);
    }
}

// A character or a sequence cut short when the port closes is shown as its
// bytes, and a capture of the text has it too.
void TestRecibido::cortadoAlCerrar()
{
    acciones().utf8->trigger();
    abrir();
    recibir("x\xE2\x82");
    QCOMPARE(memo()->texto(), QStringLiteral("x"));
    QTest::mouseClick(m_form->BCerrarPuerto, Qt::LeftButton);
    QCOMPARE(memo()->texto(), QStringLiteral("x 226  130 "));
    abrir();
    recibir("\xC3\xB1");
    QCOMPARE(memo()->texto(), QStringLiteral("x 226  130 ñ"));
}

// With every option on and each byte in a read of its own, a capture of
// the bytes still holds the bytes as they came, and a capture of the text
// what the memo shows, in UTF-8.
void TestRecibido::capturas_data()
{
    QTest::addColumn<bool>("bytes");
    QTest::newRow("bytes") << true;
    QTest::newRow("texto") << false;
}

void TestRecibido::capturas()
{
    QFETCH(bool, bytes);
    const auto tipo = bytes ? RegistroEnArchivo::Tipo::Bytes : RegistroEnArchivo::Tipo::Texto;
    for (const char *a : {"accionUtf8", "accionEscapesQuitadas", "accionCrIniciaLinea"})
        control<QAction>(a)->trigger();
    const QString ruta = m_carpeta.filePath(QStringLiteral("captura"));
    QCOMPARE(m_form->sesion().empezarRegistro(ruta, tipo, false), QString());
    abrir();
    const QByteArray datos("\x1B[0;32mI (7) 23,5 \xC2\xB0" "C \xF0\x9F\x98\x80\x1B[0m\ra\xE2\x82\r\n\x1B]0;x\x07" "b\xC3");
    for (const char c : datos)
        recibir(QByteArray(1, c));
    QTest::mouseClick(m_form->BCerrarPuerto, Qt::LeftButton);
    m_form->sesion().pararRegistro();
    QCOMPARE(memo()->texto(), QStringLiteral("I (7) 23,5 °C \U0001F600 13 \na 226  130  13  10 \nb 195 "));
    QCOMPARE(leer(ruta), bytes ? datos : memo()->texto().toUtf8());
}

// Received text goes to the end, and the user's selection stays; a caret
// at the end goes on following the text.
void TestRecibido::recibidoAlFinal()
{
    abrir();
    recibir("uno\ndos");
    acciones().recibidoAlFinal->trigger();
    memo()->ponerCursor(0, 3);
    recibir(" tres\ncuatro");
    QCOMPARE(memo()->texto(), QStringLiteral("uno 10 \ndos tres 10 \ncuatro"));
    QCOMPARE(memo()->ancla(), 0);
    QCOMPARE(memo()->cursor(), 3);
    memo()->ponerCursor(memo()->largo(), memo()->largo());
    recibir("!\n");
    QCOMPARE(memo()->cursor(), memo()->largo());
    // Off again: at the caret, as the window always put it.
    acciones().recibidoAlFinal->trigger();
    memo()->ponerCursor(0, 3);
    recibir("1");
    QVERIFY(memo()->texto().startsWith(QStringLiteral("1 10 \ndos")));
}

// The first time received text replaces a selection, the status bar says
// how to keep it; once a run.
void TestRecibido::pistaDeRecibidoAlFinal()
{
    abrir();
    recibir("hola\n");
    memo()->ponerCursor(memo()->largo(), memo()->largo());
    recibir("sin selección");
    QCOMPARE(m_form->statusBar()->currentMessage(), QString());
    memo()->seleccionarTodo();
    recibir("x");
    QCOMPARE(memo()->texto(), QStringLiteral("x"));
    QVERIFY2(m_form->statusBar()->currentMessage().contains(QStringLiteral("Ver > Recibido al final")),
             qPrintable(m_form->statusBar()->currentMessage()));
    m_form->statusBar()->clearMessage();
    memo()->seleccionarTodo();
    recibir("y");
    QCOMPARE(m_form->statusBar()->currentMessage(), QString());
}

// Chosen in one run, there in the next, and shown so; the window's own way
// chosen again takes the keys out of the file.
void TestRecibido::opcionesGuardadas()
{
    const QString archivo = m_carpeta.filePath(QStringLiteral("terminal-serie.conf"));
    const QByteArray puertos("[puertos]\nCOM2=/dev/ttyUSB7\n");
    escribir(archivo, puertos);
    MapaPuertos mapa;
    mapa.fijarArchivo(archivo);
    MapaPuertos::instalar(mapa);
    nuevaVentana();
    QVERIFY(control<QAction>("accionEscapesTalCual")->isChecked());
    acciones().utf8->trigger();
    control<QAction>("accionEscapesQuitadas")->trigger();
    acciones().crIniciaLinea->trigger();
    acciones().recibidoAlFinal->trigger();
    QCOMPARE(leer(archivo), puertos + "\n[sesion]\nmarcasDeTiempo=false\nhexadecimal=false\ntipoDeRegistro=bytes\n"
                                      "reconectarAlVolver=true\nenvio=unBytePorVuelta\nutf8=true\n"
                                      "secuenciasDeEscape=quitadas\ncrIniciaLinea=true\nrecibidoAlFinal=true\n");

    nuevaVentana();
    for (const char *a : {"accionUtf8", "accionEscapesQuitadas", "accionCrIniciaLinea", "accionRecibidoAlFinal"})
        QVERIFY2(control<QAction>(a)->isChecked(), a);
    abrir();
    recibir("a");
    memo()->seleccionarTodo();
    recibir("\x1B[1m\xC3\xA9\rx");
    QCOMPARE(memo()->texto(), QStringLiteral("aé 13 \nx"));
    QCOMPARE(memo()->seleccion(), QStringLiteral("a")); // it stayed: received at the end

    acciones().utf8->trigger();
    control<QAction>("accionEscapesTalCual")->trigger();
    acciones().crIniciaLinea->trigger();
    acciones().recibidoAlFinal->trigger();
    QCOMPARE(leer(archivo), puertos + "\n[sesion]\nmarcasDeTiempo=false\nhexadecimal=false\ntipoDeRegistro=bytes\n"
                                      "reconectarAlVolver=true\nenvio=unBytePorVuelta\n");
}

// Ctrl+F opens the bar under the memo with the focus in it; typing, Enter,
// F3 and Shift+F3 select each match and say which of how many, and that
// the search went on from the start; Escape closes it and gives the memo
// back its place and the focus.
void TestRecibido::barraBuscar()
{
    abrir();
    recibir("ok ERROR 1\nok\nerror 2\nok ERROR 3\n");
    const QRect lugar = memo()->geometry();
    memo()->setFocus();
    memo()->ponerCursor(0, 0);
    QTest::keyClick(memo(), Qt::Key_F, Qt::ControlModifier);
    auto *barra = control("BarraBuscar");
    auto *texto = control<QLineEdit>("BuscarTexto");
    auto *estado = control<QLabel>("BuscarEstado");
    QVERIFY(barra->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), texto);
    QCOMPARE(barra->geometry().bottom(), lugar.bottom());
    QCOMPARE(barra->geometry().left(), lugar.left());
    QCOMPARE(barra->width(), lugar.width());
    QCOMPARE(memo()->geometry().bottom() + 1, barra->y());

    const auto elegido = [this] { return memo()->seleccion(); };
    const auto desde = [this] { return std::min(memo()->cursor(), memo()->ancla()); };
    QTest::keyClicks(texto, QStringLiteral("error"));
    QTRY_COMPARE(estado->text(), QStringLiteral("Coincidencia 1 de 3."));
    QCOMPARE(elegido(), QStringLiteral("ERROR"));
    QCOMPARE(desde(), 3);
    QTest::keyClick(texto, Qt::Key_Return);
    QTRY_COMPARE(estado->text(), QStringLiteral("Coincidencia 2 de 3."));
    QCOMPARE(elegido(), QStringLiteral("error"));
    QTest::keyClick(texto, Qt::Key_F3);
    QTRY_COMPARE(estado->text(), QStringLiteral("Coincidencia 3 de 3."));
    QTest::keyClick(texto, Qt::Key_F3);
    QTRY_COMPARE(estado->text(), QStringLiteral("Se llegó al final; se siguió desde el principio. Coincidencia 1 de 3."));
    QCOMPARE(desde(), 3);
    QTest::keyClick(texto, Qt::Key_F3, Qt::ShiftModifier);
    QTRY_COMPARE(estado->text(), QStringLiteral("Se llegó al principio; se siguió desde el final. Coincidencia 3 de 3."));
    QTest::keyClick(control("BuscarMayusculas"), Qt::Key_Space);
    QTRY_COMPARE(estado->text(), QStringLiteral("Se llegó al final; se siguió desde el principio. La única coincidencia."));
    QCOMPARE(desde(), 22);
    QTest::keyClicks(texto, QStringLiteral("x"));
    QTRY_COMPARE(estado->text(), QStringLiteral("No se encontró «errorx»."));
    QTest::keyClick(texto, Qt::Key_Backspace);
    QTRY_COMPARE(estado->text(), QStringLiteral("La única coincidencia."));

    QTest::keyClick(texto, Qt::Key_Escape);
    QVERIFY(!barra->isVisible());
    QCOMPARE(memo()->geometry(), lugar);
    QCOMPARE(QApplication::focusWidget(), memo());
    // F3 with the bar closed finds the next match of what it holds.
    memo()->ponerCursor(0, 0);
    QTest::keyClick(memo(), Qt::Key_F3);
    QTRY_COMPARE(desde(), 22);
    QVERIFY(!barra->isVisible());
}

QTEST_MAIN(TestRecibido)
#include "tst_recibido.moc"

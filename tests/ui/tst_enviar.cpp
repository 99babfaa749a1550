// What the main window sends, used as a user would: a file chosen in
// Archivo > Enviar archivo… and its progress, cancelled or cut short by a
// close; lines typed as hexadecimal; the history of sent lines across two
// windows; Enter that sends; the local echo. A pseudo-terminal plays the
// device; files are real.
#include "ArchivoEntero.h"
#include "BarraMenus.h"
#include "CazaAvisos.h"
#include "Form1.h"
#include "MapaPuertos.h"
#include "MemoTexto.h"
#include "ParPty.h"
#include "PilotoModal.h"
#include "SinPrivilegios.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>

namespace {

// Every byte value, in an order of its own.
QByteArray binario(qsizetype tamano)
{
    QByteArray datos(tamano, Qt::Uninitialized);
    for (qsizetype i = 0; i < tamano; ++i)
        datos[i] = char((i * 167 + i / 256 + 13) % 256);
    return datos;
}

void teclear(QWidget *w, const QString &texto)
{
    for (const QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

class TestEnviar : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void archivoDesdeElMenu();
    void archivoCortadoAMedias_data();
    void archivoCortadoAMedias();
    void archivoQueNoSeEnvia_data();
    void archivoQueNoSeEnvia();
    void lineaHexadecimal_data();
    void lineaHexadecimal();
    void historialEntreVentanas();
    void introEnviaLaLinea();
    void ecoLocal_data();
    void ecoLocal();
    void ecoDondeLoRecibido_data();
    void ecoDondeLoRecibido();

private:
    template <class T = QWidget>
    T *control(const QString &nombre)
    {
        T *w = m_form->findChild<T *>(nombre);
        if (w == nullptr)
            qFatal("no control %s", qPrintable(nombre));
        return w;
    }
    const BarraMenus::Acciones &acciones() { return m_form->menus()->acciones(); }
    QLineEdit *caja() { return m_form->EEnviar; }
    void nuevaVentana();
    void abrir();
    void elegirFinal(int fin) { control<QRadioButton>(QStringLiteral("FinalEncio%1").arg(fin))->click(); }
    // Types linea over what the box holds and clicks Enviar.
    void enviar(const QString &linea);
    // Archivo > Enviar archivo…, the path typed into the dialog's name field.
    void elegirArchivo(const QString &ruta);

    std::unique_ptr<ParPty> m_pty;
    std::unique_ptr<TForm1> m_form;
    QTemporaryDir m_carpeta;
};

void TestEnviar::init()
{
    // Each case starts with no history of the case before. Run by hand
    // without CTest's folders, QDir("") would be the working folder.
    const QString estado = qEnvironmentVariable("XDG_STATE_HOME");
    QVERIFY2(!estado.isEmpty(), "XDG_STATE_HOME unset: run it through ctest");
    QDir(estado).removeRecursively();
    m_pty = std::make_unique<ParPty>(1);
    nuevaVentana();
}

void TestEnviar::cleanup()
{
    m_form.reset();
    m_pty.reset();
    MapaPuertos::instalar(MapaPuertos());
}

void TestEnviar::nuevaVentana()
{
    m_form.reset();
    m_form = std::make_unique<TForm1>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestEnviar::abrir()
{
    QTest::mouseClick(m_form->BAbrirPuerto, Qt::LeftButton);
    QVERIFY(m_form->PuertoSeries1->abierto());
}

void TestEnviar::enviar(const QString &linea)
{
    caja()->selectAll();
    caja()->del();
    teclear(caja(), linea);
    QTest::mouseClick(m_form->BEnviar, Qt::LeftButton);
}

void TestEnviar::elegirArchivo(const QString &ruta)
{
    PilotoModal piloto({[&](QWidget *modal) {
        auto *dialogo = qobject_cast<QFileDialog *>(modal);
        auto *nombre = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (!dialogo || dialogo->acceptMode() != QFileDialog::AcceptOpen || !nombre || !dialogo->isAncestorOf(nombre))
            return false;
        QTest::keyClicks(nombre, ruta);
        QTest::keyClick(nombre, Qt::Key_Return); // its "Open"
        return true;
    }});
    acciones().enviarArchivo->trigger();
    QVERIFY(piloto.terminado());
}

// Every byte value, 64 times the send queue, arrives as it is in the file;
// meanwhile the status bar shows it, its figures never widening the window,
// and a typed line waits for it. At its end the window says so and is as
// before: the Envío option's pace back, nothing echoed.
void TestEnviar::archivoDesdeElMenu()
{
    const QByteArray datos = binario(64 * 1024 + 3);
    const QString archivo = m_carpeta.filePath(QStringLiteral("firmware.bin"));
    escribir(archivo, datos);
    abrir();
    elegirArchivo(archivo);
    auto *panel = control(QStringLiteral("PanelEnvioArchivo"));
    QVERIFY(panel->isVisible());
    QVERIFY(!acciones().enviarArchivo->isEnabled());
    QVERIFY2(control<QLabel>(QStringLiteral("EnvioTexto"))->text().startsWith(QStringLiteral("Enviando firmware.bin: ")),
             qPrintable(control<QLabel>(QStringLiteral("EnvioTexto"))->text()));

    CazaAvisos avisos;
    enviar(QStringLiteral("hola"));
    QCOMPARE(avisos.textos().size(), 1);
    QVERIFY2(avisos.textos().first().startsWith(QStringLiteral("Se está enviando firmware.bin")),
             qPrintable(avisos.textos().first()));
    const QSize tamano = m_form->size();

    const QByteArray llegado = m_pty->leer(int(datos.size()), 60000);
    QCOMPARE(llegado.size(), datos.size());
    QVERIFY(llegado == datos);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 20000);
    QCOMPARE(m_form->size(), tamano);
    QVERIFY(acciones().enviarArchivo->isEnabled());
    const QString mensaje = m_form->statusBar()->currentMessage();
    QVERIFY2(mensaje.startsWith(QStringLiteral("Enviado firmware.bin: 65539 bytes en ")), qPrintable(mensaje));
    QCOMPARE(m_form->PuertoSeries1->ritmoEnvio(), TRitmoEnvio::UnBytePorVuelta);
    QVERIFY(m_pty->leerDurante(200).isEmpty());
    QVERIFY(m_form->Memo1->texto().isEmpty());
}

// Stopped half-way by the user's button, the port's close or the device's
// loss: the message says how much went, and the device has exactly that
// leading part of the file.
void TestEnviar::archivoCortadoAMedias_data()
{
    QTest::addColumn<QString>("como");
    QTest::addColumn<QString>("dice");
    QTest::newRow("Cancelar envío") << "EnvioCancelar" << "Envío de f.bin cancelado. ";
    QTest::newRow("Cerrar Puerto") << "BCerrarPuerto" << "Envío de f.bin detenido: se cerró el puerto. ";
    QTest::newRow("dispositivo perdido") << "" << "Envío de f.bin detenido: se perdió el puerto. ";
}

void TestEnviar::archivoCortadoAMedias()
{
    QFETCH(QString, como);
    QFETCH(QString, dice);
    const QByteArray datos = binario(1024 * 1024);
    escribir(m_carpeta.filePath(QStringLiteral("f.bin")), datos);
    abrir();
    elegirArchivo(m_carpeta.filePath(QStringLiteral("f.bin")));
    QByteArray llegado = m_pty->leer(5000, 30000);
    QCOMPARE(llegado.size(), 5000);
    CazaAvisos avisos;
    QString mensaje;
    if (como.isEmpty()) {
        // Told in a box beside the port's own: the status bar goes on to
        // the wait for the device.
        m_pty->cerrarMaestro();
        QTRY_COMPARE_WITH_TIMEOUT(avisos.textos().size(), 2, 10000);
        mensaje = avisos.textos().filter(QStringLiteral("Envío de")).value(0);
    } else {
        QTest::mouseClick(control<QPushButton>(como), Qt::LeftButton);
        mensaje = m_form->statusBar()->currentMessage();
        QVERIFY(avisos.textos().isEmpty());
    }
    QVERIFY2(mensaje.startsWith(dice), qPrintable(mensaje));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Se enviaron (\\d+) de 1048576 bytes\\.$")).match(mensaje);
    QVERIFY2(m.hasMatch(), qPrintable(mensaje));
    QVERIFY(!control(QStringLiteral("PanelEnvioArchivo"))->isVisible());
    QVERIFY(acciones().enviarArchivo->isEnabled());
    const qsizetype enviados = m.captured(1).toLongLong();
    QVERIFY(enviados >= 5000 && enviados < datos.size());
    if (como.isEmpty())
        return; // nothing to read it at
    llegado += m_pty->leerDurante(500);
    QCOMPARE(llegado.size(), enviados);
    QVERIFY(llegado == datos.left(enviados));
}

// Nothing sent, and a box that names the file and the reason.
void TestEnviar::archivoQueNoSeEnvia_data()
{
    QTest::addColumn<bool>("abierto");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("sin permiso de lectura") << true << "no hay permiso de lectura";
    QTest::newRow("puerto cerrado") << false << "el puerto está cerrado";
}

void TestEnviar::archivoQueNoSeEnvia()
{
    QFETCH(bool, abierto);
    QFETCH(QString, motivo);
    const QString archivo = m_carpeta.filePath(QStringLiteral("privado.bin"));
    escribir(archivo, "secreto");
    if (abierto) {
        QVERIFY(::chmod(QFile::encodeName(archivo).constData(), 0200) == 0);
        abrir();
    }
    SinPrivilegios usuario;
    CazaAvisos avisos;
    elegirArchivo(archivo);
    QTRY_COMPARE_WITH_TIMEOUT(avisos.textos().size(), 1, 30000);
    QVERIFY2(avisos.textos().first().startsWith(QStringLiteral("No se puede enviar %1: %2").arg(archivo, motivo)),
             qPrintable(avisos.textos().first()));
    QVERIFY(!control(QStringLiteral("PanelEnvioArchivo"))->isVisible());
    QVERIFY(m_pty->leerDurante(200).isEmpty());
}

// Puerto > Envío > Líneas en hexadecimal: the bytes typed, then the line
// ending; a malformed line sends nothing and says where it went wrong.
// Off, as by default, the same text goes as letters.
void TestEnviar::lineaHexadecimal_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("linea");
    QTest::addColumn<QByteArray>("enviado");
    QTest::addColumn<QString>("aviso");
    QTest::newRow("pares con y sin espacios") << true << "48 4f 4C410d" << QByteArray("HOLA\r\r") << "";
    QTest::newRow("todos los valores extremos") << true << "00 ff 7F 80" << QByteArray("\x00\xff\x7f\x80\r", 5) << "";
    QTest::newRow("cifra de más")
        << true << "48 4F 4" << QByteArray()
        << "La línea no es hexadecimal: en la posición 7, a la cifra «4» le falta la segunda de su byte. "
           "No se ha enviado nada.";
    QTest::newRow("letra que no es cifra")
        << true << "48 4G" << QByteArray()
        << "La línea no es hexadecimal: en la posición 5, «G» no es una cifra hexadecimal. No se ha enviado nada.";
    QTest::newRow("sin la opción") << false << "48 4G" << QByteArray("48 4G\r") << "";
}

void TestEnviar::lineaHexadecimal()
{
    QFETCH(bool, hex);
    QFETCH(QString, linea);
    QFETCH(QByteArray, enviado);
    QFETCH(QString, aviso);
    QVERIFY(!acciones().envioHex->isChecked());
    if (hex)
        acciones().envioHex->trigger();
    abrir();
    elegirFinal(1);
    CazaAvisos avisos;
    enviar(linea);
    if (aviso.isEmpty()) {
        QVERIFY(avisos.textos().isEmpty());
        QCOMPARE(m_pty->leer(int(enviado.size())), enviado);
    } else {
        QCOMPARE(avisos.textos(), QStringList{aviso});
        QCOMPARE(caja()->text(), linea); // to be put right
    }
    QVERIFY(m_pty->leerDurante(200).isEmpty());
    // Kept as typed, and only when it went.
    const QStringList historial = m_form->sesion().historial().lineas();
    QCOMPARE(historial, aviso.isEmpty() ? QStringList{linea} : QStringList());
}

// Up and Down in the send box walk the lines sent, also those of the window
// before, and bring back the line being typed below the newest.
void TestEnviar::historialEntreVentanas()
{
    abrir();
    for (const QString &l : {QStringLiteral("uno"), QStringLiteral("dos"), QStringLiteral("tres")}) {
        enviar(l);
        QCOMPARE(m_pty->leer(int(l.size())), l.toUtf8());
    }
    m_form.reset();
    QVERIFY(QFileInfo::exists(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/terminal-serie/historial-de-envio")));
    nuevaVentana();
    caja()->setFocus();
    teclear(caja(), QStringLiteral("a medias"));
    const QList<std::pair<Qt::Key, const char *>> pasos{
        {Qt::Key_Up, "tres"},   {Qt::Key_Up, "dos"},        {Qt::Key_Up, "uno"},
        {Qt::Key_Up, "uno"},    {Qt::Key_Down, "dos"},      {Qt::Key_Down, "tres"},
        {Qt::Key_Down, "a medias"}, {Qt::Key_Down, "a medias"}};
    for (const auto &[tecla, texto] : pasos) {
        QTest::keyClick(caja(), tecla);
        QCOMPARE(caja()->text(), QString::fromUtf8(texto));
    }
}

// Off by default (Enter sends nothing, as ever); on, Enter and the keypad's
// Enter send the line as Enviar does, and the choice is kept.
void TestEnviar::introEnviaLaLinea()
{
    const QString opciones = m_carpeta.filePath(QStringLiteral("terminal-serie.conf"));
    MapaPuertos mapa;
    mapa.fijarArchivo(opciones);
    MapaPuertos::instalar(mapa);
    nuevaVentana();
    abrir();
    elegirFinal(3);
    caja()->setFocus();
    teclear(caja(), QStringLiteral("hi"));
    QTest::keyClick(caja(), Qt::Key_Return);
    QVERIFY(m_pty->leerDurante(300).isEmpty());
    acciones().introEnvia->trigger();
    QTest::keyClick(caja(), Qt::Key_Return);
    QCOMPARE(m_pty->leer(4), QByteArray("hi\r\n"));
    QTest::keyClick(caja(), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(m_pty->leer(4), QByteArray("hi\r\n"));
    QVERIFY2(leer(opciones).contains("introEnvia=true"), leer(opciones).constData());
    nuevaVentana();
    QVERIFY(acciones().introEnvia->isChecked());
}

// Off by default, the memo shows only what is received. On, each byte sent
// is shown as a received one would be, as it leaves; told apart between «
// and » when asked. The test line's tool tip says what it sends.
void TestEnviar::ecoLocal_data()
{
    QTest::addColumn<bool>("eco");
    QTest::addColumn<bool>("marcar");
    QTest::addColumn<QString>("memo");
    QTest::newRow("por omisión") << false << false << "ok 10 \n";
    QTest::newRow("eco") << true << false << " 13  10 \nOK 13  10 \nok 10 \n";
    QTest::newRow("eco marcado") << true << true << "« 13  10 \nOK 13  10 »\nok 10 \n";
}

void TestEnviar::ecoLocal()
{
    QFETCH(bool, eco);
    QFETCH(bool, marcar);
    QFETCH(QString, memo);
    QVERIFY(!acciones().ecoLocal->isChecked() && !acciones().marcarEco->isChecked());
    if (eco)
        acciones().ecoLocal->trigger();
    if (marcar)
        acciones().marcarEco->trigger();
    QVERIFY2(m_form->Button1->toolTip().contains(QStringLiteral("13 10 79 75 13 10")), qPrintable(m_form->Button1->toolTip()));
    abrir();
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(m_pty->leer(6), QByteArray("\r\nOK\r\n"));
    // Shown once the queue has sent it all.
    QTRY_COMPARE_WITH_TIMEOUT(m_form->PuertoSeries1->espacioEnCola(), TPuertoSeries::kCapacidadCola, 30000);
    m_pty->escribir("ok\n");
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Memo1->texto(), memo, 30000);
}

// The echo goes where received text goes: at the caret, over a selection,
// as the window always put it; with Recibido al final, at the end, and the
// selection stays.
void TestEnviar::ecoDondeLoRecibido_data()
{
    QTest::addColumn<bool>("alFinal");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<int>("ancla");
    QTest::addColumn<int>("cursor");
    QTest::newRow("por omisión") << false << " 13  10  10 \n\nOK 13  10 \n" << 25 << 25;
    QTest::newRow("recibido al final") << true << "uno 10 \n 13  10 \nOK 13  10 \n" << 0 << 3;
}

void TestEnviar::ecoDondeLoRecibido()
{
    QFETCH(bool, alFinal);
    QFETCH(QString, memo);
    QFETCH(int, ancla);
    QFETCH(int, cursor);
    acciones().ecoLocal->trigger();
    if (alFinal)
        acciones().recibidoAlFinal->trigger();
    abrir();
    m_pty->escribir("uno\n");
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Memo1->texto(), QStringLiteral("uno 10 \n"), 30000);
    m_form->Memo1->ponerCursor(0, 3);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QCOMPARE(m_pty->leer(6), QByteArray("\r\nOK\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->PuertoSeries1->espacioEnCola(), TPuertoSeries::kCapacidadCola, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_form->Memo1->texto(), memo, 30000);
    QCOMPARE(m_form->Memo1->ancla(), ancla);
    QCOMPARE(m_form->Memo1->cursor(), cursor);
}

QTEST_MAIN(TestEnviar)
#include "tst_enviar.moc"

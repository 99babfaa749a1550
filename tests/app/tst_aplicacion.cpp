// The application object: an exception escaping a handler is shown in a
// message box, and the event loop carries on; what Qt says while it is
// built is held back.
#include "Aplicacion.h"
#include "CazaAvisos.h"
#include "Mensajes.h"
#include "MensajesDeArranque.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

class Lanzador : public QObject {
protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("fallo de prueba");
        return QObject::event(e);
    }
};

} // namespace

class TestAplicacion : public QObject {
    Q_OBJECT

private slots:
    void excepcionSeMuestraYElBucleSigue()
    {
        Lanzador lanzador;
        CazaAvisos avisos;
        QCoreApplication::postEvent(&lanzador, new QEvent(QEvent::User));
        QTRY_COMPARE(avisos.textos(), QStringList{QStringLiteral("fallo de prueba")});

        bool sigue = false;
        QTimer::singleShot(0, this, [&sigue] { sigue = true; });
        QTRY_VERIFY(sigue);
    }

    // A received-byte handler that throws must not strand the messages
    // queued behind its own.
    void excepcionEnUnMensajeNoDetieneLosDemas()
    {
        CazaAvisos avisos;
        QList<LPARAM> recibidos;
        const HWND ventana = AllocateHWnd([&recibidos](TMessage &m) {
            recibidos.append(m.LParam);
            if (m.LParam == 1)
                throw std::runtime_error("fallo en un mensaje");
        });
        for (LPARAM x : {1, 2, 3})
            QVERIFY(PostMessageA(ventana, 0x10400, 0, x));
        QTRY_COMPARE(recibidos, (QList<LPARAM>{1, 2, 3}));
        QCOMPARE(avisos.textos(), QStringList{QStringLiteral("fallo en un mensaje")});
        DeallocateHWnd(ventana);
    }

    // The title bar shows the program's own icon, carried inside the program.
    void iconoDeLasVentanas()
    {
        const QImage esperado = QIcon(QStringLiteral(":/iconos/terminal-serie.svg")).pixmap(48).toImage();
        QVERIFY(!esperado.isNull());
        QWidget ventana;
        QCOMPARE(ventana.windowIcon().pixmap(48).toImage(), esperado);
    }

    // Qt's own dialogs speak the program's language, whatever the locale.
    void dialogosDeQtEnEspanol()
    {
        QLocale::setDefault(QLocale(QLocale::English));
        QFileDialog dialogo(nullptr, QStringLiteral("Guardar texto"));
        dialogo.setOption(QFileDialog::DontUseNativeDialog);
        dialogo.setAcceptMode(QFileDialog::AcceptSave);
        dialogo.show();
        const auto *botones = dialogo.findChild<QDialogButtonBox *>();
        QVERIFY(botones != nullptr);
        const auto texto = [botones](QDialogButtonBox::StandardButton b) {
            return botones->button(b)->text().remove(QLatin1Char('&'));
        };
        QCOMPARE(texto(QDialogButtonBox::Save), QStringLiteral("Guardar"));
        QCOMPARE(texto(QDialogButtonBox::Cancel), QStringLiteral("Cancelar"));
        const auto *tipo = dialogo.findChild<QLabel *>(QStringLiteral("fileTypeLabel"));
        QVERIFY(tipo != nullptr);
        QVERIFY2(!tipo->text().contains(QStringLiteral("Files of type")), qPrintable(tipo->text()));
    }

    // Qt may log from threads of its own while it starts: every message is
    // held, then passed on in each thread's order.
    void arranqueRetieneLosMensajesDeVariosHilos()
    {
        static std::vector<QString> pasados;
        const QtMessageHandler anterior = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &texto) { pasados.push_back(texto); });
        constexpr int kHilos = 4;
        constexpr int kMensajes = 5000;
        bool retenidos = false;
        {
            MensajesDeArranque arranque;
            std::vector<std::thread> hilos;
            for (int h = 0; h < kHilos; ++h) {
                hilos.emplace_back([h] {
                    for (int i = 0; i < kMensajes; ++i)
                        qWarning("%d %d", h, i);
                });
            }
            for (std::thread &t : hilos)
                t.join();
            retenidos = pasados.empty();
        }
        qInstallMessageHandler(anterior);
        QVERIFY(retenidos);
        QCOMPARE(pasados.size(), std::size_t(kHilos * kMensajes));
        std::vector<int> siguiente(kHilos, 0);
        for (const QString &texto : pasados) {
            const int h = texto.section(' ', 0, 0).toInt();
            QCOMPARE(texto.section(' ', 1, 1).toInt(), siguiente[std::size_t(h)]++);
        }
    }
};

int main(int argc, char *argv[])
{
    Aplicacion app(argc, argv);
    TestAplicacion prueba;
    return QTest::qExec(&prueba, argc, argv);
}

#include "tst_aplicacion.moc"

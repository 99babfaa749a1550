// The loopback device of scripts/run --demo, with the real window on it.
#include "Form1.h"
#include "MemoTexto.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether the device keeps its exclusive flag, as a program that is not
// root meets it (refused as busy) or as root sees it.
bool exclusivo(const QByteArray &ruta)
{
    const int fd = ::open(ruta.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == EBUSY;
    int marcado = 0;
    ::ioctl(fd, TIOCGEXCL, &marcado);
    ::close(fd);
    return marcado != 0;
}

} // namespace

class TestEco : public QObject {
    Q_OBJECT

private slots:
    void devuelveLoEnviado()
    {
        QProcess eco;
        eco.start(QStringLiteral(ECO), {});
        QVERIFY(eco.waitForReadyRead(5000));
        const QByteArray ruta = eco.readLine().trimmed();
        QVERIFY2(ruta.startsWith("/dev/"), ruta.constData());
        qputenv("TERMINAL_SERIE_COM1", ruta);

        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.BAbrirPuerto, Qt::LeftButton);
        QVERIFY(form.PuertoSeries1->abierto());
        auto *crlf = form.findChild<QRadioButton *>(QStringLiteral("FinalEncio3"));
        QTest::mouseClick(crlf, Qt::LeftButton, {}, QPoint(6, crlf->height() / 2));
        QTest::keyClicks(form.EEnviar, QStringLiteral("hola"));
        QTest::mouseClick(form.BEnviar, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form.Memo1->texto(), QStringLiteral("hola 13  10 \n"), 10000);

        form.close();
        eco.terminate();
        QVERIFY(eco.waitForFinished(5000));
        QCOMPARE(eco.exitCode(), 0);
        qunsetenv("TERMINAL_SERIE_COM1");
    }

    // A holder killed outright leaves the exclusive flag on the pty; the
    // device clears it, since nothing holds the port any more.
    void limpiaElExclusivoDeUnMuerto()
    {
        QProcess eco;
        eco.start(QStringLiteral(ECO), {});
        QVERIFY(eco.waitForReadyRead(5000));
        const QByteArray ruta = eco.readLine().trimmed();

        int tuberia[2];
        QCOMPARE(::pipe(tuberia), 0);
        const pid_t dueno = ::fork();
        if (dueno == 0) {
            // As the terminal holds a port: the lock, then the flag.
            const int fd = ::open(ruta.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const bool tomado = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ioctl(fd, TIOCEXCL) == 0;
            (void)!::write(tuberia[1], tomado ? "1" : "0", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(tuberia[1]);
        char tomado = 0;
        QCOMPARE(::read(tuberia[0], &tomado, 1), ssize_t(1));
        ::close(tuberia[0]);
        QCOMPARE(tomado, '1');
        QVERIFY(exclusivo(ruta));
        ::kill(dueno, SIGKILL);
        QCOMPARE(::waitpid(dueno, nullptr, 0), dueno);

        QTRY_VERIFY_WITH_TIMEOUT(!exclusivo(ruta), 10000);
        eco.terminate();
        QVERIFY(eco.waitForFinished(5000));
    }

    // Stopped with a plain kill while the program runs, the device goes away
    // under it, as if unplugged: the program sees that and goes on; the
    // device ends with the program's status.
    void pararPierdeElDispositivoSinMatarAlPrograma()
    {
        QProcess eco;
        eco.setReadChannel(QProcess::StandardError);
        eco.start(QStringLiteral(ECO),
                  {"--", "sh", "-c", "cat \"$TERMINAL_SERIE_COM1\" >/dev/null 2>&1; echo perdido; exit 5"});
        QVERIFY(eco.waitForReadyRead(5000)); // its handlers are in place once it says where COM1 is
        eco.terminate();
        QVERIFY(eco.waitForFinished(10000));
        QCOMPARE(eco.exitStatus(), QProcess::NormalExit);
        QCOMPARE(eco.readAllStandardOutput(), QByteArray("perdido\n"));
        QCOMPARE(eco.exitCode(), 5);
    }

    // The terminal stops reading while it goes on writing: the device's
    // echo fills the terminal's side, and then the device stops taking bytes.
    // Told to end then, it ends.
    void acabaConLaColaLlena()
    {
        QProcess eco;
        eco.start(QStringLiteral(ECO), {});
        QVERIFY(eco.waitForReadyRead(5000));
        const QByteArray ruta = eco.readLine().trimmed();
        const int fd = ::open(ruta.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        const QByteArray bloque(4096, 'x');
        for (;;) {
            if (::write(fd, bloque.constData(), std::size_t(bloque.size())) > 0)
                continue;
            QCOMPARE(errno, EAGAIN);
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 2000) == 0)
                break; // it has stopped taking bytes
        }
        eco.terminate();
        QVERIFY(eco.waitForFinished(5000));
        QCOMPARE(eco.exitStatus(), QProcess::NormalExit);
        QCOMPARE(eco.exitCode(), 0);
        ::close(fd);
    }

    void ejecutaUnPrograma()
    {
        QProcess eco;
        eco.start(QStringLiteral(ECO), {"--", "sh", "-c", "echo \"$TERMINAL_SERIE_COM1\"; exit 3"});
        QVERIFY(eco.waitForFinished(10000));
        const QByteArray ruta = eco.readAllStandardOutput().trimmed();
        QVERIFY(ruta.startsWith("/dev/"));
        QCOMPARE(eco.readAllStandardError(),
                 "terminal-serie-eco: COM1 es " + ruta + " y devuelve cada byte que recibe\n");
        QCOMPARE(eco.exitCode(), 3);
    }

    void argumentosMalos_data()
    {
        QTest::addColumn<QStringList>("argumentos");
        QTest::newRow("una opción") << QStringList{"--help"};
        QTest::newRow("-- sin programa") << QStringList{"--"};
    }

    void argumentosMalos()
    {
        QFETCH(QStringList, argumentos);
        QProcess eco;
        eco.start(QStringLiteral(ECO), argumentos);
        QVERIFY(eco.waitForFinished(10000));
        QCOMPARE(eco.exitCode(), 2);
        QCOMPARE(eco.readAllStandardError(), QByteArray("uso: terminal-serie-eco [-- PROGRAMA [ARGUMENTO...]]\n"));
        QVERIFY(eco.readAllStandardOutput().isEmpty()); // no device was made
    }
};

QTEST_MAIN(TestEco)
#include "tst_eco.moc"

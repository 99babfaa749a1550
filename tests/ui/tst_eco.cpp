// The loopback device of scripts/run --demo, with the real window on it.
#include "Form1.h"
#include "MemoDiferido.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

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
        QTRY_COMPARE_WITH_TIMEOUT(form.Memo1->toPlainText(), QStringLiteral("hola 13  10 \n"), 10000);

        form.close();
        eco.terminate();
        QVERIFY(eco.waitForFinished(5000));
        QCOMPARE(eco.exitCode(), 0);
        qunsetenv("TERMINAL_SERIE_COM1");
    }

    void ejecutaUnPrograma()
    {
        QProcess eco;
        eco.start(QStringLiteral(ECO), {"--", "sh", "-c", "echo \"$TERMINAL_SERIE_COM1\"; exit 3"});
        QVERIFY(eco.waitForFinished(10000));
        QVERIFY(eco.readAllStandardOutput().startsWith("/dev/"));
        QCOMPARE(eco.exitCode(), 3);
    }
};

QTEST_MAIN(TestEco)
#include "tst_eco.moc"

// The application object: an exception escaping a handler is shown in a
// message box, and the event loop carries on.
#include "Aplicacion.h"
#include "CazaAvisos.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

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
};

int main(int argc, char *argv[])
{
    Aplicacion app(argc, argv);
    TestAplicacion prueba;
    return QTest::qExec(&prueba, argc, argv);
}

#include "tst_aplicacion.moc"

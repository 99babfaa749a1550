// The application object: an exception that escapes a handler is shown in a
// message box and the event loop goes on. Qt's own dialogs and standard
// buttons speak Spanish, as the program does, whatever the locale.
#pragma once

#include <QApplication>
#include <QTranslator>

class Aplicacion : public QApplication {
    Q_OBJECT

public:
    Aplicacion(int &argc, char **argv);

    bool notify(QObject *receptor, QEvent *evento) override;

    // The standard display of an exception: a box with its message.
    static void mostrarExcepcion(const QString &mensaje);

private:
    QTranslator m_qt;
};

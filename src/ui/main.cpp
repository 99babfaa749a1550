#include "Aplicacion.h"
#include "Form1.h"

#include <exception>

int main(int argc, char *argv[])
{
    Aplicacion Application(argc, argv);
    // A failure to start, or one that escapes the loop, is shown and the
    // program ends normally: there is nothing a caller could do with a code.
    try {
        TForm1 Form1;
        Form1.show();
        Application.exec();
    } catch (const std::exception &e) {
        Aplicacion::mostrarExcepcion(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Aplicacion::mostrarExcepcion(Aplicacion::tr("Excepción desconocida"));
    }
    return 0;
}

// Draws the window as the README shows it: port open on a pseudo-terminal,
// some received text, a line ready to send; saves it as a PNG.
//
//   terminal-serie-captura FILE.png
#include "Aplicacion.h"
#include "Form1.h"
#include "MemoTexto.h"

#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <pty.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: terminal-serie-captura FILE.png\n");
        return 2;
    }
    // A platform chosen by the caller is kept. Qt reads the variable when the application object
    // is built, so it has to be set before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    int maestro = -1;
    int esclavo = -1;
    char ruta[128] = {};
    if (::openpty(&maestro, &esclavo, ruta, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    qputenv("TERMINAL_SERIE_COM1", ruta);

    Aplicacion app(argc, argv);
    TForm1 Form1;
    Form1.show();
    Form1.BAbrirPuerto->click();
    // click() returns nothing, so the close button being enabled serves as the sign that the port
    // opened.
    if (!Form1.BCerrarPuerto->isEnabled()) {
        std::fprintf(stderr, "terminal-serie-captura: the port did not open\n");
        return 1;
    }

    // One byte per character: \xE9 is a lone Latin-1 byte, not UTF-8. The count below leaves out
    // the literal's final zero.
    const char recibido[] = "Hola, terminal\r\nOK\r\nTemp=21.5\tC\r\nCaf\xE9 \x01\x02\x7F";
    const qsizetype largo = sizeof recibido - 1;
    if (::write(maestro, recibido, std::size_t(largo)) != largo) {
        std::perror("write");
        return 1;
    }
    Form1.EEnviar->setText(QStringLiteral("AT+VERSION"));
    Form1.findChild<QRadioButton *>(QStringLiteral("FinalEncio3"))->setChecked(true);

    // "\x01\x02\x7F" end the stream and show as " 1  2  127 ".
    const QDeadlineTimer limite(5000);
    // The bytes written reach the memo only through the event loop, which is turned by hand here.
    // If the five seconds run out, the picture is still taken, with whatever has arrived.
    while (!Form1.Memo1->texto().endsWith(QStringLiteral(" 127 ")) && !limite.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Both ends at the same place: no selection shows in the picture.
    Form1.Memo1->ponerCursor(Form1.Memo1->largo(), Form1.Memo1->largo());

    if (!Form1.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "terminal-serie-captura: cannot write %s\n", argv[1]);
        return 1;
    }
    Form1.BCerrarPuerto->click();
    ::close(maestro);
    ::close(esclavo);
    return 0;
}

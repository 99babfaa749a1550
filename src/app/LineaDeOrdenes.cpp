/*
 * Turns the program's arguments into checked settings, or ends the program with a message on
 * stderr. The constructor declares the options to one parser, and either reading fills that
 * parser. Both readings then hand over to the same check, which copies the port entries into the
 * map and the capture path, speed and flow control into members. The plain switches are not
 * copied: their accessors ask the parser each time, so they mean nothing before a reading.
 */
#include "LineaDeOrdenes.h"

#include "MensajesPuerto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <array>
#include <cstdio>
#include <cstdlib>

LineaDeOrdenes::LineaDeOrdenes()
    // Ours rather than Qt's --help and --version, whose descriptions Qt
    // writes in English before any translation can be installed.
    : m_ayuda({QStringLiteral("h"), QStringLiteral("help")},
              QStringLiteral("Muestra esta ayuda y termina.")),
      m_version({QStringLiteral("v"), QStringLiteral("version")},
                QStringLiteral("Muestra la versión y termina.")),
      m_puerto(QStringLiteral("puerto"),
               QStringLiteral("Abre RUTA como el puerto COMn (n de 1 a 9). Se puede repetir; "
                              "manda sobre TERMINAL_SERIE_COMn y el archivo de puertos."),
               QStringLiteral("COMn=RUTA")),
      m_demo(QStringLiteral("demo"),
             QStringLiteral("Hace de COM1 un dispositivo de eco que devuelve cada byte que "
                            "recibe (arranca terminal-serie-eco).")),
      m_abrir(QStringLiteral("abrir"),
              QStringLiteral("Abre el puerto elegido al arrancar, como hace el botón \"Abrir Puerto\".")),
      m_registro(QStringLiteral("registro"),
                 QStringLiteral("Registra en RUTA los bytes recibidos, tal como llegan, desde que se abre el "
                                "puerto; si el archivo existe, se añade al final."),
                 QStringLiteral("RUTA")),
      m_marcas(QStringLiteral("marcas"),
               QStringLiteral("Empieza cada línea recibida con la hora de su primer byte, "
                              "[HH:MM:SS.mmm], como Ver > Marcas de tiempo.")),
      m_opcionVelocidad(QStringLiteral("velocidad"),
                        QStringLiteral("Usa N baudios en esta ejecución: uno de la lista o cualquier otro que "
                                       "admita el dispositivo, como 250000. Los ajustes guardados no cambian."),
                        QStringLiteral("N")),
      m_opcionFlujo(QStringLiteral("flujo"),
                    QStringLiteral("Control de flujo en esta ejecución: ninguno, rtscts (por hardware) o xonxoff "
                                   "(por software). Los ajustes guardados no cambian."),
                    QStringLiteral("MODO"))
{
    // Set before the description is built, since that text quotes the map's file.
    m_mapa.fijarArchivo(MapaPuertos::archivoDelUsuario());
    m_parser.setApplicationDescription(
        QStringLiteral("Terminal de escritorio para una línea serie.\n\n"
                       "COM1 a COM9 abren los dispositivos del mapa de puertos: --puerto; si no, "
                       "TERMINAL_SERIE_COMn; si no, el grupo [puertos] de %1; si no, /dev/ttyS0 "
                       "a /dev/ttyS8. Véase terminal-serie(1).")
            .arg(m_mapa.archivo()));
    m_parser.addOptions({m_ayuda, m_version, m_puerto, m_demo, m_abrir, m_registro, m_marcas, m_opcionVelocidad,
                         m_opcionFlujo});
}

// Uses parse(), which records an unknown option and returns false, where process() would end the
// program. What was recognised can still be queried, so help and version are answered even beside
// options meant for Qt.
bool LineaDeOrdenes::leerAntes(int &argc, char **argv)
{
    QStringList argumentos;
    // Starts at 0 because the parser takes the first string as the program's name and skips it.
    for (int i = 0; i < argc; ++i)
        argumentos.append(QString::fromLocal8Bit(argv[i]));
    const bool todos = m_parser.parse(argumentos);
    if (m_parser.isSet(m_version))
        m_parser.showVersion(); // ends the program
    if (m_parser.isSet(m_ayuda)) {
        // The help names the program after the application object's
        // arguments, and takes its headings from its translators; a core
        // one needs no window system.
        QCoreApplication nucleo(argc, argv);
        // Needs the core object above to exist, and must come before the help is written, as the
        // headings are translated at that moment.
        QCoreApplication::installTranslator(&m_traduccion);
        m_parser.showHelp(); // ends the program
    }
    // Skipped after a failed parse: in "-platform offscreen" the parser would leave "offscreen" as
    // a positional argument, and the check would reject a valid command line.
    if (todos)
        comprobar();
    return todos;
}

// process() reads the application object's own argument list, from which Qt's options are already
// gone. The check's messages are literals, so the translator can go before it runs.
void LineaDeOrdenes::leerDespues(const QCoreApplication &aplicacion)
{
    QCoreApplication::installTranslator(&m_traduccion);
    m_parser.process(aplicacion); // an unknown option ends the program with its message
    QCoreApplication::removeTranslator(&m_traduccion);
    comprobar();
}

// Needs a completed parse. The first problem found ends the program inside fallar(), so each step
// may rely on the checks before it.
void LineaDeOrdenes::comprobar()
{
    if (const QStringList sobran = m_parser.positionalArguments(); !sobran.isEmpty())
        fallar(QStringLiteral("argumento inesperado: \"%1\"").arg(sobran.first()));
    // Which of two entries for one port the user meant cannot be known.
    std::array<QString, MapaPuertos::kPuertos> dadas;
    // An empty reason means the entry was read and numero and ruta are filled in.
    for (const QString &entrada : m_parser.values(m_puerto)) {
        int numero = 0;
        QString ruta;
        if (const QString motivo = MapaPuertos::leerEntrada(entrada, numero, ruta); !motivo.isEmpty())
            fallar(QStringLiteral("--puerto %1: %2").arg(entrada, motivo));
        // The parser has already seen the whole line, so --demo counts whether it stands before or
        // after this entry.
        if (numero == 1 && demo())
            fallar(QStringLiteral("--puerto %1: con --demo, COM1 es el dispositivo de eco").arg(entrada));
        // A reference into the array, so the assignment below marks the port as given. With
        // COM3=/dev/ttyUSB0 and then COM3=/dev/ttyUSB1, the first fills dadas[2]; the second finds
        // it no longer null and is refused, quoting both.
        QString &antes = dadas[std::size_t(numero - 1)];
        if (!antes.isNull())
            fallar(QStringLiteral("--puerto %1: COM%2 ya se dio antes (--puerto %3); cada puerto, una vez")
                       .arg(entrada)
                       .arg(numero)
                       .arg(antes));
        antes = entrada;
        m_mapa.fijarLineaDeOrdenes(numero, ruta, QStringLiteral("--puerto"));
    }
    if (m_parser.isSet(m_registro)) {
        // What can be told before any window: the rest (a read-only disk, no
        // permission) is told in the window when the capture starts.
        const QString dada = m_parser.value(m_registro);
        const QFileInfo archivo(dada);
        if (dada.isEmpty())
            fallar(QStringLiteral("--registro: falta la ruta del archivo"));
        if (archivo.isDir())
            fallar(QStringLiteral("--registro %1: es una carpeta, no un archivo").arg(dada));
        if (!archivo.absoluteDir().exists())
            fallar(QStringLiteral("--registro %1: la carpeta %2 no existe").arg(dada, archivo.absolutePath()));
        // Made absolute so that a later change of working directory cannot move the capture:
        // "sesion/log.bin" started from /tmp becomes /tmp/sesion/log.bin.
        m_rutaRegistro = archivo.absoluteFilePath();
    }
    if (m_parser.isSet(m_opcionVelocidad)) {
        const QString dada = m_parser.value(m_opcionVelocidad);
        DWORD baudios = 0;
        if (const QString motivo = mensajesPuerto::leerVelocidad(dada, baudios); !motivo.isEmpty())
            fallar(QStringLiteral("--velocidad %1: %2").arg(dada, motivo));
        // Stays without a value when the option is absent, so no number has to stand for "not
        // given".
        m_velocidad = baudios;
    }
    if (m_parser.isSet(m_opcionFlujo)) {
        const QString dado = m_parser.value(m_opcionFlujo);
        const QStringList modos{QStringLiteral("ninguno"), QStringLiteral("rtscts"), QStringLiteral("xonxoff")};
        // The position is cast to TControlFlujo, so this list must keep the order of its
        // enumerators: rtscts gives 1. The match is case-sensitive; "RTSCTS" gives -1 and is
        // refused before the cast.
        const qsizetype cual = modos.indexOf(dado);
        if (cual < 0)
            fallar(QStringLiteral("--flujo %1: no es ninguno, rtscts ni xonxoff").arg(dado));
        m_flujo = TControlFlujo(cual);
    }
}

// Must never return: comprobar() goes on to use the values this call has rejected.
void LineaDeOrdenes::fallar(const QString &texto)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(texto));
    std::exit(1);
}

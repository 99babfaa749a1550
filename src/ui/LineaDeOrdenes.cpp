/*
 * Reads the command line in two passes over one parser. leerAntes works on the raw argv while no
 * application object exists, answering help and version there; leerDespues parses again from the
 * application object, which has taken Qt's own options out. An unknown option is an error only in
 * the second pass, and a bad value ends the program in either. Both passes hand the --puerto
 * entries to the port map through comprobar.
 */
#include "LineaDeOrdenes.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

LineaDeOrdenes::LineaDeOrdenes()
    : m_ayuda(m_parser.addHelpOption()),
      m_version(m_parser.addVersionOption()),
      m_puerto(QStringLiteral("puerto"),
               QStringLiteral("Open PATH as port COMn (n from 1 to 9). Repeatable; overrides "
                              "TERMINAL_SERIE_COMn and the port file."),
               QStringLiteral("COMn=PATH")),
      m_demo(QStringLiteral("demo"),
             QStringLiteral("Make COM1 a loopback device that sends back every byte it "
                            "receives (starts terminal-serie-eco).")),
      m_abrir(QStringLiteral("abrir"),
              QStringLiteral("Open the chosen port at start, as the button \"Abrir Puerto\" does."))
{
    // Must come before the description is built, which puts the file's path into the help text.
    m_mapa.fijarArchivo(MapaPuertos::archivoDelUsuario());
    m_parser.setApplicationDescription(
        QStringLiteral("A desktop terminal for one serial line.\n\n"
                       "COM1 to COM9 open the devices of the port map: --puerto, else "
                       "TERMINAL_SERIE_COMn, else the group [puertos] of %1, else /dev/ttyS0 "
                       "to /dev/ttyS8. See terminal-serie(1).")
            .arg(m_mapa.archivo()));
    m_parser.addOption(m_puerto);
    m_parser.addOption(m_demo);
    m_parser.addOption(m_abrir);
}

bool LineaDeOrdenes::leerAntes(int &argc, char **argv)
{
    QStringList argumentos;
    for (int i = 0; i < argc; ++i)
        argumentos.append(QString::fromLocal8Bit(argv[i]));
    // Unlike process, parse neither prints nor exits when it meets an unknown option. The false it
    // gives may only mean an option of Qt's own, such as -platform, so checking the values is left
    // to leerDespues.
    const bool todos = m_parser.parse(argumentos);
    if (m_parser.isSet(m_ayuda) || m_parser.isSet(QStringLiteral("help-all"))
        || m_parser.isSet(m_version)) {
        // The help names the program after the application object's
        // arguments; a core one needs no window system.
        QCoreApplication nucleo(argc, argv);
        m_parser.process(nucleo); // answers and ends the program
    }
    if (todos)
        comprobar();
    return todos;
}

void LineaDeOrdenes::leerDespues(const QCoreApplication &aplicacion)
{
    m_parser.process(aplicacion); // an unknown option ends the program with its message
    comprobar();
}

void LineaDeOrdenes::comprobar()
{
    if (const QStringList sobran = m_parser.positionalArguments(); !sobran.isEmpty())
        fallar(QStringLiteral("unexpected argument \"%1\"").arg(sobran.first()));
    for (const QString &entrada : m_parser.values(m_puerto)) {
        int numero = 0;
        QString ruta;
        if (const QString motivo = MapaPuertos::leerEntrada(entrada, numero, ruta); !motivo.isEmpty())
            fallar(QStringLiteral("--puerto %1: %2").arg(entrada, motivo));
        // The whole line is parsed by now, so the order of the options does not matter: --puerto
        // COM1=PATH is refused with --demo before or after it, while COM2 to COM9 go together with
        // it.
        if (numero == 1 && demo())
            fallar(QStringLiteral("--puerto %1: --demo makes COM1 the loopback device").arg(entrada));
        m_mapa.fijarLineaDeOrdenes(numero, ruta, QStringLiteral("--puerto"));
    }
}

void LineaDeOrdenes::fallar(const QString &texto)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(texto));
    std::exit(1);
}

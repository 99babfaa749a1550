// The program's command line: --help, --version, --puerto COMn=/path
// (repeatable), --demo, --abrir, --registro PATH, --marcas, --velocidad N,
// --flujo ninguno|rtscts|xonxoff; Qt's own options (-platform, -style...) too.
//
// Read twice. Before a window system is touched, so that --help, --version
// and a malformed --puerto answer on a machine with no display; and, when
// that first reading met options it does not know, once more on what
// QApplication has left after taking its own.
#pragma once

#include "MapaPuertos.h"
#include "PuertoSeries.h"
#include "TraduccionQt.h"

#include <QCommandLineParser>

#include <optional>

class QCoreApplication;

class LineaDeOrdenes {
public:
    LineaDeOrdenes();

    // The first reading, of the raw arguments. Answers --help and --version
    // and ends the program (status 0); ends it with status 1 on a malformed
    // entry. False when Qt's own options may still be among the arguments.
    bool leerAntes(int &argc, char **argv);
    // The second reading, once the application object has taken Qt's options.
    void leerDespues(const QCoreApplication &aplicacion);

    // COM1..COM9 as the command line maps them, and the user's port file.
    const MapaPuertos &mapa() const { return m_mapa; }
    bool demo() const { return m_parser.isSet(m_demo); }
    bool abrir() const { return m_parser.isSet(m_abrir); }
    // The capture's file, absolute; empty without --registro.
    const QString &registro() const { return m_rutaRegistro; }
    bool marcas() const { return m_parser.isSet(m_marcas); }
    // For this run alone; nothing when not given.
    std::optional<DWORD> velocidad() const { return m_velocidad; }
    std::optional<TControlFlujo> flujo() const { return m_flujo; }

private:
    void comprobar();
    [[noreturn]] static void fallar(const QString &texto);

    QCommandLineParser m_parser;
    QCommandLineOption m_ayuda;
    QCommandLineOption m_version;
    QCommandLineOption m_puerto;
    QCommandLineOption m_demo;
    QCommandLineOption m_abrir;
    QCommandLineOption m_registro;
    QCommandLineOption m_marcas;
    QCommandLineOption m_opcionVelocidad;
    QCommandLineOption m_opcionFlujo;
    MapaPuertos m_mapa;
    QString m_rutaRegistro;
    std::optional<DWORD> m_velocidad;
    std::optional<TControlFlujo> m_flujo;
    TraduccionQt m_traduccion; // installed while Qt's parser may write
};

// Which device each port name opens on this system.
//
// The program knows its ports as COM1..COM9. Here each leads to a terminal
// device, taken from the first of these that names one; each is a complete
// override of the ones below it:
//   1. the command line (--puerto COMn=/dev/..., --demo), given to instalar();
//   2. the environment variable TERMINAL_SERIE_COMn;
//   3. the port file, group [puertos], keys COM1..COM9, read with QSettings;
//   4. /dev/ttyS(n-1).
// The environment and the file are read again at every resolution, so an edit
// counts from the next open or the next settings dialog, without a restart.
// An entry that is empty, not an absolute path, or under a key that is no
// port name is ignored, and a warning says where it stands (the file and its
// line, or the variable). An empty variable counts as unset, as in a shell.
// A port whose entry was dropped, or that the file may have meant but cannot
// be trusted to (a key given twice, keys with no [puertos] line above them,
// a file that cannot be read or parsed), does not fall back to its default,
// which may be a real UART the user never chose: it leads to no device, and
// its Destino says why.
//
// destinos() is the one place that decides: the open, the message boxes and
// the settings dialog's tool tips all ask it, so they cannot disagree.
#pragma once

#include <QString>
#include <QStringList>

#include <array>

class MapaPuertos {
public:
    static constexpr int kPuertos = 9;

    enum class Origen { LineaDeOrdenes, Entorno, Archivo, Omision };

    struct Destino {
        QString ruta;
        Origen origen = Origen::Omision;
        // Where the entry stands, for a person: "--puerto", "TERMINAL_SERIE_COM2",
        // "/home/ana/.config/terminal-serie/terminal-serie.conf:3"; empty for the default.
        QString donde;
        // Why an entry meant for this port is not used; empty when none was dropped.
        QString problema;
    };
    using Destinos = std::array<Destino, kPuertos>;

    // n for "COMn" with n from 1 to 9; 0 for any other text.
    static int numeroDePuerto(const QString &nombre);

    // Reads a command-line entry "COMn=/path"; the reason it is malformed,
    // or an empty text when it is not.
    static QString leerEntrada(const QString &entrada, int &numero, QString &ruta);

    // $XDG_CONFIG_HOME/terminal-serie/terminal-serie.conf, ~/.config/... by default.
    static QString archivoDelUsuario();

    // No command line and no file: the environment and the defaults only.
    MapaPuertos() = default;

    // numero from 1 to 9, ruta already checked by leerEntrada(); donde as in Destino.
    void fijarLineaDeOrdenes(int numero, const QString &ruta, const QString &donde);
    void fijarArchivo(const QString &archivo) { m_archivo = archivo; }
    const QString &archivo() const { return m_archivo; }

    // Where COM1..COM9 lead now; warnings about ignored entries are appended
    // to avisos, each naming where the entry stands.
    Destinos destinos(QStringList *avisos = nullptr) const;

    // The program's own map. Installed once at start, before any port is
    // opened or any thread started; until then it is a default MapaPuertos.
    static void instalar(const MapaPuertos &mapa);
    static const MapaPuertos &delPrograma();
    // destinos() of the program's map; each warning is printed once a run.
    static Destinos actuales();
    // The warnings actuales() has printed and no one has taken yet, for a
    // window that shows them where a program started from a menu is seen.
    static QStringList avisosSinMostrar();

private:
    std::array<Destino, kPuertos> m_lineaDeOrdenes{}; // an empty ruta: not given
    QString m_archivo;
};

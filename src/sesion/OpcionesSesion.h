// The options chosen in the window's menus, kept from one run to the next
// in the program's settings file (the port file of MapaPuertos), in a group
// of their own:
//
//   [sesion]
//   marcasDeTiempo=false
//   hexadecimal=false
//   tipoDeRegistro=bytes      (or texto)
//   reconectarAlVolver=true
//   envio=unBytePorVuelta     (or comoLaLinea)
//   velocidad=250000          a speed beyond the list; absent: the list's
//   flujo=rtscts              (or xonxoff; absent: ninguno)
//   lineasAlAbrir=bajadas     (absent: subidas)
//   break=250                 milliseconds, 1 to 10000
//   utf8=true                 how received text is shown (absent: false,
//                             talCual)
//   secuenciasDeEscape=quitadas
//   crIniciaLinea=true
//   recibidoAlFinal=true
//   envioHexadecimal=true     (absent: false)
//   introEnvia=true           (absent: false)
//   ecoLocal=true             (absent: false)
//   marcarEco=true            (absent: false)
//   pausaTrasLineaMs=100      milliseconds, 0 to 60000 (absent: 0)
//
// The last thirteen are there only while they differ from their defaults (set
// back to one, the key goes), so that a file written with every option at
// its default is as before them.
// An entry of the wrong kind is ignored with a warning that names the file,
// and its option keeps its default. Writing goes through EditorGrupo and
// changes only the lines of the options that differ from the file: the rest
// of it, the user's comments and other keys in [sesion] included, stays
// byte for byte; a missing entry is added.
#pragma once

#include "PuertoSeries.h"
#include "RegistroEnArchivo.h"
#include "TextoRecibido.h"

#include <QString>
#include <QStringList>

class OpcionesSesion {
public:
    bool marcas = false;
    bool hexadecimal = false;
    RegistroEnArchivo::Tipo tipoRegistro = RegistroEnArchivo::Tipo::Bytes;
    // Reopen a port lost while open when its device comes back.
    bool reconectar = true;
    // How fast typed lines leave; the component's own pace by default.
    TRitmoEnvio ritmoEnvio = TRitmoEnvio::UnBytePorVuelta;
    // The line beyond the five settings: a speed beyond the list, flow
    // control, DTR and RTS after the open.
    TAjustesAmpliados linea;
    // How long "Enviar BREAK" holds the line at space, in milliseconds.
    static constexpr int kBreakMinimo = 1, kBreakMaximo = 10000;
    int msBreak = 250;
    // How received text is shown (TextoRecibido), and where it goes.
    bool utf8 = false;
    TextoRecibido::Escapes escapes = TextoRecibido::Escapes::TalCual;
    bool crIniciaLinea = false;
    bool recibidoAlFinal = false;
    // The send box's line read as hexadecimal bytes.
    bool envioHex = false;
    // Enter in the send box sends the line, as the Enviar button.
    bool introEnvia = false;
    // Bytes sent shown in the memo as they leave, and told apart there.
    bool ecoLocal = false;
    bool marcarEco = false;
    // Silence on the line after each line of a file sent.
    static constexpr int kPausaMaximaMs = 60000;
    int pausaLineaMs = 0;

    // The options in archivo; the defaults for a missing file or an empty
    // name. A warning for each entry ignored is appended to avisos.
    static OpcionesSesion leer(const QString &archivo, QStringList &avisos);
    // Writes them to archivo, creating it and its folder when missing; the
    // reason it failed (nothing written then), or an empty text. An empty
    // name writes nothing.
    QString guardar(const QString &archivo) const;

    bool operator==(const OpcionesSesion &o) const
    {
        return marcas == o.marcas && hexadecimal == o.hexadecimal && tipoRegistro == o.tipoRegistro
               && reconectar == o.reconectar && ritmoEnvio == o.ritmoEnvio && linea == o.linea && msBreak == o.msBreak
               && utf8 == o.utf8 && escapes == o.escapes && crIniciaLinea == o.crIniciaLinea
               && recibidoAlFinal == o.recibidoAlFinal
               && envioHex == o.envioHex && introEnvia == o.introEnvia && ecoLocal == o.ecoLocal
               && marcarEco == o.marcarEco && pausaLineaMs == o.pausaLineaMs;
    }
};

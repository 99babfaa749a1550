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
//   utf8=true
//   secuenciasDeEscape=quitadas
//   crIniciaLinea=true
//   recibidoAlFinal=true
//
// The last four are in the file only while they differ from the window's
// own way (false, talCual): set back to it, the key goes.
//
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
    // How received text is shown (TextoRecibido), and where it goes.
    bool utf8 = false;
    TextoRecibido::Escapes escapes = TextoRecibido::Escapes::TalCual;
    bool crIniciaLinea = false;
    bool recibidoAlFinal = false;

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
               && reconectar == o.reconectar && ritmoEnvio == o.ritmoEnvio && utf8 == o.utf8
               && escapes == o.escapes && crIniciaLinea == o.crIniciaLinea && recibidoAlFinal == o.recibidoAlFinal;
    }
};

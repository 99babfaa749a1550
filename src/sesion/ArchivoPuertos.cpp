/*
 * Turns the array of per-port edits into the key list EditorGrupo takes, the same list for the new
 * text and for the save.
 */
#include "ArchivoPuertos.h"

namespace {

const QString kGrupo = QStringLiteral("puertos");

EditorGrupo::Cambios cambiosDeClaves(const ArchivoPuertos::Cambios &cambios)
{
    EditorGrupo::Cambios claves;
    for (int n = 1; n <= MapaPuertos::kPuertos; ++n) {
        const std::optional<QString> &ruta = cambios[std::size_t(n - 1)];
        // COM1 is at index 0. An empty path becomes a key with no value, which EditorGrupo
        // removes; a port left as it is gets no entry.
        if (ruta)
            claves.append({QStringLiteral("COM%1").arg(n), ruta->isEmpty() ? std::nullopt : ruta});
    }
    return claves;
}

} // namespace

QByteArray ArchivoPuertos::aplicar(const QByteArray &viejo, const Cambios &cambios)
{
    return EditorGrupo::aplicar(viejo, kGrupo, cambiosDeClaves(cambios));
}

EditorGrupo::Resultado ArchivoPuertos::guardar(const QString &archivo, const EditorGrupo::Lectura &leida,
                                               const Cambios &cambios, QString &motivo)
{
    return EditorGrupo::guardar(archivo, leida, kGrupo, cambiosDeClaves(cambios), motivo);
}

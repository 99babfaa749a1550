// Puerto > Dispositivos…: which device each of COM1..COM9 opens, where that
// comes from (command line, environment, port file, default) and whether
// it is there; a device chosen from those present, by the stable name udev
// gives it under /dev/serial/by-id when it has one (what gets saved), or a
// path typed by hand. "Aceptar" writes the port file (ArchivoPuertos); the
// change counts from the next open. When another program has changed the
// file since it was read, nothing is written: the dialog reads it again and
// says so. Entries from the command line or the environment override the
// file: they are shown, and why they cannot be changed here. The choices
// follow devices plugged and unplugged while it is open.
#pragma once

#include "EditorGrupo.h"
#include "MapaPuertos.h"

#include <QDialog>
#include <QFileSystemWatcher>
#include <QList>

#include <array>

class QComboBox;
class QLabel;

class DialogoDispositivos : public QDialog {
    Q_OBJECT

public:
    // archivo: the port file; dirPorId: where the stable names are.
    explicit DialogoDispositivos(const QString &archivo,
                                 const QString &dirPorId = QStringLiteral("/dev/serial/by-id"),
                                 QWidget *parent = nullptr);

    void accept() override;

private:
    struct Fila {
        QComboBox *dispositivo;
        QLabel *origen;
        QLabel *estado;
        QString inicial; // the path shown when the file was read; empty: none
    };

    // Reads the map and the file again: the rows as they are now.
    void leer();
    // Each row's state, and with conListas the devices present in every
    // row's list (not while the user types: the caret would jump).
    void refrescar(bool conListas = true);
    void vigilar();

    QString m_archivo;
    QString m_dirPorId;
    EditorGrupo::Lectura m_leido; // the file as read, to tell another program's edit
    MapaPuertos::Destinos m_destinos;
    std::array<Fila, MapaPuertos::kPuertos> m_filas{};
    QLabel *m_aviso;
    QFileSystemWatcher m_vigia;
};

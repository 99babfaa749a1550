/*
 * Shows one row per port, keeps its state in step with the devices present, and hands the rows
 * that changed to the port file. leer() takes the file and the port map and sets the rows' texts;
 * refrescar() works out lists and states from those texts; accept() compares each text with the
 * one leer() kept in inicial. Typing runs refrescar(false), while a change in a watched folder
 * runs vigilar() and the full refrescar(), which keeps what is typed. m_destinos has to be set
 * before a row's text changes, because refrescar() reads it for each row.
 */
#include "DialogoDispositivos.h"

#include "ArchivoPuertos.h"
#include "AyudaPuertos.h"
#include "EsperaDispositivo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

namespace {

struct Presente {
    QString ruta;        // the by-id name when it has one
    QString descripcion; // "FT232R USB UART, FTDI, n.º de serie A5"
};

// The serial devices present: the links under dirPorId, then the ports Qt
// knows of that no link names.
QList<Presente> presentes(const QString &dirPorId)
{
    QList<Presente> lista;
    QStringList nodos;
    const QList<QSerialPortInfo> puertos = QSerialPortInfo::availablePorts();
    // Compares nodes, so it must be given the device a link leads to, not the link. An unknown
    // node gives an empty text.
    const auto describir = [&puertos](const QString &nodo) {
        for (const QSerialPortInfo &p : puertos) {
            if (p.systemLocation() != nodo)
                continue;
            QStringList partes;
            for (const QString &parte : {p.description(), p.manufacturer()})
                if (!parte.isEmpty())
                    partes.append(parte);
            if (!p.serialNumber().isEmpty())
                partes.append(DialogoDispositivos::tr("n.º de serie %1").arg(p.serialNumber()));
            return partes.join(QStringLiteral(", "));
        }
        return QString();
    };
    // QDir::System also lists device nodes and dangling links, so the loop itself drops what is no
    // link or leads nowhere: exists() follows the link.
    for (const QFileInfo &enlace : QDir(dirPorId).entryInfoList(QDir::Files | QDir::System, QDir::Name)) {
        if (!enlace.isSymLink() || !enlace.exists())
            continue;
        const QString nodo = AyudaPuertos::rutaReal(enlace.filePath());
        nodos.append(nodo);
        const QString d = describir(nodo);
        // A link to /dev/ttyUSB0 described as "FT232R USB UART, FTDI" reads "FT232R USB UART, FTDI
        // (/dev/ttyUSB0)"; with no description, the node stands alone.
        lista.append({enlace.filePath(), d.isEmpty() ? nodo : QStringLiteral("%1 (%2)").arg(d, nodo)});
    }
    for (const QSerialPortInfo &p : puertos) {
        if (!nodos.contains(p.systemLocation()))
            lista.append({p.systemLocation(), describir(p.systemLocation())});
    }
    return lista;
}

QString textoOrigen(const MapaPuertos::Destino &d)
{
    switch (d.origen) {
    case MapaPuertos::Origen::LineaDeOrdenes:
        return DialogoDispositivos::tr("Línea de órdenes (%1): no se cambia aquí, manda sobre el archivo").arg(d.donde);
    case MapaPuertos::Origen::Entorno:
        return DialogoDispositivos::tr("Entorno (%1): no se cambia aquí, manda sobre el archivo").arg(d.donde);
    case MapaPuertos::Origen::Archivo:
        return DialogoDispositivos::tr("Archivo de puertos (%1)").arg(d.donde);
    case MapaPuertos::Origen::Omision:
        break;
    }
    return DialogoDispositivos::tr("Por omisión");
}

} // namespace

DialogoDispositivos::DialogoDispositivos(const QString &archivo, const QString &dirPorId, QWidget *parent)
    : QDialog(parent), m_archivo(archivo), m_dirPorId(dirPorId), m_aviso(new QLabel(this))
{
    setObjectName(QStringLiteral("DialogoDispositivos"));
    setWindowTitle(tr("Dispositivos"));
    auto *rejilla = new QGridLayout;
    rejilla->addWidget(new QLabel(tr("Puerto"), this), 0, 0);
    rejilla->addWidget(new QLabel(tr("Dispositivo"), this), 0, 1);
    rejilla->addWidget(new QLabel(tr("Según"), this), 0, 2);
    rejilla->addWidget(new QLabel(tr("Estado"), this), 0, 3);
    // n is the port's number and its grid row, row 0 being the headings, while m_filas counts from
    // 0: COM1 is row 1 and m_filas[0].
    for (int n = 1; n <= MapaPuertos::kPuertos; ++n) {
        Fila &f = m_filas[std::size_t(n - 1)];
        auto *nombre = new QLabel(QStringLiteral("COM%1").arg(n), this);
        f.dispositivo = new QComboBox(this);
        f.dispositivo->setObjectName(QStringLiteral("CBDispositivo%1").arg(n));
        f.dispositivo->setEditable(true);
        f.dispositivo->setInsertPolicy(QComboBox::NoInsert);
        f.dispositivo->setMinimumContentsLength(40);
        f.dispositivo->setAccessibleName(tr("Dispositivo de COM%1").arg(n));
        nombre->setBuddy(f.dispositivo);
        f.origen = new QLabel(this);
        f.origen->setObjectName(QStringLiteral("EOrigen%1").arg(n));
        f.estado = new QLabel(this);
        f.estado->setObjectName(QStringLiteral("EEstado%1").arg(n));
        f.estado->setWordWrap(true);
        rejilla->addWidget(nombre, n, 0);
        rejilla->addWidget(f.dispositivo, n, 1);
        rejilla->addWidget(f.origen, n, 2);
        rejilla->addWidget(f.estado, n, 3);
        // refrescar() walks the whole of m_filas, whose pointers are null until this loop has made
        // them, so no row's text may be set before the loop ends.
        connect(f.dispositivo, &QComboBox::editTextChanged, this, [this] { refrescar(false); });
    }
    m_aviso->setObjectName(QStringLiteral("EAviso"));
    m_aviso->setWordWrap(true);
    m_aviso->setTextFormat(Qt::PlainText);
    auto *botones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    botones->button(QDialogButtonBox::Ok)->setText(tr("Aceptar"));
    botones->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BAceptar"));
    botones->button(QDialogButtonBox::Cancel)->setText(tr("Cancelar"));
    connect(botones, &QDialogButtonBox::accepted, this, &DialogoDispositivos::accept);
    connect(botones, &QDialogButtonBox::rejected, this, &DialogoDispositivos::reject);
    auto *columna = new QVBoxLayout(this);
    columna->addWidget(new QLabel(tr("Archivo de puertos: %1").arg(m_archivo), this));
    columna->addLayout(rejilla);
    columna->addWidget(m_aviso);
    columna->addWidget(botones);

    // vigilar() goes first: by-id may have just appeared or vanished, and the watch has to move
    // before the devices are listed, or a change in between would be missed.
    connect(&m_vigia, &QFileSystemWatcher::directoryChanged, this, [this] {
        vigilar();
        refrescar();
    });
    vigilar();
    leer();
}

void DialogoDispositivos::vigilar()
{
    // The by-id folder comes and goes with the first and last adapter: the
    // folder of a name in it is that folder, or its nearest parent there is.
    const QStringList carpetas{EsperaDispositivo::carpetaExistente(m_dirPorId + QStringLiteral("/enlace")),
                               QStringLiteral("/dev")};
    // A snapshot from before the additions. With no /dev/serial, both entries of carpetas are
    // /dev: on the first call the second addPath() finds it watched and merely returns false.
    const QStringList vigiladas = m_vigia.directories();
    for (const QString &c : carpetas) {
        if (!vigiladas.contains(c) && QFileInfo(c).isDir())
            (void)m_vigia.addPath(c); // watching is a convenience; the list is read again at each change
    }
    for (const QString &c : vigiladas) {
        if (!carpetas.contains(c))
            (void)m_vigia.removePath(c);
    }
}

void DialogoDispositivos::leer()
{
    // Read before the map is worked out: an edit landing in between leaves m_leido older than the
    // rows, so the save is refused instead of overwriting it.
    m_leido = EditorGrupo::leer(m_archivo);
    QStringList avisos;
    MapaPuertos mapa = MapaPuertos::delPrograma();
    mapa.fijarArchivo(m_archivo);
    m_destinos = mapa.destinos(&avisos);
    for (std::size_t i = 0; i < m_filas.size(); ++i) {
        Fila &f = m_filas[i];
        const MapaPuertos::Destino &d = m_destinos[i];
        const bool propia = d.origen == MapaPuertos::Origen::Archivo || d.origen == MapaPuertos::Origen::Omision;
        // A default is kept as empty text and shown as the placeholder, so a row left alone counts
        // as unchanged and the default is not written to the file as a choice.
        f.inicial = d.origen == MapaPuertos::Origen::Omision ? QString() : d.ruta;
        f.dispositivo->setEnabled(propia);
        f.dispositivo->lineEdit()->setPlaceholderText(
            d.problema.isEmpty() ? tr("%1 (por omisión)").arg(QStringLiteral("/dev/ttyS%1").arg(i)) : tr("sin dispositivo"));
        f.dispositivo->setEditText(propia ? f.inicial : d.ruta);
        f.origen->setText(textoOrigen(d));
    }
    refrescar();
}

void DialogoDispositivos::refrescar(bool conListas)
{
    const QList<Presente> lista = presentes(m_dirPorId);
    for (std::size_t i = 0; i < m_filas.size(); ++i) {
        Fila &f = m_filas[i];
        const QString escrito = f.dispositivo->currentText();
        if (conListas) {
            // clear() and setEditText() would otherwise emit editTextChanged and re-enter
            // refrescar() in the middle of the refill.
            const QSignalBlocker quieto(f.dispositivo);
            f.dispositivo->clear();
            for (const Presente &p : lista) {
                f.dispositivo->addItem(p.ruta);
                f.dispositivo->setItemData(f.dispositivo->count() - 1, p.descripcion, Qt::ToolTipRole);
            }
            // The first item added to an empty list becomes the current one and replaces the text:
            // the selection is undone, then the user's text is put back untrimmed.
            f.dispositivo->setCurrentIndex(-1);
            f.dispositivo->setEditText(escrito);
        }
        // An empty field on a default row stands for the default path, unless the map reported a
        // problem with it. A row that came from the file and was cleared has no device.
        const QString ruta = escrito.isEmpty() && m_destinos[i].origen == MapaPuertos::Origen::Omision
                                 ? (m_destinos[i].problema.isEmpty() ? m_destinos[i].ruta : QString())
                                 : escrito.trimmed();
        QString estado;
        // The order matters: a relative path is turned down before the disk is asked, since it
        // would be looked up from the working directory. exists() follows links, so a dangling one
        // counts as absent and isSymLink() tells it apart.
        if (ruta.isEmpty())
            estado = tr("Sin dispositivo");
        else if (!ruta.startsWith(QLatin1Char('/')))
            estado = tr("No es una ruta absoluta");
        else if (!QFileInfo::exists(ruta))
            estado = QFileInfo(ruta).isSymLink() ? tr("No está presente (el enlace no lleva a nada)")
                                                 : tr("No está presente");
        else {
            estado = tr("Presente");
            for (const Presente &p : lista) {
                // Both paths are resolved, so a typed /dev/ttyUSB0 finds the description of the
                // by-id link that leads to it.
                if (AyudaPuertos::rutaReal(p.ruta) == AyudaPuertos::rutaReal(ruta) && !p.descripcion.isEmpty())
                    estado = tr("Presente: %1").arg(p.descripcion);
            }
        }
        // An entry the map dropped stays marked until it is changed.
        if (!m_destinos[i].problema.isEmpty() && escrito == f.inicial)
            estado += QStringLiteral("\n") + tr("Problema: %1").arg(m_destinos[i].problema);
        f.estado->setText(estado);
    }
}

void DialogoDispositivos::accept()
{
    ArchivoPuertos::Cambios cambios;
    for (std::size_t i = 0; i < m_filas.size(); ++i) {
        const Fila &f = m_filas[i];
        const QString ruta = f.dispositivo->currentText().trimmed();
        // Compared after trimming, so added spaces are no change. Clearing a row that had a path
        // is one, and goes on as an empty path.
        if (!f.dispositivo->isEnabled() || ruta == f.inicial)
            continue;
        if (!ruta.isEmpty() && !ruta.startsWith(QLatin1Char('/'))) {
            m_aviso->setText(tr("COM%1: \"%2\" no es una ruta absoluta; no se ha guardado nada.").arg(i + 1).arg(ruta));
            f.dispositivo->setFocus();
            return;
        }
        cambios[i] = ruta;
    }
    QString motivo;
    switch (ArchivoPuertos::guardar(m_archivo, m_leido, cambios, motivo)) {
    case EditorGrupo::Resultado::Guardado:
        break;
    case EditorGrupo::Resultado::CambiadoPorOtro:
        // Renews m_leido as well, without which the next Aceptar would be turned down again.
        leer(); // what the user chose is lost, but no one's edit is overwritten
        m_aviso->setText(tr("No se ha guardado: otro programa ha cambiado el archivo mientras el diálogo estaba "
                            "abierto. Se ha vuelto a leer; revise los puertos y pulse Aceptar de nuevo."));
        return;
    case EditorGrupo::Resultado::Fallo:
        m_aviso->setText(tr("No se pudo guardar %1: %2.").arg(m_archivo, motivo));
        return;
    }
    QDialog::accept();
}

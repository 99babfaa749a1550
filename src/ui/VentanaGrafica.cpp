/*
 * Shows the samples of a number reader in a window with a plot, its controls, a status line and
 * exports. enlazar() ties the window to a toggle action: on, the reader starts and the view is
 * reset; off, the window hides and the reader stops. Closing the window only unticks the action,
 * so both ways out run the same code. The controls and the plot signal each other, so that a
 * change made on either side shows on the other. The samples stay with the reader, which is held
 * by reference and must outlive the window.
 */
#include "VentanaGrafica.h"

#include "Grafica.h"
#include "LectorNumeros.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QSaveFile>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QSvgGenerator>
#include <QToolBar>

#include <limits>

namespace {

// 64 bits wide so that a product with an int is too: the largest limit offered, 65536 MB, is 2^36
// bytes, past what a 32-bit int holds.
constexpr qint64 kMegabyte = qint64(1) << 20;

// Where the window was, apart from the port file: it is no option of the session.
QSettings lugar()
{
    // Each call makes a short-lived object on the same file; its destructor writes out what was
    // set.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("terminal-serie"),
                     QStringLiteral("grafica"));
}

QString fallo(const QString &ruta, const QString &motivo)
{
    // Both texts go in with one arg() call, so a path that itself contains %2 is not taken for a
    // placeholder.
    return VentanaGrafica::tr("No se pudo exportar a %1: %2.").arg(QDir::toNativeSeparators(ruta), motivo);
}

} // namespace

// The starting values are put in the controls before the connections are made, so they reach
// neither the plot nor the history. The tick on auto-scale therefore has to match the state a new
// Grafica is in.
VentanaGrafica::VentanaGrafica(LectorNumeros &lector, QWidget *parent)
    : QMainWindow(parent, Qt::Window), m_lector(lector)
{
    setObjectName(QStringLiteral("VentanaGrafica"));
    setWindowTitle(tr("Gráfica"));
    m_grafica = new Grafica(lector.muestras(), this);
    setCentralWidget(m_grafica);

    QToolBar *barra = addToolBar(tr("Gráfica"));
    barra->setObjectName(QStringLiteral("BarraGrafica"));
    barra->setMovable(false);
    m_pausa = barra->addAction(tr("&Pausa"));
    m_pausa->setObjectName(QStringLiteral("accionPausa"));
    m_pausa->setCheckable(true);
    m_pausa->setShortcut(Qt::Key_Space);
    QAction *limpiar = barra->addAction(tr("&Limpiar"));
    limpiar->setObjectName(QStringLiteral("accionLimpiar"));
    barra->addSeparator();
    m_contraTiempo = barra->addAction(tr("Contra el &tiempo"));
    m_contraTiempo->setObjectName(QStringLiteral("accionContraTiempo"));
    m_contraTiempo->setCheckable(true);
    m_autoescala = barra->addAction(tr("&Escala automática"));
    m_autoescala->setObjectName(QStringLiteral("accionAutoescala"));
    m_autoescala->setCheckable(true);
    m_autoescala->setChecked(true);
    barra->addSeparator();
    QAction *csv = barra->addAction(tr("Exportar &CSV…"));
    csv->setObjectName(QStringLiteral("accionExportarCsv"));
    QAction *imagen = barra->addAction(tr("Exportar &imagen…"));
    imagen->setObjectName(QStringLiteral("accionExportarImagen"));

    // How much is shown and kept, on a row of its own.
    addToolBarBreak();
    barra = addToolBar(tr("Muestras"));
    barra->setObjectName(QStringLiteral("BarraMuestras"));
    barra->setMovable(false);
    auto *etiquetaUltimas = new QLabel(tr("Ú&ltimas:"), barra);
    m_ultimas = new QSpinBox(barra);
    m_ultimas->setObjectName(QStringLiteral("EUltimas"));
    m_ultimas->setRange(0, std::numeric_limits<int>::max());
    m_ultimas->setSingleStep(100);
    // The special text replaces the minimum, so 0 reads «todas».
    m_ultimas->setSpecialValueText(tr("todas"));
    m_ultimas->setSuffix(tr(" muestras"));
    m_ultimas->setGroupSeparatorShown(true);
    m_ultimas->setValue(int(m_grafica->ultimas()));
    m_ultimas->setToolTip(tr("Cuántas de las últimas muestras se ven; «todas» muestra todo lo guardado."));
    etiquetaUltimas->setBuddy(m_ultimas);
    barra->addWidget(etiquetaUltimas);
    barra->addWidget(m_ultimas);

    auto *etiquetaLimite = new QLabel(tr("&Memoria:"), barra);
    m_limite = new QSpinBox(barra);
    m_limite->setObjectName(QStringLiteral("ELimite"));
    m_limite->setRange(1, 1 << 16);
    m_limite->setSuffix(tr(" MB"));
    m_limite->setValue(int(lector.muestras().limite() / kMegabyte));
    m_limite->setToolTip(tr("Lo que puede ocupar lo guardado desde que se abrió la gráfica; "
                            "pasado eso, se olvidan las muestras más antiguas."));
    etiquetaLimite->setBuddy(m_limite);
    barra->addSeparator();
    barra->addWidget(etiquetaLimite);
    barra->addWidget(m_limite);

    m_estado = new QLabel(this);
    m_estado->setObjectName(QStringLiteral("LEstadoGrafica"));
    statusBar()->addWidget(m_estado, 1);

    Grafica *g = m_grafica;
    // This pair cannot go round in circles: setChecked() with the state the action already has
    // emits nothing.
    connect(m_pausa, &QAction::toggled, g, &Grafica::ponerPausa);
    connect(g, &Grafica::pausaCambiada, m_pausa, &QAction::setChecked);
    connect(limpiar, &QAction::triggered, this, [this] {
        m_lector.limpiar();
        actualizarEstado();
    });
    connect(m_contraTiempo, &QAction::toggled, g,
            [g](bool si) { g->ponerEje(si ? Grafica::Eje::Tiempo : Grafica::Eje::Muestras); });
    connect(m_autoescala, &QAction::toggled, g, &Grafica::ponerAutoescala);
    connect(g, &Grafica::autoescalaCambiada, m_autoescala, &QAction::setChecked);
    // setValue(100) comes back in here, and it is that second call which reaches the plot: 50 ends
    // as ponerUltimas(100). 0 goes through as it is and means all the samples.
    connect(m_ultimas, &QSpinBox::valueChanged, g, [this](int n) {
        // From 1 to 99 is less than the least there is to choose.
        if (n > 0 && n < 100)
            m_ultimas->setValue(100);
        else
            m_grafica->ponerUltimas(n);
    });
    // The plot counts in 64 bits; limiting to the box's maximum first keeps the cast to int from
    // wrapping.
    connect(g, &Grafica::ultimasCambiadas, m_ultimas,
            [this](qint64 n) { m_ultimas->setValue(int(std::min<qint64>(n, m_ultimas->maximum()))); });
    connect(m_limite, &QSpinBox::valueChanged, this, [this](int mb) {
        m_lector.muestras().ponerLimite(mb * kMegabyte);
        actualizarEstado();
    });
    connect(csv, &QAction::triggered, this, &VentanaGrafica::exportarCsvClick);
    connect(imagen, &QAction::triggered, this, &VentanaGrafica::exportarImagenClick);
    // Only connected here: showEvent() starts the timer and hideEvent() stops it.
    connect(&m_reloj, &QTimer::timeout, this, &VentanaGrafica::actualizarEstado);

    resize(720, 420);
}

// The connection's context is principal, so it ends when principal is destroyed. The lambda keeps
// lector by reference, so the reader must last as long as the action can be toggled.
void VentanaGrafica::enlazar(QAction *accion, LectorNumeros &lector, std::function<bool()> enPrincipio,
                             QWidget *principal)
{
    QObject::connect(accion, &QAction::toggled, principal, [accion, &lector, enPrincipio, principal](bool si) {
        // The window is looked up among principal's children at each toggle, with no pointer kept;
        // null means it has not been made yet.
        auto *v = principal->findChild<VentanaGrafica *>(QString(), Qt::FindDirectChildrenOnly);
        if (!si) {
            if (v != nullptr)
                v->hide();
            lector.desactivar();
            return;
        }
        if (v == nullptr) {
            v = new VentanaGrafica(lector, principal);
            // Unticking the action runs the branch above, which hides the window and stops the
            // reader. If the action is already off, nothing happens.
            connect(v, &VentanaGrafica::cerrada, accion, [accion] { accion->setChecked(false); });
        }
        // enPrincipio() is called at each switching on, because its answer depends on what has
        // been received up to then.
        lector.activar(enPrincipio());
        v->empezar();
        v->show();
        v->raise();
    });
}

// A new history: its series all shown, the newest followed.
void VentanaGrafica::empezar()
{
    // The box keeps its value while the window is hidden, so the limit the user chose holds for
    // the new history too. The status line comes last, to show it.
    m_lector.muestras().ponerLimite(m_limite->value() * kMegabyte);
    for (int s = 0; s < MuestrasGrafica::kSeries; ++s)
        m_grafica->ponerVisible(s, true);
    m_grafica->ponerPausa(false);
    actualizarEstado();
}

void VentanaGrafica::showEvent(QShowEvent *event)
{
    // Only the first show restores the place; later ones leave the window where it was. With
    // nothing saved, restoreGeometry() gets an empty array and changes nothing, so the
    // constructor's 720 by 420 stands.
    if (!m_colocada) {
        m_colocada = true;
        restoreGeometry(lugar().value(QStringLiteral("geometria")).toByteArray());
    }
    m_reloj.start(250);
    QMainWindow::showEvent(event);
}

void VentanaGrafica::hideEvent(QHideEvent *event)
{
    m_reloj.stop();
    // Saved at each hide, which covers the toggle as well as closing.
    lugar().setValue(QStringLiteral("geometria"), saveGeometry());
    QMainWindow::hideEvent(event);
}

void VentanaGrafica::closeEvent(QCloseEvent *event)
{
    // Accepting hides the window without deleting it, as WA_DeleteOnClose is not set, so enlazar()
    // finds the same one next time.
    event->accept();
    emit cerrada();
}

void VentanaGrafica::actualizarEstado()
{
    const MuestrasGrafica &m = m_lector.muestras();
    const QLocale l;
    // Memory is shown in units of 2^20 bytes with one decimal: 1572864 bytes read as 1.5, in the
    // locale's format.
    QString texto = tr("%1 muestras · memoria: %2 de %3 MB")
                        .arg(l.toString(m.cantidad()), l.toString(double(m.bytes()) / double(kMegabyte), 'f', 1),
                             l.toString(m.limite() / kMegabyte));
    // The index of the oldest sample kept, counted from 0, is also the number of samples forgotten
    // before it.
    if (m.primera() > 0)
        texto += tr(" (olvidadas las %1 primeras)").arg(l.toString(m.primera()));
    if (m_lector.lineasSinNumeros() > 0)
        texto += tr(" · líneas sin números: %1").arg(l.toString(m_lector.lineasSinNumeros()));
    if (m_lector.valoresDeMas() > 0)
        texto += tr(" · valores de más de %1 series: %2")
                     .arg(MuestrasGrafica::kSeries)
                     .arg(l.toString(m_lector.valoresDeMas()));
    m_estado->setText(texto);
}

QString VentanaGrafica::exportarCsv(const QString &ruta)
{
    QSaveFile archivo(ruta);
    if (!archivo.open(QIODevice::WriteOnly))
        return fallo(ruta, archivo.errorString());
    // QSaveFile writes to a temporary file that replaces the target only in commit(). When
    // escribirCsv() fails, commit() is not reached and the destructor discards what was written.
    if (!m_lector.muestras().escribirCsv(archivo, m_grafica->eje() == Grafica::Eje::Tiempo) || !archivo.commit())
        return fallo(ruta, archivo.errorString());
    return {};
}

QString VentanaGrafica::exportarImagen(const QString &ruta)
{
    QSaveFile archivo(ruta);
    if (!archivo.open(QIODevice::WriteOnly))
        return fallo(ruta, archivo.errorString());
    const QRect caja(QPoint(), m_grafica->size());
    // Only the name decides the format, in any case of letters: a name without a suffix gives a
    // PNG.
    if (QFileInfo(ruta).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setOutputDevice(&archivo);
        svg.setSize(caja.size());
        svg.setResolution(m_grafica->logicalDpiX()); // its size in millimetres, as on the screen
        svg.setViewBox(caja);
        svg.setTitle(windowTitle());
        // Declared after svg and inside this block, so the painter ends first and the drawing is
        // complete in the file before commit() below.
        QPainter p(&svg);
        m_grafica->pintar(p, caja);
    } else {
        // The pixels start uninitialised, so pintar() has to cover the whole of caja. The format
        // is one that rellenoDirecto() accepts.
        QImage imagen(caja.size(), QImage::Format_RGB32);
        QPainter p(&imagen);
        m_grafica->pintar(p, caja);
        p.end();
        // Saving can also fail in the encoder with no error in the file, whose errorString() would
        // then explain nothing; hence the second text.
        if (!imagen.save(&archivo, "PNG"))
            return fallo(ruta, archivo.error() != QFileDevice::NoError ? archivo.errorString() : tr("no se pudo escribir la imagen"));
    }
    // For the SVG this is the one check on writing: commit() also fails if an earlier write did.
    if (!archivo.commit())
        return fallo(ruta, archivo.errorString());
    return {};
}

void VentanaGrafica::exportarCsvClick()
{
    const QString ruta = QFileDialog::getSaveFileName(this, tr("Exportar las muestras"),
                                                      QDir::home().filePath(QStringLiteral("grafica.csv")),
                                                      tr("CSV (*.csv);;Todos los archivos (*)"));
    // An empty path means the dialog was cancelled.
    if (ruta.isEmpty())
        return;
    if (const QString f = exportarCsv(ruta); !f.isEmpty())
        QMessageBox::warning(this, windowTitle(), f);
}

void VentanaGrafica::exportarImagenClick()
{
    QString filtro;
    const QString ruta = QFileDialog::getSaveFileName(this, tr("Exportar la gráfica"),
                                                      QDir::home().filePath(QStringLiteral("grafica.png")),
                                                      tr("PNG (*.png);;SVG (*.svg)"), &filtro);
    if (ruta.isEmpty())
        return;
    // An empty result means the file was written, so only failures bring up a message.
    if (const QString f = exportarImagen(ruta); !f.isEmpty())
        QMessageBox::warning(this, windowTitle(), f);
}

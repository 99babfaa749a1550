/*
 * Shows the progress of a file being sent and lets the user start, cancel and pace the sending.
 * Control goes one way: the dialogs and the button only call the session, and the panel changes
 * when the session's signals come back, envioCambiado to show or hide it and progresoEnvio for
 * each new figure. It keeps no state of the transfer itself; the file's name and, at the start,
 * its size are read from the session.
 */
#include "PanelEnvioArchivo.h"

#include "Sesion.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

PanelEnvioArchivo::PanelEnvioArchivo(Sesion &sesion, QAction &enviarArchivo, QWidget *ventana)
    : QWidget(ventana),
      m_sesion(sesion),
      m_enviarArchivo(enviarArchivo),
      m_texto(new QLabel(this)),
      m_barra(new QProgressBar(this)),
      m_cancelar(new QPushButton(tr("Cancelar envío"), this))
{
    setObjectName(QStringLiteral("PanelEnvioArchivo"));
    m_texto->setObjectName(QStringLiteral("EnvioTexto"));
    m_texto->setTextFormat(Qt::PlainText);
    // The room the status bar has, however long the text: a label sized to
    // it widened the window at each longer figure, and with it the memory
    // its image takes. Screen readers still get the whole text.
    m_texto->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_barra->setObjectName(QStringLiteral("EnvioBarra"));
    m_barra->setAccessibleName(tr("Envío del archivo"));
    // Thousandths rather than bytes: the bar takes an int, which the size of a large file would
    // overflow.
    m_barra->setRange(0, 1000);
    m_barra->setTextVisible(false);
    m_barra->setMaximumWidth(120);
    m_cancelar->setObjectName(QStringLiteral("EnvioCancelar"));
    m_cancelar->setToolTip(tr("Deja de enviar el archivo: lo que aún no ha salido no se envía"));
    auto *fila = new QHBoxLayout(this);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->addWidget(m_texto);
    fila->addWidget(m_barra);
    fila->addWidget(m_cancelar);
    hide();
    connect(m_cancelar, &QPushButton::clicked, this, [this] { m_sesion.cancelarEnvio(); });
    connect(&m_sesion, &Sesion::envioCambiado, this, &PanelEnvioArchivo::cambiado);
    connect(&m_sesion, &Sesion::progresoEnvio, this, &PanelEnvioArchivo::progreso);
}

void PanelEnvioArchivo::elegirArchivo()
{
    const QString ruta = QFileDialog::getOpenFileName(parentWidget(), tr("Enviar archivo"), QDir::homePath());
    if (ruta.isEmpty())
        return;
    // An empty string means the sending has started; any other text is the reason it did not,
    // shown as it comes.
    if (const QString fallo = m_sesion.enviarArchivo(ruta); !fallo.isEmpty())
        QMessageBox::warning(parentWidget(), QCoreApplication::applicationName(), fallo);
}

void PanelEnvioArchivo::elegirPausa()
{
    bool elegida = false;
    // On cancel getInt also returns a number, so only elegida tells whether the user accepted. The
    // step of 10 is for the arrows alone; any whole number within the limits can be typed.
    const int ms = QInputDialog::getInt(parentWidget(), tr("Pausa tras cada línea"),
                                        tr("Silencio en la línea tras cada línea de un archivo enviado, en "
                                           "milisegundos (0: ninguno), para dispositivos que lo necesitan:"),
                                        m_sesion.opciones().pausaLineaMs, 0, OpcionesSesion::kPausaMaximaMs, 10,
                                        &elegida);
    if (elegida)
        m_sesion.elegir(&OpcionesSesion::pausaLineaMs, ms);
}

void PanelEnvioArchivo::cambiado(bool enCurso)
{
    m_enviarArchivo.setEnabled(!enCurso);
    setVisible(enCurso);
    // Replaces the last file's figures before the panel is next painted. The -1 stands for a time
    // left that is not known yet, and progreso then leaves that part out.
    if (enCurso)
        progreso(0, m_sesion.envioArchivo().total(), -1);
}

void PanelEnvioArchivo::progreso(qint64 enviados, qint64 total, qint64 restanteMs)
{
    // With 1536 of 4096 bytes sent this is 375: the bar stands at 375 of 1000 and the text,
    // dividing by 10 and rounding down, says 37 %. An empty file counts as complete, which also
    // avoids dividing by zero.
    const qint64 milesimas = total > 0 ? enviados * 1000 / total : 1000;
    m_barra->setValue(int(milesimas));
    QString texto = tr("Enviando %1: %2 de %3 bytes (%4 %)")
                        .arg(QFileInfo(m_sesion.envioArchivo().ruta()).fileName())
                        .arg(enviados)
                        .arg(total)
                        .arg(milesimas / 10);
    if (restanteMs >= 0)
        texto += tr(", quedan %1").arg(EnvioArchivo::tiempo(restanteMs));
    m_texto->setText(texto);
}

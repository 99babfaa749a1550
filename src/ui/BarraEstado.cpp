/*
 * Builds the bar's four text fields once and afterwards only rewrites them. A shared helper makes
 * each label and appends it to the bar, and each setter replaces one label's text without
 * remembering the previous state.
 */
#include "BarraEstado.h"

#include <QFileInfo>
#include <QLabel>

namespace {

QLabel *etiqueta(QStatusBar *barra, const char *nombre, const QString &accesible)
{
    auto *l = new QLabel(barra);
    l->setObjectName(QLatin1String(nombre));
    l->setAccessibleName(accesible);
    // Without this, Qt guesses the format, and a device or file name containing tags would be
    // rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    barra->addPermanentWidget(l);
    return l;
}

} // namespace

// Labels stand left to right in the order the header declares the members, since that order, not
// this list's, runs the initialisers.
BarraEstado::BarraEstado(QWidget *parent)
    : QStatusBar(parent),
      m_puerto(etiqueta(this, "EstadoPuerto", tr("Puerto"))),
      m_linea(etiqueta(this, "EstadoLinea", tr("Configuración de la línea"))),
      m_estado(etiqueta(this, "EstadoAbierto", tr("Estado del puerto"))),
      m_registro(etiqueta(this, "EstadoRegistro", tr("Registro")))
{
    setObjectName(QStringLiteral("BarraEstado"));
    m_registro->hide();
}

void BarraEstado::mostrarPuerto(const QString &puertoYDispositivo)
{
    m_puerto->setText(puertoYDispositivo);
}

void BarraEstado::mostrarLinea(const QString &ajustes)
{
    m_linea->setText(ajustes);
}

void BarraEstado::mostrarAbierto(bool abierto)
{
    m_estado->setText(abierto ? tr("Abierto") : tr("Cerrado"));
}

void BarraEstado::mostrarRegistro(const QString &ruta)
{
    // "/tmp/a/log.txt" shows "log.txt"; an empty path hides the label and clears both texts.
    m_registro->setVisible(!ruta.isEmpty());
    m_registro->setText(ruta.isEmpty() ? QString() : tr("Registrando en %1").arg(QFileInfo(ruta).fileName()));
    m_registro->setToolTip(ruta);
}

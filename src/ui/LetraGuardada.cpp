/*
 * Sets the window's font first, so that each label's adjustSize then measures its caption in it.
 */
#include "LetraGuardada.h"

#include <QLabel>

void aplicarLetraGuardada(QWidget &ventana)
{
    QFont letra(QStringLiteral("MS Sans Serif"));
    letra.setPixelSize(11);
    letra.setStyleHint(QFont::SansSerif);
    ventana.setFont(letra);
    for (QLabel *etiqueta : ventana.findChildren<QLabel *>())
        etiqueta->adjustSize();
}

/*
 * Fills a ready-made message box with the program's version, its licence and the path of its
 * options file, all in the constructor.
 */
#include "DialogoAcercaDe.h"

DialogoAcercaDe::DialogoAcercaDe(const QString &archivo, QWidget *parent)
    : QMessageBox(QMessageBox::NoIcon, tr("Acerca de terminal-serie"), QString(), QMessageBox::Ok, parent)
{
    // Both values go in through a single arg() call, replaced in one pass, so a path that contains
    // "%1" is shown as it is.
    setText(tr("terminal-serie %1\n"
               "Terminal de escritorio para una línea serie.\n\n"
               "Es software libre: puede redistribuirlo y modificarlo según la Licencia Pública "
               "General de GNU, versión 3 o (a su elección) cualquier versión posterior "
               "(GPL-3.0-or-later). Se distribuye sin ninguna garantía. "
               "https://www.gnu.org/licenses/gpl-3.0.html\n\n"
               "Archivo de configuración (puertos y opciones):\n%2")
                .arg(QStringLiteral(TERMINAL_SERIE_VERSION),
                     archivo.isEmpty() ? tr("ninguno: en esta ejecución las opciones no se guardan") : archivo));
    setTextFormat(Qt::PlainText);
    setIconPixmap(windowIcon().pixmap(64));
}

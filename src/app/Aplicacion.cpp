#include "Aplicacion.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>

#include <exception>

Aplicacion::Aplicacion(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("terminal-serie"));
    setDesktopFileName(QStringLiteral("terminal-serie"));
    // From the program itself, so the title bar shows it also when the
    // installed icon theme has no copy (a build run from its tree).
    setWindowIcon(QIcon(QStringLiteral(":/iconos/terminal-serie.svg")));
    // The file dialog's buttons, a box's "Cancelar": from Qt's own Spanish,
    // which the package depends on. Without it they stay in English.
    if (m_qt.load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qt);
}

bool Aplicacion::notify(QObject *receptor, QEvent *evento)
{
    // Handlers run inside event delivery, so this is the one place where
    // whatever a handler throws can still be caught on its way out.
    try {
        return QApplication::notify(receptor, evento);
    } catch (const std::exception &e) {
        mostrarExcepcion(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        mostrarExcepcion(tr("Excepción desconocida"));
    }
    return false;
}

void Aplicacion::mostrarExcepcion(const QString &mensaje)
{
    QMessageBox::critical(activeWindow(), applicationName(), mensaje);
}

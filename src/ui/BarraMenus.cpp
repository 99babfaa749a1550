/*
 * Creates the whole menu tree in the constructor and keeps a pointer to each menu and action for
 * the window to use. Two helpers do the repeated work: one adds a top-level menu to the bar, the
 * other adds an item to a menu with its object name, shortcut and checkable state. Items appear in
 * the order they are created, so moving a line moves the item on screen. No handler is connected
 * and no item is checked or disabled here, so starting states have to be set from outside through
 * the accessors.
 */
#include "BarraMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {

// The bar owns the menu it returns. The name passes through QLatin1String, so it must stay plain
// ASCII, unlike the translated title.
QMenu *menu(QMenuBar *barra, const QString &titulo, const char *nombre)
{
    QMenu *m = barra->addMenu(titulo);
    m->setObjectName(QLatin1String(nombre));
    // The title without its mnemonic's mark, as a screen reader should say it.
    m->setAccessibleName(QString(titulo).remove(QLatin1Char('&')));
    return m;
}

// The menu owns the new action. An empty key sequence means no shortcut, and callers write {} in
// that place to reach the last argument, which makes the item a toggle that starts unchecked.
QAction *accion(QMenu *menu, const QString &texto, const char *nombre, const QKeySequence &atajo = {},
                bool conmutador = false)
{
    QAction *a = menu->addAction(texto);
    a->setObjectName(QLatin1String(nombre));
    a->setShortcut(atajo);
    a->setCheckable(conmutador);
    return a;
}

} // namespace

BarraMenus::BarraMenus(QWidget *parent) : QMenuBar(parent)
{
    setObjectName(QStringLiteral("BarraMenus"));
    setAccessibleName(tr("Menú principal"));

    m_menus.archivo = menu(this, tr("&Archivo"), "menuArchivo");
    m_acciones.registrar = accion(m_menus.archivo, tr("&Registrar en archivo…"), "accionRegistrar", {}, true);
    m_acciones.enviarArchivo = accion(m_menus.archivo, tr("&Enviar archivo…"), "accionEnviarArchivo");
    m_acciones.guardarTexto = accion(m_menus.archivo, tr("&Guardar texto…"), "accionGuardarTexto",
                                     QKeySequence(Qt::CTRL | Qt::Key_S));
    m_menus.archivo->addSeparator();
    m_acciones.salir = accion(m_menus.archivo, tr("&Salir"), "accionSalir", QKeySequence(Qt::CTRL | Qt::Key_Q));
    // On macOS the role moves this item to the application menu, without leaving Qt to guess from
    // the translated text.
    m_acciones.salir->setMenuRole(QAction::QuitRole);

    m_menus.ver = menu(this, tr("&Ver"), "menuVer");
    m_acciones.marcas = accion(m_menus.ver, tr("&Marcas de tiempo"), "accionMarcas", {}, true);
    m_acciones.hexadecimal = accion(m_menus.ver, tr("&Hexadecimal"), "accionHexadecimal", {}, true);
    m_acciones.grafica = accion(m_menus.ver, tr("&Gráfica"), "accionGrafica", {}, true);
    m_menus.ver->addSeparator();
    m_acciones.utf8 = accion(m_menus.ver, tr("&UTF-8"), "accionUtf8", {}, true);
    // The helper above takes only a menu bar, so a submenu gets its object name and accessible
    // name by hand, the latter written without the mnemonic's mark.
    m_menus.escapes = m_menus.ver->addMenu(tr("&Secuencias de escape"));
    m_menus.escapes->setObjectName(QStringLiteral("menuEscapes"));
    m_menus.escapes->setAccessibleName(tr("Secuencias de escape"));
    // A QActionGroup is exclusive by default: checking one item unchecks the other. Neither is
    // checked yet, so both stay off until one is chosen. The submenu is the group's parent and
    // deletes it.
    auto *escapes = new QActionGroup(m_menus.escapes);
    m_acciones.escapesTalCual = accion(m_menus.escapes, tr("&Como bytes"), "accionEscapesTalCual", {}, true);
    m_acciones.escapesQuitadas = accion(m_menus.escapes, tr("&Quitadas"), "accionEscapesQuitadas", {}, true);
    for (QAction *a : {m_acciones.escapesTalCual, m_acciones.escapesQuitadas})
        escapes->addAction(a);
    // R is the mnemonic here; within one menu each letter has to stay unique, or pressing it only
    // moves between the matching items instead of triggering one.
    m_acciones.crIniciaLinea = accion(m_menus.ver, tr("C&R inicia línea"), "accionCrIniciaLinea", {}, true);
    m_acciones.recibidoAlFinal = accion(m_menus.ver, tr("Recibido al &final"), "accionRecibidoAlFinal", {}, true);
    m_menus.ver->addSeparator();
    m_acciones.buscar = accion(m_menus.ver, tr("&Buscar…"), "accionBuscar", QKeySequence(Qt::CTRL | Qt::Key_F));
    m_acciones.buscarSiguiente = accion(m_menus.ver, tr("Buscar s&iguiente"), "accionBuscarSiguiente",
                                        QKeySequence(Qt::Key_F3));
    m_acciones.buscarAnterior = accion(m_menus.ver, tr("Buscar &anterior"), "accionBuscarAnterior",
                                       QKeySequence(Qt::SHIFT | Qt::Key_F3));

    m_menus.puerto = menu(this, tr("&Puerto"), "menuPuerto");
    // A control line the device cannot use says why in its item's tool tip.
    m_menus.puerto->setToolTipsVisible(true);
    m_acciones.abrir = accion(m_menus.puerto, tr("&Abrir"), "accionAbrir");
    m_acciones.cerrar = accion(m_menus.puerto, tr("&Cerrar"), "accionCerrar");
    m_acciones.configurar = accion(m_menus.puerto, tr("C&onfigurar…"), "accionConfigurar");
    m_acciones.dispositivos = accion(m_menus.puerto, tr("&Dispositivos…"), "accionDispositivos");
    m_menus.puerto->addSeparator();
    m_acciones.reconectar = accion(m_menus.puerto, tr("&Reconectar al volver"), "accionReconectar", {}, true);
    m_menus.envio = m_menus.puerto->addMenu(tr("&Envío"));
    m_menus.envio->setObjectName(QStringLiteral("menuEnvio"));
    m_menus.envio->setAccessibleName(tr("Envío"));
    // Only the two pace items join this group. The toggles below the separator stay out of it, so
    // they can be on together and in any combination.
    auto *ritmos = new QActionGroup(m_menus.envio);
    m_acciones.unBytePorVuelta = accion(m_menus.envio, tr("&Un byte por vuelta"), "accionUnBytePorVuelta", {}, true);
    m_acciones.comoLaLinea = accion(m_menus.envio, tr("&Tan rápido como la línea"), "accionComoLaLinea", {}, true);
    ritmos->addAction(m_acciones.unBytePorVuelta);
    ritmos->addAction(m_acciones.comoLaLinea);
    m_menus.envio->addSeparator();
    m_acciones.envioHex = accion(m_menus.envio, tr("Líneas en &hexadecimal"), "accionEnvioHex", {}, true);
    m_acciones.introEnvia = accion(m_menus.envio, tr("&Intro envía la línea"), "accionIntroEnvia", {}, true);
    m_acciones.ecoLocal = accion(m_menus.envio, tr("&Eco local"), "accionEcoLocal", {}, true);
    m_acciones.marcarEco = accion(m_menus.envio, tr("&Marcar el eco con « »"), "accionMarcarEco", {}, true);
    // Unlike the four items before it, this one is not checkable: it reports triggered, and has no
    // on or off state to read.
    m_acciones.pausaLinea = accion(m_menus.envio, tr("&Pausa tras cada línea de un archivo…"), "accionPausaLinea");
    m_menus.puerto->addSeparator();
    // The mnemonics are T and S because Dispositivos and Reconectar already use D and R in this
    // menu. The shortcuts can keep D and R, being a separate set of keys that must be unique
    // across the window.
    m_acciones.dtr = accion(m_menus.puerto, tr("D&TR"), "accionDtr", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), true);
    m_acciones.rts = accion(m_menus.puerto, tr("RT&S"), "accionRts", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), true);
    m_acciones.reiniciarPlaca = accion(m_menus.puerto, tr("Re&iniciar placa"), "accionReiniciarPlaca",
                                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    m_acciones.enviarBreak = accion(m_menus.puerto, tr("Enviar &BREAK"), "accionEnviarBreak",
                                    QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));

    m_menus.ayuda = menu(this, tr("Ay&uda"), "menuAyuda");
    m_acciones.acercaDe = accion(m_menus.ayuda, tr("&Acerca de terminal-serie"), "accionAcercaDe");
    m_acciones.acercaDe->setMenuRole(QAction::AboutRole);
}

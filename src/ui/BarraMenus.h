// The main window's menu bar: Archivo, Ver, Puerto, Ayuda, each with an Alt
// mnemonic, and named for screen readers by its title.
//
// It holds the menus and their actions and knows nothing of what they do:
// the window connects them. The actions' object names, "accion" and the
// item, are what tests look for.
#pragma once

#include <QMenuBar>

class QAction;
class QMenu;

class BarraMenus : public QMenuBar {
    Q_OBJECT

public:
    struct Menus {
        QMenu *archivo;
        QMenu *ver;
        QMenu *escapes; // Ver > Secuencias de escape
        QMenu *puerto;
        QMenu *envio; // Puerto > Envío: how typed lines and files leave
        QMenu *ayuda;
    };
    struct Acciones {
        QAction *registrar;    // Archivo: a toggle, on while a capture runs
        QAction *enviarArchivo; // Archivo
        QAction *guardarTexto; // Archivo, Ctrl+S
        QAction *salir;        // Archivo, Ctrl+Q
        QAction *marcas;       // Ver: a toggle
        QAction *hexadecimal;  // Ver: a toggle
        QAction *grafica;      // Ver: a toggle, on while the plot's window is open
        QAction *utf8;         // Ver: a toggle
        QAction *escapesTalCual;  // Ver > Secuencias de escape, one of two: shown as bytes
        QAction *escapesQuitadas; // taken out of what is shown
        QAction *crIniciaLinea;   // Ver: a toggle
        QAction *recibidoAlFinal; // Ver: a toggle
        QAction *buscar;          // Ver, Ctrl+F: the find bar under the memo
        QAction *buscarSiguiente; // Ver, F3
        QAction *buscarAnterior;  // Ver, Shift+F3
        QAction *abrir;        // Puerto
        QAction *cerrar;       // Puerto
        QAction *configurar;   // Puerto
        QAction *dispositivos; // Puerto: the port file's devices
        QAction *reconectar;   // Puerto: a toggle, reopen a lost port when its device is back
        QAction *unBytePorVuelta; // Puerto > Envío, one of two: the component's own pace
        QAction *comoLaLinea;     // Puerto > Envío, one of two: as fast as the line takes
        QAction *envioHex;        // Puerto > Envío: a toggle, the send box's line as hexadecimal bytes
        QAction *introEnvia;      // Puerto > Envío: a toggle, Enter in the send box sends
        QAction *ecoLocal;        // Puerto > Envío: a toggle, bytes sent shown in the memo
        QAction *marcarEco;       // Puerto > Envío: a toggle, the echo between « and »
        QAction *pausaLinea;      // Puerto > Envío: the pause after each line of a file sent
        QAction *dtr;            // Puerto: a toggle, DTR raised; Ctrl+Shift+D
        QAction *rts;            // Puerto: a toggle, RTS raised; Ctrl+Shift+R
        QAction *reiniciarPlaca; // Puerto: DTR and RTS pulsed to reset a board; Ctrl+Shift+I
        QAction *enviarBreak;    // Puerto: BREAK for the time chosen in the settings; Ctrl+Shift+B
        QAction *acercaDe;     // Ayuda
    };

    explicit BarraMenus(QWidget *parent = nullptr);

    const Menus &menus() const { return m_menus; }
    const Acciones &acciones() const { return m_acciones; }

private:
    Menus m_menus{};
    Acciones m_acciones{};
};

// The port's control lines in the status bar: DTR and RTS as two small
// toggles, which are the Puerto menu's own actions (one state, one shortcut,
// one tool tip for both), and CTS, DSR, DCD and RI as four lamps, lit while
// the line is on. What the device cannot do is disabled, its tool tip
// saying why; a lamp whose line cannot be known is red and unlit.
//
// The window tells it what to show; it reads nothing itself.
#pragma once

#include "BarraMenus.h"
#include "LineasDeControl.h"

#include <QWidget>

#include <array>

class QToolButton;
class TzLed;

class PanelLineas : public QWidget {
    Q_OBJECT

public:
    // The actions stay the menu bar's.
    PanelLineas(const BarraMenus::Acciones &acciones, QWidget *parent = nullptr);

    void mostrar(const LineasDeControl::Estado &estado);

private:
    QAction *m_dtr;
    QAction *m_rts;
    QAction *m_reiniciar;
    QAction *m_break;
    std::array<TzLed *, 4> m_lamparas{}; // CTS, DSR, DCD, RI
};

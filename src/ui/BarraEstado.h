// The main window's status bar. On its right, always shown: the port and
// the device it leads to, the line settings ("9600 8N1"), whether the port
// is open, and the file of a capture that runs. On its left, passing
// messages (showMessage), which hide none of those.
//
// The window tells it what to show; it reads nothing itself.
#pragma once

#include <QStatusBar>

class QLabel;

class BarraEstado : public QStatusBar {
    Q_OBJECT

public:
    explicit BarraEstado(QWidget *parent = nullptr);

    // "COM3 (/dev/ttyUSB0)"
    void mostrarPuerto(const QString &puertoYDispositivo);
    // "9600 8N1"
    void mostrarLinea(const QString &ajustes);
    void mostrarAbierto(bool abierto);
    // The file of the capture that runs, by its name (the whole path in its
    // tool tip); an empty path when none runs.
    void mostrarRegistro(const QString &ruta);

private:
    QLabel *m_puerto;
    QLabel *m_linea;
    QLabel *m_estado;
    QLabel *m_registro;
};

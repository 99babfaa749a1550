// A file sent, in the status bar: its name, the bytes sent of its size, the
// share and the time left, and a button that cancels it; hidden while no
// file is sent. It also asks the user for the file to send (Archivo >
// Enviar archivo…, disabled meanwhile) and for the pause after each line.
#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class Sesion;

class PanelEnvioArchivo : public QWidget {
    Q_OBJECT

public:
    PanelEnvioArchivo(Sesion &sesion, QAction &enviarArchivo, QWidget *ventana);

    // The file dialog, then the file sent; a failure to start in a box.
    void elegirArchivo();
    void elegirPausa();

private:
    void cambiado(bool enCurso);
    void progreso(qint64 enviados, qint64 total, qint64 restanteMs);

    Sesion &m_sesion;
    QAction &m_enviarArchivo;
    QLabel *m_texto;
    QProgressBar *m_barra;
    QPushButton *m_cancelar;
};

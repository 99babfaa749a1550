// The plot's window (Ver > Gráfica): the plot (Grafica) with its controls
// above it (pause, clear, the axis, auto-scale, how many samples, the
// memory limit, the exports) and, below, what the history holds and what
// was passed over.
//
// A window of its own beside the main one, so that the main window keeps
// its size and its controls their places; it remembers where it was and its
// size. Opening it starts reading numbers from the received lines
// (LectorNumeros); closing it stops that and lets the history go.
//
// Main thread only.
#pragma once

#include <QMainWindow>
#include <QTimer>

#include <functional>

class Grafica;
class LectorNumeros;
class QAction;
class QLabel;
class QSpinBox;

class VentanaGrafica : public QMainWindow {
    Q_OBJECT

public:
    VentanaGrafica(LectorNumeros &lector, QWidget *parent);

    // The toggle in Ver: on, the window shows and reading starts (enPrincipio:
    // whether the next received byte starts a line); off, or the window
    // closed, it hides and the history goes. The window is made the first
    // time, a child of principal.
    static void enlazar(QAction *accion, LectorNumeros &lector, std::function<bool()> enPrincipio,
                        QWidget *principal);

    Grafica *grafica() const { return m_grafica; }

    // The samples as CSV, with their arrival when the plot is against time;
    // the plot as SVG when the name ends in .svg, as PNG otherwise, at its
    // size on the screen. The reason it failed, naming the file; empty once
    // written. What stood at that path stays as it was on failure.
    QString exportarCsv(const QString &ruta);
    QString exportarImagen(const QString &ruta);

signals:
    void cerrada();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void empezar();
    void actualizarEstado();
    void exportarCsvClick();
    void exportarImagenClick();

    LectorNumeros &m_lector;
    Grafica *m_grafica = nullptr;
    QAction *m_pausa = nullptr;
    QAction *m_contraTiempo = nullptr;
    QAction *m_autoescala = nullptr;
    QSpinBox *m_ultimas = nullptr;
    QSpinBox *m_limite = nullptr;
    QLabel *m_estado = nullptr;
    QTimer m_reloj; // the status line, while shown
    bool m_colocada = false;
};

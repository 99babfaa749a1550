// Plays the user on the modal windows a handler opens. The handler sits in
// exec() while they are shown, so the test cannot act between its calls;
// instead each step is tried on every tick of a timer, with the topmost modal
// widget (or null), until it returns true, and then the next step is tried.
// Past the time limit every modal widget is cancelled, and once every step
// has been taken the one the last step acted on, so a test that goes wrong
// fails instead of hanging.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <vector>

class QWidget;

class PilotoModal : public QObject {
public:
    using Paso = std::function<bool(QWidget *modal)>;

    explicit PilotoModal(std::vector<Paso> pasos, int msMaximo = 30000);

    bool terminado() const { return m_siguiente == m_pasos.size(); }
    bool vencido() const { return m_vencido; }

private:
    void tic();

    std::vector<Paso> m_pasos;
    std::size_t m_siguiente = 0;
    int m_msMaximo;
    bool m_vencido = false;
    QElapsedTimer m_reloj;
    QTimer m_temporizador;
    QPointer<QWidget> m_ultimo; // what the last step taken acted on
};

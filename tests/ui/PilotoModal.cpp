#include "PilotoModal.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

PilotoModal::PilotoModal(std::vector<Paso> pasos, int msMaximo)
    : m_pasos(std::move(pasos)), m_msMaximo(msMaximo)
{
    m_reloj.start();
    m_temporizador.setInterval(10);
    connect(&m_temporizador, &QTimer::timeout, this, &PilotoModal::tic);
    m_temporizador.start();
}

void PilotoModal::tic()
{
    if (m_reloj.elapsed() > m_msMaximo) {
        m_vencido = true;
        m_temporizador.stop();
        QWidget *anterior = nullptr;
        while (auto *dialogo = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            if (dialogo == anterior)
                break;
            anterior = dialogo;
            dialogo->reject();
        }
        return;
    }
    if (terminado()) {
        m_temporizador.stop();
        return;
    }
    if (m_pasos[m_siguiente](QApplication::activeModalWidget()))
        ++m_siguiente;
}

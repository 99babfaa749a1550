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
    // Done, it keeps watching the widget its last step acted on: a step that
    // did not take (a key sent before its dialog was active) must not leave
    // exec() waiting for ever.
    if (terminado()) {
        if (m_reloj.elapsed() > m_msMaximo && m_ultimo && QApplication::activeModalWidget() == m_ultimo) {
            m_vencido = true;
            m_temporizador.stop();
            if (auto *dialogo = qobject_cast<QDialog *>(m_ultimo.data()))
                dialogo->reject();
        }
        return;
    }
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
    QWidget *modal = QApplication::activeModalWidget();
    if (m_pasos[m_siguiente](modal)) {
        m_ultimo = modal;
        ++m_siguiente;
    }
}

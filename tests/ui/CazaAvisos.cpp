/*
 * Polls every 10 ms for a visible modal message box, recording its text and width before accepting
 * it.
 */
#include "CazaAvisos.h"

#include <QApplication>
#include <QMessageBox>

CazaAvisos::CazaAvisos()
{
    m_temporizador.setInterval(10);
    connect(&m_temporizador, &QTimer::timeout, this, &CazaAvisos::mirar);
    m_temporizador.start();
}

void CazaAvisos::mirar()
{
    auto *caja = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // A modal widget of another kind casts to null and stays open.
    if (caja == nullptr || !caja->isVisible())
        return;
    m_textos << caja->text();
    m_anchos << caja->frameGeometry().width();
    caja->accept();
}

// The send box's keys beyond typing, for the box of the stored form (an
// event filter on it): Up and Down walk the lines sent, as a shell's history
// does, and the line being typed comes back below the newest; Enter sends
// the line as the Enviar button does, when the user asked for it (Intro
// envía la línea), and otherwise does nothing, as always.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class HistorialEnvio;
class QAbstractButton;
class QLineEdit;

class TeclasEnvio : public QObject {
public:
    // introEnvia: asked at each Enter.
    TeclasEnvio(QLineEdit &caja, QAbstractButton &enviar, const HistorialEnvio &historial,
                std::function<bool()> introEnvia);

protected:
    bool eventFilter(QObject *objeto, QEvent *evento) override;

private:
    void recorrer(int paso);

    QLineEdit &m_caja;
    QAbstractButton &m_enviar;
    const HistorialEnvio &m_historial;
    std::function<bool()> m_introEnvia;
    // Where the walk stands: an index of the history, or its size for the
    // line being typed; valid while the box shows m_puesta and the history
    // has m_tamano lines.
    qsizetype m_posicion = 0;
    qsizetype m_tamano = -1;
    QString m_puesta;
    QString m_borrador;
};

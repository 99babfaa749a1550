// Answers the message boxes the window shows: each is noted and accepted.
// A handler that shows a box waits in it, so the click that ran the handler
// returns only once something closes the box; this does, from a timer that
// the box's own event loop keeps running.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class CazaAvisos : public QObject {
public:
    CazaAvisos();

    const QStringList &textos() const { return m_textos; }
    // How wide each box was when it was answered.
    const QList<int> &anchos() const { return m_anchos; }

private:
    void mirar();

    QTimer m_temporizador;
    QStringList m_textos;
    QList<int> m_anchos;
};

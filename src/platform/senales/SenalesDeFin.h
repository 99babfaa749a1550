// The signals that ask a program to end (SIGTERM, SIGINT from a terminal,
// SIGHUP when the terminal goes), turned into a call on the main thread, so
// that the program ends as when its window is closed: the port closed and
// the capture written out whole.
//
// One at a time, on the main thread; while it lives, the first of those
// signals no longer ends the program by itself. A second one does, at once,
// as if none had been taken: a user who insists, or a service manager that
// has waited enough, is not made to wait for the file of a capture that
// takes no more data (what was written stays written). A signal ignored
// when it is made (nohup's SIGHUP) stays ignored.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class SenalesDeFin : public QObject {
    Q_OBJECT

public:
    explicit SenalesDeFin(std::function<void()> alLlegar, QObject *parent = nullptr);
    ~SenalesDeFin() override; // the signals end the program again

private:
    std::function<void()> m_alLlegar;
    QSocketNotifier *m_notificador = nullptr;
};

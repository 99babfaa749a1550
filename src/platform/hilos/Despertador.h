// Wakes the main thread's event loop from any thread. Only an eventfd
// crosses threads: the worker never calls into Qt, whose internal locking
// is invisible to the thread sanitizer.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>

class QSocketNotifier;

class Despertador : public QObject {
public:
    // Created on the main thread; alDespertar runs there, once per burst of wakes.
    explicit Despertador(std::function<void()> alDespertar, QObject *parent = nullptr);
    ~Despertador() override;

    // Any thread; wakes already pending fold into one.
    void despertar();

private:
    void atender();

    int m_fd = -1;
    std::atomic<bool> m_pendiente{false};
    std::function<void()> m_alDespertar;
    QSocketNotifier *m_notificador = nullptr;
};

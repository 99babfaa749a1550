/*
 * Carries wakes to the event loop through an eventfd: the first sets m_pendiente and writes, and
 * later ones return at once until atender clears the flag.
 */
#include "Despertador.h"

#include <QSocketNotifier>

#include <cstdint>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

Despertador::Despertador(std::function<void()> alDespertar, QObject *parent)
    : QObject(parent), m_alDespertar(std::move(alDespertar))
{
    m_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error("eventfd");
    m_notificador = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notificador, &QSocketNotifier::activated, this, &Despertador::atender);
}

Despertador::~Despertador()
{
    // Deleted by hand, ahead of QObject's own cleanup, so that it goes while its descriptor is
    // still open.
    delete m_notificador;
    ::close(m_fd);
}

void Despertador::despertar()
{
    if (m_pendiente.exchange(true))
        return;
    const std::uint64_t uno = 1;
    (void)!::write(m_fd, &uno, sizeof uno); // only fails when the counter is full, which is awake enough
}

void Despertador::atender()
{
    std::uint64_t cuenta = 0;
    (void)!::read(m_fd, &cuenta, sizeof cuenta); // EAGAIN: another wake already took it
    // Cleared before the callback: a wake that comes during it writes again and brings another
    // call, instead of being lost.
    m_pendiente.store(false);
    m_alDespertar();
}

// Qt's event loop on Linux is glib's: its only wait for events is the main
// context's poll function, which every loop on the main thread, nested ones
// too, calls. A poll with no timeout waits for nothing and keeps the baton.
#include "Testigo.h"

#include <QAbstractEventDispatcher>

#include <glib.h>

#include <cerrno>
#include <thread>

namespace {

Testigo *g_testigo = nullptr;
GPollFunc g_sondeoDeGlib = nullptr;
std::thread::id g_principal;

gint sondear(GPollFD *fds, guint n, gint espera)
{
    if (espera == 0 || std::this_thread::get_id() != g_principal)
        return g_sondeoDeGlib(fds, n, espera);
    g_testigo->soltarPrincipal();
    const gint r = g_sondeoDeGlib(fds, n, espera);
    const int error = errno; // glib looks at it after a failed poll
    g_testigo->tomarPrincipal();
    errno = error;
    return r;
}

} // namespace

bool Testigo::instalar()
{
    // Another dispatcher (QT_NO_GLIB) waits elsewhere: the baton stays put.
    QAbstractEventDispatcher *bucle = QAbstractEventDispatcher::instance();
    if (bucle == nullptr || !bucle->inherits("QEventDispatcherGlib") || g_testigo != nullptr)
        return false;
    GMainContext *contexto = g_main_context_default();
    g_testigo = this;
    g_principal = std::this_thread::get_id();
    g_sondeoDeGlib = g_main_context_get_poll_func(contexto);
    g_main_context_set_poll_func(contexto, sondear);
    return true;
}

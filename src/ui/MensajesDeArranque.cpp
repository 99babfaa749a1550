/*
 * Holds Qt's messages back while the guard lives and prints them in order when it goes. A fatal
 * message ends the program at once instead, with one line about the graphical session in place of
 * all that was held. The state is shared by the whole process, so two guards must not overlap.
 */
#include "MensajesDeArranque.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct Retenido {
    QtMsgType tipo;
    // Copied, since the context's pointer need not outlive the handler's call.
    QByteArray categoria;
    QString texto;
};

std::mutex g_mutex;
std::vector<Retenido> g_retenidos; // guarded by g_mutex
bool g_reteniendo = false; // guarded by g_mutex
QtMessageHandler g_anterior = nullptr;

void retener(QtMsgType tipo, const QMessageLogContext &contexto, const QString &texto)
{
    std::unique_lock<std::mutex> cerrojo(g_mutex);
    if (!g_reteniendo) {
        // Came from another thread as the guard went: passed on at once.
        cerrojo.unlock();
        g_anterior(tipo, contexto, texto);
        return;
    }
    if (tipo != QtFatalMsg) {
        g_retenidos.push_back({tipo, contexto.category, texto});
        return;
    }
    std::fprintf(stderr,
                 "terminal-serie: needs a graphical session (X11 or Wayland); none could be "
                 "reached\n");
    // Skips destructors and exit handlers, so the held messages are not printed.
    std::_Exit(1);
}

} // namespace

MensajesDeArranque::MensajesDeArranque()
{
    {
        std::lock_guard<std::mutex> cerrojo(g_mutex);
        g_reteniendo = true;
    }
    g_anterior = qInstallMessageHandler(retener); // before any thread can call retener
}

MensajesDeArranque::~MensajesDeArranque()
{
    // The old handler returns first, so that the printing below does not end up in retener again.
    qInstallMessageHandler(g_anterior);
    std::vector<Retenido> retenidos;
    {
        std::lock_guard<std::mutex> cerrojo(g_mutex);
        g_reteniendo = false;
        retenidos.swap(g_retenidos);
    }
    for (const Retenido &m : retenidos)
        qt_message_output(m.tipo, QMessageLogContext(nullptr, 0, nullptr, m.categoria.constData()), m.texto);
}

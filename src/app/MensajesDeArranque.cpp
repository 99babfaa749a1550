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
    QByteArray categoria;
    QString texto;
};

std::mutex g_mutex;
std::vector<Retenido> g_retenidos; // guarded by g_mutex
bool g_reteniendo = false; // guarded by g_mutex
QtMessageHandler g_anterior = nullptr;

// The display plugins say under their own category that they could not
// connect; a plugin not found, or any other cause, is told as Qt tells it.
bool sinPantalla(const std::vector<Retenido> &retenidos)
{
    for (const Retenido &m : retenidos) {
        if (m.categoria.startsWith("qt.qpa.xcb") || m.categoria.startsWith("qt.qpa.wayland"))
            return true;
    }
    return false;
}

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
    const QByteArray programa = QCoreApplication::applicationName().toLocal8Bit();
    if (sinPantalla(g_retenidos)) {
        std::fprintf(stderr,
                     "%s: necesita una sesión gráfica (X11 o Wayland); no se pudo llegar a ninguna\n",
                     programa.constData());
    } else {
        std::fprintf(stderr, "%s: Qt no pudo iniciar la interfaz gráfica:\n", programa.constData());
        g_retenidos.push_back({tipo, contexto.category, texto});
        for (const Retenido &m : g_retenidos) {
            const bool conCategoria = !m.categoria.isEmpty() && m.categoria != "default";
            std::fprintf(stderr, "%s%s%s\n", conCategoria ? m.categoria.constData() : "", conCategoria ? ": " : "",
                         m.texto.trimmed().toLocal8Bit().constData());
        }
    }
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

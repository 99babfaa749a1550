// Deletes a thread whose body still runs, without stopping it first. The
// program must end with a message that names the mistake rather than run
// on into a half-destroyed object; CTest looks for the message.
#include "TThread.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::atomic<bool> g_enElCuerpo{false};

class Hilo : public TThread {
public:
    Hilo() : TThread(true) {}

protected:
    void Execute() override
    {
        g_enElCuerpo = true;
        while (!Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication aplicacion(argc, argv);
    auto *hilo = new Hilo;
    hilo->Resume();
    while (!g_enElCuerpo)
        std::this_thread::yield();
    delete hilo; // neither Terminate() nor WaitFor()
    std::puts("the thread was deleted while running, and nothing said so");
    return 0;
}

// The platform's shared headers and the serial subsystem, compiled as a
// Windows build takes them: against <windows.h>, with no declaration of
// their own where the real one exists (a repeated declaration is an error
// here). The standard and Qt headers are read first, as for Linux, since
// only this program's files are under test.
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#define _WIN32 1

#include "Comm.h"
#include "Despertador.h"
#include "Mensajes.h"
#include "Registro.h"
#include "TThread.h"
#include "WinTipos.h"

#include "LeerCom.cpp"
#include "PuertoSeries.cpp"
#include "VigiaModem.cpp"

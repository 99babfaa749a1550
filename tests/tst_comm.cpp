// The communications stand-ins against real pseudo-terminals.
#include "Averia.h"
#include "Comm.h"
#include "DcbTermios.h"
#include "ParPty.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

HANDLE abrir(const char *nombre = "COM1")
{
    return CreateFileA(nombre, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// A cooked line, as a fresh terminal has it, so each case shows what the
// translation turns off.
LineaTermios lineaCocida()
{
    LineaTermios l;
    l.iflag = ICRNL | IXON | ISTRIP | INPCK;
    l.oflag = OPOST | ONLCR;
    l.cflag = CS8 | CREAD;
    l.lflag = ICANON | ECHO | ISIG | IEXTEN;
    return l;
}

DCB dcbDe(const char *modo)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!BuildCommDCBA(modo, &dcb))
        qFatal("BuildCommDCBA refused %s", modo);
    return dcb;
}

// Raw at 9600,N,8,1, reads back within 100 ms: as the serial component opens.
HANDLE abrirComoElComponente()
{
    const HANDLE h = abrir();
    DCB dcb = dcbDe("9600,N,8,1");
    COMMTIMEOUTS cien{};
    cien.ReadTotalTimeoutConstant = 100;
    if (h != INVALID_HANDLE_VALUE && (!SetCommState(h, &dcb) || !SetCommTimeouts(h, &cien))) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

speed_t velocidadDe(const termios &t)
{
    return cfgetospeed(&t);
}

// One byte, read with the handle's own timeouts, as long as it takes up to msMaximo.
bool leerUnByte(HANDLE h, char &c, int msMaximo = 5000)
{
    QElapsedTimer reloj;
    reloj.start();
    do {
        DWORD n = 0;
        if (!ReadFile(h, &c, 1, &n, nullptr))
            return false;
        if (n == 1)
            return true;
    } while (reloj.elapsed() < msMaximo);
    return false;
}

// Each of the calls on a handle, with good arguments otherwise.
BOOL llamar(const QByteArray &llamada, HANDLE h)
{
    char c = 0;
    DWORD n = 0;
    COMMTIMEOUTS t{};
    DCB dcb{};
    if (llamada == "ReadFile")
        return ReadFile(h, &c, 1, &n, nullptr);
    if (llamada == "TransmitCommChar")
        return TransmitCommChar(h, 'x');
    if (llamada == "PurgeComm")
        return PurgeComm(h, PURGE_RXCLEAR);
    if (llamada == "GetCommTimeouts")
        return GetCommTimeouts(h, &t);
    if (llamada == "SetCommTimeouts")
        return SetCommTimeouts(h, &t);
    if (llamada == "GetCommState")
        return GetCommState(h, &dcb);
    if (llamada == "SetCommState") {
        dcb = dcbDe("9600,N,8,1");
        return SetCommState(h, &dcb);
    }
    if (llamada == "CloseHandle")
        return CloseHandle(h);
    qFatal("unknown call %s", llamada.constData());
}

} // namespace

class TstComm : public QObject {
    Q_OBJECT

private slots:
    void modoAceptado_data();
    void modoAceptado();
    void modoRechazado_data();
    void modoRechazado();
    void traduccionATermios_data();
    void traduccionATermios();
    void traduccionRechazada_data();
    void traduccionRechazada();
    void aperturaFallida_data();
    void aperturaFallida();
    void colgadoAlAbrir();
    void usoExclusivo();
    void handleCaducadoOAjeno_data();
    void handleCaducadoOAjeno();
    void velocidadEnLaLinea_data();
    void velocidadEnLaLinea();
    void modoCrudoYBitsDeStop();
    void timeoutsEnElDispositivo();
    void timeoutsALaLinea_data();
    void timeoutsALaLinea();
    void timeoutsPropiosVuelven();
    void lecturaConTimeout();
    void lecturaConTotalEnorme();
    void lecturaTrasColgar();
    void purgaDescartaLoLeidoDeMas();
    void lecturaConVminDelDispositivo();
    void envioConLaLineaLlena();
    void esperaQueTerminaParaEnviar();
};

void TstComm::modoAceptado_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<uint>("baudios");
    QTest::addColumn<int>("paridad");
    QTest::addColumn<int>("datos");
    QTest::addColumn<int>("stop");
    QTest::newRow("9600,N,8,1") << QByteArray("9600,N,8,1") << 9600u << int(NOPARITY) << 8 << int(ONESTOPBIT);
    QTest::newRow("110,E,6,1.5") << QByteArray("110,E,6,1.5") << 110u << int(EVENPARITY) << 6 << int(ONE5STOPBITS);
    QTest::newRow("115200,O,7,2") << QByteArray("115200,O,7,2") << 115200u << int(ODDPARITY) << 7 << int(TWOSTOPBITS);
    QTest::newRow("mark, 5 bits") << QByteArray("300,M,5,1") << 300u << int(MARKPARITY) << 5 << int(ONESTOPBIT);
    QTest::newRow("space, lower case") << QByteArray("56000,s,8,1") << 56000u << int(SPACEPARITY) << 8 << int(ONESTOPBIT);
}

void TstComm::modoAceptado()
{
    QFETCH(QByteArray, modo);
    QFETCH(uint, baudios);
    QFETCH(int, paridad);
    QFETCH(int, datos);
    QFETCH(int, stop);
    DCB dcb{};
    dcb.fOutX = dcb.fInX = dcb.fOutxCtsFlow = 1;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    QVERIFY(BuildCommDCBA(modo.constData(), &dcb));
    QCOMPARE(dcb.BaudRate, DWORD(baudios));
    QCOMPARE(int(dcb.Parity), paridad);
    QCOMPARE(int(dcb.ByteSize), datos);
    QCOMPARE(int(dcb.StopBits), stop);
    QCOMPARE(int(dcb.fOutX), 0);
    QCOMPARE(int(dcb.fInX), 0);
    QCOMPARE(int(dcb.fOutxCtsFlow), 0);
    QVERIFY(dcb.fRtsControl != RTS_CONTROL_HANDSHAKE);
}

void TstComm::modoRechazado_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::newRow("no speed") << QByteArray(",N,8,1");
    QTest::newRow("no stop bits") << QByteArray("9600,N,8");
    QTest::newRow("unknown parity") << QByteArray("9600,X,8,1");
    QTest::newRow("9 data bits") << QByteArray("9600,N,9,1");
    QTest::newRow("4 data bits") << QByteArray("9600,N,4,1");
    QTest::newRow("comma as point") << QByteArray("9600,N,8,1,5");
    QTest::newRow("3 stop bits") << QByteArray("9600,N,8,3");
    QTest::newRow("trailing comma") << QByteArray("9600,N,8,1,");
    QTest::newRow("spaces") << QByteArray("9600, N, 8, 1");
    QTest::newRow("speed 0") << QByteArray("0,N,8,1");
    QTest::newRow("huge speed") << QByteArray("99999999999999999999,N,8,1");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("garbage") << QByteArray("\xff\x01hola");
    QTest::newRow("overlong") << QByteArray("9600,N,8,1") + QByteArray(100000, '0');
}

void TstComm::modoRechazado()
{
    QFETCH(QByteArray, modo);
    DCB dcb;
    std::memset(&dcb, 0x5A, sizeof dcb);
    DCB antes = dcb;
    SetLastError(0);
    QCOMPARE(BuildCommDCBA(modo.constData(), &dcb), FALSE);
    QCOMPARE(GetLastError(), DWORD(EINVAL));
    QVERIFY(std::memcmp(&dcb, &antes, sizeof dcb) == 0);
}

// A pseudo-terminal forces 8 data bits and no parity, so these are checked
// in the translation rather than on the line.
void TstComm::traduccionATermios_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<uint>("tamano");
    QTest::addColumn<uint>("paridad");
    QTest::addColumn<bool>("dosStop");
    QTest::newRow("9600,N,8,1") << QByteArray("9600,N,8,1") << uint(CS8) << 0u << false;
    QTest::newRow("110,E,6,1") << QByteArray("110,E,6,1") << uint(CS6) << uint(PARENB) << false;
    QTest::newRow("1200,O,7,2") << QByteArray("1200,O,7,2") << uint(CS7) << uint(PARENB | PARODD) << true;
    QTest::newRow("mark") << QByteArray("300,M,8,1") << uint(CS8) << uint(PARENB | PARODD | CMSPAR) << false;
    QTest::newRow("space") << QByteArray("300,S,8,1") << uint(CS8) << uint(PARENB | CMSPAR) << false;
    QTest::newRow("5 bits, 1.5 stop") << QByteArray("300,N,5,1.5") << uint(CS5) << 0u << true;
}

void TstComm::traduccionATermios()
{
    QFETCH(QByteArray, modo);
    QFETCH(uint, tamano);
    QFETCH(uint, paridad);
    QFETCH(bool, dosStop);
    LineaTermios l = lineaCocida();
    QVERIFY(dcbALinea(dcbDe(modo.constData()), l));
    QCOMPARE(l.cflag & CSIZE, tamano);
    QCOMPARE(l.cflag & (PARENB | PARODD | CMSPAR), paridad);
    QCOMPARE((l.cflag & CSTOPB) != 0, dosStop);
    QVERIFY(l.cflag & CREAD);
    QVERIFY(l.cflag & CLOCAL);
    QCOMPARE(l.cflag & CRTSCTS, 0u);
    QCOMPARE(l.iflag & (IXON | IXOFF | ICRNL | ISTRIP | INPCK), 0u);
    QCOMPARE(l.oflag & OPOST, 0u);
    QCOMPARE(l.lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);

    DCB vuelta{};
    lineaADcb(l, vuelta);
    const DCB ida = dcbDe(modo.constData());
    QCOMPARE(vuelta.ByteSize, ida.ByteSize);
    QCOMPARE(vuelta.Parity, ida.Parity);
    QCOMPARE(vuelta.StopBits, ida.StopBits);
    QCOMPARE(vuelta.BaudRate, ida.BaudRate);
}

void TstComm::traduccionRechazada_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::newRow("1.5 stop, 6 bits") << QByteArray("9600,N,6,1.5");
    QTest::newRow("1.5 stop, 8 bits") << QByteArray("9600,E,8,1.5");
}

void TstComm::traduccionRechazada()
{
    QFETCH(QByteArray, modo);
    LineaTermios l = lineaCocida();
    const LineaTermios antes = l;
    QVERIFY(!dcbALinea(dcbDe(modo.constData()), l));
    QCOMPARE(errno, EINVAL);
    QCOMPARE(l.cflag, antes.cflag);
    QCOMPARE(l.lflag, antes.lflag);
}

void TstComm::aperturaFallida_data()
{
    QTest::addColumn<QByteArray>("destino");
    QTest::addColumn<QByteArray>("nombre");
    QTest::addColumn<int>("codigo");
    QTest::newRow("no such device") << QByteArray("/nonexistent/ttyX") << QByteArray("COM1") << ENOENT;
    QTest::newRow("not a terminal") << QByteArray("/dev/null") << QByteArray("COM1") << ENOTTY;
    QTest::newRow("not a port name") << QByteArray() << QByteArray("COM10") << ENOENT;
    QTest::newRow("empty name") << QByteArray() << QByteArray("") << ENOENT;
    QTest::newRow("a path is no port") << QByteArray() << QByteArray("/dev/null") << ENOENT;
}

void TstComm::aperturaFallida()
{
    QFETCH(QByteArray, destino);
    QFETCH(QByteArray, nombre);
    QFETCH(int, codigo);
    if (!destino.isEmpty())
        qputenv("TERMINAL_SERIE_COM1", destino);
    const HANDLE h = abrir(nombre.constData());
    qunsetenv("TERMINAL_SERIE_COM1");
    QCOMPARE(h, INVALID_HANDLE_VALUE);
    QCOMPARE(int(GetLastError()), codigo);
}

void TstComm::usoExclusivo()
{
    ParPty pty;
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    // The test runs as root in CI: only the lock stops a second open there.
    QCOMPARE(abrir(), INVALID_HANDLE_VALUE);
    QCOMPARE(GetLastError(), DWORD(EBUSY));

    // Another process is refused too.
    const pid_t hijo = fork();
    if (hijo == 0)
        _exit(abrir() == INVALID_HANDLE_VALUE && GetLastError() == EBUSY ? 0 : 1);
    int estado = 0;
    QCOMPARE(waitpid(hijo, &estado, 0), hijo);
    QVERIFY(WIFEXITED(estado));
    QCOMPARE(WEXITSTATUS(estado), 0);

    // Once held, the port refuses every program that is not root, lock or
    // none; a root program that takes no lock is not refused.
    const QByteArray ruta = pty.rutaEsclavo().toLocal8Bit();
    if (geteuid() == 0) {
        QCOMPARE(::chmod(ruta.constData(), 0666), 0);
        const pid_t comun = fork();
        if (comun == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            _exit(::open(ruta.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK) < 0 && errno == EBUSY ? 0 : 1);
        }
        QCOMPARE(waitpid(comun, &estado, 0), comun);
        QVERIFY(WIFEXITED(estado));
        QCOMPARE(WEXITSTATUS(estado), 0);
        const int raiz = ::open(ruta.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(raiz >= 0);
        ::close(raiz);
    } else {
        QCOMPARE(::open(ruta.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK), -1);
        QCOMPARE(errno, EBUSY);
    }

    QCOMPARE(CloseHandle(h), TRUE);
    const HANDLE otra = abrir();
    QVERIFY(otra != INVALID_HANDLE_VALUE);
    CloseHandle(otra);
    // On a pty the exclusive flag outlives the descriptor unless it is cleared.
    int exclusivo = -1;
    QCOMPARE(ioctl(pty.esclavo(), TIOCGEXCL, &exclusivo), 0);
    QCOMPARE(exclusivo, 0);
}

// A device that hangs up right after the open is reported as gone (EIO),
// not as something that is no terminal.
void TstComm::colgadoAlAbrir()
{
    ParPty pty;
    averiaAlLeerLinea(1, [&pty] { pty.cerrarMaestro(); });
    QCOMPARE(abrir(), INVALID_HANDLE_VALUE);
    QCOMPARE(GetLastError(), DWORD(EIO));
}

void TstComm::handleCaducadoOAjeno_data()
{
    QTest::addColumn<QByteArray>("llamada");
    for (const char *llamada : {"ReadFile", "TransmitCommChar", "PurgeComm", "GetCommTimeouts",
                                "SetCommTimeouts", "GetCommState", "SetCommState", "CloseHandle"})
        QTest::newRow(llamada) << QByteArray(llamada);
}

// A closed or foreign handle fails as on Windows and reaches no port, not
// even the one opened since in the closed one's place.
void TstComm::handleCaducadoOAjeno()
{
    QFETCH(QByteArray, llamada);
    ParPty pty;
    const HANDLE viejo = abrir();
    QVERIFY(viejo != INVALID_HANDLE_VALUE);
    QCOMPARE(CloseHandle(viejo), TRUE);
    const HANDLE nuevo = abrirComoElComponente();
    QVERIFY(nuevo != INVALID_HANDLE_VALUE);

    int ajeno = 0;
    for (const HANDLE h : {viejo, HANDLE(nullptr), INVALID_HANDLE_VALUE, HANDLE(&ajeno)}) {
        SetLastError(0);
        QCOMPARE(llamar(llamada, h), FALSE);
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
    }
    pty.escribir("x");
    char c = 0;
    QVERIFY(leerUnByte(nuevo, c));
    QCOMPARE(c, 'x');
    QCOMPARE(CloseHandle(nuevo), TRUE);
    QCOMPARE(CloseHandle(nuevo), FALSE);
    QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
}

void TstComm::velocidadEnLaLinea_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<uint>("baudios");
    for (const char *modo : {"110,N,8,1", "9600,N,8,1", "14400,N,8,1", "56000,N,8,1", "115200,N,8,2"})
        QTest::newRow(modo) << QByteArray(modo) << QByteArray(modo).split(',').first().toUInt();
}

void TstComm::velocidadEnLaLinea()
{
    QFETCH(QByteArray, modo);
    QFETCH(uint, baudios);
    ParPty pty;
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    QVERIFY(GetCommState(h, &dcb));
    QVERIFY(BuildCommDCBA(modo.constData(), &dcb));
    QVERIFY(SetCommState(h, &dcb));
    DCB leido{};
    QVERIFY(GetCommState(h, &leido));
    QCOMPARE(leido.BaudRate, DWORD(baudios));
    QCOMPARE(leido.StopBits, dcb.StopBits);
    CloseHandle(h);
    // What the kernel holds for the line, not what the handle remembers.
    LineaTermios linea;
    QVERIFY(leerLinea(pty.esclavo(), linea));
    QCOMPARE(linea.baudios, baudios);
    if (baudios == 9600)
        QCOMPARE(velocidadDe(pty.estadoEsclavo()), speed_t(B9600));
}

void TstComm::modoCrudoYBitsDeStop()
{
    ParPty pty;
    const HANDLE h = abrir();
    DCB dcb = dcbDe("9600,N,8,2");
    dcb.fOutX = dcb.fInX = 0;
    QVERIFY(SetCommState(h, &dcb));
    COMMTIMEOUTS cien{};
    cien.ReadTotalTimeoutConstant = 100;
    QVERIFY(SetCommTimeouts(h, &cien));
    const termios t = pty.estadoEsclavo();
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
    QVERIFY(t.c_cflag & CSTOPB);
    QVERIFY(t.c_cflag & CREAD);
    QVERIFY(t.c_cflag & CLOCAL);

    // 8-bit clean both ways: every byte value crosses unchanged.
    QByteArray todos;
    for (int b = 0; b < 256; ++b)
        todos.append(char(b));
    pty.escribir(todos);
    QByteArray recibido;
    for (char c = 0; recibido.size() < 256 && leerUnByte(h, c);)
        recibido.append(c);
    QCOMPARE(recibido, todos);
    for (int b = 0; b < 256; ++b)
        QVERIFY(TransmitCommChar(h, char(b)));
    QCOMPARE(pty.leer(256), todos);

    // 1.5 stop bits with 8 data bits is refused and changes nothing.
    DCB malo = dcbDe("9600,N,8,1.5");
    QCOMPARE(SetCommState(h, &malo), FALSE);
    QCOMPARE(GetLastError(), DWORD(EINVAL));
    QVERIFY(pty.estadoEsclavo().c_cflag & CSTOPB);
    CloseHandle(h);
}

void TstComm::timeoutsEnElDispositivo()
{
    ParPty pty;
    // A fresh terminal waits for one byte: VMIN 1, VTIME 0.
    const HANDLE h = abrir();
    COMMTIMEOUTS encontrados{};
    QVERIFY(GetCommTimeouts(h, &encontrados));
    QCOMPARE(encontrados.ReadIntervalTimeout, DWORD(0));
    QCOMPARE(encontrados.ReadTotalTimeoutConstant, DWORD(0));

    COMMTIMEOUTS cien{};
    cien.ReadTotalTimeoutConstant = 100;
    QVERIFY(SetCommTimeouts(h, &cien));
    COMMTIMEOUTS leidos{};
    QVERIFY(GetCommTimeouts(h, &leidos));
    QCOMPARE(leidos.ReadTotalTimeoutConstant, DWORD(100));
    QCOMPARE(int(pty.estadoEsclavo().c_cc[VMIN]), 0);
    QCOMPARE(int(pty.estadoEsclavo().c_cc[VTIME]), 1);
    CloseHandle(h);

    // The next open finds what the device was left with.
    const HANDLE otra = abrir();
    QVERIFY(GetCommTimeouts(otra, &leidos));
    QCOMPARE(leidos.ReadTotalTimeoutConstant, DWORD(100));
    QVERIFY(SetCommTimeouts(otra, &encontrados));
    QCOMPARE(int(pty.estadoEsclavo().c_cc[VMIN]), 1);
    QCOMPARE(int(pty.estadoEsclavo().c_cc[VTIME]), 0);
    CloseHandle(otra);
}

void TstComm::timeoutsALaLinea_data()
{
    QTest::addColumn<uint>("intervalo");
    QTest::addColumn<uint>("multiplicador");
    QTest::addColumn<uint>("constante");
    QTest::addColumn<int>("vmin");
    QTest::addColumn<int>("vtime");
    QTest::newRow("100 ms in all") << 0u << 0u << 100u << 0 << 1;
    QTest::newRow("250 ms, rounded up") << 0u << 0u << 250u << 0 << 3;
    QTest::newRow("per byte only") << 0u << 5u << 0u << 0 << 1;
    QTest::newRow("huge total") << 20u << 0xFF000000u << 0xFFFFFFFFu << 0 << 255;
    QTest::newRow("huge interval") << 0xFFFFFFFEu << 0u << 0u << 1 << 255;
    QTest::newRow("300 ms between bytes") << 300u << 0u << 0u << 1 << 3;
    QTest::newRow("back at once") << 0xFFFFFFFFu << 0u << 0u << 0 << 0;
    QTest::newRow("wait for a byte") << 0u << 0u << 0u << 1 << 0;
}

// What the device keeps of the timeouts: the nearest VMIN/VTIME, VTIME
// saturating at 255 tenths.
void TstComm::timeoutsALaLinea()
{
    QFETCH(uint, intervalo);
    QFETCH(uint, multiplicador);
    QFETCH(uint, constante);
    QFETCH(int, vmin);
    QFETCH(int, vtime);
    ParPty pty;
    const HANDLE h = abrir();
    const COMMTIMEOUTS t{intervalo, multiplicador, constante, 0, 0};
    QVERIFY(SetCommTimeouts(h, &t));
    QCOMPARE(int(pty.estadoEsclavo().c_cc[VMIN]), vmin);
    QCOMPARE(int(pty.estadoEsclavo().c_cc[VTIME]), vtime);
    CloseHandle(h);
}

// The timeouts found at open, set back, put back the device's own VMIN and
// VTIME, though a VMIN of 5 has no timeouts of its own.
void TstComm::timeoutsPropiosVuelven()
{
    ParPty pty;
    termios propio = pty.estadoEsclavo();
    propio.c_cc[VMIN] = 5;
    propio.c_cc[VTIME] = 3;
    QCOMPARE(tcsetattr(pty.esclavo(), TCSANOW, &propio), 0);

    const HANDLE h = abrir();
    COMMTIMEOUTS hallados{};
    QVERIFY(GetCommTimeouts(h, &hallados));
    COMMTIMEOUTS cien{};
    cien.ReadTotalTimeoutConstant = 100;
    QVERIFY(SetCommTimeouts(h, &cien));
    QVERIFY(SetCommTimeouts(h, &hallados));
    QCOMPARE(CloseHandle(h), TRUE);
    QCOMPARE(int(pty.estadoEsclavo().c_cc[VMIN]), 5);
    QCOMPARE(int(pty.estadoEsclavo().c_cc[VTIME]), 3);
}

void TstComm::lecturaConTimeout()
{
    ParPty pty;
    const HANDLE h = abrirComoElComponente();
    QVERIFY(h != INVALID_HANDLE_VALUE);

    char c = 0;
    DWORD n = 99;
    QElapsedTimer reloj;
    reloj.start();
    QVERIFY(ReadFile(h, &c, 1, &n, nullptr));
    QCOMPARE(n, DWORD(0));
    QVERIFY(reloj.elapsed() >= 90); // it did wait, not spin

    pty.escribir("xyz");
    QString leido;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(leerUnByte(h, c));
        leido.append(c);
    }
    QCOMPARE(leido, QString("xyz"));
    CloseHandle(h);
}

// A multiplier and a count near 2^32 each make a wait of about 2^64 ms in
// all: a read that waits on for the rest, not one that returns at once.
void TstComm::lecturaConTotalEnorme()
{
    ParPty pty;
    const HANDLE h = abrirComoElComponente();
    COMMTIMEOUTS t{};
    t.ReadTotalTimeoutMultiplier = 0xFFFFFFFE;
    QVERIFY(SetCommTimeouts(h, &t));

    char buf[16] = {};
    DWORD n = 0;
    BOOL resultado = FALSE;
    std::atomic<bool> colgado{false};
    std::atomic<bool> vuelto{false};
    bool colgadoAlVolver = false;
    std::thread lector([&] {
        resultado = ReadFile(h, buf, 0xFFFFFFFF, &n, nullptr); // only 3 bytes ever come
        colgadoAlVolver = colgado.load();
        vuelto = true;
    });
    pty.escribir("abc");
    const bool volvioSolo = QTest::qWaitFor([&] { return vuelto.load(); }, 300);
    colgado = true;
    pty.cerrarMaestro(); // the read ends with what it has
    lector.join();
    QVERIFY(!volvioSolo);
    QVERIFY(colgadoAlVolver);
    QCOMPARE(resultado, TRUE);
    QCOMPARE(n, DWORD(3));
    QCOMPARE(QByteArray(buf, 3), QByteArray("abc"));
    CloseHandle(h);
}

void TstComm::lecturaTrasColgar()
{
    ParPty pty;
    const HANDLE h = abrir();
    COMMTIMEOUTS cien{};
    cien.ReadTotalTimeoutConstant = 100;
    QVERIFY(SetCommTimeouts(h, &cien));
    pty.cerrarMaestro();
    char c = 0;
    DWORD n = 0;
    QCOMPARE(ReadFile(h, &c, 1, &n, nullptr), FALSE);
    QCOMPARE(GetLastError(), DWORD(EIO));
    QCOMPARE(n, DWORD(0));
    CloseHandle(h);
}

void TstComm::purgaDescartaLoLeidoDeMas()
{
    ParPty pty;
    const HANDLE h = abrirComoElComponente();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    pty.escribir("abc");
    char c = 0;
    QVERIFY(leerUnByte(h, c));
    QCOMPARE(c, 'a');
    // "bc" may already sit in the read-ahead; a purge must drop it as well.
    QVERIFY(PurgeComm(h, PURGE_RXCLEAR));
    DWORD n = 99;
    QVERIFY(ReadFile(h, &c, 1, &n, nullptr));
    QCOMPARE(n, DWORD(0));
    CloseHandle(h);
}

// A device found with VMIN 5 and VTIME 25.5 s, which reads as an interval
// timeout: a read of one byte returns with the one byte there is, not once
// five have come or the interval has passed.
void TstComm::lecturaConVminDelDispositivo()
{
    ParPty pty;
    termios t = pty.estadoEsclavo();
    cfmakeraw(&t);
    t.c_cc[VMIN] = 5;
    t.c_cc[VTIME] = 255;
    QCOMPARE(tcsetattr(pty.esclavo(), TCSANOW, &t), 0);
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    char c = 0;
    DWORD n = 0;
    BOOL resultado = FALSE;
    std::atomic<bool> vuelto{false};
    std::thread lector([&] {
        resultado = ReadFile(h, &c, 1, &n, nullptr);
        vuelto = true;
    });
    pty.escribir("a");
    const bool aTiempo = QTest::qWaitFor([&] { return vuelto.load(); }, 10000);
    if (!aTiempo)
        pty.escribir("bcde"); // lets a read that waits for five bytes end
    lector.join();
    QVERIFY(aTiempo);
    QCOMPARE(resultado, TRUE);
    QCOMPARE(n, DWORD(1));
    QCOMPARE(c, 'a');
    CloseHandle(h);
}

// Nobody reads the line: it fills, and the next byte is refused at once,
// although reads on the same handle block.
void TstComm::envioConLaLineaLlena()
{
    ParPty pty;
    const HANDLE h = abrirComoElComponente();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    int enviados = 0;
    DWORD error = 0;
    std::atomic<bool> hecho{false};
    std::thread emisor([&] {
        while (TransmitCommChar(h, 'x'))
            ++enviados;
        error = GetLastError();
        hecho = true;
    });
    const bool aTiempo = QTest::qWaitFor([&] { return hecho.load(); }, 20000);
    if (!aTiempo)
        pty.cerrarMaestro(); // a write that waits for room fails then
    emisor.join();
    QVERIFY(aTiempo);
    QCOMPARE(error, DWORD(EAGAIN));
    QVERIFY(enviados > 0);
    // Every byte taken went out; read, they make room again.
    QCOMPARE(pty.leer(enviados, 10000), QByteArray(enviados, 'x'));
    QVERIFY(TransmitCommChar(h, 'y'));
    QCOMPARE(pty.leer(1), QByteArray("y"));
    CloseHandle(h);
}

// Sending at the line's pace: a read waiting for input ends, with nothing
// read, once bytes wait to be sent; input still ends it, and so does a
// byte queued before the wait began.
void TstComm::esperaQueTerminaParaEnviar()
{
    ParPty pty;
    const HANDLE h = abrirComoElComponente();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    COMMTIMEOUTS largo{};
    largo.ReadTotalTimeoutConstant = 25000;
    QVERIFY(SetCommTimeouts(h, &largo));
    QVERIFY(esperarTambienEnvio(h, TRUE));

    char c = 0;
    DWORD n = 99;
    std::atomic<int> vueltas{0};
    std::atomic<bool> seguir{true};
    BOOL resultados = TRUE;
    QByteArray leido;
    std::thread lector([&] {
        while (seguir.load()) {
            resultados &= ReadFile(h, &c, 1, &n, nullptr);
            if (n == 1)
                leido.append(c);
            ++vueltas;
        }
    });
    QTest::qWait(50);
    QCOMPARE(vueltas.load(), 0);
    QVERIFY(avisarEnvioPendiente(h, TRUE));
    // While bytes wait and the line has room, every wait ends at once.
    QTRY_VERIFY_WITH_TIMEOUT(vueltas.load() > 10, 10000);
    QVERIFY(avisarEnvioPendiente(h, FALSE));
    const int quieto = (QTest::qWait(300), vueltas.load());
    QTest::qWait(300);
    QCOMPARE(vueltas.load(), quieto);
    pty.escribir("k");
    QTRY_VERIFY_WITH_TIMEOUT(vueltas.load() > quieto, 10000);
    seguir = false;
    QVERIFY(avisarEnvioPendiente(h, TRUE));
    lector.join();
    QCOMPARE(resultados, TRUE);
    QCOMPARE(leido, QByteArray("k"));
    CloseHandle(h);
}

QTEST_GUILESS_MAIN(TstComm)
#include "tst_comm.moc"

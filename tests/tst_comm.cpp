// The communications stand-ins against real pseudo-terminals.
#include "Comm.h"
#include "DcbTermios.h"
#include "ParPty.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QtTest>

#include <cerrno>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <cstring>
#include <termios.h>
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
    void usoExclusivo();
    void velocidadEnLaLinea_data();
    void velocidadEnLaLinea();
    void modoCrudoYBitsDeStop();
    void timeoutsEnElDispositivo();
    void lecturaConTimeout();
    void lecturaTrasColgar();
    void purgaDescartaLoLeidoDeMas();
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

    QCOMPARE(CloseHandle(h), TRUE);
    const HANDLE otra = abrir();
    QVERIFY(otra != INVALID_HANDLE_VALUE);
    CloseHandle(otra);
    // On a pty the exclusive flag outlives the descriptor unless it is cleared.
    int exclusivo = -1;
    QCOMPARE(ioctl(pty.esclavo(), TIOCGEXCL, &exclusivo), 0);
    QCOMPARE(exclusivo, 0);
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
    QElapsedTimer reloj;
    reloj.start();
    while (recibido.size() < 256 && reloj.elapsed() < 5000) {
        char c = 0;
        DWORD n = 0;
        QVERIFY(ReadFile(h, &c, 1, &n, nullptr));
        if (n == 1)
            recibido.append(c);
    }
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
        n = 0;
        while (n == 0)
            QVERIFY(ReadFile(h, &c, 1, &n, nullptr));
        leido.append(c);
    }
    QCOMPARE(leido, QString("xyz"));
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
    DWORD n = 0;
    while (n == 0)
        QVERIFY(ReadFile(h, &c, 1, &n, nullptr));
    QCOMPARE(c, 'a');
    // "bc" may already sit in the read-ahead; a purge must drop it as well.
    QVERIFY(PurgeComm(h, PURGE_RXCLEAR));
    QVERIFY(ReadFile(h, &c, 1, &n, nullptr));
    QCOMPARE(n, DWORD(0));
    CloseHandle(h);
}

QTEST_GUILESS_MAIN(TstComm)
#include "tst_comm.moc"

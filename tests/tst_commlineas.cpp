// The communications stand-ins for what lies beyond the line's four
// settings: speeds above the list and any other, the keyed mode string,
// flow control, and DTR, RTS, BREAK and the modem lines. A pseudo-terminal
// has no modem lines (it answers ENOTTY), so those are served by LineasModem
// at the system-call boundary; speeds and flow control are read back from
// the pseudo-terminal's own line state.
#include "Comm.h"
#include "DcbTermios.h"
#include "LineasModem.h"
#include "ParPty.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

namespace {

// Each test builds a ParPty before calling this and later reads from that pty's slave what was
// applied through the handle, so COM1 has to lead there. A failed open gives INVALID_HANDLE_VALUE,
// which the callers check.
HANDLE abrir()
{
    return CreateFileA("COM1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The handle's line state read, changed by modo, and applied: as the
// component opens.
BOOL aplicar(HANDLE h, const char *modo)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The order matters: GetCommState fills the record first, so keys missing from modo keep the
    // handle's present values, and a failure at either of the first two steps returns FALSE before
    // anything is applied.
    return GetCommState(h, &dcb) && BuildCommDCBA(modo, &dcb) && SetCommState(h, &dcb);
}

// What a watcher thread makes of the lines: each WaitCommEvent's events.
struct Vigia {
    // The thread starts inside the constructor and loops until a wait fails or returns no events.
    // The wait has to be released before a Vigia goes out of scope, because the destructor joins
    // the thread.
    explicit Vigia(HANDLE h) : hilo([this, h] {
        for (;;) {
            DWORD eventos = 0;
            if (!WaitCommEvent(h, &eventos, nullptr)) {
                // A failed wait leaves its code here, while a released one leaves 0: that is how
                // the tests tell the two endings apart.
                error = GetLastError();
                break;
            }
            if (eventos == 0) // released by SetCommMask
                break;
            // Events accumulate over the laps and are stored before vueltas goes up, so a test
            // that sees lap n also sees the events of lap n.
            eventosVistos.fetch_or(eventos);
            ++vueltas;
        }
        // Set last, after error, so whoever reads true here can read the final error too.
        acabado = true;
    })
    {
    }
    ~Vigia()
    {
        // soltarLaEspera joins the thread itself, and joining a second time would throw.
        if (hilo.joinable())
            hilo.join();
    }
    std::atomic<DWORD> eventosVistos{0};
    std::atomic<int> vueltas{0};
    std::atomic<bool> acabado{false};
    std::atomic<DWORD> error{0};
    // Declared last on purpose: members are initialised in declaration order, so the atomics above
    // exist before the thread that writes them starts.
    std::thread hilo;
};

} // namespace

// Qt Test runs each _data slot first and then its partner once per row. The early tests work on
// the DCB and the mode string alone, the middle ones on a bare pseudo-terminal, and most of the
// later ones put a LineasModem over it to supply modem lines.
class TstCommLineas : public QObject {
    Q_OBJECT

private slots:
    void modoConClaves_data();
    void modoConClaves();
    void modoConClavesRechazado_data();
    void modoConClavesRechazado();
    void sinEquivalenteEnLinux_data();
    void sinEquivalenteEnLinux();
    void velocidadYFlujoEnLaLinea_data();
    void velocidadYFlujoEnLaLinea();
    void unPseudoterminalNoTieneLineas();
    void lineasDeControl_data();
    void lineasDeControl();
    void rtsDelControlDeFlujo();
    void lineasAlAplicarElEstado_data();
    void lineasAlAplicarElEstado();
    void estadoDelModem_data();
    void estadoDelModem();
    void esperaDeCambios_data();
    void esperaDeCambios();
    void soltarLaEspera_data();
    void soltarLaEspera();
};

void TstCommLineas::modoConClaves_data()
{
    QTest::addColumn<QByteArray>("modo");
    // Unsigned, because the rows go up to 4294967295, which an int cannot hold.
    QTest::addColumn<uint>("baudios");
    QTest::addColumn<int>("paridad");
    QTest::addColumn<int>("datos");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("xon");
    QTest::addColumn<int>("cts");
    QTest::addColumn<int>("dtr");
    QTest::addColumn<int>("rts");

    // The record starts as 1200,E,7,1 with every line and flow at its other value, so each key shows.
    QTest::newRow("every key the component writes")
        << QByteArray("baud=250000 parity=N data=8 stop=2 xon=on octs=off dtr=off rts=off") << 250000u
        << int(NOPARITY) << 8 << int(TWOSTOPBITS) << 1 << 0 << int(DTR_CONTROL_DISABLE) << int(RTS_CONTROL_DISABLE);
    QTest::newRow("hardware flow control") << QByteArray("baud=921600 parity=n data=8 stop=1 xon=off octs=on dtr=on rts=hs")
                                           << 921600u << int(NOPARITY) << 8 << int(ONESTOPBIT) << 0 << 1
                                           << int(DTR_CONTROL_ENABLE) << int(RTS_CONTROL_HANDSHAKE);
    // A single key: speed 1200, 7 data bits, CTS flow and both line controls must come out as they
    // went in, and only the parity moves from even to odd.
    QTest::newRow("only what is named changes") << QByteArray("parity=O") << 1200u << int(ODDPARITY) << 7
                                                << int(ONESTOPBIT) << 0 << 1 << int(DTR_CONTROL_HANDSHAKE)
                                                << int(RTS_CONTROL_TOGGLE);
    // to=on has to be accepted, though no column checks what it sets. The missing parity, xon,
    // octs and dtr keys leave their fields at the starting values.
    QTest::newRow("keys in any case and order, spaces between")
        << QByteArray("  RTS=tg  Stop=1.5 BAUD=4294967295 data=5 to=on") << 4294967295u << int(EVENPARITY) << 5
        << int(ONE5STOPBITS) << 0 << 1 << int(DTR_CONTROL_HANDSHAKE) << int(RTS_CONTROL_TOGGLE);
    // MODE's abbreviations, which the Windows parser also reads: in both forms.
    QTest::newRow("96 is 9600") << QByteArray("96,N,8,1") << 9600u << int(NOPARITY) << 8 << int(ONESTOPBIT) << 0
                                << 0 << int(DTR_CONTROL_ENABLE) << int(RTS_CONTROL_ENABLE);
    // The abbreviation is expanded in the keyed form too, but unlike the comma form it leaves
    // parity, data bits, flow and lines alone.
    QTest::newRow("baud=19 is 19200") << QByteArray("baud=19") << 19200u << int(EVENPARITY) << 7 << int(ONESTOPBIT)
                                      << 0 << 1 << int(DTR_CONTROL_HANDSHAKE) << int(RTS_CONTROL_TOGGLE);
    // The counterpart of 96 and 19: a short number that is a speed in its own right is taken
    // literally.
    QTest::newRow("baud=50 is 50") << QByteArray("baud=50") << 50u << int(EVENPARITY) << 7 << int(ONESTOPBIT) << 0
                                   << 1 << int(DTR_CONTROL_HANDSHAKE) << int(RTS_CONTROL_TOGGLE);
    // The comma form also settles what it does not name: CTS flow goes from 1 to 0, and DTR and
    // RTS go from handshake and toggle to plain enable. The keyed rows keep those fields.
    QTest::newRow("the largest speed, comma form") << QByteArray("4294967295,N,8,1") << 4294967295u << int(NOPARITY)
                                                   << 8 << int(ONESTOPBIT) << 0 << 0 << int(DTR_CONTROL_ENABLE)
                                                   << int(RTS_CONTROL_ENABLE);
}

void TstCommLineas::modoConClaves()
{
    QFETCH(QByteArray, modo);
    QFETCH(uint, baudios);
    QFETCH(int, paridad);
    QFETCH(int, datos);
    QFETCH(int, stop);
    QFETCH(int, xon);
    QFETCH(int, cts);
    QFETCH(int, dtr);
    QFETCH(int, rts);
    DCB dcb{};
    dcb.BaudRate = 1200;
    dcb.Parity = EVENPARITY;
    dcb.fParity = 1;
    dcb.ByteSize = 7;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = 1;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    QVERIFY(BuildCommDCBA(modo.constData(), &dcb));
    QCOMPARE(dcb.BaudRate, DWORD(baudios));
    QCOMPARE(int(dcb.Parity), paridad);
    // fParity has no key of its own and must follow the parity: it starts at 1, so parity=N has to
    // clear it, while rows that name no parity keep even parity and the 1.
    QCOMPARE(int(dcb.fParity), int(paridad != NOPARITY));
    QCOMPARE(int(dcb.ByteSize), datos);
    QCOMPARE(int(dcb.StopBits), stop);
    // One xon key drives both directions, so fOutX and fInX are compared with the same column.
    QCOMPARE(int(dcb.fOutX), xon);
    QCOMPARE(int(dcb.fInX), xon);
    QCOMPARE(int(dcb.fOutxCtsFlow), cts);
    QCOMPARE(int(dcb.fDtrControl), dtr);
    QCOMPARE(int(dcb.fRtsControl), rts);
}

void TstCommLineas::modoConClavesRechazado_data()
{
    QTest::addColumn<QByteArray>("modo");
    // The bad key comes after a good one, so a parser that stored values as it read them would
    // leave 9600 behind and fail the byte comparison.
    QTest::newRow("unknown key") << QByteArray("baud=9600 velocidad=9600");
    // A space ends the empty value: the next word must not be taken as the speed.
    QTest::newRow("no value") << QByteArray("baud= parity=N");
    QTest::newRow("speed 0") << QByteArray("baud=0");
    // 4294967296 is 2^32, one more than a DWORD can hold. Cut to 32 bits it would become 0.
    QTest::newRow("speed beyond 32 bits") << QByteArray("baud=4294967296");
    QTest::newRow("speed with a point") << QByteArray("baud=9600.5");
    QTest::newRow("unknown parity") << QByteArray("parity=X");
    QTest::newRow("4 data bits") << QByteArray("data=4");
    // The fraction is written with a point: stop=1.5 is accepted in modoConClaves, and the comma
    // is not.
    QTest::newRow("stop with a comma") << QByteArray("stop=1,5");
    QTest::newRow("xon neither on nor off") << QByteArray("xon=hs");
    // Toggling exists for RTS only; the DCB has no such value for DTR.
    QTest::newRow("dtr toggling") << QByteArray("dtr=tg");
    QTest::newRow("commas between keys") << QByteArray("baud=9600,parity=N");
    QTest::newRow("a word without a value") << QByteArray("baud=9600 rapido");
    QTest::newRow("largest speed plus one, comma form") << QByteArray("4294967296,N,8,1");
}

void TstCommLineas::modoConClavesRechazado()
{
    QFETCH(QByteArray, modo);
    DCB dcb;
    // A nonzero pattern in every byte makes any write visible, including a field merely reset to
    // 0, so the memcmp below proves that a refused string changes nothing.
    std::memset(&dcb, 0x5A, sizeof dcb);
    const DCB antes = dcb;
    // Cleared first so that the EINVAL checked below can only come from this call and not from an
    // earlier failure.
    SetLastError(0);
    QCOMPARE(BuildCommDCBA(modo.constData(), &dcb), FALSE);
    QCOMPARE(GetLastError(), DWORD(EINVAL));
    QVERIFY(std::memcmp(&dcb, &antes, sizeof dcb) == 0);
}

// What the record can say and Linux cannot do is refused, not quietly
// turned into something else; the line state stays as it was.
void TstCommLineas::sinEquivalenteEnLinux_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::newRow("DTR handshaking") << QByteArray("baud=9600 parity=N data=8 stop=1 dtr=hs");
    QTest::newRow("RTS toggling") << QByteArray("baud=9600 parity=N data=8 stop=1 rts=tg");
    QTest::newRow("DSR output flow") << QByteArray("baud=9600 parity=N data=8 stop=1 odsr=on");
    QTest::newRow("DSR sensitivity") << QByteArray("baud=9600 parity=N data=8 stop=1 idsr=on");
    QTest::newRow("XON and XOFF the same character") << QByteArray("baud=9600 parity=N data=8 stop=1 xon=on");
}

void TstCommLineas::sinEquivalenteEnLinux()
{
    QFETCH(QByteArray, modo);
    // With xon=on those equal characters are the very reason for refusal, since the line could not
    // tell stop from start. In the other rows flow by characters stays off and they do not matter.
    DCB dcb{}; // XonChar and XoffChar both 0
    // The parser must accept each of these strings: the refusal belongs to dcbALinea, where the
    // record is turned into a Linux line state.
    QVERIFY(BuildCommDCBA(modo.constData(), &dcb));
    LineaTermios l;
    // The rows ask for 8 data bits, so starting from CS7 makes a half-done conversion show up in
    // cflag.
    l.cflag = CS7;
    const LineaTermios antes = l;
    errno = 0;
    QVERIFY(!dcbALinea(dcb, l));
    QCOMPARE(errno, EINVAL);
    QCOMPARE(l.cflag, antes.cflag);
    QCOMPARE(l.iflag, antes.iflag);
}

void TstCommLineas::velocidadYFlujoEnLaLinea_data()
{
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<uint>("baudios");
    QTest::addColumn<uint>("cbaud"); // the speed field of c_cflag: a constant, or BOTHER
    QTest::addColumn<bool>("rtscts");
    QTest::addColumn<bool>("xonxoff");

    // With BOTHER in the speed field, c_cflag no longer names a rate, so for 250000 or 1234567 the
    // number itself has to be checked separately, through linea.baudios.
    constexpr uint kOtra = 0010000; // BOTHER
    QTest::newRow("230400") << QByteArray("230400,N,8,1") << 230400u << uint(B230400) << false << false;
    QTest::newRow("921600, RTS/CTS") << QByteArray("baud=921600 parity=N data=8 stop=1 xon=off octs=on dtr=on rts=hs")
                                     << 921600u << uint(B921600) << true << false;
    QTest::newRow("4000000, XON/XOFF")
        << QByteArray("baud=4000000 parity=N data=8 stop=1 xon=on octs=off dtr=on rts=on") << 4000000u
        << uint(B4000000) << false << true;
    QTest::newRow("250000, a 3D printer's") << QByteArray("250000,N,8,1") << 250000u << kOtra << false << false;
    QTest::newRow("1234567, typed") << QByteArray("1234567,N,8,1") << 1234567u << kOtra << false << false;
    QTest::newRow("back to none") << QByteArray("baud=9600 parity=N data=8 stop=1 xon=off octs=off dtr=on rts=on")
                                  << 9600u << uint(B9600) << false << false;
}

void TstCommLineas::velocidadYFlujoEnLaLinea()
{
    QFETCH(QByteArray, modo);
    QFETCH(uint, baudios);
    QFETCH(uint, cbaud);
    QFETCH(bool, rtscts);
    QFETCH(bool, xonxoff);
    ParPty pty;
    // Both flows on before, so that "none" must turn them off.
    termios t = pty.estadoEsclavo();
    t.c_cflag |= CRTSCTS;
    t.c_iflag |= IXON | IXOFF;
    // Set on the slave before the open, so the handle starts from a line with both flows on and
    // aplicar reads them into its record.
    QCOMPARE(::tcsetattr(pty.esclavo(), TCSANOW, &t), 0);
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    QVERIFY(aplicar(h, modo.constData()));
    // Closed before the checks: the state is read through the test's own slave descriptor, so it
    // must have reached the line and not just the handle.
    CloseHandle(h);

    // What the kernel holds for the line.
    LineaTermios linea;
    QVERIFY(leerLinea(pty.esclavo(), linea));
    QCOMPARE(linea.baudios, baudios);
    const termios leido = pty.estadoEsclavo();
    // The exact field is compared, so a listed speed such as 921600 must be stored as its constant
    // and not as BOTHER with a number.
    QCOMPARE(uint(leido.c_cflag & CBAUD), cbaud);
    QCOMPARE((leido.c_cflag & CRTSCTS) != 0, rtscts);
    // The two bits are compared as a pair: having only IXON or only IXOFF fails either way.
    QCOMPARE(leido.c_iflag & (IXON | IXOFF), xonxoff ? tcflag_t(IXON | IXOFF) : tcflag_t(0));
    // XON/XOFF are the device's own characters, kept.
    QCOMPARE(int(leido.c_cc[VSTART]), 0x11);
    QCOMPARE(int(leido.c_cc[VSTOP]), 0x13);
}

// A pseudo-terminal answers the modem requests with ENOTTY: each call
// fails with that, and applying a line state does not.
void TstCommLineas::unPseudoterminalNoTieneLineas()
{
    ParPty pty;
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    // dtr=off and rts=off ask for line changes that this terminal cannot make, yet the state must
    // still be applied.
    QVERIFY(aplicar(h, "baud=9600 parity=N data=8 stop=1 xon=off octs=off dtr=off rts=off"));
    // 99 is a marker: it must survive the failed call, which shows that GetCommModemStatus writes
    // its result only on success.
    DWORD estado = 99;
    SetLastError(0);
    QVERIFY(!GetCommModemStatus(h, &estado));
    QCOMPARE(GetLastError(), DWORD(ENOTTY));
    QCOMPARE(estado, DWORD(99));
    for (const DWORD f : {SETDTR, CLRDTR, SETRTS, CLRRTS}) {
        SetLastError(0);
        QVERIFY(!EscapeCommFunction(h, f));
        QCOMPARE(GetLastError(), DWORD(ENOTTY));
    }
    // Setting the mask succeeds even without modem lines; the failure appears only once something
    // waits on them.
    QVERIFY(SetCommMask(h, EV_CTS));
    DWORD eventos = 99;
    QVERIFY(!WaitCommEvent(h, &eventos, nullptr));
    QCOMPARE(GetLastError(), DWORD(ENOTTY));
    // Unlike GetCommModemStatus, a failed wait does write its output: the 99 becomes 0, so a
    // caller that ignores the result sees no events.
    QCOMPARE(eventos, DWORD(0));
    // The kernel takes BREAK on a pseudo-terminal, and sends nothing.
    QVERIFY(SetCommBreak(h));
    QVERIFY(ClearCommBreak(h));
    SetLastError(0);
    QVERIFY(!EscapeCommFunction(h, RESETDEV));
    QCOMPARE(GetLastError(), DWORD(EINVAL));
    // One unsupported bit refuses the whole mask, even though EV_CTS alone was accepted above.
    QVERIFY(!SetCommMask(h, EV_CTS | 0x0001)); // EV_RXCHAR: not the modem lines'
    QCOMPARE(GetLastError(), DWORD(EINVAL));
    CloseHandle(h);
    // From here on h is a closed handle, used only to check that each call turns it away. SETDTR
    // and SETBREAK stand for the modem lines and for BREAK.
    for (const DWORD f : {SETDTR, SETBREAK}) {
        QVERIFY(!EscapeCommFunction(h, f));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    QVERIFY(!GetCommModemStatus(h, &estado));
    QVERIFY(!SetCommMask(h, 0));
    QVERIFY(!WaitCommEvent(h, &eventos, nullptr));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

void TstCommLineas::lineasDeControl_data()
{
    QTest::addColumn<QList<DWORD>>("funciones");
    QTest::addColumn<QStringList>("peticiones");
    QTest::addColumn<int>("salidas");
    QTest::addColumn<bool>("enBreak");

    // Both outputs are up when a row starts, so the salidas column tells what the functions took
    // away.
    const int ambas = TIOCM_DTR | TIOCM_RTS;
    QTest::newRow("DTR down and up") << QList<DWORD>{CLRDTR, SETDTR} << QStringList{"DTR-", "DTR+"} << ambas << false;
    QTest::newRow("RTS down") << QList<DWORD>{CLRRTS} << QStringList{"RTS-"} << int(TIOCM_DTR) << false;
    // Both calls succeed, but no request is recorded, because neither line would change.
    QTest::newRow("raising what is up changes nothing") << QList<DWORD>{SETDTR, SETRTS} << QStringList{} << ambas
                                                         << false;
    // BREAK is kept apart from the outputs: DTR and RTS stay up while it is on.
    QTest::newRow("BREAK on") << QList<DWORD>{SETBREAK} << QStringList{"BREAK+"} << ambas << true;
    QTest::newRow("BREAK on and off") << QList<DWORD>{SETBREAK, CLRBREAK} << QStringList{"BREAK+", "BREAK-"} << ambas
                                      << false;
}

void TstCommLineas::lineasDeControl()
{
    QFETCH(QList<DWORD>, funciones);
    QFETCH(QStringList, peticiones);
    QFETCH(int, salidas);
    QFETCH(bool, enBreak);
    ParPty pty;
    // Placed over the slave's path before the open, so the handle meets these lines from its first
    // call. Being declared after pty, it is also destroyed before it.
    LineasModem lineas(pty.rutaEsclavo());
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    for (const DWORD f : funciones)
        QVERIFY(EscapeCommFunction(h, f));
    QCOMPARE(lineas.peticiones(), peticiones);
    QCOMPARE(lineas.salidas(), salidas);
    QCOMPARE(lineas.enBreak(), enBreak);
    CloseHandle(h);
}

// While RTS/CTS flow control holds RTS it is not the program's to set, as
// the Windows driver has it.
void TstCommLineas::rtsDelControlDeFlujo()
{
    ParPty pty;
    LineasModem lineas(pty.rutaEsclavo());
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    // octs=on together with rts=hs hands RTS to the flow control; the two calls in the loop below
    // must then be refused.
    QVERIFY(aplicar(h, "baud=9600 parity=N data=8 stop=1 xon=off octs=on dtr=on rts=hs"));
    for (const DWORD f : {SETRTS, CLRRTS}) {
        SetLastError(0);
        QVERIFY(!EscapeCommFunction(h, f));
        QCOMPARE(GetLastError(), DWORD(EINVAL));
    }
    // Only RTS is withheld, so DTR still obeys. The list checked next holds nothing but DTR-,
    // which shows that the refused RTS calls left no request behind.
    QVERIFY(EscapeCommFunction(h, CLRDTR));
    QCOMPARE(lineas.peticiones(), QStringList{"DTR-"});
    // The comma form sets RTS back to plain enable, which returns the line to the program, so the
    // CLRRTS that was refused before now succeeds.
    QVERIFY(aplicar(h, "9600,N,8,1"));
    QVERIFY(EscapeCommFunction(h, CLRRTS));
    CloseHandle(h);
}

// SetCommState sets DTR and RTS as the record says, asking only for what changes.
void TstCommLineas::lineasAlAplicarElEstado_data()
{
    QTest::addColumn<int>("antes");
    QTest::addColumn<QByteArray>("modo");
    QTest::addColumn<QStringList>("peticiones");
    QTest::addColumn<int>("despues");

    const int ambas = TIOCM_DTR | TIOCM_RTS;
    QTest::newRow("as the open leaves them, the comma form") << ambas << QByteArray("9600,N,8,1") << QStringList{}
                                                             << ambas;
    QTest::newRow("lowered") << ambas << QByteArray("baud=9600 parity=N data=8 stop=1 dtr=off rts=off")
                             << QStringList{"DTR-", "RTS-"} << 0;
    // Starts with both lines down. The comma form names neither, but enables both, so both are
    // requested, DTR first.
    QTest::newRow("raised again") << 0 << QByteArray("9600,N,8,1") << QStringList{"DTR+", "RTS+"} << ambas;
    // DTR is already down, so dtr=off needs no request, and RTS stays up untouched because the
    // record leaves it to the handshake.
    QTest::newRow("RTS left to the handshake") << int(TIOCM_RTS)
                                               << QByteArray("baud=9600 parity=N data=8 stop=1 octs=on dtr=off rts=hs")
                                               << QStringList{} << int(TIOCM_RTS);
}

void TstCommLineas::lineasAlAplicarElEstado()
{
    QFETCH(int, antes);
    QFETCH(QByteArray, modo);
    QFETCH(QStringList, peticiones);
    QFETCH(int, despues);
    ParPty pty;
    LineasModem lineas(pty.rutaEsclavo());
    // Set before the open, so that peticiones holds only what opening and applying the state ask
    // for.
    lineas.ponerSalidas(antes);
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    QVERIFY(aplicar(h, modo.constData()));
    QCOMPARE(lineas.peticiones(), peticiones);
    QCOMPARE(lineas.salidas(), despues);
    CloseHandle(h);
}

void TstCommLineas::estadoDelModem_data()
{
    QTest::addColumn<int>("entradas");
    QTest::addColumn<uint>("estado");
    QTest::newRow("none") << 0 << 0u;
    QTest::newRow("CTS") << int(TIOCM_CTS) << uint(MS_CTS_ON);
    QTest::newRow("DSR") << int(TIOCM_DSR) << uint(MS_DSR_ON);
    // The same line under two names: Linux calls it carrier detect, and the Windows flags call it
    // RLSD.
    QTest::newRow("DCD") << int(TIOCM_CAR) << uint(MS_RLSD_ON);
    QTest::newRow("RI") << int(TIOCM_RNG) << uint(MS_RING_ON);
    QTest::newRow("all four") << int(TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG)
                              << uint(MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON | MS_RING_ON);
}

void TstCommLineas::estadoDelModem()
{
    QFETCH(int, entradas);
    QFETCH(uint, estado);
    ParPty pty;
    LineasModem lineas(pty.rutaEsclavo());
    lineas.ponerEntradas(entradas);
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    DWORD leido = 0;
    QVERIFY(GetCommModemStatus(h, &leido));
    QCOMPARE(leido, DWORD(estado));
    CloseHandle(h);
}

// A wait sleeps until a line of its mask changes, and tells which; a change
// since the mask was set returns at once. Where the driver has no wait of
// its own, the lines are read at intervals, to the same effect.
void TstCommLineas::esperaDeCambios_data()
{
    QTest::addColumn<bool>("sondeo");
    QTest::newRow("in the kernel") << false;
    QTest::newRow("read at intervals") << true;
}

void TstCommLineas::esperaDeCambios()
{
    QFETCH(bool, sondeo);
    ParPty pty;
    LineasModem lineas(pty.rutaEsclavo());
    // With true, the wait in the driver is taken away and the code has to fall back to reading the
    // lines at intervals. The rest of the test is the same for both rows, so both ways must give
    // the same results.
    lineas.sinEsperaEnElNucleo(sondeo);
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    // DSR is left out on purpose, to serve below as the line that must wake nothing.
    QVERIFY(SetCommMask(h, EV_CTS | EV_RLSD));
    lineas.ponerEntradas(TIOCM_CTS); // before the wait begins
    {
        // The first wait starts only now, after CTS has risen, so it must return at once by
        // comparing with the lines as they were when the mask was set. The enclosing block makes
        // sure the thread is joined before the handle is closed.
        Vigia vigia(h);
        QTRY_COMPARE_WITH_TIMEOUT(vigia.vueltas.load(), 1, 10000);
        QCOMPARE(vigia.eventosVistos.load(), DWORD(EV_CTS));
        // A line outside the mask wakes nothing.
        lineas.ponerEntradas(TIOCM_CTS | TIOCM_DSR);
        // Long enough for a wrong wake-up to show as a second lap; the count must still be 1.
        QTest::qWait(100);
        QCOMPARE(vigia.vueltas.load(), 1);
        // From CTS and DSR to DSR and DCD: CTS falls and DCD rises in one step, and one more lap
        // must result. EV_CTS was already collected in the first lap, so EV_RLSD is the new bit in
        // the total.
        lineas.ponerEntradas(TIOCM_DSR | TIOCM_CAR);
        QTRY_COMPARE_WITH_TIMEOUT(vigia.vueltas.load(), 2, 10000);
        QCOMPARE(vigia.eventosVistos.load(), DWORD(EV_CTS | EV_RLSD));
        // An empty mask releases the sleeping wait, which then succeeds with no events. The
        // watcher therefore ends with error still 0.
        QVERIFY(SetCommMask(h, 0));
        QTRY_VERIFY_WITH_TIMEOUT(vigia.acabado.load(), 10000);
        QCOMPARE(vigia.error.load(), DWORD(0));
    }
    QCOMPARE(lineas.esperas() > 0, true);
    CloseHandle(h);
}

// A wait asleep in the kernel is woken by SetCommMask or by the close, and
// has left the handle by the time either returns: the handle can go.
void TstCommLineas::soltarLaEspera_data()
{
    QTest::addColumn<bool>("sondeo");
    QTest::addColumn<bool>("alCerrar");
    QTest::newRow("SetCommMask(0), in the kernel") << false << false;
    QTest::newRow("SetCommMask(0), read at intervals") << true << false;
    QTest::newRow("CloseHandle, in the kernel") << false << true;
}

void TstCommLineas::soltarLaEspera()
{
    QFETCH(bool, sondeo);
    QFETCH(bool, alCerrar);
    ParPty pty;
    LineasModem lineas(pty.rutaEsclavo());
    lineas.sinEsperaEnElNucleo(sondeo);
    const HANDLE h = abrir();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    // All four lines are watched and the test changes none of them, so only the release can end
    // the wait.
    QVERIFY(SetCommMask(h, EV_CTS | EV_DSR | EV_RLSD | EV_RING));
    Vigia vigia(h);
    // Asleep: in the kernel's wait, or between two readings.
    QTRY_VERIFY_WITH_TIMEOUT(lineas.esperas() > 0, 10000);
    // esperas counts a wait as soon as it has begun; this pause lets it really fall asleep, so
    // that the release meets a sleeping thread.
    QTest::qWait(50);
    QVERIFY(!vigia.acabado.load());
    if (alCerrar)
        QVERIFY(CloseHandle(h));
    else
        QVERIFY(SetCommMask(h, 0));
    // Left by now, or the close would have freed what it still used.
    vigia.hilo.join();
    QVERIFY(vigia.acabado.load());
    // A release is not an event: the watcher must leave without having counted a lap.
    QCOMPARE(vigia.vueltas.load(), 0);
    // The error is checked only after SetCommMask, where the wait has to end as a success. In the
    // other case the handle is already closed, so it must not be closed again here.
    if (!alCerrar) {
        QCOMPARE(vigia.error.load(), DWORD(0));
        CloseHandle(h);
    }
}

QTEST_GUILESS_MAIN(TstCommLineas)
#include "tst_commlineas.moc"

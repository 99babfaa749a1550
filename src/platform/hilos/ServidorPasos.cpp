#include "ServidorPasos.h"

#include "Despertador.h"
#include "HilosSistema.h"

#include <QAbstractEventDispatcher>

#include <algorithm>
#include <cassert>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

using Reloj = std::chrono::steady_clock;

// How long a spin may last. A partner awake on another CPU answers within a
// microsecond; one just woken there needs a few microseconds to wake up; one
// on the same CPU runs when we yield, a few microseconds a round.
constexpr std::int64_t kGiroDespiertoNs = 10000;
constexpr std::int64_t kGiroTrasDespertarNs = 50000;
constexpr std::int64_t kGiroCediendoNs = 50000;
// Spins go on while they mostly succeed: a failure costs the whole budget
// and then the sleep anyway, a success saves a sleep and a wake-up, so a
// failure takes back what two successes gave.
constexpr int kCreditoInicial = 8;
constexpr int kCreditoMaximo = 16;
constexpr int kCreditoPorFallo = 2;
// Without credit, a spin is still tried once in so many chances: the machine
// may have become quiet again. A yield that fails has handed the CPU to
// another program for a whole time slice, so it is tried again more seldom.
constexpr unsigned kChancesSinGirar = 64;
constexpr unsigned kChancesSinCeder = 4096;
// At most this long per turn, so the event loop still paints and runs timers.
constexpr auto kTurnoMaximo = std::chrono::milliseconds(2);
// After a burst, the main thread waits up to this long in its turn for the
// next one, when the last one came that soon.
constexpr auto kDemora = std::chrono::milliseconds(1);
// Steps of one burst after which the main thread stays on its CPU until
// the burst ends.
constexpr unsigned kPasosParaQuedarse = 32;
// Spins and turns look at the clock only every so many rounds.
constexpr unsigned kVueltasPorLectura = 16;

void esperarUnPoco()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// Spins until hecho() or fuera() holds, or the budget is spent; says which
// (spent, too, when a yield made it done only after the budget).
// ceder: the partner shares our CPU, so each round hands it the CPU.
enum class FinGiro { Hecho, Fuera, Agotado };
template <class Hecho, class Fuera>
FinGiro girar(std::chrono::nanoseconds presupuesto, bool ceder, Hecho hecho, Fuera fuera)
{
    // Most spins end within the first rounds: the clock is read only after them.
    const unsigned lectura = ceder ? 1 : kVueltasPorLectura;
    Reloj::time_point limite{};
    for (unsigned vuelta = 1;; ++vuelta) {
        bool agotado = false;
        if (vuelta % lectura == 0) {
            const auto ahora = Reloj::now();
            if (vuelta == lectura)
                limite = ahora + presupuesto;
            else
                agotado = ahora >= limite;
        }
        // A yield done past the budget ran another program that wants this
        // CPU, for its whole time slice: such a spin counts as spent however
        // it ended, or yields that keep "succeeding" so would go on for good.
        if (hecho())
            return agotado && ceder ? FinGiro::Agotado : FinGiro::Hecho;
        if (fuera())
            return FinGiro::Fuera;
        if (agotado)
            return FinGiro::Agotado;
        if (ceder)
            cederCpu();
        else
            esperarUnPoco();
    }
}

// A light step asks for no step and waits for no thread: the main thread's
// baton, held through either, would keep the main thread from serving them.
thread_local bool t_enPasoLigero = false;

long microsegundosHasta(Reloj::time_point limite)
{
    const auto resto = std::chrono::duration_cast<std::chrono::microseconds>(limite - Reloj::now()).count();
    return resto > 0 ? long(resto) : 0;
}

} // namespace

ServidorPasos::Giro::Giro(std::int64_t presupuestoNs, unsigned chancesSinGirar)
    : m_ns(presupuestoNs), m_chancesSinGirar(chancesSinGirar), m_credito(kCreditoInicial)
{
}

std::chrono::nanoseconds ServidorPasos::Giro::presupuesto()
{
    const bool girar = m_credito > 0 || ++m_sinGirar % m_chancesSinGirar == 0;
    return std::chrono::nanoseconds(girar ? m_ns : 0);
}

void ServidorPasos::Giro::acierto()
{
    m_credito = std::min(m_credito + 1, kCreditoMaximo);
}

void ServidorPasos::Giro::fallo()
{
    m_credito = std::max(m_credito - kCreditoPorFallo, -kCreditoPorFallo);
}

ServidorPasos::Giros::Giros()
    : despierto(kGiroDespiertoNs, kChancesSinGirar), trasDespertar(kGiroTrasDespertarNs, kChancesSinGirar),
      cediendo(kGiroCediendoNs, kChancesSinCeder)
{
}

ServidorPasos::Giro &ServidorPasos::Giros::para(bool mismaCpu, bool trasDespertar_)
{
    return mismaCpu ? cediendo : (trasDespertar_ ? trasDespertar : despierto);
}

ServidorPasos &ServidorPasos::instancia()
{
    // Never destroyed: worker threads may still reach it while statics are torn down.
    static ServidorPasos *const servidor = new ServidorPasos;
    return *servidor;
}

ServidorPasos::ServidorPasos() : m_hiloPrincipal(std::this_thread::get_id())
{
    m_despertador = new Despertador([this] { servirTurno(); });
    // Each round of a loop starts with one of the two: aboutToBlock when the
    // round may wait for events, awake otherwise (processEvents by hand).
    if (QAbstractEventDispatcher *bucle = QAbstractEventDispatcher::instance()) {
        QObject::connect(bucle, &QAbstractEventDispatcher::aboutToBlock, m_despertador, [this] { alEntrarEnBucle(); });
        QObject::connect(bucle, &QAbstractEventDispatcher::awake, m_despertador, [this] { alEntrarEnBucle(); });
    }
    (void)m_testigo.instalar(); // without it, light steps run here as the rest do
}

bool ServidorPasos::enPasoLigero()
{
    return t_enPasoLigero;
}

int ServidorPasos::reservar()
{
    for (int i = 0; i < kRanuras; ++i) {
        bool libre = false;
        if (m_ranuras[i].ocupada.compare_exchange_strong(libre, true)) {
            int enUso = m_enUso.load();
            while (enUso < i + 1 && !m_enUso.compare_exchange_weak(enUso, i + 1)) {
            }
            return i;
        }
    }
    throw std::runtime_error("too many threads");
}

void ServidorPasos::liberar(int ranura)
{
    m_ranuras[ranura].estado.store(kLibre);
    m_ranuras[ranura].ocupada.store(false);
}

void ServidorPasos::ejecutar(int ranura, void (*paso)(void *), void *contexto, bool otroEnSeguida, bool ligero)
{
    assert(!t_enPasoLigero && "a light step asks for no step");
    if (enHiloPrincipal()) {
        paso(contexto);
        return;
    }
    if (ligero && m_testigo.tomar()) {
        struct Devolver {
            Testigo &testigo;
            ~Devolver()
            {
                t_enPasoLigero = false;
                testigo.soltar();
            }
        } devolver{m_testigo};
        t_enPasoLigero = true;
        paso(contexto);
        return;
    }
    Ranura &r = m_ranuras[ranura];
    int cpu = cpuActual();
    if (r.reparto.antesDePaso(otroEnSeguida, cpu, m_cpuPrincipal.load(std::memory_order_relaxed)))
        cpu = cpuActual();
    r.paso = paso;
    r.contexto = contexto;
    r.otroEnSeguida = otroEnSeguida;
    r.cpu.store(cpu, std::memory_order_relaxed);
    r.estado.store(kPendiente);
    // Store the step, then look at what the main thread does; it, in turn,
    // says what it does, then looks at the slots. Between the two, no step
    // is left unseen.
    int escucha = m_escucha.load();
    if (escucha == kAusente) {
        // It comes through its event loop: far too long to spin for.
        llamarPrincipal();
    } else {
        const bool trasDespertar = escucha == kDormida && m_escucha.compare_exchange_strong(escucha, kGirando);
        if (trasDespertar)
            despertarA(m_escucha);
        const bool mismaCpu = cpu == m_cpuPrincipal.load(std::memory_order_relaxed);
        Giro &giro = r.giros.para(mismaCpu, trasDespertar);
        const auto presupuesto = giro.presupuesto();
        if (presupuesto.count() > 0) {
            const FinGiro fin = girar(
                presupuesto, mismaCpu, [&r] { return r.estado.load(std::memory_order_acquire) == kHecho; },
                [this] { return m_escucha.load(std::memory_order_relaxed) == kAusente; });
            if (fin == FinGiro::Hecho)
                giro.acierto();
            else if (fin == FinGiro::Agotado)
                giro.fallo();
        }
    }
    // Looked at before the exchange: most steps are done by now, and an
    // exchange would take the line back from the main thread for nothing.
    // Left done, the slot is as free as kLibre for the main thread.
    while (r.estado.load(std::memory_order_acquire) != kHecho) {
        int estado = kPendiente;
        if (r.estado.compare_exchange_strong(estado, kDurmiendo) || estado == kDurmiendo)
            dormirMientras(r.estado, kDurmiendo);
    }
    if (r.excepcion) {
        std::exception_ptr e = std::move(r.excepcion);
        r.excepcion = nullptr;
        std::rethrow_exception(e);
    }
}

void ServidorPasos::llamarPrincipal()
{
    m_despertador->despertar();
    // A main thread inside esperar() sleeps there, not in its event loop.
    if (m_enEspera.load() != 0) {
        std::lock_guard<std::mutex> cerrojo(m_mutexEspera);
        m_cvEspera.notify_all();
    }
}

bool ServidorPasos::servirPendientes(bool *anunciado, bool *desperto)
{
    // What this level does, to go back to after a step that ran a loop of its own.
    const int escucha = m_escucha.load(std::memory_order_relaxed);
    const bool sirviendo = m_sirviendo;
    bool servido = false;
    const int enUso = m_enUso.load();
    for (int i = 0; i < enUso; ++i) {
        Ranura &r = m_ranuras[i];
        const int estado = r.estado.load(std::memory_order_acquire);
        if ((estado != kPendiente && estado != kDurmiendo) || m_enCurso[i])
            continue;
        if (anunciado != nullptr && r.otroEnSeguida) {
            *anunciado = true;
            m_cpuAnunciante = r.cpu.load(std::memory_order_relaxed);
        }
        // The worker may go to sleep meanwhile, so its state stays as it
        // was; the mark tells turns nested in the step that it is taken.
        m_enCurso[i] = true;
        ++m_pasosEnCurso;
        try {
            r.paso(r.contexto);
        } catch (...) {
            r.excepcion = std::current_exception();
        }
        m_enCurso[i] = false;
        --m_pasosEnCurso;
        if (m_escucha.load(std::memory_order_relaxed) != escucha) {
            // Back from a loop of the step's own: a worker that stores a step
            // now finds this level listening, as before.
            m_escucha.store(escucha);
        }
        m_sirviendo = sirviendo;
        if (r.estado.exchange(kHecho) == kDurmiendo) {
            despertarA(r.estado);
            if (desperto != nullptr)
                *desperto = true;
        }
        servido = true;
    }
    return servido;
}

bool ServidorPasos::hayPendientes() const
{
    const int enUso = m_enUso.load();
    for (int i = 0; i < enUso; ++i) {
        const int estado = m_ranuras[i].estado.load();
        if ((estado == kPendiente || estado == kDurmiendo) && !m_enCurso[i])
            return true;
    }
    return false;
}

void ServidorPasos::alEntrarEnBucle()
{
    if (m_pasosEnCurso == 0)
        return;
    // A step runs a loop of its own: its turn waits for it to return. What
    // the turn's steps posted is delivered by this loop, and so is what it
    // posts from now on; a worker must call on the main thread through it.
    if (m_sirviendo) {
        m_sirviendo = false;
        if (m_alAcabarRafaga)
            m_alAcabarRafaga();
    }
    if (m_escucha.load(std::memory_order_relaxed) != kAusente) {
        m_escucha.store(kAusente);
        // As at the end of a turn: a step stored while we were listening.
        if (hayPendientes())
            m_despertador->despertar();
    }
}

bool ServidorPasos::dormirHastaPaso(Reloj::time_point hasta)
{
    for (;;) {
        m_escucha.store(kDormida);
        const long resto = microsegundosHasta(hasta);
        if (hayPendientes() || resto == 0)
            break;
        dormirMientras(m_escucha, kDormida, resto);
    }
    // It may wake up on another CPU.
    m_cpuPrincipal.store(cpuActual(), std::memory_order_relaxed);
    m_escucha.store(kGirando);
    return hayPendientes();
}

bool ServidorPasos::esperarAnunciado(Reloj::time_point limite, bool trasDespertar)
{
    // A worker that was awake stores its next step within a microsecond; one
    // just woken needs a wake-up first. Spinning through that wake-up is what
    // lets both sides spin for the rest of the burst.
    const bool mismaCpu = m_cpuAnunciante == m_cpuPrincipal.load(std::memory_order_relaxed);
    Giro &giro = m_giros.para(mismaCpu, trasDespertar);
    const auto presupuesto = giro.presupuesto();
    if (presupuesto.count() > 0) {
        if (girar(presupuesto, mismaCpu, [this] { return hayPendientes(); }, [] { return false; })
            == FinGiro::Hecho) {
            giro.acierto();
            return true;
        }
        giro.fallo();
    }
    return dormirHastaPaso(limite);
}

void ServidorPasos::servirTurno()
{
    const auto inicio = Reloj::now();
    const auto limite = inicio + kTurnoMaximo;
    bool demorarse = inicio - m_finRafaga < kDemora;
    m_cpuPrincipal.store(cpuActual(), std::memory_order_relaxed);
    bool quieto = false; // kept on its CPU until this burst ends
    for (;;) {
        // A burst: steps served back to back while each announces the next.
        m_sirviendo = true;
        m_escucha.store(kGirando);
        bool servido = false;
        for (unsigned vuelta = 1;; ++vuelta) {
            bool anunciado = false;
            bool desperto = false;
            if (!servirPendientes(&anunciado, &desperto))
                break;
            servido = true;
            // Unannounced, the next step is at least a read of the line away.
            if (!anunciado)
                break;
            if (vuelta % kVueltasPorLectura == 0 && Reloj::now() >= limite)
                break;
            // A long burst: this thread stays on its CPU until the burst
            // ends, so that a worker that moves off it to serve the burst
            // faster (RepartoCpus) stays apart. Otherwise, woken from a
            // sleep in the burst by the worker, it would often be brought
            // to the worker's CPU, where each step costs both a switch again.
            if (vuelta == kPasosParaQuedarse) {
                const int aqui = cpuActual();
                m_cpuPrincipal.store(aqui, std::memory_order_relaxed);
                quieto = quedarseEnCpu(aqui);
            }
            if (!esperarAnunciado(limite, desperto))
                break;
        }
        if (quieto) {
            devolverCpus();
            quieto = false;
        }
        m_escucha.store(kAusente);
        m_sirviendo = false;
        if (!servido)
            break;
        // What the burst's steps posted is delivered now, as a message loop would next.
        if (m_alAcabarRafaga)
            m_alAcabarRafaga();
        // Bursts that came close together come again soon: the next one is
        // awaited here, which costs the worker one wake-up, rather than
        // through the event loop, which costs both sides several system calls.
        m_finRafaga = Reloj::now();
        if (!demorarse || m_finRafaga >= limite)
            break;
        demorarse = dormirHastaPaso(std::min(limite, m_finRafaga + kDemora));
        if (!demorarse)
            break;
    }
    m_escucha.store(kAusente);
    // A step stored while we stopped listening, or a stream cut by the turn's
    // limit: come back after the events that are waiting.
    if (hayPendientes())
        m_despertador->despertar();
}

void ServidorPasos::esperar(const std::function<bool()> &acabado)
{
    // Only the main thread gets here, baton in hand: it keeps it, and light
    // steps come to it through their slots as the rest do.
    m_enEspera.fetch_add(1);
    // Called from a step of a turn, the turn was listening; here the wait
    // must be called on. The turn listens again when the step returns.
    m_escucha.store(kAusente);
    for (;;) {
        servirPendientes();
        std::unique_lock<std::mutex> cerrojo(m_mutexEspera);
        if (acabado())
            break;
        m_cvEspera.wait(cerrojo, [&] { return acabado() || hayPendientes(); });
    }
    m_enEspera.fetch_sub(1);
}

void ServidorPasos::avisarFin()
{
    std::lock_guard<std::mutex> cerrojo(m_mutexEspera);
    m_cvEspera.notify_all();
}

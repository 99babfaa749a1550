// The session around the port, without any widget: what received bytes are
// shown as, the capture of them to a file, the memo's text saved, the
// options kept in the port file, a lost port's device waited for and
// reopened, and the port's control lines; and what is sent: typed lines
// (EnvioLineas) and their history, a file (EnvioArchivo), the local echo.
//
// The window owns the port component and the session. It tells the session
// each of the port's moments (opened by hand, closed, lost, the window
// going) and each choice of the user; the session tells the window what to
// show through its signals. The window's received-byte handler reaches the
// rendering, the capture and the plot's reader directly (textoRecibido(),
// registro(), numeros()): that is the hot path, and it stays a call per
// byte with nothing in between.
//
// Main thread only.
#pragma once

#include "AlmacenTexto.h"
#include "EcoLocal.h"
#include "EnvioArchivo.h"
#include "EnvioLineas.h"
#include "EsperaDispositivo.h"
#include "HistorialEnvio.h"
#include "LectorNumeros.h"
#include "LineasDeControl.h"
#include "OpcionesSesion.h"
#include "RegistroEnArchivo.h"
#include "TextoRecibido.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class GuardadoTexto;
class TPuertoSeries;

class Sesion : public QObject {
    Q_OBJECT

public:
    // abrir: the window's own opening of the port, which shows it open when
    // it succeeds; true when the port is open after it. Used to reopen a
    // lost port whose device came back.
    Sesion(TPuertoSeries &puerto, std::function<bool()> abrir, QObject *parent = nullptr);
    ~Sesion() override;

    TextoRecibido &textoRecibido() { return m_textoRecibido; }
    LineasDeControl &lineas() { return m_lineas; }
    RegistroEnArchivo &registro() { return m_registro; }
    const RegistroEnArchivo &registro() const { return m_registro; }
    // The numbers in the received lines, for the plot; off until it opens.
    // Also reached for every received byte.
    LectorNumeros &numeros() { return m_numeros; }

    // ---- The port's moments -------------------------------------------
    // Opened by the user: a capture asked for with registrarAlAbrir() starts,
    // and the control lines are taken up (also when the session reopens a
    // lost port itself).
    void abierto();
    // Closed, by hand or by a change of settings: the capture holds all that
    // was received.
    void cerrado();
    // Lost while open: as closed, and its device is waited for when the
    // user wants that (Reconectar al volver): the very device that was
    // open, known by its identity (EsperaDispositivo), never another one
    // found at its path.
    void perdido();
    // The window goes: the capture written out, a save that runs finished,
    // and a device no longer waited for; the capture and the save until
    // limite: a file that has not taken all by then is left, and the capture
    // says how much it did not write. Failures are told on standard error
    // only: no box while the window goes.
    void acabar(QDeadlineTimer limite = QDeadlineTimer(EscritorRegistro::kEsperaMs));

    // ---- The capture ------------------------------------------------------
    // A capture of the bytes as received, appended to ruta, starts the next
    // time the port opens (--registro).
    void registrarAlAbrir(const QString &ruta) { m_registroAlAbrir = ruta; }
    // The reason it could not start, naming the file; empty once started.
    QString empezarRegistro(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir);
    void pararRegistro();

    // ---- The memo's text saved -------------------------------------------
    // Saves copia to ruta from a thread of its own; the status bar tells of
    // it past a second, and of its end.
    void guardarTexto(AlmacenTexto::Copia copia, const QString &ruta);
    bool guardando() const { return m_guardado != nullptr; }

    // ---- Options ---------------------------------------------------------
    const OpcionesSesion &opciones() const { return m_opciones; }
    // The port file they are kept in; empty when they are not kept this run.
    const QString &archivoOpciones() const { return m_archivoOpciones; }
    // An option the user picked, kept in the port file at once.
    template <typename T>
    void elegir(T OpcionesSesion::*opcion, T valor)
    {
        m_opciones.*opcion = valor;
        guardarOpciones();
    }
    void elegirRitmoEnvio(TRitmoEnvio ritmo);
    // What the settings dialog chose beyond the stored form's lists: the
    // component takes it for its next open, and what differs from what it
    // had is kept (what the command line set for this run alone stays
    // unkept while the user leaves it as it is).
    struct LineaElegida {
        std::optional<DWORD> velocidad; // any speed, the list's too; none: as it was
        TControlFlujo flujo = TControlFlujo::Ninguno;
        TLineasAlAbrir alAbrir = TLineasAlAbrir::Subidas;
        int msBreak = 250;
    };
    void elegirLinea(const LineaElegida &elegida);
    // A speed and a flow control for this run alone (--velocidad, --flujo):
    // the component takes them, nothing is kept.
    void usarEnEstaEjecucion(std::optional<DWORD> velocidad, std::optional<TControlFlujo> flujo);
    // Off, a wait that runs stops.
    void elegirReconectar(bool si);

    // ---- What is sent ----------------------------------------------------
    EnvioLineas &envioLineas() { return m_envioLineas; }
    HistorialEnvio &historial() { return m_historial; }
    EcoLocal &eco() { return m_eco; }
    const EnvioArchivo &envioArchivo() const { return m_envioArchivo; }
    // A file sent at the line's pace whatever the Envío option, with the
    // pause after each line the options hold; its failure to start, naming
    // it, or empty. Its end is told through mensaje or aviso.
    QString enviarArchivo(const QString &ruta);
    void cancelarEnvio();
    // Options that act at once, kept as elegir() keeps them.
    void elegirEnvioHex(bool si);
    void elegirEco(bool si);
    void elegirMarcarEco(bool si);

    // ---- A lost port's device --------------------------------------------
    bool esperandoDispositivo() const { return m_espera.esperando(); }
    // What the user does next may not be about the device that was lost:
    // opening by hand.
    void dejarDeEsperar();
    // The user chooses the port's settings or devices (either dialog) while
    // one lives: what is chosen may not be what was lost, so a wait that
    // runs stops, and a port lost meanwhile is not waited for. Nothing is
    // opened behind the dialog.
    class Eleccion {
    public:
        explicit Eleccion(Sesion &sesion);
        ~Eleccion();
        Eleccion(const Eleccion &) = delete;
        Eleccion &operator=(const Eleccion &) = delete;

    private:
        Sesion &m_sesion;
    };
    // Where sysfs is read for a device's identity (tests).
    void fijarRaizSys(const QString &raiz) { m_espera.fijarRaizSys(raiz); }

signals:
    // A message for a box.
    void aviso(const QString &texto);
    // A message for the status bar, for ms milliseconds (0: until the next one).
    void mensaje(const QString &texto, int ms);
    void mensajeBorrado();
    // A capture started or stopped.
    void registroCambiado();
    // A save started (true) or ended.
    void guardadoCambiado(bool enCurso);
    // The line settings changed otherwise than by the settings dialog.
    void lineaCambiada();
    // A file began (true) or stopped being sent.
    void envioCambiado(bool enCurso);
    // Every EnvioArchivo::kProgresoMs while a file is sent.
    void progresoEnvio(qint64 enviados, qint64 total, qint64 restanteMs);

private:
    void registroDetenido(const QString &motivo);
    void seguirGuardado();
    // Waits for a save that runs until limite; its outcome, as GuardadoTexto::codigo().
    int acabarGuardado(QDeadlineTimer limite);
    void guardarOpciones();
    // The port has just opened: its device is the one to wait for if it is
    // lost. sinAusencia: reopened on the node that was lost, never seen gone.
    void recordarDispositivo(bool sinAusencia);
    void esperarDispositivo();
    // Opens the lost device's port again; sinAusencia as above.
    void reabrir(bool sinAusencia);
    void otroDispositivo(const QString &diferencia);
    void envioTerminado(EnvioArchivo::Fin fin, const QString &mensaje);
    QString rutaDelPuerto() const;

    TPuertoSeries &m_puerto;
    std::function<bool()> m_abrir;
    TextoRecibido m_textoRecibido;
    LineasDeControl m_lineas;
    HistorialEnvio m_historial;
    EnvioArchivo m_envioArchivo;
    EnvioLineas m_envioLineas;
    EcoLocal m_eco;
    RegistroEnArchivo m_registro;
    LectorNumeros m_numeros;
    QString m_registroAlAbrir;
    QString m_archivoOpciones; // empty: the options are not kept
    OpcionesSesion m_opciones;
    std::unique_ptr<GuardadoTexto> m_guardado;
    QTimer m_seguimiento; // of a save that runs
    QElapsedTimer m_desdeGuardado;
    EsperaDispositivo m_espera;
    QString m_falloAlVolver; // said once while waiting
    int m_eligiendo = 0; // Eleccion objects alive
    // How the port last opened, to tell a device that stays broken: see esperarDispositivo().
    bool m_abiertoSinAusencia = false;
    QElapsedTimer m_desdeApertura;
};

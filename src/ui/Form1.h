// The main window: opens and closes the port, shows every received byte in
// the memo, sends the input line with the chosen line ending.
//
// The stored form's controls sit in the central area, at their places, with
// a menu bar above them (BarraMenus) and a status bar below (BarraEstado).
// Around them: a capture of the session to a file (RegistroEnArchivo), the
// memo's text saved to a file (GuardadoTexto), time stamps and a
// hexadecimal view (TextoRecibido), options kept in the settings file
// (OpcionesSesion), and a port lost while open reopened when its device
// comes back (EsperaDispositivo). With those options at their defaults, a received byte,
// a click and a key do what the stored form's handlers do.
//
// Everything here runs on the main thread; received bytes reach
// PuertoSeries1PuertoLeer through the event loop, one call per byte.
#pragma once

#include "EsperaDispositivo.h"
#include "OpcionesSesion.h"
#include "PuertoSeries.h"
#include "RegistroEnArchivo.h"
#include "TextoRecibido.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <memory>

class BarraEstado;
class BarraMenus;
class GuardadoTexto;
class MemoTexto;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TzLed;

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget *Owner = nullptr);
    ~TForm1() override;

    // What the window shows of the port: the LED and which buttons work.
    // Kept apart from the component's own state because the two can part
    // for a moment (the device vanishes, a settings change closes the port)
    // and the window must then be brought back in line in one place.
    enum class EstadoPuerto { Cerrado, Abierto };
    void mostrarEstado(EstadoPuerto estado);

    // The controls and the component, under the names of the stored form.
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    TzLed *zLed1 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *EEnviar = nullptr;
    MemoTexto *Memo1 = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *BEnviar = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *BAbrirPuerto = nullptr;
    QPushButton *BCerrarPuerto = nullptr;
    QPushButton *BConfigurar = nullptr;
    QGroupBox *FinalEncio = nullptr;
    QPushButton *Button1 = nullptr;
    TPuertoSeries *PuertoSeries1 = nullptr;

    void BAbrirPuertoClick();
    void BCerrarPuertoClick();
    void Button2Click();
    void BEnviarClick();
    void Button1Click();
    void BConfigurarClick();
    void PuertoSeries1PuertoLeer(QObject *Sender, BYTE X);
    void PuertoSeries1PuertoError(QObject *Sender);
    void FormClose();

    // Around the stored form.
    BarraMenus *menus() const { return m_menus; }
    BarraEstado *barraEstado() const { return m_barra; }
    // What received bytes are shown as; its clock can be set (tests).
    TextoRecibido &textoRecibido() { return m_textoRecibido; }
    const RegistroEnArchivo &registro() const { return m_registro; }
    // A capture of the bytes as received, appended to ruta, starts the next
    // time the port opens (--registro).
    void registrarAlAbrir(const QString &ruta) { m_registroAlAbrir = ruta; }
    // Starts a capture; a failure to start is shown in a message box.
    void empezarRegistro(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir);
    // Saves the memo's text, as it is now, to ruta; the window goes on
    // meanwhile, and the status bar tells of it past a second.
    void guardarTextoEn(const QString &ruta);
    bool guardando() const { return m_guardado != nullptr; }

    // The menus' own items.
    void registrarClick(bool marcado);
    void guardarTextoClick();
    void acercaDeClick();
    void reconectarClick(bool marcado);
    void dispositivosClick();
    // Waiting for a lost port's device to come back (Reconectar al volver).
    bool esperandoDispositivo() const { return m_espera.esperando(); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cerrarPuerto();
    void actualizarBarra();
    void actualizarRegistro();
    void registroDetenido(const QString &motivo);
    void seguirGuardado();
    // Waits for a save that runs; its outcome, as GuardadoTexto::codigo().
    int acabarGuardado();
    // The capture written out and a save finished: the window is going.
    void acabarSesion();
    void guardarOpciones();
    // The line settings as "9600 8N1".
    QString ajustesDeLinea() const;
    void encolarEntera(const QByteArray &linea);
    // Nothing when the port leads to no device to wait for.
    void esperarDispositivo();
    void dejarDeEsperar();
    void dispositivoVuelto();
    void avisar(const QString &texto);
    QString puertoYDispositivo() const;
    // Our reason in Spanish for a code the program meets; empty for others.
    static QString razon(DWORD codigo);
    QString motivo(const TErrorPuerto &error) const;

    std::unique_ptr<Ui::TForm1> m_ui;
    QButtonGroup *m_finales = nullptr;
    bool m_abriendo = false;

    BarraMenus *m_menus = nullptr;
    BarraEstado *m_barra = nullptr;
    TextoRecibido m_textoRecibido;
    RegistroEnArchivo m_registro;
    QString m_registroAlAbrir;
    QString m_archivoOpciones; // empty: the options are not kept
    OpcionesSesion m_opciones;
    std::unique_ptr<GuardadoTexto> m_guardado;
    QTimer m_seguimiento; // of a save that runs
    QElapsedTimer m_desdeGuardado;
    EsperaDispositivo m_espera;
    QString m_falloAlVolver; // said once while waiting
};

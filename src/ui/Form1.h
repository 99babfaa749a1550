// The main window: opens and closes the port, shows every received byte in
// the memo, sends the input line with the chosen line ending.
//
// The stored form's controls sit in the central area, at their places, with
// a menu bar above them (BarraMenus) and a status bar below (BarraEstado).
// Around them runs the session (Sesion): the capture, the saved text, the
// time stamps and the hexadecimal view, the options, and a lost port
// reopened when its device comes back. Received bytes reach the memo
// through RecibidoEnMemo, and a find bar (BarraBuscar) opens under it.
// The window connects its menus and buttons to them and shows what they
// tell. With the session's options at their defaults, a received byte, a
// click and a key do what the stored form's handlers do.
//
// Everything here runs on the main thread; received bytes reach
// PuertoSeries1PuertoLeer through the event loop, one call per byte.
#pragma once

#include "PuertoSeries.h"
#include "Sesion.h"

#include <QMainWindow>

#include <memory>

class BarraBuscar;
class BarraEstado;
class BarraMenus;
class MemoTexto;
class PanelEnvioArchivo;
class RecibidoEnMemo;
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
    Sesion &sesion() { return *m_sesion; }
    // What received bytes are shown as; its clock can be set (tests).
    TextoRecibido &textoRecibido() { return m_sesion->textoRecibido(); }
    const RegistroEnArchivo &registro() const { return m_sesion->registro(); }
    // A capture of the bytes as received, appended to ruta, starts the next
    // time the port opens (--registro).
    void registrarAlAbrir(const QString &ruta) { m_sesion->registrarAlAbrir(ruta); }
    // Starts a capture; a failure to start is shown in a message box.
    void empezarRegistro(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir);
    // Saves the memo's text, as it is now, to ruta; the window goes on
    // meanwhile, and the status bar tells of it past a second.
    void guardarTextoEn(const QString &ruta);
    bool guardando() const { return m_sesion->guardando(); }

    // The menus' own items.
    void registrarClick(bool marcado);
    void guardarTextoClick();
    void acercaDeClick();
    void dispositivosClick();
    // Waiting for a lost port's device to come back (Reconectar al volver).
    bool esperandoDispositivo() const { return m_sesion->esperandoDispositivo(); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cerrarPuerto();
    // Opens the port with its settings; its failure told by the caller.
    bool abrirPuerto();
    void actualizarBarra();
    void actualizarRegistro();
    void conectarMenus();
    // Nothing for an empty text.
    void avisar(const QString &texto);

    std::unique_ptr<Ui::TForm1> m_ui;
    QButtonGroup *m_finales = nullptr;
    bool m_abriendo = false;

    BarraMenus *m_menus = nullptr;
    BarraEstado *m_barra = nullptr;
    PanelEnvioArchivo *m_panelEnvio = nullptr;
    std::unique_ptr<Sesion> m_sesion;
    RecibidoEnMemo *m_recibido = nullptr;
    BarraBuscar *m_buscar = nullptr;
};

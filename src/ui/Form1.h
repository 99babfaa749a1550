// The main window: opens and closes the port, shows every received byte in
// the memo, sends the input line with the chosen line ending.
//
// Everything here runs on the main thread; received bytes reach
// PuertoSeries1PuertoLeer through the event loop, one call per byte.
#pragma once

#include "PuertoSeries.h"

#include <QWidget>

#include <memory>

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

class TForm1 : public QWidget {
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

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void encolarEntera(const QByteArray &linea);
    void avisar(const QString &texto);
    QString puertoYDispositivo() const;
    // Our reason in Spanish for a code the program meets; empty for others.
    static QString razon(DWORD codigo);
    QString motivo(const TErrorPuerto &error) const;

    std::unique_ptr<Ui::TForm1> m_ui;
    QButtonGroup *m_finales = nullptr;
    bool m_abriendo = false;
};

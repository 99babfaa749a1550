// The modal dialog in which the user picks the port and the line settings.
//
// It holds no port: TForm1::BConfigurarClick makes a fresh one for each
// use, presets its five lists, runs exec() and reads the lists back. exec()
// gives resultadoSi when BitBtn1 closed it and resultadoCancelar for
// BitBtn2, Escape or the close box.
//
// Around the stored form (ours): ten speeds above 115200 at the end of the
// speed list, and any speed typed in its field; beside the lists, after
// them in tab order too, flow control, DTR and RTS after the open, and the
// BREAK's length. A typed speed that is none is told in the dialog, which
// then stays open.
#pragma once

#include "Sesion.h"

#include <QDialog>
#include <QDialogButtonBox>

#include <memory>

class QComboBox;

namespace Ui {
class TForm2;
}

class TForm2 : public QDialog {
    Q_OBJECT

public:
    static constexpr int resultadoSi = QDialogButtonBox::Yes;
    static constexpr int resultadoCancelar = QDialogButtonBox::Cancel;

    explicit TForm2(QWidget *Owner);
    ~TForm2() override;

    // The position the user has picked in a list, or -1 when nothing is
    // picked: no selection, or text typed over the picked item. An edited
    // field shows something no item stands for, so it selects nothing.
    static int posicionElegida(const QComboBox &lista);

    void reject() override;

    // Ours: presets what lies beyond the five lists. A speed beyond the
    // list is picked in CBVel when it is one of its entries, or else written
    // in its field.
    void presentarLinea(const TAjustesAmpliados &linea, int msBreak);
    // What the user chose there, the speed included: none when CBVel's
    // field is empty or holds something else than an entry or a speed.
    Sesion::LineaElegida lineaElegida() const;

    // Set by the constructor from the stored form; owned by the dialog.
    QComboBox *CBPuerto = nullptr;
    QComboBox *CBDatos = nullptr;
    QComboBox *CBStop = nullptr;
    QComboBox *CBParidad = nullptr;
    QComboBox *CBVel = nullptr;

private:
    // BitBtn1: closes the dialog unless the speed typed is none.
    void confirmar();

    std::unique_ptr<Ui::TForm2> m_ui;
};

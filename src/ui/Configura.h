// The modal dialog in which the user picks the port and the line settings.
//
// It knows nothing of the serial component: TForm1::BConfigurarClick makes a
// fresh one for each use, presets its five lists, runs exec() and reads the
// lists back. exec() gives resultadoSi when BitBtn1 closed it and
// resultadoCancelar for BitBtn2, Escape or the close box.
#pragma once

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

    // Set by the constructor from the stored form; owned by the dialog.
    QComboBox *CBPuerto = nullptr;
    QComboBox *CBDatos = nullptr;
    QComboBox *CBStop = nullptr;
    QComboBox *CBParidad = nullptr;
    QComboBox *CBVel = nullptr;

private:
    std::unique_ptr<Ui::TForm2> m_ui;
};

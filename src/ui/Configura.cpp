#include "Configura.h"

#include "ui_Configura.h"

#include "AyudaPuertos.h"
#include "LetraGuardada.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

TForm2::TForm2(QWidget *Owner) : QDialog(Owner), m_ui(std::make_unique<Ui::TForm2>())
{
    m_ui->setupUi(this);
    CBPuerto = m_ui->CBPuerto;
    CBDatos = m_ui->CBDatos;
    CBStop = m_ui->CBStop;
    CBParidad = m_ui->CBParidad;
    CBVel = m_ui->CBVel;

    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    aplicarLetraGuardada(*this);

    m_ui->BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogYesButton));
    m_ui->BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, [this] { done(resultadoSi); });
    connect(m_ui->BitBtn2, &QPushButton::clicked, this, &TForm2::reject);

    // "COM1" may be a USB adapter on this machine; the tip says which device opens.
    const QStringList ayudas = AyudaPuertos::textos(MapaPuertos::actuales(), AyudaPuertos::delSistema(),
                                                    MapaPuertos::delPrograma().archivo());
    for (int i = 0; i < CBPuerto->count() && i < ayudas.size(); ++i)
        CBPuerto->setItemData(i, ayudas[i], Qt::ToolTipRole);

    // Centred on the screen rather than over the owner. The frame is not
    // known before the window is shown, so the client area is what is
    // centred; having been placed, the dialog is not moved over its parent.
    QScreen *pantalla = Owner ? Owner->screen() : QGuiApplication::primaryScreen();
    if (pantalla) {
        QRect cliente(QPoint(), size());
        cliente.moveCenter(pantalla->availableGeometry().center());
        setGeometry(cliente);
    }
}

TForm2::~TForm2() = default;

int TForm2::posicionElegida(const QComboBox &lista)
{
    const int i = lista.currentIndex();
    if (i < 0 || lista.currentText() != lista.itemText(i))
        return -1;
    return i;
}

void TForm2::reject()
{
    done(resultadoCancelar);
}

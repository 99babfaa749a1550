#include "Configura.h"

#include "ui_Configura.h"

#include "AyudaPuertos.h"
#include "LetraGuardada.h"
#include "MensajesPuerto.h"
#include "TablaListas.h"

#include <QGuiApplication>
#include <QLineEdit>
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
    connect(m_ui->BitBtn1, &QPushButton::clicked, this, &TForm2::confirmar);
    // A number typed is a speed as typed: completed to an entry, 5 would be 57600.
    CBVel->setCompleter(nullptr);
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

void TForm2::confirmar()
{
    // An entry, or nothing at all, is as ever; anything else must be a speed.
    DWORD baudios = 0;
    const QString texto = CBVel->currentText();
    if (posicionElegida(*CBVel) < 0 && !texto.trimmed().isEmpty()) {
        if (const QString fallo = mensajesPuerto::leerVelocidad(texto, baudios); !fallo.isEmpty()) {
            m_ui->LAvisoVelocidad->setText(tr("Velocidad: %1. Se mantiene la de antes.").arg(fallo));
            CBVel->setFocus();
            CBVel->lineEdit()->selectAll();
            return;
        }
    }
    done(resultadoSi);
}

void TForm2::presentarLinea(const TAjustesAmpliados &linea, int msBreak)
{
    using namespace tablaListas;
    if (linea.velocidad != 0) {
        const int alta = posicionDe(velocidadesAltas, linea.velocidad);
        if (alta >= 0)
            CBVel->setCurrentIndex(int(velocidad.size()) + alta);
        else
            CBVel->setEditText(QString::number(linea.velocidad));
    }
    m_ui->CBFlujo->setCurrentIndex(posicionDe(flujos, linea.flujo));
    m_ui->CBAlAbrir->setCurrentIndex(posicionDe(alAbrir, linea.alAbrir));
    m_ui->SBBreak->setValue(msBreak);
}

Sesion::LineaElegida TForm2::lineaElegida() const
{
    using namespace tablaListas;
    Sesion::LineaElegida e;
    const int posicion = posicionElegida(*CBVel);
    if (const auto lista = valorEn(velocidad, posicion))
        e.velocidad = baudiosDe(*lista);
    else if (const auto alta = valorEn(velocidadesAltas, posicion - int(velocidad.size())))
        e.velocidad = *alta;
    else if (DWORD baudios = 0; posicion < 0 && mensajesPuerto::leerVelocidad(CBVel->currentText(), baudios).isEmpty())
        e.velocidad = baudios;
    e.flujo = valorEn(flujos, m_ui->CBFlujo->currentIndex()).value_or(TControlFlujo::Ninguno);
    e.alAbrir = valorEn(alAbrir, m_ui->CBAlAbrir->currentIndex()).value_or(TLineasAlAbrir::Subidas);
    e.msBreak = m_ui->SBBreak->value();
    return e;
}

#include "Form1.h"

#include "ui_Form1.h"

#include "Configura.h"
#include "LetraGuardada.h"
#include "MemoTexto.h"
#include "TablaListas.h"
#include "zLed.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

#include <array>
#include <cerrno>

namespace {

// The text each byte is shown as: printable ASCII as itself, any other byte
// as its decimal value between two spaces. Made once, so that showing a
// byte copies a few characters and computes nothing.
struct TextoByte {
    char16_t letras[5];
    qsizetype largo;
};

constexpr std::array<TextoByte, 256> hacerTextos()
{
    std::array<TextoByte, 256> t{};
    for (int x = 0; x < 256; ++x) {
        TextoByte &e = t[std::size_t(x)];
        if (x >= 0x20 && x <= 0x7E) {
            e.letras[0] = char16_t(x);
            e.largo = 1;
            continue;
        }
        qsizetype n = 0;
        e.letras[n++] = u' ';
        if (x >= 100)
            e.letras[n++] = char16_t(u'0' + x / 100);
        if (x >= 10)
            e.letras[n++] = char16_t(u'0' + x / 10 % 10);
        e.letras[n++] = char16_t(u'0' + x % 10);
        e.letras[n++] = u' ';
        e.largo = n;
    }
    return t;
}

constexpr std::array<TextoByte, 256> kTextos = hacerTextos();

// FinalEncio's items, by position: what each appends to a sent line.
constexpr std::array<const char *, 4> kFinales{"", "\r", "\n", "\r\n"};

} // namespace

TForm1::TForm1(QWidget *Owner) : QWidget(Owner), m_ui(std::make_unique<Ui::TForm1>())
{
    m_ui->setupUi(this);
    Label1 = m_ui->Label1;
    Label2 = m_ui->Label2;
    zLed1 = m_ui->zLed1;
    Label3 = m_ui->Label3;
    EEnviar = m_ui->EEnviar;
    Memo1 = m_ui->Memo1;
    Panel1 = m_ui->Panel1;
    BEnviar = m_ui->BEnviar;
    Button2 = m_ui->Button2;
    BAbrirPuerto = m_ui->BAbrirPuerto;
    BCerrarPuerto = m_ui->BCerrarPuerto;
    BConfigurar = m_ui->BConfigurar;
    FinalEncio = m_ui->FinalEncio;
    Button1 = m_ui->Button1;

    aplicarLetraGuardada(*this);

    m_finales = new QButtonGroup(this);
    m_finales->addButton(m_ui->FinalEncio0, 0);
    m_finales->addButton(m_ui->FinalEncio1, 1);
    m_finales->addButton(m_ui->FinalEncio2, 2);
    m_finales->addButton(m_ui->FinalEncio3, 3);

    PuertoSeries1 = new TPuertoSeries(this);
    PuertoSeries1->setObjectName(QStringLiteral("PuertoSeries1"));
    PuertoSeries1->VelocidadBaudios = vel___9600;
    PuertoSeries1->Paridad = NoParidad;
    PuertoSeries1->BitesDatos = Bit8;
    PuertoSeries1->OnPuertoLeer = [this](QObject *Sender, BYTE X) { PuertoSeries1PuertoLeer(Sender, X); };
    PuertoSeries1->OnPuertoError = [this](QObject *Sender) { PuertoSeries1PuertoError(Sender); };

    connect(BAbrirPuerto, &QPushButton::clicked, this, &TForm1::BAbrirPuertoClick);
    connect(BCerrarPuerto, &QPushButton::clicked, this, &TForm1::BCerrarPuertoClick);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(BEnviar, &QPushButton::clicked, this, &TForm1::BEnviarClick);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(BConfigurar, &QPushButton::clicked, this, &TForm1::BConfigurarClick);
}

TForm1::~TForm1()
{
    // The component goes first: its handlers reach into the controls, which
    // the base class would otherwise delete while it still lives.
    delete PuertoSeries1;
}

void TForm1::mostrarEstado(EstadoPuerto estado)
{
    const bool abierto = estado == EstadoPuerto::Abierto;
    zLed1->setLEDColor(abierto ? TzLed::lctGreen : TzLed::lctRed);
    zLed1->setEnabled(abierto);
    BAbrirPuerto->setEnabled(!abierto);
    BCerrarPuerto->setEnabled(abierto);
    BEnviar->setEnabled(abierto);
}

void TForm1::BAbrirPuertoClick()
{
    if (PuertoSeries1->abierto())
        PuertoSeries1->CerrarTransmision();
    // The component reports a failed open through an event and its kept
    // reason; the window reports it here, once, after the attempt.
    m_abriendo = true;
    PuertoSeries1->AbrirTransmision();
    m_abriendo = false;
    if (PuertoSeries1->abierto()) {
        mostrarEstado(EstadoPuerto::Abierto);
        return;
    }
    mostrarEstado(EstadoPuerto::Cerrado);
    avisar(tr("No se pudo abrir el puerto %1: %2.")
               .arg(puertoYDispositivo(), motivo(PuertoSeries1->ultimoError())));
}

void TForm1::BCerrarPuertoClick()
{
    if (!PuertoSeries1->abierto())
        return;
    PuertoSeries1->CerrarTransmision();
    mostrarEstado(EstadoPuerto::Cerrado);
}

void TForm1::Button2Click()
{
    Memo1->limpiar();
}

void TForm1::BEnviarClick()
{
    // The locale's 8-bit encoding, which Qt takes to be UTF-8 on Linux: é is two bytes.
    QByteArray linea = EEnviar->text().toLocal8Bit();
    const int fin = m_finales->checkedId();
    if (fin >= 0 && fin < int(kFinales.size()))
        linea += kFinales[std::size_t(fin)];
    encolarEntera(linea);
}

void TForm1::Button1Click()
{
    encolarEntera(QByteArrayLiteral("\r\nOK\r\n"));
}

// Half a line is worse than none, so a line is queued whole or not at all,
// and the user is told why. The queue empties only while the main thread is
// free, so the room measured here is the room the line gets. A closed port
// takes nothing, and says nothing, as the component itself does.
void TForm1::encolarEntera(const QByteArray &linea)
{
    if (!PuertoSeries1->abierto())
        return;
    const auto libres = qsizetype(PuertoSeries1->espacioEnCola());
    if (linea.size() > qsizetype(TPuertoSeries::kCapacidadCola)) {
        avisar(tr("La línea es demasiado larga para la cola de envío: ocupa %1 bytes con el "
                  "final de línea y caben %2. No se ha enviado nada.")
                   .arg(linea.size())
                   .arg(TPuertoSeries::kCapacidadCola));
        return;
    }
    if (linea.size() > libres) {
        avisar(tr("La cola de envío aún está enviando lo anterior: la línea ocupa %1 bytes y "
                  "ahora caben %2. No se ha enviado nada; vuelva a intentarlo en un momento.")
                   .arg(linea.size())
                   .arg(libres));
        return;
    }
    for (const char c : linea)
        (void)PuertoSeries1->TransmitirDato(static_cast<BYTE>(c)); // room was checked above
}

void TForm1::BConfigurarClick()
{
    using namespace tablaListas;

    // A fresh dialog for each use, owned by the window while it is shown.
    const std::unique_ptr<TForm2> Form2 = std::make_unique<TForm2>(this);
    Form2->CBPuerto->setCurrentIndex(posicionDe(puertos, PuertoSeries1->NombrePuerto));
    Form2->CBDatos->setCurrentIndex(posicionDe(datos, PuertoSeries1->BitesDatos));
    Form2->CBStop->setCurrentIndex(posicionDe(stop, PuertoSeries1->BitsStop));
    if (PuertoSeries1->Paridad == ParidadPar) {
        QMessageBox hola(QMessageBox::NoIcon, QCoreApplication::applicationName(),
                         QStringLiteral("HOLA"), QMessageBox::Ok, this);
        hola.exec();
    }
    Form2->CBParidad->setCurrentIndex(posicionDe(paridad, PuertoSeries1->Paridad));
    Form2->CBVel->setCurrentIndex(posicionDe(velocidad, PuertoSeries1->VelocidadBaudios));

    // The box and the dialog run loops of their own, which keep serving the
    // port; it is closed only once the user has confirmed.
    if (Form2->exec() != TForm2::resultadoSi)
        return;
    if (PuertoSeries1->abierto()) {
        PuertoSeries1->CerrarTransmision();
        mostrarEstado(EstadoPuerto::Cerrado);
    }
    const auto releer = [](auto &ajuste, const auto &tabla, const QComboBox &lista) {
        if (const auto valor = valorEn(tabla, TForm2::posicionElegida(lista)))
            ajuste = *valor;
    };
    releer(PuertoSeries1->NombrePuerto, puertos, *Form2->CBPuerto);
    releer(PuertoSeries1->BitesDatos, datos, *Form2->CBDatos);
    releer(PuertoSeries1->BitsStop, stop, *Form2->CBStop);
    releer(PuertoSeries1->Paridad, paridad, *Form2->CBParidad);
    releer(PuertoSeries1->VelocidadBaudios, velocidad, *Form2->CBVel);
}

void TForm1::PuertoSeries1PuertoLeer(QObject *, BYTE X)
{
    const TextoByte &t = kTextos[X];
    Memo1->insertarEnCursor(t.letras, t.largo);
    if (X == 10)
        Memo1->anadirLinea();
}

void TForm1::PuertoSeries1PuertoError(QObject *)
{
    // Failures of an open are told by BAbrirPuertoClick once it returns.
    if (m_abriendo)
        return;
    const TErrorPuerto error = PuertoSeries1->ultimoError();
    if (error.paso != TFalloPuerto::Desconexion)
        return;
    mostrarEstado(EstadoPuerto::Cerrado);
    const QString texto = tr("Se perdió el puerto %1: %2. El puerto ha quedado cerrado.")
                              .arg(puertoYDispositivo(), motivo(error));
    // Not from inside the component's own call: the box runs an event loop.
    QTimer::singleShot(0, this, [this, texto] { avisar(texto); });
}

void TForm1::FormClose()
{
    if (PuertoSeries1->abierto())
        PuertoSeries1->CerrarTransmision();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TForm1::avisar(const QString &texto)
{
    QMessageBox::warning(this, QCoreApplication::applicationName(), texto);
}

QString TForm1::puertoYDispositivo() const
{
    const std::string nombre = nombreDispositivo(PuertoSeries1->NombrePuerto);
    QString ruta = QString::fromLocal8Bit(rutaDispositivo(nombre).c_str());
    // A path longer than this would make the message box wider than the
    // screen; its middle goes, its start and its device name stay.
    constexpr qsizetype kLargoMaximo = 60;
    if (ruta.size() > kLargoMaximo)
        ruta = ruta.left(kLargoMaximo / 2 - 1) + QChar(0x2026) + ruta.right(kLargoMaximo / 2);
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(nombre),
                                         ruta.isEmpty() ? tr("sin dispositivo") : ruta);
}

QString TForm1::razon(DWORD codigo)
{
    switch (codigo) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return tr("el dispositivo no existe");
    case EBUSY:
        return tr("el dispositivo está en uso");
    case EACCES:
    case EPERM:
        return tr("no hay permiso para usar el dispositivo");
    case ENOTTY:
        return tr("el dispositivo no es un puerto serie");
    case EIO:
        return tr("error de entrada/salida: el dispositivo se ha desconectado o no responde");
    case EISDIR:
        return tr("la ruta es un directorio, no un dispositivo");
    case ENAMETOOLONG:
        return tr("la ruta del dispositivo es demasiado larga");
    default:
        return {};
    }
}

QString TForm1::motivo(const TErrorPuerto &error) const
{
    const QString modo = QString::fromStdString(cadenaModo(
        PuertoSeries1->VelocidadBaudios, PuertoSeries1->Paridad, PuertoSeries1->BitesDatos,
        PuertoSeries1->BitsStop));
    const QString porque = razon(error.codigo);
    const auto conRazon = [&porque](const QString &que) {
        return porque.isEmpty() ? que : que + QStringLiteral(": ") + porque;
    };
    QString texto;
    switch (error.paso) {
    case TFalloPuerto::Abrir:
        texto = porque.isEmpty() ? tr("error del sistema") : porque;
        break;
    case TFalloPuerto::LeerEstado:
        texto = conRazon(tr("no se pudo leer la configuración de la línea"));
        break;
    case TFalloPuerto::Modo:
        texto = tr("la configuración %1 no es válida").arg(modo);
        break;
    case TFalloPuerto::AplicarEstado:
        texto = porque.isEmpty() ? tr("el dispositivo rechazó la configuración %1").arg(modo)
                                 : conRazon(tr("no se pudo aplicar la configuración %1").arg(modo));
        break;
    case TFalloPuerto::CrearHilo:
        texto = tr("no se pudo crear el hilo de lectura");
        break;
    case TFalloPuerto::Desconexion:
        texto = tr("el dispositivo ha desaparecido o ya no responde");
        break;
    case TFalloPuerto::Ninguno:
        texto = tr("motivo desconocido");
        break;
    }
    // The codes are errno values here; the system's own words, in the
    // locale's language where it has them, follow ours.
    if (error.codigo != 0)
        texto += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(describirError(error.codigo).c_str()));
    return texto;
}

#include "Form1.h"

#include "ui_Form1.h"

#include "BarraBuscar.h"
#include "BarraEstado.h"
#include "BarraMenus.h"
#include "Configura.h"
#include "DialogoAcercaDe.h"
#include "DialogoDispositivos.h"
#include "DialogoRegistro.h"
#include "LetraGuardada.h"
#include "MapaPuertos.h"
#include "MemoTexto.h"
#include "MensajesArchivo.h"
#include "MensajesPuerto.h"
#include "PanelEnvioArchivo.h"
#include "RecibidoEnMemo.h"
#include "PanelLineas.h"
#include "TablaListas.h"
#include "TeclasEnvio.h"
#include "VentanaGrafica.h"
#include "zLed.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <array>

namespace {

// FinalEncio's items, by position: what each appends to a sent line.
constexpr std::array<const char *, 4> kFinales{"", "\r", "\n", "\r\n"};

} // namespace

TForm1::TForm1(QWidget *Owner) : QMainWindow(Owner), m_ui(std::make_unique<Ui::TForm1>())
{
    // The stored form is the area under the menu bar; the window takes its name and caption.
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("AreaForm1"));
    m_ui->setupUi(area);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(area->windowTitle());
    setCentralWidget(area);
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

    m_sesion = std::make_unique<Sesion>(*PuertoSeries1, [this] { return abrirPuerto(); });
    m_recibido = new RecibidoEnMemo(*Memo1, *m_sesion, this);
    m_buscar = new BarraBuscar(*Memo1);
    m_menus = new BarraMenus(this);
    setMenuBar(m_menus);
    m_barra = new BarraEstado(this);
    setStatusBar(m_barra);
    m_panelEnvio = new PanelEnvioArchivo(*m_sesion, *m_menus->acciones().enviarArchivo, this);
    m_barra->addPermanentWidget(m_panelEnvio, 1); // what the window's width leaves, no more
    new TeclasEnvio(*EEnviar, *BEnviar, m_sesion->historial(), [s = m_sesion.get()] { return s->opciones().introEnvia; });
    conectarMenus();

    aplicarLetraGuardada(*this);
    actualizarBarra();
    // The controls keep their places under the menu bar: the window grows
    // by the height of the two bars.
    resize(area->width(), area->height() + m_menus->sizeHint().height() + m_barra->sizeHint().height());
}

TForm1::~TForm1()
{
    // The component goes first: its handlers reach into the controls, which
    // the base class would otherwise delete while it still lives. Then the
    // capture and a save still running are finished while the window they
    // report to is whole.
    delete PuertoSeries1;
    PuertoSeries1 = nullptr;
    m_sesion->acabar();
    m_sesion->disconnect();
}

void TForm1::mostrarEstado(EstadoPuerto estado)
{
    const bool abierto = estado == EstadoPuerto::Abierto;
    zLed1->setLEDColor(abierto ? TzLed::lctGreen : TzLed::lctRed);
    zLed1->setEnabled(abierto);
    BAbrirPuerto->setEnabled(!abierto);
    BCerrarPuerto->setEnabled(abierto);
    BEnviar->setEnabled(abierto);
    m_menus->acciones().abrir->setEnabled(!abierto);
    m_menus->acciones().cerrar->setEnabled(abierto);
    actualizarBarra();
}

// Every way the port closes goes through here or through the component's
// own loss of it: the capture then holds all that was received.
void TForm1::cerrarPuerto()
{
    PuertoSeries1->CerrarTransmision();
    m_recibido->soltarPendiente();
    m_sesion->cerrado();
}

bool TForm1::abrirPuerto()
{
    // The component reports a failed open through an event and its kept
    // reason; whoever opens tells of it, once, after the attempt.
    m_abriendo = true;
    PuertoSeries1->AbrirTransmision();
    m_abriendo = false;
    const bool abierto = PuertoSeries1->abierto();
    mostrarEstado(abierto ? EstadoPuerto::Abierto : EstadoPuerto::Cerrado);
    return abierto;
}

void TForm1::BAbrirPuertoClick()
{
    m_sesion->dejarDeEsperar();
    if (PuertoSeries1->abierto())
        cerrarPuerto();
    if (abrirPuerto()) {
        m_sesion->abierto();
        return;
    }
    const int numero = MapaPuertos::numeroDePuerto(QString::fromStdString(nombreDispositivo(PuertoSeries1->NombrePuerto)));
    const QString sinDispositivo = numero > 0 ? MapaPuertos::actuales()[std::size_t(numero - 1)].problema : QString();
    avisar(tr("No se pudo abrir el puerto %1: %2.")
               .arg(mensajesPuerto::puertoYDispositivo(*PuertoSeries1),
                    sinDispositivo.isEmpty()
                        ? mensajesPuerto::motivo(*PuertoSeries1, PuertoSeries1->ultimoError())
                        : tr("el mapa de puertos no le da ningún dispositivo (%1)").arg(sinDispositivo)));
}

void TForm1::BCerrarPuertoClick()
{
    if (!PuertoSeries1->abierto())
        return;
    cerrarPuerto();
    mostrarEstado(EstadoPuerto::Cerrado);
}

void TForm1::Button2Click()
{
    Memo1->limpiar();
}

void TForm1::BEnviarClick()
{
    const int fin = m_finales->checkedId();
    const QByteArray final = fin >= 0 && fin < int(kFinales.size()) ? kFinales[std::size_t(fin)] : "";
    avisar(m_sesion->envioLineas().enviar(EEnviar->text(), final));
}

void TForm1::Button1Click()
{
    avisar(m_sesion->envioLineas().encolarEntera(QByteArrayLiteral("\r\nOK\r\n")));
}

void TForm1::BConfigurarClick()
{
    using namespace tablaListas;

    // The settings may change the port: what came back may no longer be
    // wanted, and nothing reopens behind the dialog.
    const Sesion::Eleccion eleccion(*m_sesion);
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
    Form2->presentarLinea(PuertoSeries1->ajustesAmpliados(), m_sesion->opciones().msBreak);

    // The box and the dialog run loops of their own, which keep serving the
    // port; it is closed only once the user has confirmed.
    if (Form2->exec() != TForm2::resultadoSi)
        return;
    if (PuertoSeries1->abierto()) {
        cerrarPuerto();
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
    m_sesion->elegirLinea(Form2->lineaElegida()); // the speed, a list's or not, and what lies beyond the lists
    actualizarBarra();
}

void TForm1::PuertoSeries1PuertoLeer(QObject *, BYTE X)
{
    m_sesion->eco().antesDeRecibido();
    m_recibido->recibir(X);
    m_sesion->numeros().recibido(X);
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
                              .arg(mensajesPuerto::puertoYDispositivo(*PuertoSeries1),
                                   mensajesPuerto::motivo(*PuertoSeries1, error));
    m_recibido->soltarPendiente();
    m_sesion->perdido();
    // Not from inside the component's own call: the box runs an event loop.
    QTimer::singleShot(0, this, [this, texto] { avisar(texto); });
}

void TForm1::FormClose()
{
    if (PuertoSeries1->abierto())
        PuertoSeries1->CerrarTransmision();
    m_recibido->soltarPendiente();
    m_sesion->acabar();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TForm1::avisar(const QString &texto)
{
    if (texto.isEmpty())
        return;
    QMessageBox::warning(this, QCoreApplication::applicationName(), texto);
}

// ---- Around the stored form: menus, status bar, the session ------------------

void TForm1::conectarMenus()
{
    const BarraMenus::Acciones &a = m_menus->acciones();
    // The port's items are its buttons, enabled alike (mostrarEstado).
    connect(a.abrir, &QAction::triggered, BAbrirPuerto, &QPushButton::click);
    connect(a.cerrar, &QAction::triggered, BCerrarPuerto, &QPushButton::click);
    connect(a.configurar, &QAction::triggered, BConfigurar, &QPushButton::click);
    a.cerrar->setEnabled(false);
    connect(a.registrar, &QAction::triggered, this, &TForm1::registrarClick);
    connect(a.guardarTexto, &QAction::triggered, this, &TForm1::guardarTextoClick);
    connect(a.salir, &QAction::triggered, this, &QWidget::close);
    connect(a.acercaDe, &QAction::triggered, this, &TForm1::acercaDeClick);
    connect(a.dispositivos, &QAction::triggered, this, &TForm1::dispositivosClick);

    // Options take effect when toggled, from the file or by hand, and are
    // kept when the user picks them (not when --marcas sets them).
    Sesion *s = m_sesion.get();
    connect(a.marcas, &QAction::toggled, s, [s](bool si) { s->textoRecibido().ponerMarcas(si); });
    connect(a.hexadecimal, &QAction::toggled, s, [s](bool si) { s->textoRecibido().ponerHexadecimal(si); });
    connect(a.marcas, &QAction::triggered, s, [s](bool si) { s->elegir(&OpcionesSesion::marcas, si); });
    connect(a.hexadecimal, &QAction::triggered, s, [s](bool si) { s->elegir(&OpcionesSesion::hexadecimal, si); });
    connect(a.reconectar, &QAction::triggered, s, &Sesion::elegirReconectar);
    connect(a.unBytePorVuelta, &QAction::triggered, s, [s] { s->elegirRitmoEnvio(TRitmoEnvio::UnBytePorVuelta); });
    connect(a.comoLaLinea, &QAction::triggered, s, [s] { s->elegirRitmoEnvio(TRitmoEnvio::ComoLaLinea); });
    connect(a.enviarArchivo, &QAction::triggered, m_panelEnvio, &PanelEnvioArchivo::elegirArchivo);
    connect(a.pausaLinea, &QAction::triggered, m_panelEnvio, &PanelEnvioArchivo::elegirPausa);
    connect(a.envioHex, &QAction::triggered, s, &Sesion::elegirEnvioHex);
    connect(a.introEnvia, &QAction::triggered, s, [s](bool si) { s->elegir(&OpcionesSesion::introEnvia, si); });
    connect(a.ecoLocal, &QAction::triggered, s, &Sesion::elegirEco);
    connect(a.marcarEco, &QAction::triggered, s, &Sesion::elegirMarcarEco);
    connect(&s->eco(), &EcoLocal::mostrar, m_recibido, &RecibidoEnMemo::eco);
    VentanaGrafica::enlazar(a.grafica, s->numeros(), [s] { return s->textoRecibido().alPrincipio(); }, this);
    m_recibido->enlazar(a);
    connect(m_recibido, &RecibidoEnMemo::pista, m_barra, [b = m_barra](const QString &t) { b->showMessage(t, 20000); });
    connect(a.buscar, &QAction::triggered, m_buscar, &BarraBuscar::abrir);
    connect(a.buscarSiguiente, &QAction::triggered, m_buscar, &BarraBuscar::siguiente);
    connect(a.buscarAnterior, &QAction::triggered, m_buscar, &BarraBuscar::anterior);
    const OpcionesSesion &o = s->opciones();
    a.marcas->setChecked(o.marcas);
    a.hexadecimal->setChecked(o.hexadecimal);
    a.reconectar->setChecked(o.reconectar);
    a.unBytePorVuelta->setChecked(o.ritmoEnvio == TRitmoEnvio::UnBytePorVuelta);
    a.comoLaLinea->setChecked(o.ritmoEnvio == TRitmoEnvio::ComoLaLinea);
    a.envioHex->setChecked(o.envioHex);
    a.introEnvia->setChecked(o.introEnvia);
    a.ecoLocal->setChecked(o.ecoLocal);
    a.marcarEco->setChecked(o.marcarEco);

    connect(s, &Sesion::aviso, this, &TForm1::avisar);
    connect(s, &Sesion::mensaje, m_barra, &QStatusBar::showMessage);
    connect(s, &Sesion::mensajeBorrado, m_barra, &QStatusBar::clearMessage);
    connect(s, &Sesion::registroCambiado, this, &TForm1::actualizarRegistro);
    connect(s, &Sesion::lineaCambiada, this, &TForm1::actualizarBarra);
    connect(s, &Sesion::guardadoCambiado, a.guardarTexto, [g = a.guardarTexto](bool enCurso) { g->setEnabled(!enCurso); });

    // The control lines: the menu's items, and the status bar's panel that shows them.
    LineasDeControl &l = s->lineas();
    auto *panel = new PanelLineas(a, m_barra);
    m_barra->addPermanentWidget(panel);
    connect(&l, &LineasDeControl::cambiado, panel, [panel, &l] { panel->mostrar(l.estado()); });
    panel->mostrar(l.estado());
    connect(a.dtr, &QAction::triggered, &l, &LineasDeControl::ponerDtr);
    connect(a.rts, &QAction::triggered, &l, &LineasDeControl::ponerRts);
    connect(a.reiniciarPlaca, &QAction::triggered, &l, &LineasDeControl::reiniciarPlaca);
    connect(a.enviarBreak, &QAction::triggered, s, [s] { s->lineas().enviarBreak(s->opciones().msBreak); });
}

void TForm1::actualizarBarra()
{
    m_barra->mostrarPuerto(mensajesPuerto::puertoYDispositivo(*PuertoSeries1));
    // Said once a run: the warnings also go to standard error, which a
    // program started from a menu does not show.
    if (const QStringList avisos = MapaPuertos::avisosSinMostrar(); !avisos.isEmpty())
        m_barra->showMessage(tr("Mapa de puertos: %1").arg(avisos.join(QStringLiteral(" · "))));
    m_barra->mostrarLinea(mensajesPuerto::ajustesDeLinea(*PuertoSeries1));
    m_barra->mostrarAbierto(PuertoSeries1->abierto());
}

void TForm1::actualizarRegistro()
{
    const RegistroEnArchivo &r = m_sesion->registro();
    m_menus->acciones().registrar->setChecked(r.activo());
    m_barra->mostrarRegistro(r.activo() ? r.ruta() : QString());
}

void TForm1::registrarClick(bool marcado)
{
    if (!marcado) {
        m_sesion->pararRegistro();
        return;
    }
    const QString puerto = QString::fromStdString(nombreDispositivo(PuertoSeries1->NombrePuerto));
    DialogoRegistro dialogo(mensajesArchivo::rutaPropuesta(puerto), m_sesion->opciones().tipoRegistro,
                            [this](const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir) {
                                return m_sesion->empezarRegistro(ruta, tipo, anadir);
                            },
                            this);
    if (dialogo.exec() == QDialog::Accepted && m_sesion->opciones().tipoRegistro != dialogo.tipo())
        m_sesion->elegir(&OpcionesSesion::tipoRegistro, dialogo.tipo());
    actualizarRegistro();
}

void TForm1::empezarRegistro(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir)
{
    if (const QString fallo = m_sesion->empezarRegistro(ruta, tipo, anadir); !fallo.isEmpty())
        avisar(fallo);
}

void TForm1::guardarTextoClick()
{
    if (m_sesion->guardando())
        return;
    const QString puerto = QString::fromStdString(nombreDispositivo(PuertoSeries1->NombrePuerto));
    const QString ruta = QFileDialog::getSaveFileName(this, tr("Guardar texto"), mensajesArchivo::rutaPropuesta(puerto),
                                                      tr("Texto (*.txt);;Todos los archivos (*)"));
    if (!ruta.isEmpty())
        guardarTextoEn(ruta);
}

void TForm1::guardarTextoEn(const QString &ruta)
{
    if (!m_sesion->guardando())
        m_sesion->guardarTexto(Memo1->copia(), ruta);
}

void TForm1::acercaDeClick()
{
    DialogoAcercaDe(m_sesion->archivoOpciones(), this).exec();
}

void TForm1::dispositivosClick()
{
    // What is chosen there may not be what was lost.
    const Sesion::Eleccion eleccion(*m_sesion);
    const QString archivo = MapaPuertos::delPrograma().archivo();
    if (archivo.isEmpty()) {
        avisar(tr("En esta ejecución no se lee ningún archivo de puertos."));
        return;
    }
    DialogoDispositivos dialogo(archivo, QStringLiteral("/dev/serial/by-id"), this);
    if (dialogo.exec() != QDialog::Accepted)
        return;
    actualizarBarra();
    m_barra->showMessage(tr("Puertos guardados en %1; cuentan desde la próxima apertura.").arg(archivo), 10000);
}

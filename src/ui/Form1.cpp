#include "Form1.h"

#include "ui_Form1.h"

#include "BarraEstado.h"
#include "BarraMenus.h"
#include "Configura.h"
#include "DialogoDispositivos.h"
#include "DialogoRegistro.h"
#include "GuardadoTexto.h"
#include "LetraGuardada.h"
#include "MapaPuertos.h"
#include "MemoTexto.h"
#include "MensajesArchivo.h"
#include "TablaListas.h"
#include "zLed.h"

#include <QAction>
#include <QActionGroup>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

#include <array>
#include <cerrno>
#include <tuple>
#include <utility>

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

    m_menus = new BarraMenus(this);
    setMenuBar(m_menus);
    m_barra = new BarraEstado(this);
    setStatusBar(m_barra);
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
    connect(&m_registro, &RegistroEnArchivo::detenido, this, &TForm1::registroDetenido);
    connect(&m_seguimiento, &QTimer::timeout, this, &TForm1::seguirGuardado);

    // Options take effect when toggled, from the file or by hand, and are
    // kept when the user picks them (not when --marcas sets them).
    connect(a.marcas, &QAction::toggled, this, [this](bool si) { m_textoRecibido.ponerMarcas(si); });
    connect(a.hexadecimal, &QAction::toggled, this, [this](bool si) { m_textoRecibido.ponerHexadecimal(si); });
    connect(a.marcas, &QAction::triggered, this, [this](bool si) {
        m_opciones.marcas = si;
        guardarOpciones();
    });
    connect(a.hexadecimal, &QAction::triggered, this, [this](bool si) {
        m_opciones.hexadecimal = si;
        guardarOpciones();
    });
    m_archivoOpciones = MapaPuertos::delPrograma().archivo();
    QStringList avisos;
    m_opciones = OpcionesSesion::leer(m_archivoOpciones, avisos);
    for (const QString &aviso : std::as_const(avisos))
        qWarning("%s", qPrintable(aviso));
    a.marcas->setChecked(m_opciones.marcas);
    a.hexadecimal->setChecked(m_opciones.hexadecimal);

    QAction *dispositivos = m_menus->menus().puerto->addAction(tr("&Dispositivos…"));
    dispositivos->setObjectName(QStringLiteral("accionDispositivos"));
    connect(dispositivos, &QAction::triggered, this, &TForm1::dispositivosClick);
    m_menus->menus().puerto->addSeparator();
    QAction *reconectar = m_menus->menus().puerto->addAction(tr("&Reconectar al volver"));
    reconectar->setObjectName(QStringLiteral("accionReconectar"));
    reconectar->setCheckable(true);
    reconectar->setChecked(m_opciones.reconectar);
    connect(reconectar, &QAction::triggered, this, &TForm1::reconectarClick);
    // How fast a typed line leaves: the component's pace, or the line's.
    QMenu *envio = m_menus->menus().puerto->addMenu(tr("&Envío"));
    envio->setObjectName(QStringLiteral("menuEnvio"));
    envio->setAccessibleName(tr("Envío"));
    auto *ritmos = new QActionGroup(envio);
    for (const auto &[texto, nombre, ritmo] :
         {std::tuple{tr("&Un byte por vuelta"), "accionUnBytePorVuelta", TRitmoEnvio::UnBytePorVuelta},
          std::tuple{tr("&Tan rápido como la línea"), "accionComoLaLinea", TRitmoEnvio::ComoLaLinea}}) {
        QAction *a = ritmos->addAction(texto);
        a->setObjectName(QLatin1String(nombre));
        a->setCheckable(true);
        a->setChecked(m_opciones.ritmoEnvio == ritmo);
        envio->addAction(a);
        connect(a, &QAction::triggered, this, [this, r = ritmo] {
            m_opciones.ritmoEnvio = r;
            PuertoSeries1->ponerRitmoEnvio(r);
            guardarOpciones();
        });
    }
    PuertoSeries1->ponerRitmoEnvio(m_opciones.ritmoEnvio);
    connect(&m_espera, &EsperaDispositivo::vuelto, this, &TForm1::dispositivoVuelto);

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
    acabarSesion();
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
    m_registro.vaciar();
}

void TForm1::BAbrirPuertoClick()
{
    dejarDeEsperar();
    if (PuertoSeries1->abierto())
        cerrarPuerto();
    // The component reports a failed open through an event and its kept
    // reason; the window reports it here, once, after the attempt.
    m_abriendo = true;
    PuertoSeries1->AbrirTransmision();
    m_abriendo = false;
    if (PuertoSeries1->abierto()) {
        mostrarEstado(EstadoPuerto::Abierto);
        if (!m_registroAlAbrir.isEmpty())
            empezarRegistro(std::exchange(m_registroAlAbrir, QString()), RegistroEnArchivo::Tipo::Bytes, true);
        return;
    }
    mostrarEstado(EstadoPuerto::Cerrado);
    const int numero = MapaPuertos::numeroDePuerto(QString::fromStdString(nombreDispositivo(PuertoSeries1->NombrePuerto)));
    const QString sinDispositivo = numero > 0 ? MapaPuertos::actuales()[std::size_t(numero - 1)].problema : QString();
    avisar(tr("No se pudo abrir el puerto %1: %2.")
               .arg(puertoYDispositivo(), sinDispositivo.isEmpty()
                                              ? motivo(PuertoSeries1->ultimoError())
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

    // The settings may change the port: what came back may no longer be wanted.
    dejarDeEsperar();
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
    releer(PuertoSeries1->VelocidadBaudios, velocidad, *Form2->CBVel);
    actualizarBarra();
}

void TForm1::PuertoSeries1PuertoLeer(QObject *, BYTE X)
{
    m_registro.recibido(X);
    const TextoRecibido::Texto t = m_textoRecibido.texto(X);
    Memo1->insertarEnCursor(t.letras, t.largo);
    m_registro.mostrado(t.letras, t.largo);
    if (X == 10) {
        Memo1->anadirLinea();
        m_registro.mostrado(u"\n", 1);
    }
}

void TForm1::PuertoSeries1PuertoError(QObject *)
{
    // Failures of an open are told by BAbrirPuertoClick once it returns.
    if (m_abriendo)
        return;
    const TErrorPuerto error = PuertoSeries1->ultimoError();
    if (error.paso != TFalloPuerto::Desconexion)
        return;
    m_registro.vaciar();
    mostrarEstado(EstadoPuerto::Cerrado);
    const QString texto = tr("Se perdió el puerto %1: %2. El puerto ha quedado cerrado.")
                              .arg(puertoYDispositivo(), motivo(error));
    if (m_opciones.reconectar)
        esperarDispositivo();
    // Not from inside the component's own call: the box runs an event loop.
    QTimer::singleShot(0, this, [this, texto] { avisar(texto); });
}

void TForm1::FormClose()
{
    if (PuertoSeries1->abierto())
        PuertoSeries1->CerrarTransmision();
    acabarSesion();
}

void TForm1::acabarSesion()
{
    m_registro.parar();
    if (!m_guardado)
        return;
    // On standard error: no box while the window goes.
    const QString ruta = m_guardado->ruta();
    if (const int codigo = acabarGuardado(); codigo != 0)
        qWarning("%s", qPrintable(tr("No se pudo guardar el texto en %1: %2.").arg(ruta, mensajesArchivo::motivo(codigo))));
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
    // A path longer than a line would make the message box wider than the screen.
    const QString ruta = mensajesArchivo::rutaCorta(QString::fromLocal8Bit(rutaDispositivo(nombre).c_str()));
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

// ---- Around the stored form: status bar, capture, saving, options ----------

void TForm1::actualizarBarra()
{
    m_barra->mostrarPuerto(puertoYDispositivo());
    // Said once a run: the warnings also go to standard error, which a
    // program started from a menu does not show.
    if (const QStringList avisos = MapaPuertos::avisosSinMostrar(); !avisos.isEmpty())
        m_barra->showMessage(tr("Mapa de puertos: %1").arg(avisos.join(QStringLiteral(" · "))));
    m_barra->mostrarLinea(ajustesDeLinea());
    m_barra->mostrarAbierto(PuertoSeries1->abierto());
}

QString TForm1::ajustesDeLinea() const
{
    const QString modo = QString::fromStdString(cadenaModo(
        PuertoSeries1->VelocidadBaudios, PuertoSeries1->Paridad, PuertoSeries1->BitesDatos,
        PuertoSeries1->BitsStop));
    const QStringList c = modo.split(QLatin1Char(',')); // speed, parity, data bits, stop bits
    if (c.size() != 4)
        return modo; // a setting outside its list leaves its field out
    return c[0] + QLatin1Char(' ') + c[2] + c[1] + c[3];
}

void TForm1::registrarClick(bool marcado)
{
    if (!marcado) {
        m_registro.parar();
        actualizarRegistro();
        return;
    }
    const QString puerto = QString::fromStdString(nombreDispositivo(PuertoSeries1->NombrePuerto));
    DialogoRegistro dialogo(mensajesArchivo::rutaPropuesta(puerto), m_opciones.tipoRegistro, this);
    if (dialogo.exec() == QDialog::Accepted) {
        if (m_opciones.tipoRegistro != dialogo.tipo()) {
            m_opciones.tipoRegistro = dialogo.tipo();
            guardarOpciones();
        }
        empezarRegistro(dialogo.ruta(), dialogo.tipo(), dialogo.anadir());
    }
    actualizarRegistro();
}

void TForm1::empezarRegistro(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir)
{
    const QString fallo = m_registro.empezar(ruta, tipo, anadir);
    actualizarRegistro();
    if (!fallo.isEmpty())
        avisar(fallo);
}

void TForm1::actualizarRegistro()
{
    m_menus->acciones().registrar->setChecked(m_registro.activo());
    m_barra->mostrarRegistro(m_registro.activo() ? m_registro.ruta() : QString());
}

void TForm1::registroDetenido(const QString &motivo)
{
    actualizarRegistro();
    // Also where no box is seen: when the program ends, or is ended.
    qWarning("%s", qPrintable(motivo));
    // Not from inside whatever stopped it: the box runs an event loop.
    QTimer::singleShot(0, this, [this, motivo] { avisar(motivo); });
}

void TForm1::guardarTextoClick()
{
    if (m_guardado)
        return;
    const QString puerto = QString::fromStdString(nombreDispositivo(PuertoSeries1->NombrePuerto));
    const QString ruta = QFileDialog::getSaveFileName(this, tr("Guardar texto"), mensajesArchivo::rutaPropuesta(puerto),
                                                      tr("Texto (*.txt);;Todos los archivos (*)"));
    if (!ruta.isEmpty())
        guardarTextoEn(ruta);
}

void TForm1::guardarTextoEn(const QString &ruta)
{
    if (m_guardado)
        return;
    m_guardado = std::make_unique<GuardadoTexto>(Memo1->copia(), ruta);
    m_menus->acciones().guardarTexto->setEnabled(false);
    m_desdeGuardado.start();
    m_seguimiento.start(100);
}

void TForm1::seguirGuardado()
{
    const QString nombre = QFileInfo(m_guardado->ruta()).fileName();
    if (!m_guardado->terminado()) {
        // A save that ends within a second needs no word.
        if (m_desdeGuardado.elapsed() >= 1000 && m_guardado->total() > 0)
            m_barra->showMessage(tr("Guardando el texto en %1: %2 %")
                                     .arg(nombre)
                                     .arg(100 * m_guardado->escritos() / m_guardado->total()));
        return;
    }
    const QString ruta = m_guardado->ruta();
    const int codigo = acabarGuardado();
    if (codigo == 0) {
        m_barra->showMessage(tr("Texto guardado en %1").arg(nombre), 5000);
        return;
    }
    m_barra->clearMessage();
    avisar(tr("No se pudo guardar el texto en %1: %2. Lo que hubiera antes en esa ruta sigue como estaba.")
               .arg(mensajesArchivo::rutaCorta(ruta), mensajesArchivo::motivo(codigo)));
}

int TForm1::acabarGuardado()
{
    if (!m_guardado)
        return 0;
    const int codigo = m_guardado->codigo(); // waits for it to end
    m_guardado.reset(); // lets go of the memo's pieces here, on the main thread
    m_seguimiento.stop();
    m_menus->acciones().guardarTexto->setEnabled(true);
    return codigo;
}

void TForm1::guardarOpciones()
{
    if (const QString fallo = m_opciones.guardar(m_archivoOpciones); !fallo.isEmpty()) {
        const QString texto = tr("No se pudieron guardar las opciones en %1: %2").arg(m_archivoOpciones, fallo);
        qWarning("%s", qPrintable(texto));
        m_barra->showMessage(texto, 10000);
    }
}

void TForm1::acercaDeClick()
{
    const QString archivo = m_archivoOpciones.isEmpty()
                                ? tr("ninguno: en esta ejecución las opciones no se guardan")
                                : m_archivoOpciones;
    QMessageBox caja(QMessageBox::NoIcon, tr("Acerca de terminal-serie"),
                     tr("terminal-serie %1\n"
                        "Terminal de escritorio para una línea serie.\n\n"
                        "Es software libre: puede redistribuirlo y modificarlo según la Licencia Pública "
                        "General de GNU, versión 3 o (a su elección) cualquier versión posterior "
                        "(GPL-3.0-or-later). Se distribuye sin ninguna garantía. "
                        "https://www.gnu.org/licenses/gpl-3.0.html\n\n"
                        "Archivo de configuración (puertos y opciones):\n%2")
                         .arg(QStringLiteral(TERMINAL_SERIE_VERSION), archivo),
                     QMessageBox::Ok, this);
    caja.setTextFormat(Qt::PlainText);
    caja.setIconPixmap(windowIcon().pixmap(64));
    caja.exec();
}

void TForm1::dispositivosClick()
{
    // What is chosen there may not be what was lost.
    dejarDeEsperar();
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

// ---- A lost port reopened when its device comes back -----------------------

void TForm1::reconectarClick(bool marcado)
{
    m_opciones.reconectar = marcado;
    guardarOpciones();
    if (!marcado && m_espera.esperando()) {
        dejarDeEsperar();
        m_barra->showMessage(tr("Ya no se espera a que vuelva el dispositivo."), 5000);
    }
}

// The window shows the port closed, as after any loss: only the status bar
// tells of the wait. Opening by hand, either dialog, or this menu's toggle
// stops it.
void TForm1::esperarDispositivo()
{
    const QString ruta = QString::fromLocal8Bit(rutaDispositivo(nombreDispositivo(PuertoSeries1->NombrePuerto)).c_str());
    if (ruta.isEmpty())
        return;
    m_falloAlVolver.clear();
    m_espera.esperar(ruta);
    m_barra->showMessage(tr("Esperando a que vuelva el dispositivo de %1…").arg(puertoYDispositivo()));
}

void TForm1::dejarDeEsperar()
{
    if (!m_espera.esperando())
        return;
    m_espera.dejar();
    m_barra->clearMessage();
}

void TForm1::dispositivoVuelto()
{
    // The map may have been edited meanwhile: only the device that was lost is opened.
    const QString ruta = QString::fromLocal8Bit(rutaDispositivo(nombreDispositivo(PuertoSeries1->NombrePuerto)).c_str());
    if (ruta != m_espera.ruta() || PuertoSeries1->abierto())
        return;
    m_abriendo = true;
    PuertoSeries1->AbrirTransmision(); // with the settings it had
    m_abriendo = false;
    if (PuertoSeries1->abierto()) {
        m_espera.dejar();
        mostrarEstado(EstadoPuerto::Abierto);
        m_barra->showMessage(tr("El dispositivo de %1 ha vuelto: el puerto está abierto de nuevo.").arg(puertoYDispositivo()));
        return;
    }
    // Tried again only when something changes where it is; said once.
    const QString fallo = tr("El dispositivo de %1 ha vuelto, pero no se puede abrir: %2. Se sigue esperando.")
                              .arg(puertoYDispositivo(), motivo(PuertoSeries1->ultimoError()));
    if (fallo != m_falloAlVolver) {
        m_falloAlVolver = fallo;
        m_barra->showMessage(fallo);
    }
}

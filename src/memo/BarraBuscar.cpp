/*
 * Turns what is typed or pressed in the bar into searches run by the memo's searcher, and turns
 * the searcher's signals into a selection in the memo and a line of status. Every search goes
 * through buscar, which stops the one before it and starts the progress timer; the outcome comes
 * back in encontrado or sinCoincidencias, and for a short enough text encontrado then asks for a
 * count that ends in contado. The wrap message and the direction are kept in members between those
 * steps. Opening and closing also move the memo's geometry, so the memo's place is saved only on
 * the change from hidden to shown.
 */
#include "BarraBuscar.h"

#include "MemoTexto.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace {

// A search that has not ended by then says how far it has got, and again as often.
constexpr int kAvanceMs = 250;
// The memo's selection becomes the text to find when it is this short and within a line.
constexpr qint64 kLargoSeleccion = 200;

// The button shows only an icon, so the accessible name is what a screen reader has to read. The
// bar owns the button as its parent.
QToolButton *boton(QWidget *barra, const char *nombre, const QString &accesible, QStyle::StandardPixmap icono,
                   const QString &consejo)
{
    auto *b = new QToolButton(barra);
    b->setObjectName(QLatin1String(nombre));
    b->setAccessibleName(accesible);
    b->setIcon(barra->style()->standardIcon(icono, nullptr, b));
    b->setToolTip(consejo);
    b->setAutoRaise(true);
    return b;
}

} // namespace

BarraBuscar::BarraBuscar(MemoTexto &memo) : QWidget(memo.parentWidget()), m_memo(memo)
{
    setObjectName(QStringLiteral("BarraBuscar"));
    setAccessibleName(tr("Buscar en el texto recibido"));
    setAutoFillBackground(true);
    // Hidden explicitly, so that showing the parent window does not show the bar with it, and so
    // that isHidden can serve as the open or closed state.
    hide();

    m_texto = new QLineEdit(this);
    m_texto->setObjectName(QStringLiteral("BuscarTexto"));
    m_texto->setAccessibleName(tr("Texto a buscar"));
    m_texto->setPlaceholderText(tr("Buscar"));
    m_texto->setClearButtonEnabled(true);
    m_texto->installEventFilter(this);
    m_anterior = boton(this, "BuscarAnterior", tr("Anterior"), QStyle::SP_ArrowUp, tr("Anterior (Mayús+F3)"));
    m_siguiente = boton(this, "BuscarSiguiente", tr("Siguiente"), QStyle::SP_ArrowDown, tr("Siguiente (F3)"));
    m_cerrar = boton(this, "BuscarCerrar", tr("Cerrar la búsqueda"), QStyle::SP_TitleBarCloseButton,
                     tr("Cerrar (Esc)"));
    m_mayusculas = new QCheckBox(tr("&Mayúsculas"), this);
    m_mayusculas->setObjectName(QStringLiteral("BuscarMayusculas"));
    m_mayusculas->setAccessibleName(tr("Distinguir mayúsculas y minúsculas"));
    m_estado = new QLabel(this);
    m_estado->setObjectName(QStringLiteral("BuscarEstado"));
    m_estado->setTextFormat(Qt::PlainText);

    // Two rows, to fit under a narrow memo.
    auto *rejilla = new QGridLayout(this);
    rejilla->setContentsMargins(2, 2, 2, 2);
    rejilla->setSpacing(2);
    rejilla->addWidget(m_texto, 0, 0, 1, 2);
    rejilla->addWidget(m_anterior, 0, 2);
    rejilla->addWidget(m_siguiente, 0, 3);
    rejilla->addWidget(m_cerrar, 0, 4);
    rejilla->addWidget(m_mayusculas, 1, 0);
    rejilla->addWidget(m_estado, 1, 1, 1, 4);
    rejilla->setColumnStretch(1, 1);
    // Without these calls Tab would follow the order of creation, which puts the three buttons
    // before the check box.
    setTabOrder(m_texto, m_mayusculas);
    setTabOrder(m_mayusculas, m_anterior);
    setTabOrder(m_anterior, m_siguiente);
    setTabOrder(m_siguiente, m_cerrar);

    connect(m_texto, &QLineEdit::textChanged, this, [this] {
        const qint64 cursor = m_memo.cursor();
        // From the lower end of the selection, so the match already selected is tried again with
        // the longer text instead of being skipped.
        buscar(std::min(cursor, m_memo.ancla()), true);
    });
    connect(m_texto, &QLineEdit::returnPressed, this, &BarraBuscar::siguiente);
    connect(m_mayusculas, &QCheckBox::toggled, this, [this] { buscar(std::min(m_memo.cursor(), m_memo.ancla()), true); });
    connect(m_anterior, &QToolButton::clicked, this, &BarraBuscar::anterior);
    connect(m_siguiente, &QToolButton::clicked, this, &BarraBuscar::siguiente);
    connect(m_cerrar, &QToolButton::clicked, this, &BarraBuscar::cerrar);

    BuscadorTexto &b = m_memo.buscador();
    connect(&b, &BuscadorTexto::encontrado, this, &BarraBuscar::encontrado);
    connect(&b, &BuscadorTexto::sinCoincidencias, this, &BarraBuscar::sinCoincidencias);
    connect(&b, &BuscadorTexto::contado, this, &BarraBuscar::contado);
    m_avance.setInterval(kAvanceMs);
    connect(&m_avance, &QTimer::timeout, this, &BarraBuscar::avanzado);
}

void BarraBuscar::abrir()
{
    const qint64 desde = std::min(m_memo.cursor(), m_memo.ancla());
    const qint64 hasta = std::max(m_memo.cursor(), m_memo.ancla());
    // The length is tested before the text is fetched, so a huge selection is not copied just to
    // be refused. With no selection, or one refused, the field keeps its earlier text.
    if (hasta > desde && hasta - desde <= kLargoSeleccion) {
        const QString elegido = m_memo.texto(desde, hasta);
        if (!elegido.contains(QLatin1Char('\n'))) {
            const QSignalBlocker sinBuscar(m_texto); // it is the match already
            m_texto->setText(elegido);
        }
    }
    // Only when closed: a second call with the bar open would save the shortened memo as its full
    // place and take the height from it again.
    if (isHidden()) {
        m_lugarMemo = m_memo.geometry();
        const int alto = sizeHint().height();
        m_memo.setGeometry(m_lugarMemo.adjusted(0, 0, 0, -alto));
        // QRect::bottom() is the last row inside, hence the + 1. A memo at y 10, 300 high, with a
        // bar of 50: bottom is 309, the bar starts at 260 and the memo now ends at 259.
        setGeometry(m_lugarMemo.x(), m_lugarMemo.bottom() + 1 - alto, m_lugarMemo.width(), alto);
        show();
        raise();
    }
    m_texto->setFocus(Qt::ShortcutFocusReason);
    m_texto->selectAll();
}

void BarraBuscar::cerrar()
{
    // Done even when the bar is hidden, since siguiente and anterior can start a search without
    // opening it.
    m_memo.buscador().parar();
    m_avance.stop();
    if (isHidden())
        return;
    hide();
    m_memo.setGeometry(m_lugarMemo);
    m_memo.setFocus(Qt::OtherFocusReason);
}

void BarraBuscar::siguiente()
{
    if (m_texto->text().isEmpty()) {
        abrir();
        return;
    }
    // From the upper end of the selection, so that the match selected now is not found again;
    // anterior goes back from the lower end for the same reason.
    buscar(std::max(m_memo.cursor(), m_memo.ancla()), true);
}

void BarraBuscar::anterior()
{
    if (m_texto->text().isEmpty()) {
        abrir();
        return;
    }
    buscar(std::min(m_memo.cursor(), m_memo.ancla()), false);
}

QString BarraBuscar::estado() const
{
    return m_estado->text();
}

Qt::CaseSensitivity BarraBuscar::mayusculas() const
{
    return m_mayusculas->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

void BarraBuscar::buscar(qint64 desde, bool adelante)
{
    BuscadorTexto &b = m_memo.buscador();
    // Stopped before the empty text is looked at, so clearing the field also ends a running search
    // and its progress messages.
    b.parar();
    m_avance.stop();
    const QString patron = m_texto->text();
    if (patron.isEmpty()) {
        decir(QString());
        return;
    }
    // Set before the search starts, because encontrado reads it to choose the wrap message.
    m_adelante = adelante;
    b.buscar(patron, mayusculas(), desde, adelante);
    m_porBuscar = b.porBuscar();
    m_avance.start();
}

void BarraBuscar::avanzado()
{
    const BuscadorTexto &b = m_memo.buscador();
    if (!b.buscando()) {
        m_avance.stop();
        return;
    }
    // The amount left is capped at the starting amount, so the share done cannot fall below zero
    // if more is left than at the start. With 4000 at the start and 1000 left, 3000 are done: 75
    // %.
    const qint64 hecho = m_porBuscar - std::min(b.porBuscar(), m_porBuscar);
    decir(tr("Buscando… %1 %").arg(m_porBuscar > 0 ? 100 * hecho / m_porBuscar : 0));
}

void BarraBuscar::encontrado(qint64 desde, qint64 hasta, bool vuelta)
{
    m_avance.stop();
    m_memo.ponerCursor(desde, hasta);
    m_memo.mostrar(desde);
    // Settled before the count is asked for, as contado puts this message in front of its own.
    m_vuelta.clear();
    if (vuelta)
        m_vuelta = m_adelante ? tr("Se llegó al final; se siguió desde el principio.")
                              : tr("Se llegó al principio; se siguió desde el final.");
    // Counting goes through all of the text: only where that is quick, and
    // then the count says it all, once.
    if (m_memo.largo() <= BuscadorTexto::kMaximoParaContar)
        m_memo.buscador().contar(m_texto->text(), mayusculas(), desde);
    else
        decir(m_vuelta.isEmpty() ? tr("Encontrado.") : m_vuelta);
}

void BarraBuscar::contado(qint64 total, qint64 antes)
{
    // antes counts the matches before this one: 2 before it out of 7 reads as 3 of 7. The cap
    // keeps the position from passing the total.
    const QString cuenta = total == 1 ? tr("La única coincidencia.")
                                      : tr("Coincidencia %1 de %2.").arg(std::min(antes + 1, total)).arg(total);
    decir(m_vuelta.isEmpty() ? cuenta : m_vuelta + QLatin1Char(' ') + cuenta);
}

void BarraBuscar::sinCoincidencias()
{
    m_avance.stop();
    decir(tr("No se encontró «%1».").arg(m_texto->text()));
}

void BarraBuscar::decir(const QString &texto)
{
    m_estado->setText(texto);
    // Said where the focus is, too, for a screen reader that reads the field.
    m_texto->setAccessibleDescription(texto);
}

bool BarraBuscar::eventFilter(QObject *objeto, QEvent *e)
{
    if (objeto == m_texto && e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Escape) {
            cerrar();
            return true;
        }
        // Taken here, before the field sees it: the field would emit returnPressed for it, which
        // runs siguiente. Enter without Shift is left to go that way.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && (k->modifiers() & Qt::ShiftModifier)) {
            anterior();
            return true;
        }
    }
    return QWidget::eventFilter(objeto, e);
}

#include "MemoDiferido.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

// A stream keeps the buffer this large without growing it in every flush.
constexpr qsizetype kReserva = 1 << 16;
// The user sees frames, and every flush lays out text again: while text
// streams in, the document takes it at most once a display frame, and the
// memo paints at most once a frame.
constexpr qint64 kFotogramaNs = 16 * 1000000LL;
constexpr int kFotogramaMs = 16;
// A huge paragraph without line breaks is laid out whole at every
// insertion: once a flush costs more than a frame, the next one waits until
// about kFactorEspera times that cost has passed, which leaves the loop time
// to paint and to answer the user.
constexpr qint64 kFactorEspera = 4;
constexpr qint64 kEsperaMaximaNs = 1000 * 1000000LL;

} // namespace

MemoDiferido::MemoDiferido(QWidget *parent) : QPlainTextEdit(parent)
{
    m_pendiente.reserve(kReserva);
    m_temporizador.setSingleShot(true);
    m_temporizador.setTimerType(Qt::PreciseTimer);
    connect(&m_temporizador, &QTimer::timeout, this, &MemoDiferido::volcar);
    m_desdeVolcado.start();
    m_temporizadorPintura.setSingleShot(true);
    m_temporizadorPintura.setTimerType(Qt::PreciseTimer);
    connect(&m_temporizadorPintura, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(window(), new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });
    // Dragging the bar or wheeling on it moves through the text: it must be whole first.
    verticalScrollBar()->installEventFilter(this);
}

MemoDiferido::~MemoDiferido() = default;

void MemoDiferido::insertarEnCursor(const char16_t *texto, qsizetype largo)
{
    m_pendiente.append(reinterpret_cast<const QChar *>(texto), largo);
    programar();
}

void MemoDiferido::anadirLinea()
{
    // After the first line break the caret stands at the end, so all that
    // follows is a plain append; only where the first one starts matters.
    if (m_corte < 0)
        m_corte = m_pendiente.size();
    m_pendiente.append(QChar(u'\n'));
    programar();
}

void MemoDiferido::programar()
{
    if (m_temporizador.isActive())
        return;
    const qint64 intervaloNs = std::max(kFotogramaNs, std::min(m_costeNs * kFactorEspera, kEsperaMaximaNs));
    const qint64 esperaNs = intervaloNs - m_desdeVolcado.nsecsElapsed();
    m_temporizador.start(esperaNs <= 0 ? 0 : int((esperaNs + 999999) / 1000000));
}

void MemoDiferido::volcar()
{
    m_temporizador.stop();
    // The insertion itself sends the memo events (a resize of the scroll
    // area, a caret move) that would ask for this flush again.
    if (m_pendiente.isEmpty() || m_volcando)
        return;
    m_volcando = true;
    m_desdeVolcado.start();

    // Text that arrives cannot be undone, and it drops what could be undone
    // before, as an edit control's replace-selection without undo does; it
    // also keeps the undo stack from holding a second copy of the stream.
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor = textCursor();
    if (m_corte < 0 || (cursor.atEnd() && !cursor.hasSelection())) {
        cursor.insertText(m_pendiente);
    } else {
        cursor.insertText(m_pendiente.left(m_corte));
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(m_pendiente.mid(m_corte));
    }
    document()->setUndoRedoEnabled(true);
    setTextCursor(cursor);

    m_pendiente.resize(0); // keeps the capacity
    m_corte = -1;
    m_volcando = false;
    m_volcadoSinPintar = true;
    // The lesser of the last two: a lone slow flush (the document's buffer
    // growing, say) says nothing about the next one.
    const qint64 coste = m_desdeVolcado.nsecsElapsed();
    m_costeNs = std::min(coste, m_costeUltimoNs);
    m_costeUltimoNs = coste;
}

void MemoDiferido::limpiar()
{
    m_temporizador.stop();
    m_pendiente.resize(0);
    m_corte = -1;
    clear();
}

QString MemoDiferido::texto()
{
    volcar();
    return toPlainText();
}

bool MemoDiferido::tocaElMemo(QEvent::Type tipo)
{
    switch (tipo) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Resize:
    case QEvent::Show:
        return true;
    default:
        return false;
    }
}

bool MemoDiferido::event(QEvent *e)
{
    if (tocaElMemo(e->type()))
        volcar();
    if (e->type() == QEvent::Show) {
        // Paints start at the window's update request; flushing there puts
        // the new text into the same paint. Installing again is harmless.
        window()->installEventFilter(this);
    }
    return QPlainTextEdit::event(e);
}

bool MemoDiferido::viewportEvent(QEvent *e)
{
    if (tocaElMemo(e->type()))
        volcar();
    return QPlainTextEdit::viewportEvent(e);
}

bool MemoDiferido::eventFilter(QObject *objeto, QEvent *e)
{
    if (objeto == window() && e->type() == QEvent::UpdateRequest) {
        // The window asks to repaint what changed. While text streams in
        // that is after every flush; held back, it is asked again when the
        // interval is up (the window posts no second request meanwhile).
        if (m_volcadoSinPintar && m_ultimaPintura.isValid() && m_ultimaPintura.elapsed() < kFotogramaMs) {
            if (!m_temporizadorPintura.isActive())
                m_temporizadorPintura.start(int(kFotogramaMs - m_ultimaPintura.elapsed()));
            return true;
        }
        m_ultimaPintura.start();
        m_volcadoSinPintar = false;
    }
    if (tocaElMemo(e->type()))
        volcar();
    return QPlainTextEdit::eventFilter(objeto, e);
}

QVariant MemoDiferido::inputMethodQuery(Qt::InputMethodQuery consulta) const
{
    // Input methods and accessibility read the text around the caret here.
    const_cast<MemoDiferido *>(this)->volcar();
    return QPlainTextEdit::inputMethodQuery(consulta);
}

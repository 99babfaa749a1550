// The memo of received text. A byte stream asks for one insertion per byte,
// and a QPlainTextEdit pays a layout, a repaint and an undo record per
// insertion; so the text is gathered here and handed to the document in one
// insertion at most once a display frame, or at once when anything is about
// to see or change the memo (a paint, a key, the mouse, the wheel, focus, a
// resize, a clear, a read of its text). What the user sees and edits is
// therefore exactly what inserting byte by byte would have given. While text
// streams in, the memo paints at most once a frame.
//
// Main thread only.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

class MemoDiferido : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit MemoDiferido(QWidget *parent = nullptr);
    ~MemoDiferido() override;

    // Inserts at the caret, replacing the selection; the caret ends after it.
    void insertarEnCursor(const char16_t *texto, qsizetype largo);
    // Appends a line break at the very end and puts the caret behind it.
    void anadirLinea();

    // Hands the gathered text to the document now.
    void volcar();
    // Empties the memo, gathered text included.
    void limpiar();
    // The memo's text, gathered text included.
    QString texto();

    bool hayPendiente() const { return !m_pendiente.isEmpty(); }

protected:
    bool event(QEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    bool eventFilter(QObject *objeto, QEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery consulta) const override;

private:
    static bool tocaElMemo(QEvent::Type tipo);
    void programar();

    // m_pendiente[0, m_corte) goes to the caret; from m_corte on (it starts
    // with the first pending line break) it goes to the end. Without a
    // pending line break m_corte is -1 and everything goes to the caret.
    QString m_pendiente;
    qsizetype m_corte = -1;
    bool m_volcando = false;

    QTimer m_temporizador; // the next flush
    QElapsedTimer m_desdeVolcado; // since the last flush began
    qint64 m_costeNs = 0;
    qint64 m_costeUltimoNs = 0;

    QTimer m_temporizadorPintura;
    QElapsedTimer m_ultimaPintura;
    bool m_volcadoSinPintar = false; // only a stream's repaints are held back
};

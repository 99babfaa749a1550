/*
 * Edits a copy of the widget's cursor, then hands it back with setTextCursor(); insertar() feeds
 * the same text to a MemoTexto.
 */
#include "MemoPorByte.h"

#include "MemoTexto.h"

void MemoPorByte::insertarEnCursor(const QString &t)
{
    QTextCursor c = textCursor();
    c.insertText(t);
    setTextCursor(c);
}

void MemoPorByte::anadirLinea()
{
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("\n"));
    setTextCursor(c);
}

void MemoPorByte::ponerCursor(qint64 ancla, qint64 posicion)
{
    QTextCursor c = textCursor();
    c.setPosition(int(ancla));
    // KeepAnchor leaves the anchor at ancla: 5 then 2 selects 2 to 5, caret at 2.
    c.setPosition(int(posicion), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void insertar(MemoTexto &m, const QString &t)
{
    // The length is in UTF-16 units, two for a character outside the BMP.
    m.insertarEnCursor(reinterpret_cast<const char16_t *>(t.utf16()), t.size());
}

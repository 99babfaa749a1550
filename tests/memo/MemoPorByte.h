// The yardstick the memo is measured against: a QPlainTextEdit fed as the
// main window feeds the memo, each piece of received text inserted at the
// caret the moment it comes, and each received line break appended.
#pragma once

#include <QPlainTextEdit>

class MemoTexto;

class MemoPorByte : public QPlainTextEdit {
public:
    void insertarEnCursor(const QString &t);
    void anadirLinea();
    void ponerCursor(qint64 ancla, qint64 posicion);
};

// Received text into the memo, the way the window hands it over.
void insertar(MemoTexto &m, const QString &t);

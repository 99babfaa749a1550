// Draws the memo's rows: the text as glyph runs from the font's own table
// for Latin-1 (all that comes from the port), anything else as text; the
// selection behind it, the caret, and an input method's text being composed.
//
// Main thread only.
#pragma once

#include "AlmacenTexto.h"
#include "FilasTexto.h"
#include "Navegacion.h"

#include <QFont>
#include <QList>
#include <QPalette>
#include <QPointF>

class QPainter;

class PintorFilas {
public:
    PintorFilas(const AlmacenTexto &texto, const FilasTexto &filas) : m_texto(texto), m_filas(filas) {}

    // What a paint shows besides the text, and how.
    struct Vista {
        qint64 selDesde = 0;
        qint64 selHasta = 0;
        qint64 cursor = 0;
        bool cursorVisible = false; // the widget has the focus, and the blink is on
        QString preedicion;
        QFont letra;
        QPalette paleta;
        int margen = 0; // left of every row
        int alto = 1; // of a row
        int ascenso = 0; // from a row's top to its baseline
    };

    // Row r with its top at y.
    void pintar(QPainter &p, const Navegacion::Renglon &r, int y, const Vista &v);

private:
    const AlmacenTexto &m_texto;
    const FilasTexto &m_filas;
    // A row's Latin-1 glyphs and their places, unselected and selected;
    // kept from row to row so that painting allocates nothing.
    QList<quint32> m_glifos[2];
    QList<QPointF> m_posiciones[2];
};

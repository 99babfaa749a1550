// Where each received byte goes: the capture of bytes, its text
// (TextoRecibido), the memo, and the capture of text, which follows what the
// memo shows, line breaks included.
//
// Received text goes in at the memo's caret, replacing a selection, as the
// window always put it; with Recibido al final, at the end of the memo,
// whatever the caret, and a selection stays. The first time in a run that
// received text replaces a selection, pista() says how to keep it. The
// local echo goes where received text goes (eco()).
//
// enlazar() joins the Ver menu's items for received text (UTF-8,
// Secuencias de escape, CR inicia línea, Recibido al final) to the session's
// rendering and to this, and keeps what the user picks in the session's
// options.
//
// Main thread only. recibir() is the hot path, a call per byte: it adds a
// test or two to what the text and the memo cost.
#pragma once

#include "BarraMenus.h"
#include "MemoTexto.h"
#include "RegistroEnArchivo.h"
#include "TextoRecibido.h"

#include <QObject>

class Sesion;

class RecibidoEnMemo : public QObject {
    Q_OBJECT

public:
    RecibidoEnMemo(MemoTexto &memo, Sesion &sesion, QObject *parent = nullptr);

    // The menu's items take the session's options, and act from then on.
    void enlazar(const BarraMenus::Acciones &a);

    void recibir(std::uint8_t x)
    {
        m_registro.recibido(x);
        mostrar(m_texto.texto(x));
    }
    // Shows what the text held back, a character or a sequence cut short:
    // the port closed, nothing more comes.
    void soltarPendiente();
    // The local echo's text (EcoLocal::mostrar), shown as received text is;
    // the session captures it as text itself.
    void eco(const char16_t *letras, qsizetype largo, bool finDeLinea)
    {
        poner(letras, largo);
        if (finDeLinea)
            saltoEnMemo();
    }

signals:
    // A message for the status bar.
    void pista(const QString &texto);

private:
    void mostrar(const TextoRecibido::Texto &t)
    {
        if (t.saltoAntes)
            salto();
        if (t.largo > 0) {
            if (!m_alFinal && m_memo.cursor() != m_memo.ancla() && !m_pistaDada)
                seleccionReemplazada();
            poner(t.letras, t.largo);
            m_registro.mostrado(t.letras, t.largo);
        }
        if (t.salto)
            salto();
    }
    void salto()
    {
        saltoEnMemo();
        m_registro.mostrado(u"\n", 1);
    }
    void poner(const char16_t *letras, qsizetype largo)
    {
        if (m_alFinal)
            m_memo.anadirAlFinal(letras, largo);
        else
            m_memo.insertarEnCursor(letras, largo);
    }
    void saltoEnMemo()
    {
        if (m_alFinal)
            m_memo.anadirAlFinal(u"\n", 1);
        else
            m_memo.anadirLinea();
    }
    void seleccionReemplazada();

    MemoTexto &m_memo;
    Sesion &m_sesion;
    TextoRecibido &m_texto;
    RegistroEnArchivo &m_registro;
    bool m_alFinal = false;
    bool m_pistaDada = false;
};

#include "RecibidoEnMemo.h"

RecibidoEnMemo::RecibidoEnMemo(MemoTexto &memo, TextoRecibido &texto, RegistroEnArchivo &registro, QObject *parent)
    : QObject(parent), m_memo(memo), m_texto(texto), m_registro(registro)
{
}

void RecibidoEnMemo::soltarPendiente()
{
    if (!m_texto.alDia())
        mostrar(m_texto.pendiente());
}

void RecibidoEnMemo::seleccionReemplazada()
{
    m_pistaDada = true;
    emit pista(tr("El texto recibido ha sustituido a lo seleccionado. Para que lo recibido vaya siempre al "
                  "final y la selección se quede, marque Ver > Recibido al final."));
}

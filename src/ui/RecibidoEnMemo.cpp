/*
 * Ties the View items to the decoder of received text and to the session's stored options, and
 * passes text still pending on to the memo. Each item has two paths: toggled applies the setting,
 * triggered stores it.
 */
#include "RecibidoEnMemo.h"

#include "Sesion.h"

#include <QAction>

RecibidoEnMemo::RecibidoEnMemo(MemoTexto &memo, Sesion &sesion, QObject *parent)
    : QObject(parent), m_memo(memo), m_sesion(sesion), m_texto(sesion.textoRecibido()), m_registro(sesion.registro())
{
}

void RecibidoEnMemo::enlazar(const BarraMenus::Acciones &a)
{
    Sesion *s = &m_sesion;
    TextoRecibido *t = &m_texto;
    // An item takes effect when toggled, from the file or by hand, and is
    // kept when the user picks it.
    const auto conmutador = [s](QAction *accion, bool OpcionesSesion::*opcion, auto poner) {
        connect(accion, &QAction::toggled, s, poner);
        connect(accion, &QAction::triggered, s, [s, opcion](bool si) { s->elegir(opcion, si); });
        // Comes after the connections, so that a stored true reaches poner through toggled; it
        // emits no triggered, so nothing is stored again. A stored false on an unchecked item
        // emits nothing, and the setting keeps its initial value.
        accion->setChecked(s->opciones().*opcion);
    };
    conmutador(a.utf8, &OpcionesSesion::utf8, [t](bool si) { t->ponerUtf8(si); });
    conmutador(a.crIniciaLinea, &OpcionesSesion::crIniciaLinea, [t](bool si) { t->ponerCrIniciaLinea(si); });
    conmutador(a.recibidoAlFinal, &OpcionesSesion::recibidoAlFinal, [this](bool si) { m_alFinal = si; });
    for (const auto &[accion, e] : {std::pair(a.escapesTalCual, TextoRecibido::Escapes::TalCual),
                                    std::pair(a.escapesQuitadas, TextoRecibido::Escapes::Quitadas)}) {
        // The item being switched off emits toggled as well, and si filters it out. The value is
        // copied into the lambda because the list of pairs is gone after the loop.
        connect(accion, &QAction::toggled, s, [t, e = e](bool si) {
            if (si)
                t->ponerEscapes(e);
        });
        connect(accion, &QAction::triggered, s, [s, e = e] { s->elegir(&OpcionesSesion::escapes, e); });
        accion->setChecked(s->opciones().escapes == e);
    }
}

void RecibidoEnMemo::soltarPendiente()
{
    if (!m_texto.alDia())
        mostrar(m_texto.pendiente());
}

void RecibidoEnMemo::seleccionReemplazada()
{
    // Set before the signal, so that whatever it runs already finds the hint given.
    m_pistaDada = true;
    emit pista(tr("El texto recibido ha sustituido a lo seleccionado. Para que lo recibido vaya siempre al "
                  "final y la selección se quede, marque Ver > Recibido al final."));
}

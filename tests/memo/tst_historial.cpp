// The undo history against a reference that keeps every character the text
// ever held, each with whether it shows: a change hides the characters it
// removed and adds those it put right before the character at its place,
// after any hidden ones there (typing on: right after what it typed); undo
// and redo swap what shows; received text is added the same way and is
// never hidden. The history, driven alongside
// on a real text store, must give the same text after every action; the
// text each change says it removes must be the text at its place; and it
// must never lose a change: whether there is something to undo or redo is
// the reference's answer too.
//
// HISTORIAL_PASOS (actions a seed, 4000 unless set) and HISTORIAL_SEMILLAS
// (seeds, 8 unless set) make the run longer: scripts/probar-historial.
#include "HistorialDeshacer.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace {

class Referencia {
public:
    using Tipo = HistorialDeshacer::Tipo;

    QString texto() const
    {
        QString t;
        for (const int id : m_orden)
            if (m_visible[id])
                t += m_letra[id];
        return t;
    }
    bool puedeDeshacer() const { return m_hechos > 0; }
    bool puedeRehacer() const { return m_hechos < m_pasos.size(); }

    void cambiar(qint64 desde, qint64 hasta, const QString &puesto, Tipo tipo)
    {
        // Typing on right after what was typed, over a selection or not;
        // deleting on at the place of what was deleted, before it or after it.
        bool juntar = false;
        std::size_t en = indiceDe(desde);
        if (m_hechos > 0 && tipo == m_ultimoTipo) {
            const Paso &u = m_pasos[m_hechos - 1];
            const bool seguirEscribiendo = tipo == Tipo::Escritura && desde == hasta
                && desde == posicion(u.puesto.back());
            juntar = seguirEscribiendo
                || (tipo == Tipo::Borrado && u.puesto.empty() && puesto.isEmpty()
                    && (hasta == lugar(u.quitado) || desde == lugar(u.quitado)));
            // What is typed on goes with what was typed, before the text
            // that typing over a selection hid.
            if (seguirEscribiendo)
                en = std::size_t(std::find(m_orden.begin(), m_orden.end(), u.puesto.back()) - m_orden.begin()) + 1;
        }
        Paso nuevo;
        for (std::size_t i = en; qint64(nuevo.quitado.size()) < hasta - desde; ++i) {
            if (m_visible[m_orden[i]]) {
                m_visible[m_orden[i]] = false;
                nuevo.quitado.push_back(m_orden[i]);
            }
        }
        nuevo.puesto = anadir(en, puesto);
        olvidarDeshechos();
        if (juntar) {
            Paso &u = m_pasos.back();
            u.puesto.insert(u.puesto.end(), nuevo.puesto.begin(), nuevo.puesto.end());
            u.quitado.insert(u.quitado.end(), nuevo.quitado.begin(), nuevo.quitado.end());
            return;
        }
        m_pasos.push_back(nuevo);
        m_hechos = m_pasos.size();
        m_ultimoTipo = tipo;
    }

    // Received text ends typing on and deleting on, as undo and redo do.
    void recibir(qint64 pos, const QString &t)
    {
        anadir(indiceDe(pos), t);
        m_ultimoTipo = Tipo::Otro;
    }

    void deshacer()
    {
        if (m_hechos == 0)
            return;
        mostrar(m_pasos[--m_hechos], false);
        m_ultimoTipo = Tipo::Otro;
    }

    void rehacer()
    {
        if (m_hechos == m_pasos.size())
            return;
        mostrar(m_pasos[m_hechos++], true);
        m_ultimoTipo = Tipo::Otro;
    }

    void vaciar() { *this = Referencia(); }

private:
    struct Paso {
        std::vector<int> quitado;
        std::vector<int> puesto;
    };

    // Where the character at pos stands among all, hidden or not: after
    // every hidden one before it.
    std::size_t indiceDe(qint64 pos) const
    {
        std::size_t i = 0;
        for (qint64 visto = 0; i < m_orden.size(); ++i) {
            if (m_visible[m_orden[i]] && visto++ == pos)
                break;
        }
        return i;
    }
    qint64 posicion(int id) const
    {
        qint64 visto = 0;
        for (const int o : m_orden) {
            if (m_visible[o])
                ++visto;
            if (o == id)
                break;
        }
        return visto;
    }
    // The place of hidden characters: the count of those that show before them.
    qint64 lugar(const std::vector<int> &ids) const
    {
        qint64 visto = 0;
        for (const int o : m_orden) {
            if (std::find(ids.begin(), ids.end(), o) != ids.end())
                break;
            visto += m_visible[o];
        }
        return visto;
    }
    std::vector<int> anadir(std::size_t en, const QString &t)
    {
        std::vector<int> ids;
        for (const QChar c : t) {
            ids.push_back(int(m_letra.size()));
            m_letra.push_back(c);
            m_visible.push_back(true);
        }
        m_orden.insert(m_orden.begin() + std::ptrdiff_t(en), ids.begin(), ids.end());
        return ids;
    }
    void mostrar(const Paso &p, bool hecho)
    {
        for (const int id : p.quitado)
            m_visible[id] = !hecho;
        for (const int id : p.puesto)
            m_visible[id] = hecho;
    }
    // Undone changes a new one replaces: what they put never shows again,
    // and hidden, it places nothing, so it goes.
    void olvidarDeshechos()
    {
        std::vector<bool> fuera(m_letra.size());
        for (std::size_t i = m_hechos; i < m_pasos.size(); ++i)
            for (const int id : m_pasos[i].puesto)
                fuera[id] = true;
        m_pasos.resize(m_hechos);
        m_orden.erase(std::remove_if(m_orden.begin(), m_orden.end(), [&](int id) { return fuera[id]; }),
                      m_orden.end());
    }

    std::vector<int> m_orden; // ids, in the text's order
    std::vector<QChar> m_letra; // by id
    std::vector<bool> m_visible; // by id
    std::vector<Paso> m_pasos;
    std::size_t m_hechos = 0;
    Tipo m_ultimoTipo = Tipo::Otro;
};

int numeroDelEntorno(const char *nombre, int siNo)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(nombre, &ok);
    return ok && n > 0 ? n : siNo;
}

} // namespace

class TestHistorial : public QObject {
    Q_OBJECT

private slots:
    void comoLaReferencia_data();
    void comoLaReferencia();
};

void TestHistorial::comoLaReferencia_data()
{
    QTest::addColumn<quint32>("semilla");
    const int semillas = numeroDelEntorno("HISTORIAL_SEMILLAS", 8);
    for (int s = 1; s <= semillas; ++s)
        QTest::newRow(qPrintable(QStringLiteral("semilla %1").arg(s))) << quint32(s);
}

void TestHistorial::comoLaReferencia()
{
    QFETCH(quint32, semilla);
    const int pasos = numeroDelEntorno("HISTORIAL_PASOS", 4000);
    QRandomGenerator azar(semilla);
    AlmacenTexto almacen;
    HistorialDeshacer historial;
    Referencia referencia;
    using Tipo = HistorialDeshacer::Tipo;

    const QString letras = QStringLiteral("abcdefgh\n\u00E9\u65E5");
    const auto palabra = [&](int n) {
        QString t;
        for (int i = 0; i < n; ++i)
            t += letras[azar.bounded(letras.size())];
        return t;
    };
    const auto largo = [&] { return int(almacen.largo()); };
    // Where things happen: mostly where the text last changed, at either
    // end of the change or inside it, where received text meets or splits
    // it; anywhere else now and then.
    qint64 aqui = 0;
    const auto cambioEn = [&](qint64 pos, qint64 puestos) {
        aqui = pos + (azar.bounded(3) == 0 ? azar.bounded(int(puestos) + 1) : azar.bounded(2) * puestos);
    };
    const auto donde = [&] {
        if (azar.bounded(4) == 0)
            aqui = azar.bounded(largo() + 1);
        return std::clamp<qint64>(aqui + azar.bounded(-2, 3) * azar.bounded(2), 0, largo());
    };

    for (int paso = 0; paso < pasos; ++paso) {
        const int dado = azar.bounded(100);
        QString accion;
        if (dado < 40) {
            // The user: typing on, deleting on, replacing, and now and then
            // a long text put or taken away (held as a copy of the store).
            const int forma = azar.bounded(12);
            qint64 desde = donde();
            qint64 hasta = desde;
            QString puesto;
            Tipo tipo = Tipo::Otro;
            if (forma < 3) {
                // Now and then over a selection, which typing on then joins.
                if (azar.bounded(4) == 0)
                    hasta = std::min<qint64>(largo(), desde + 1 + azar.bounded(3));
                puesto = palabra(1);
                tipo = Tipo::Escritura;
            } else if (forma < 6) {
                if (azar.bounded(2) && desde > 0)
                    --desde;
                else if (hasta < largo())
                    ++hasta;
                tipo = Tipo::Borrado;
            } else if (forma < 9) {
                hasta = std::min<qint64>(largo(), desde + azar.bounded(6));
                puesto = palabra(azar.bounded(4));
            } else if (forma < 10) {
                puesto = palabra(5000 + azar.bounded(3000));
            } else {
                desde = azar.bounded(largo() / 2 + 1);
                hasta = std::min<qint64>(largo(), desde + 4000 + azar.bounded(8000));
            }
            if (desde == hasta && puesto.isEmpty())
                continue;
            accion = QStringLiteral("[%1, %2) por «%3»").arg(desde).arg(hasta).arg(puesto.left(10));
            historial.anotar(desde, HistorialDeshacer::Texto(almacen, desde, hasta), puesto, tipo);
            almacen.borrar(desde, hasta);
            almacen.insertar(desde, reinterpret_cast<const char16_t *>(puesto.utf16()), puesto.size());
            referencia.cambiar(desde, hasta, puesto, tipo);
            cambioEn(desde, puesto.size());
        } else if (dado < 70) {
            // Received text comes in runs, each where the last ended.
            qint64 pos = donde();
            accion = QStringLiteral("recibido en %1").arg(pos);
            for (int veces = 1 + azar.bounded(3); veces > 0; --veces) {
                const QString t = azar.bounded(20) == 0 ? QStringLiteral("\n") : palabra(1 + azar.bounded(3));
                almacen.insertar(pos, reinterpret_cast<const char16_t *>(t.utf16()), t.size());
                historial.recibido(pos, t.size());
                referencia.recibir(pos, t);
                pos += t.size();
            }
            aqui = pos;
        } else if (dado < 99) {
            // Undone or redone a few at a time, as a user goes back and forth.
            const bool atras = azar.bounded(5) < 3;
            accion = atras ? QStringLiteral("deshacer") : QStringLiteral("rehacer");
            for (int veces = 1 + azar.bounded(3); veces > 0; --veces) {
                QCOMPARE(historial.puedeDeshacer(), referencia.puedeDeshacer());
                QCOMPARE(historial.puedeRehacer(), referencia.puedeRehacer());
                for (const HistorialDeshacer::Paso &c : atras ? historial.deshacer() : historial.rehacer()) {
                    const qint64 hasta = c.pos + c.quitado.largo();
                    QVERIFY2(hasta <= almacen.largo() && almacen.texto(c.pos, hasta) == c.quitado.cadena(),
                             qPrintable(QStringLiteral("paso %1, %2: quita de [%3, %4) lo que no está")
                                            .arg(paso).arg(accion).arg(c.pos).arg(hasta)));
                    almacen.borrar(c.pos, hasta);
                    c.puesto.insertarEn(almacen, c.pos);
                    cambioEn(c.pos, c.puesto.largo());
                }
                if (atras)
                    referencia.deshacer();
                else
                    referencia.rehacer();
            }
        } else {
            accion = QStringLiteral("vaciar");
            almacen.vaciar();
            historial.vaciar();
            referencia.vaciar();
        }
        const QString esperado = referencia.texto();
        const QString texto = almacen.texto();
        if (texto != esperado) {
            const qsizetype i = std::mismatch(texto.begin(), texto.end(), esperado.begin(), esperado.end()).first
                - texto.begin();
            QFAIL(qPrintable(QStringLiteral("paso %1, %2: en %3, «%4» donde se espera «%5»")
                                 .arg(paso).arg(accion).arg(i)
                                 .arg(texto.mid(i - 5, 15), esperado.mid(i - 5, 15))));
        }
    }
}

QTEST_MAIN(TestHistorial)
#include "tst_historial.moc"

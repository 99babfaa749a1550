// The plot's history: every sample read since the plot opened (or was last
// cleared), up to a memory limit the user sets, past which the oldest go.
//
// A sample is one line's numbers: its arrival, in microseconds since the
// history began, and a value for each of up to kSeries series, NaN where
// the line gave none for it (a gap). Samples are numbered from 0 in the
// order they came; those dropped under the limit keep their numbers gone.
//
// Kept in blocks of kBloque samples: the arrival as 32-bit microseconds
// after the block's first, and a column of doubles for each series the
// block has met (none for a series not yet seen), followed by the least and
// greatest finite value of each kGrupoCorto and of each kGrupo samples, so
// that the plot finds the extremes of a million samples by looking at a few
// thousand numbers (extremos()). About 10.3 bytes a sample for each series,
// and 4 for the arrival shared by all of them.
//
// Main thread only. cambiado() fires at the first sample after visto(), so
// a plot that repaints at most once a frame hears of it once a frame.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

class QIODevice;

class MuestrasGrafica : public QObject {
    Q_OBJECT

public:
    static constexpr int kSeries = 16;
    static constexpr int kBloque = 4096;
    static constexpr int kGrupoCorto = 8;
    static constexpr int kGrupo = 64;
    static constexpr qint64 kLimiteOmision = qint64(64) << 20;

    explicit MuestrasGrafica(QObject *parent = nullptr);
    ~MuestrasGrafica() override;

    // ---- Series -------------------------------------------------------------
    int series() const { return m_series; }
    const QString &etiqueta(int serie) const { return m_etiquetas[std::size_t(serie)]; }
    // Its number, or -1 when all kSeries are taken.
    int nuevaSerie(const QString &etiqueta);

    // ---- Samples --------------------------------------------------------------
    // presentes: a bit for each series the line gave a value for (a gap
    // included); the others get NaN. tiempoUs never goes back.
    void anadir(qint64 tiempoUs, const double *valores, std::uint32_t presentes);
    qint64 primera() const { return m_primera; } // the oldest kept
    qint64 fin() const { return m_fin; }         // one past the newest
    qint64 cantidad() const { return m_fin - m_primera; }
    // For primera() <= muestra < fin().
    double valor(int serie, qint64 muestra) const;
    qint64 tiempoUs(qint64 muestra) const;
    // The first kept sample that arrived at or after tiempoUs (fin() if none).
    qint64 muestraDesde(qint64 tiempoUs) const;
    // The values of serie over [desde, hasta), side by side: null when
    // they are not (they lie in two blocks, or the block has no column for
    // the series: gaps all through). For a few samples, a look-up in
    // place of one for each.
    const double *seguidos(int serie, qint64 desde, qint64 hasta) const;
    // The least and greatest finite values of serie over [desde, hasta);
    // false when there is none.
    bool extremos(int serie, qint64 desde, qint64 hasta, double &minimo, double &maximo) const;

    // ---- Memory -------------------------------------------------------------
    qint64 bytes() const { return m_bytes; }
    qint64 limite() const { return m_limite; }
    // Drops the oldest samples at once when over it. At least two blocks are kept.
    void ponerLimite(qint64 bytes);

    // The samples go; the series and their labels stay.
    void limpiar();
    // The series go as well.
    void borrarTodo();

    // ---- Export -----------------------------------------------------------------
    // CSV, comma-separated, a point for decimals: a header of the sample's
    // number, its arrival in seconds (conTiempo) and each series' label,
    // then a row a sample; a gap is an empty field. False when writing failed.
    bool escribirCsv(QIODevice &destino, bool conTiempo) const;

    // The plot has drawn what there is: the next sample fires cambiado().
    void visto() { m_avisado = false; }

signals:
    void cambiado();

private:
    struct Bloque;
    Bloque &bloqueDe(qint64 muestra) const;
    Bloque &bloqueNuevo(qint64 tiempoUs);
    void recortar();

    int m_series = 0;
    std::array<QString, kSeries> m_etiquetas;
    std::deque<std::unique_ptr<Bloque>> m_bloques;
    std::unique_ptr<Bloque> m_repuesto; // the last block dropped, to be reused
    mutable std::size_t m_ultimoBloque = 0; // where the last look-up ended: looks go in order
    qint64 m_primera = 0;
    qint64 m_fin = 0;
    qint64 m_bytes = 0;
    qint64 m_limite = kLimiteOmision;
    bool m_avisado = false;
};

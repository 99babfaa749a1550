// What the memo puts on the clipboard. Copying a day of traffic must not
// stall the window: the clipboard gets a copy that shares the store's pieces,
// which costs next to nothing, and the text is written out into one string a
// slice at a time while the loop is idle, or at once for what a reader asks
// for before that is done.
//
// Main thread only.
#pragma once

#include "AlmacenTexto.h"

#include <QMimeData>
#include <QTimer>

class DatosCopiados : public QMimeData {
    Q_OBJECT

public:
    explicit DatosCopiados(AlmacenTexto::Copia copia);

    QStringList formats() const override;
    bool hasFormat(const QString &tipo) const override;

protected:
    QVariant retrieveData(const QString &tipo, QMetaType tipoPreferido) const override;

private:
    // Writes the text out up to position hasta of the copy.
    void escribirHasta(qint64 hasta) const;

    mutable AlmacenTexto::Copia m_copia;
    mutable QString m_texto; // allocated whole at once, written up to m_hecho
    mutable qint64 m_hecho = 0;
    QTimer m_ocioso;
};

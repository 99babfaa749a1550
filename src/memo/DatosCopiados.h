// What the memo puts on the clipboard. Copying a day of traffic must cost
// neither a stall nor memory while nobody pastes: the clipboard gets a copy
// that shares the store's pieces, which costs next to nothing, and the text
// is written out only when a reader asks for it, afresh for each reader, so
// that none of it stays behind once the reader has it.
//
// Main thread only.
#pragma once

#include "AlmacenTexto.h"

#include <QMimeData>

class DatosCopiados : public QMimeData {
    Q_OBJECT

public:
    explicit DatosCopiados(AlmacenTexto::Copia copia);

    QStringList formats() const override;
    bool hasFormat(const QString &tipo) const override;

protected:
    QVariant retrieveData(const QString &tipo, QMetaType tipoPreferido) const override;

private:
    AlmacenTexto::Copia m_copia;
};

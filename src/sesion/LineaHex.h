// A line typed as hexadecimal bytes: pairs of digits, upper or lower case,
// with spaces or tabs between pairs or none ("48 4F 4c 41 0d", "484F4C410D").
// A pair is never split by a space: "4 8" is a malformed line, as is any
// other character or a digit left without its pair.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace lineaHex {

struct Lectura {
    QByteArray bytes;
    // Where the line went wrong, counted in characters from 1; 0 when it did not.
    qsizetype posicion = 0;
    // Why, for the user: "«G» no es una cifra hexadecimal".
    QString motivo;

    bool valida() const { return posicion == 0; }
};

Lectura leer(QStringView texto);

} // namespace lineaHex

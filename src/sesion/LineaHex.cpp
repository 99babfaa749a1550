/*
 * Turns typed text into bytes in one pass from left to right, two digits at a time, and stops at
 * the first character that breaks a pair, giving its place and the reason.
 */
#include "LineaHex.h"

#include <QCoreApplication>

namespace lineaHex {

namespace {

int cifra(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool blanco(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString tr(const char *texto)
{
    return QCoreApplication::translate("lineaHex", texto);
}

} // namespace

Lectura leer(QStringView texto)
{
    Lectura l;
    // Drops the bytes already read, so a failed line never yields a part of itself. i counts from
    // 0 and posicion from 1, which leaves 0 free to mean success.
    const auto fallar = [&l](qsizetype i, const QString &motivo) {
        l.bytes.clear();
        l.posicion = i + 1;
        l.motivo = motivo;
        return l;
    };
    qsizetype i = 0;
    while (i < texto.size()) {
        if (blanco(texto[i])) {
            ++i;
            continue;
        }
        const int alta = cifra(texto[i]);
        if (alta < 0)
            return fallar(i, tr("«%1» no es una cifra hexadecimal").arg(texto[i]));
        // The end is tested before texto[i + 1] is read. "4 8" stops here with posicion 1, "4G"
        // further down with posicion 2.
        if (i + 1 == texto.size() || blanco(texto[i + 1]))
            return fallar(i, tr("a la cifra «%1» le falta la segunda de su byte").arg(texto[i]));
        const int baja = cifra(texto[i + 1]);
        if (baja < 0)
            return fallar(i + 1, tr("«%1» no es una cifra hexadecimal").arg(texto[i + 1]));
        l.bytes.append(char(alta << 4 | baja));
        i += 2;
    }
    return l;
}

} // namespace lineaHex

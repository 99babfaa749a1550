// What a screen reader would be told: makes Qt's accessibility active, as
// it is when an assistive tool listens, on any platform (offscreen
// included, which has no bridge to turn it on), and keeps the text, caret,
// selection, name and description events sent meanwhile. One at a time;
// main thread only.
#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class OyenteAccesible {
public:
    struct Aviso {
        QAccessible::Event tipo;
        QObject *objeto;
        int pos; // where text changed, or the caret
        QString quitado;
        QString puesto; // or the new name or description
        int seleccionDesde; // selection events: the anchor and the caret
        int seleccionHasta;
    };

    OyenteAccesible();
    ~OyenteAccesible();
    OyenteAccesible(const OyenteAccesible &) = delete;
    OyenteAccesible &operator=(const OyenteAccesible &) = delete;

    std::vector<Aviso> avisos;
    // Called for each event kept, as it is sent.
    std::function<void(const Aviso &)> alAvisar;

    // The events kept for objeto, each in a few characters, separated by
    // spaces: +4"ab" inserted, -4"ab" removed, ~4"ab""c" replaced,
    // ^6 the caret, [2,6] the selection (anchor, caret), ="x" the name
    // became x, ?"x" the description.
    QString resumen(const QObject *objeto) const;

private:
    static void manejador(QAccessibleEvent *e);
};

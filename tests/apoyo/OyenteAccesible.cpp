/*
 * Records the accessibility events Qt sends while the object lives. The constructor installs a
 * static handler and then switches accessibility on; the handler turns each event of a kind it
 * knows into an Aviso, appends it to avisos and then calls alAvisar. resumen condenses the list
 * for one object into a string that a test can compare. The handler reaches its object through
 * g_oyente, which is therefore set before the handler goes in and cleared after it comes out.
 */
#include "OyenteAccesible.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

OyenteAccesible *g_oyente = nullptr;

// Qt's own accessibility tests turn it on the same way: the platform's
// switch is what an assistive tool flips, and QAccessible has no public one.
void activar(bool activa)
{
    if (QPlatformAccessibility *a = QGuiApplicationPrivate::platformIntegration()->accessibility())
        a->setActive(activa);
}

} // namespace

OyenteAccesible::OyenteAccesible()
{
    Q_ASSERT(!g_oyente);
    g_oyente = this;
    QAccessible::installUpdateHandler(manejador);
    activar(true);
}

OyenteAccesible::~OyenteAccesible()
{
    activar(false);
    QAccessible::installUpdateHandler(nullptr);
    g_oyente = nullptr;
}

void OyenteAccesible::manejador(QAccessibleEvent *e)
{
    // The -1 positions and empty strings stay in whatever fields the event's kind does not fill.
    Aviso a{e->type(), e->object(), -1, QString(), QString(), -1, -1};
    switch (e->type()) {
    case QAccessible::TextInserted: {
        const auto *t = static_cast<QAccessibleTextInsertEvent *>(e);
        a.pos = t->changePosition();
        a.puesto = t->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *t = static_cast<QAccessibleTextRemoveEvent *>(e);
        a.pos = t->changePosition();
        a.quitado = t->textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *t = static_cast<QAccessibleTextUpdateEvent *>(e);
        a.pos = t->changePosition();
        a.quitado = t->textRemoved();
        a.puesto = t->textInserted();
        break;
    }
    case QAccessible::TextSelectionChanged: {
        const auto *t = static_cast<QAccessibleTextSelectionEvent *>(e);
        // The caret is kept in pos as well, but resumen prints only the two ends of the selection.
        a.pos = t->cursorPosition();
        a.seleccionDesde = t->selectionStart();
        a.seleccionHasta = t->selectionEnd();
        break;
    }
    case QAccessible::TextCaretMoved:
        a.pos = static_cast<QAccessibleTextCursorEvent *>(e)->cursorPosition();
        break;
    case QAccessible::NameChanged:
    case QAccessible::DescriptionChanged:
        // The event says only that the name or description changed, so the text is read from the
        // interface now. Without an interface the event is still kept, with puesto empty.
        if (QAccessibleInterface *i = e->accessibleInterface())
            a.puesto = i->text(e->type() == QAccessible::NameChanged ? QAccessible::Name : QAccessible::Description);
        break;
    default:
        // Other kinds of event are neither stored nor passed to alAvisar.
        return;
    }
    // Stored before the callback runs, so alAvisar already finds the event at the end of avisos.
    g_oyente->avisos.push_back(a);
    if (g_oyente->alAvisar)
        g_oyente->alAvisar(a); // a copy: what it does may be told too, and move the list

}

// An insertion of ab at 4 followed by the caret moving to 6 gives +4"ab" ^6. objeto is only
// compared by address, never dereferenced, so it may be an object already destroyed.
QString OyenteAccesible::resumen(const QObject *objeto) const
{
    QStringList partes;
    const auto entre = [](const QString &t) { return QLatin1Char('"') + t + QLatin1Char('"'); };
    for (const Aviso &a : avisos) {
        if (a.objeto != objeto)
            continue;
        switch (a.tipo) {
        // The text is joined on after arg() has run, so a %1 typed by the user is not taken for a
        // placeholder.
        case QAccessible::TextInserted: partes << QStringLiteral("+%1").arg(a.pos) + entre(a.puesto); break;
        case QAccessible::TextRemoved: partes << QStringLiteral("-%1").arg(a.pos) + entre(a.quitado); break;
        case QAccessible::TextUpdated:
            partes << QStringLiteral("~%1").arg(a.pos) + entre(a.quitado) + entre(a.puesto);
            break;
        case QAccessible::TextCaretMoved: partes << QStringLiteral("^%1").arg(a.pos); break;
        case QAccessible::NameChanged: partes << QStringLiteral("=") + entre(a.puesto); break;
        case QAccessible::DescriptionChanged: partes << QStringLiteral("?") + entre(a.puesto); break;
        // Selection changes are the only stored kind not named above.
        default: partes << QStringLiteral("[%1,%2]").arg(a.seleccionDesde).arg(a.seleccionHasta); break;
        }
    }
    return partes.join(QLatin1Char(' '));
}

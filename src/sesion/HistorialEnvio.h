// The lines the user sent, the last kMaximo of them, kept from one run to
// the next in a file of the user's state folder ($XDG_STATE_HOME, or
// ~/.local/state, then terminal-serie/historial-de-envio), never in the port
// file. The file is UTF-8, a line a line sent, oldest first, after a first
// line that names it; a backslash, CR and LF in a line are written \\, \r
// and \n.
//
// A file that is not such a file (another first line, bytes that are not
// UTF-8, a broken escape, a size no history reaches) is left untouched, and
// so is a file that cannot be read or written: the history is then kept
// for this run only, and aviso() tells why, once.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class HistorialEnvio : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaximo = 200;

    // Reads archivo; empty: nothing is read or kept.
    explicit HistorialEnvio(const QString &archivo, QObject *parent = nullptr);

    // Where a user's history is kept.
    static QString archivoDelUsuario();

    const QString &archivo() const { return m_archivo; }
    // Oldest first.
    const QStringList &lineas() const { return m_lineas; }
    // Whether what is sent is kept in the file.
    bool guardado() const { return m_guardado; }

    // A line sent: the newest. The same line as the newest is not kept twice.
    void anadir(const QString &linea);

signals:
    // The file could not be read or written: said once, with the file and
    // the reason.
    void aviso(const QString &texto);

private:
    void leer();
    void escribir();
    void apagar(const QString &texto);

    QString m_archivo;
    QStringList m_lineas;
    bool m_guardado = false;
    QString m_avisoPendiente; // met while reading, before anyone listened
};

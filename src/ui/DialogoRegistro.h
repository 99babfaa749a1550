// Where a capture goes and what it holds, asked before it starts: the file
// (proposed in the user's documents folder, a "Examinar…" button to look
// for another), the bytes exactly as received or the text as shown, and
// whether an existing file is appended to (the default) or emptied.
//
// "Registrar" starts the capture from the dialog: one that cannot start is
// told over it, and the dialog stays, with what the user chose, to mend.
#pragma once

#include "RegistroEnArchivo.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class DialogoRegistro : public QDialog {
    Q_OBJECT

public:
    // Starts the capture; the reason it could not, or empty.
    using Empezar = std::function<QString(const QString &ruta, RegistroEnArchivo::Tipo tipo, bool anadir)>;

    // propuesta: the file proposed; tipo: what is proposed to be captured.
    DialogoRegistro(const QString &propuesta, RegistroEnArchivo::Tipo tipo, Empezar empezar, QWidget *parent);

    QString ruta() const;
    RegistroEnArchivo::Tipo tipo() const;
    bool anadir() const;

    void accept() override;

private:
    void examinar();

    Empezar m_empezar;
    QString m_carpeta;
    QLineEdit *m_ruta;
    QRadioButton *m_bytes;
    QRadioButton *m_texto;
    QCheckBox *m_anadir;
    QPushButton *m_aceptar;
};

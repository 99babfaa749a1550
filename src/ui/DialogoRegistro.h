// Where a capture goes and what it holds, asked before it starts: the file
// (proposed in the user's documents folder, a "Examinar…" button to look
// for another), the bytes exactly as received or the text as shown, and
// whether an existing file is appended to (the default) or emptied.
#pragma once

#include "RegistroEnArchivo.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class DialogoRegistro : public QDialog {
    Q_OBJECT

public:
    // propuesta: the file proposed; tipo: what is proposed to be captured.
    DialogoRegistro(const QString &propuesta, RegistroEnArchivo::Tipo tipo, QWidget *parent);

    QString ruta() const;
    RegistroEnArchivo::Tipo tipo() const;
    bool anadir() const;

private:
    void examinar();

    QString m_carpeta;
    QLineEdit *m_ruta;
    QRadioButton *m_bytes;
    QRadioButton *m_texto;
    QCheckBox *m_anadir;
    QPushButton *m_aceptar;
};

// Ayuda > Acerca de: the program's name and version, what it is, its
// licence, and the file its ports and options are kept in.
#pragma once

#include <QMessageBox>

class DialogoAcercaDe : public QMessageBox {
    Q_OBJECT

public:
    // archivo: the port file; empty when this run keeps no options.
    DialogoAcercaDe(const QString &archivo, QWidget *parent);
};

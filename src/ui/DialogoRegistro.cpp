/*
 * Presets the controls from what is proposed, lets the user change them, and starts the capture
 * itself. ruta(), tipo() and anadir() read the controls directly; accept() passes their values to
 * m_empezar and closes the dialog only when that returns an empty text. So when exec() gives
 * Accepted the capture has already been started, and the caller has nothing left to start.
 */
#include "DialogoRegistro.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The folder is taken from the proposal once and browsing does not move it: after picking
// /tmp/a.log, a bare b.log still goes to the folder proposed.
DialogoRegistro::DialogoRegistro(const QString &propuesta, RegistroEnArchivo::Tipo tipo, Empezar empezar,
                                 QWidget *parent)
    : QDialog(parent), m_empezar(std::move(empezar)), m_carpeta(QFileInfo(propuesta).absolutePath())
{
    setObjectName(QStringLiteral("DialogoRegistro"));
    setWindowTitle(tr("Registrar en archivo"));

    m_ruta = new QLineEdit(this);
    m_ruta->setObjectName(QStringLiteral("ERuta"));
    m_ruta->setMinimumWidth(360);
    m_ruta->setText(propuesta);
    auto *examinar = new QPushButton(tr("&Examinar…"), this);
    examinar->setObjectName(QStringLiteral("BExaminar"));
    // Buttons in a dialog are auto-default: left so, Enter could press Examinar instead of
    // Registrar.
    examinar->setAutoDefault(false);
    connect(examinar, &QPushButton::clicked, this, &DialogoRegistro::examinar);
    auto *fila = new QHBoxLayout;
    fila->addWidget(m_ruta);
    fila->addWidget(examinar);

    auto *que = new QGroupBox(tr("Qué se registra"), this);
    // Sharing que as parent is what makes the two exclude each other, so tipo() needs to test just
    // one.
    m_bytes = new QRadioButton(tr("Los &bytes tal como llegan (binario)"), que);
    m_bytes->setObjectName(QStringLiteral("RBytes"));
    m_texto = new QRadioButton(tr("El &texto como se muestra, con las marcas de tiempo y el hexadecimal "
                                  "si están activos (UTF-8)"),
                               que);
    m_texto->setObjectName(QStringLiteral("RTexto"));
    (tipo == RegistroEnArchivo::Tipo::Texto ? m_texto : m_bytes)->setChecked(true);
    auto *opciones = new QVBoxLayout(que);
    opciones->addWidget(m_bytes);
    opciones->addWidget(m_texto);

    m_anadir = new QCheckBox(tr("Si el archivo ya existe, &añadir al final (si no, se vacía)"), this);
    m_anadir->setObjectName(QStringLiteral("CAnadir"));
    m_anadir->setChecked(true);

    auto *botones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_aceptar = botones->button(QDialogButtonBox::Ok);
    m_aceptar->setText(tr("&Registrar"));
    m_aceptar->setObjectName(QStringLiteral("BRegistrar"));
    botones->button(QDialogButtonBox::Cancel)->setText(tr("&Cancelar"));
    connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Trimmed as in ruta(), where a blank name would come out as the folder itself.
    connect(m_ruta, &QLineEdit::textChanged, this,
            [this](const QString &texto) { m_aceptar->setEnabled(!texto.trimmed().isEmpty()); });

    auto *formulario = new QFormLayout;
    formulario->addRow(tr("Arc&hivo:"), fila);
    auto *todo = new QVBoxLayout(this);
    todo->addLayout(formulario);
    todo->addWidget(que);
    todo->addWidget(m_anadir);
    todo->addWidget(botones);
}

// An absolute path keeps its own folder, since absoluteFilePath() completes relative ones alone:
// with /tmp proposed, "a.log" gives "/tmp/a.log".
QString DialogoRegistro::ruta() const
{
    // A bare name goes to the folder proposed, not wherever the program was started.
    return QDir(m_carpeta).absoluteFilePath(m_ruta->text().trimmed());
}

RegistroEnArchivo::Tipo DialogoRegistro::tipo() const
{
    return m_texto->isChecked() ? RegistroEnArchivo::Tipo::Texto : RegistroEnArchivo::Tipo::Bytes;
}

bool DialogoRegistro::anadir() const
{
    return m_anadir->isChecked();
}

void DialogoRegistro::accept()
{
    if (const QString fallo = m_empezar(ruta(), tipo(), anadir()); !fallo.isEmpty()) {
        QMessageBox::warning(this, QCoreApplication::applicationName(), fallo);
        m_ruta->setFocus();
        return;
    }
    QDialog::accept();
}

void DialogoRegistro::examinar()
{
    // Whether the file may be appended to is asked here, not by the file dialog.
    const QString elegida = QFileDialog::getSaveFileName(this, tr("Registrar en archivo"), ruta(), QString(),
                                                         nullptr, QFileDialog::DontConfirmOverwrite);
    // Empty means the user cancelled, and the field keeps its path. Otherwise setText() also sets
    // off the check that enables Registrar.
    if (!elegida.isEmpty())
        m_ruta->setText(elegida);
}

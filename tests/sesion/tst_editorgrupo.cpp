// The port file edited one group at a time, as bytes: the lines of the keys
// changed and nothing else; then written on real files, keeping what the
// user has (permissions, owner, a link, the last copy), or refused with
// nothing written.
#include "ArchivoEntero.h"
#include "DiscoPequeno.h"
#include "EditorGrupo.h"
#include "SinPrivilegios.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using Resultado = EditorGrupo::Resultado;
// QTest keeps column values as meta-types, so this has to stand at namespace scope, ahead of the
// addColumn and QFETCH in noEscribeNada that use the type.
Q_DECLARE_METATYPE(EditorGrupo::Resultado)

class TestEditorGrupo : public QObject {
    Q_OBJECT

private slots:
    // QTest pairs a slot with its table by the _data suffix: renaming aplicar or noEscribeNada
    // without its partner leaves the test with no rows to fetch.
    void aplicar_data();
    void aplicar();
    void valor();
    void conservaLoDelArchivo();
    void atraviesaUnEnlace();
    void noEscribeNada_data();
    void noEscribeNada();
};

// Each row gives the bytes before, the changes to the group [sesion] and the exact bytes expected.
// A row covers one rule of the line editing, so a byte altered outside the keys named fails it.
void TestEditorGrupo::aplicar_data()
{
    QTest::addColumn<QByteArray>("viejo");
    QTest::addColumn<QStringList>("cambios"); // in [sesion]: "clave=valor"; "clave" alone removes it
    QTest::addColumn<QByteArray>("nuevo");

    // Bytes such as \xf3 or \xff are not valid UTF-8, so a round trip through decoded text would
    // alter them. The literal is split after \xed because the "a" that follows would otherwise be
    // read as one more hexadecimal digit.
    QTest::newRow("Latin-1 y claves ajenas, byte a byte")
        << QByteArray("# configuraci\xf3n de Mar\xed" "a\n[sesion]\n; a\xf1o \xb7 nota\nnota=caf\xe9\n"
                      "marcasDeTiempo=false\n"
                      "[otro]\nclave=\xff\xfe\n")
        << QStringList{"marcasDeTiempo=true"}
        << QByteArray("# configuraci\xf3n de Mar\xed" "a\n[sesion]\n; a\xf1o \xb7 nota\nnota=caf\xe9\n"
                      "marcasDeTiempo=true\n"
                      "[otro]\nclave=\xff\xfe\n");
    // Just the value is replaced: the two leading spaces, the space before the equals sign, the
    // tab after it and the CR LF all stay.
    QTest::newRow("CR LF, y lo que precede al valor")
        << QByteArray("[sesion]\r\n  marcasDeTiempo =\tfalse\r\nhexadecimal=false\r\n")
        << QStringList{"marcasDeTiempo=true"}
        << QByteArray("[sesion]\r\n  marcasDeTiempo =\ttrue\r\nhexadecimal=false\r\n");
    // A comment counts as part of the group, a trailing blank line does not: envio goes in after
    // "; fin", and the blank still separates it from [otro].
    QTest::newRow("nueva tras la última línea del grupo, antes del blanco")
        << QByteArray("[sesion]\nhexadecimal=true\n; fin\n\n[otro]\nx=1\n") << QStringList{"envio=comoLaLinea"}
        << QByteArray("[sesion]\nhexadecimal=true\n; fin\nenvio=comoLaLinea\n\n[otro]\nx=1\n");
    // A missing group is added at the end after one blank line, its keys in the order of the
    // changes, and the new lines take the CR LF the file already uses.
    QTest::newRow("sin grupo, en CR LF") << QByteArray("[otro]\r\nx=1\r\n") << QStringList{"a=1", "b=2"}
                                        << QByteArray("[otro]\r\nx=1\r\n\r\n[sesion]\r\na=1\r\nb=2\r\n");
    // The blank line already at the end serves as the separator, so no second one is added.
    QTest::newRow("sin grupo, tras un blanco") << QByteArray("x=1\n\n") << QStringList{"a=1"}
                                               << QByteArray("x=1\n\n[sesion]\na=1\n");
    QTest::newRow("archivo vacío") << QByteArray() << QStringList{"a=1"} << QByteArray("[sesion]\na=1\n");
    // A changed last line without a line end stays without one; the next row shows that adding a
    // key has to end that line first.
    QTest::newRow("última línea sin fin, cambiada") << QByteArray("[sesion]\na=1") << QStringList{"a=2"}
                                                    << QByteArray("[sesion]\na=2");
    // The missing end is filled in with CR LF, as the header line has, or b=2 would run on from
    // a=1. The new line gets an end too.
    QTest::newRow("última línea sin fin, y una nueva") << QByteArray("[sesion]\r\na=1") << QStringList{"b=2"}
                                                       << QByteArray("[sesion]\r\na=1\r\nb=2\r\n");
    // The first a takes the new value and the later a=3 is dropped. Were it left, the last line
    // would win on reading and the change would have no effect.
    QTest::newRow("repetida: queda la primera") << QByteArray("[sesion]\na=1\nb=0\na=3\n") << QStringList{"a=2"}
                                                << QByteArray("[sesion]\na=2\nb=0\n");
    QTest::newRow("quitada con sus repeticiones") << QByteArray("[sesion]\na=1\nb=0\na=3\n") << QStringList{"a"}
                                                  << QByteArray("[sesion]\nb=0\n");
    // A group split in two is treated as one: a is changed where it stands in the first part,
    // while the new c goes to the end of the last part. The a=9 of [otro] is not touched.
    QTest::newRow("el grupo dos veces") << QByteArray("[sesion]\na=1\n[otro]\na=9\n[sesion]\nb=2\n\n")
                                        << QStringList{"a=5", "c=3"}
                                        << QByteArray("[sesion]\na=5\n[otro]\na=9\n[sesion]\nb=2\nc=3\n\n");
    // Of the five lines that look like the key, just " a = 1" is it: the others lie before the
    // header, are commented out, are named a2 or belong to [sesion.x].
    QTest::newRow("comentada, parecida o fuera del grupo: otra clave")
        << QByteArray("a=0\n[sesion]\n;a=1\na2=1\n a = 1\n[sesion.x]\na=7\n") << QStringList{"a=2"}
        << QByteArray("a=0\n[sesion]\n;a=1\na2=1\n a = 2\n[sesion.x]\na=7\n");
    // The three bytes of the mark come before the bracket; they must neither hide the header,
    // which would add a second [sesion], nor be lost.
    QTest::newRow("marca de orden de bytes") << QByteArray("\xEF\xBB\xBF[sesion]\r\na=1\r\n") << QStringList{"a=2"}
                                             << QByteArray("\xEF\xBB\xBF[sesion]\r\na=2\r\n");
    // With no changes the mixed line ends and the unfinished last line come back as they were, not
    // tidied up.
    QTest::newRow("nada que cambiar") << QByteArray("# x\r\n[sesion]\na=1") << QStringList{}
                                      << QByteArray("# x\r\n[sesion]\na=1");
    // QSettings splits a bare value at commas, interprets quotes and backslashes, and trims the
    // trailing space. The value is therefore quoted, with quotes and backslashes escaped, and the
    // ñ goes out as UTF-8.
    QTest::newRow("valor que QSettings leería de otro modo")
        << QByteArray("[sesion]\na=1\n") << QStringList{"a=/dev/by-id/Acme, Año \"1\"\\x "}
        << QByteArray("[sesion]\na=\"/dev/by-id/Acme, A\xc3\xb1o \\\"1\\\"\\\\x \"\n");
}

void TestEditorGrupo::aplicar()
{
    QFETCH(QByteArray, viejo);
    QFETCH(QStringList, cambios);
    QFETCH(QByteArray, nuevo);
    EditorGrupo::Cambios c;
    // The text is cut at the first equals sign alone, so a value may contain more of them. "a="
    // would set an empty value; "a" carries nullopt, which removes the key.
    for (const QString &cambio : cambios) {
        if (cambio.contains('='))
            c.append({cambio.section('=', 0, 0), cambio.section('=', 1)});
        else
            c.append({cambio, std::nullopt});
    }
    QCOMPARE(EditorGrupo::aplicar(viejo, QStringLiteral("sesion"), c), nuevo);
}

// What QSettings reads: the key's last line in the group, blanks aside.
void TestEditorGrupo::valor()
{
    // The group appears twice, so a is found first as "uno" and last as "True", and the last wins.
    // The a=0 before any header and the a=9 of [otro] are decoys.
    const QByteArray texto("a=0\n[sesion]\r\na = uno \r\nb=\n[otro]\na=9\n[sesion]\na=\tTrue\r\n");
    QCOMPARE(EditorGrupo::valor(texto, "sesion", "a"), std::optional<QByteArray>("True"));
    // A key present with nothing after the equals sign gives an empty value, which is distinct
    // from the nullopt of a key that is absent.
    QCOMPARE(EditorGrupo::valor(texto, "sesion", "b"), std::optional<QByteArray>(""));
    QCOMPARE(EditorGrupo::valor(texto, "sesion", "c"), std::nullopt);
    // b exists, but in [sesion]: the search must not stray into another group.
    QCOMPARE(EditorGrupo::valor(texto, "otro", "b"), std::nullopt);
}

// The file changed keeps its permissions and owner; its copy has them too
// (a private file's copy stays private), and no temporary is left behind.
void TestEditorGrupo::conservaLoDelArchivo()
{
    QTemporaryDir carpeta;
    const QString archivo = carpeta.filePath("terminal-serie.conf");
    const QByteArray viejo("# de Mar\xed" "a\r\n[sesion]\r\nmarcasDeTiempo=false\r\n");
    escribir(archivo, viejo);
    const QByteArray ruta = QFile::encodeName(archivo);
    // Set explicitly, since the mode of a new file depends on the umask. 0640 also differs from
    // the usual 0644 of a new file and the 0600 of a private temporary, so either one left in
    // place would show.
    QCOMPARE(::chmod(ruta.constData(), 0640), 0);
    if (::geteuid() == 0)
        QCOMPARE(::chown(ruta.constData(), 4321, 4322), 0); // another user's file, edited by root
    // Taken after the chown, so the comparison below holds both as root, with 4321 and 4322, and
    // as an ordinary user with their own ids.
    struct stat antes {};
    QCOMPARE(::stat(ruta.constData(), &antes), 0);

    QString motivo;
    const EditorGrupo::Cambios cambios{{"marcasDeTiempo", "true"}};
    QCOMPARE(EditorGrupo::guardar(archivo, EditorGrupo::leer(archivo), "sesion", cambios, motivo), Resultado::Guardado);
    QCOMPARE(leer(archivo), QByteArray("# de Mar\xed" "a\r\n[sesion]\r\nmarcasDeTiempo=true\r\n"));
    QCOMPARE(leer(archivo + ".bak"), viejo);
    for (const QString &f : {archivo, archivo + ".bak"}) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(f).constData(), &st), 0);
        // The mask drops the file type bits of st_mode and keeps the permissions with setuid,
        // setgid and sticky.
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
        QCOMPARE(st.st_uid, antes.st_uid);
        QCOMPARE(st.st_gid, antes.st_gid);
    }
    // Hidden files are listed too, so a temporary whose name starts with a dot would be seen.
    QCOMPARE(QDir(carpeta.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{"terminal-serie.conf", "terminal-serie.conf.bak"}));

    // Nothing to change: nothing written, the copy the one made before.
    QCOMPARE(EditorGrupo::guardar(archivo, EditorGrupo::leer(archivo), "sesion", cambios, motivo), Resultado::Guardado);
    // A second write would have copied the text already changed, with true in it, over the older
    // one.
    QCOMPARE(leer(archivo + ".bak"), viejo);
}

// A port file that a dotfiles manager links to its own folder: the file it
// leads to is edited, the link stays. One that leads nowhere is refused: a
// file made in its place would cut the link.
void TestEditorGrupo::atraviesaUnEnlace()
{
    QTemporaryDir carpeta;
    QVERIFY(QDir().mkpath(carpeta.filePath("dotfiles")) && QDir().mkpath(carpeta.filePath("config")));
    const QString destino = carpeta.filePath("dotfiles/terminal-serie.conf");
    const QString archivo = carpeta.filePath("config/terminal-serie.conf");
    escribir(destino, "[puertos]\nCOM1=/dev/a\n");
    // The link is relative, so it resolves from the config folder, not from the working directory
    // of the test.
    QCOMPARE(::symlink("../dotfiles/terminal-serie.conf", QFile::encodeName(archivo).constData()), 0);

    QString motivo;
    const EditorGrupo::Cambios cambios{{"COM1", "/dev/b"}};
    QCOMPARE(EditorGrupo::guardar(archivo, EditorGrupo::leer(archivo), "puertos", cambios, motivo),
             Resultado::Guardado);
    QVERIFY(QFileInfo(archivo).isSymLink());
    QCOMPARE(leer(destino), QByteArray("[puertos]\nCOM1=/dev/b\n"));
    // The copy is made beside the link, under the name the user opened; the listing that follows
    // checks that the linked folder gets neither a copy nor a temporary.
    QCOMPARE(leer(archivo + ".bak"), QByteArray("[puertos]\nCOM1=/dev/a\n"));
    QCOMPARE(QDir(carpeta.filePath("dotfiles")).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{"terminal-serie.conf"});

    QVERIFY(QFile::remove(destino));
    const EditorGrupo::Lectura leida = EditorGrupo::leer(archivo);
    // A link leading nowhere reads just like a file not yet made, so guardar has to tell the two
    // apart by itself.
    QVERIFY(!leida.existe);
    QCOMPARE(EditorGrupo::guardar(archivo, leida, "puertos", cambios, motivo), Resultado::Fallo);
    QCOMPARE(motivo, QStringLiteral("es un enlace a %1, que no existe").arg(destino));
    QVERIFY(QFileInfo(archivo).isSymLink());
    QVERIFY(!QFileInfo::exists(destino));
}

// What must not be written over: the file, and the copy of the last good
// one, stay as they were.
void TestEditorGrupo::noEscribeNada_data()
{
    // noEscribeNada compares this text literally to choose its setup, so a new or renamed case
    // needs the same spelling there.
    QTest::addColumn<QString>("caso");
    QTest::addColumn<Resultado>("resultado");
    QTest::addColumn<QString>("motivo");

    const QString otro = QStringLiteral("otro programa ha cambiado el archivo después de leerlo");
    QTest::newRow("cambiado por otro") << "cambiado por otro" << Resultado::CambiadoPorOtro << otro;
    // An editor saving: a new file renamed over it.
    QTest::newRow("sustituido por otro") << "sustituido por otro" << Resultado::CambiadoPorOtro << otro;
    QTest::newRow("creado por otro") << "creado por otro" << Resultado::CambiadoPorOtro << otro;
    QTest::newRow("de solo lectura") << "de solo lectura" << Resultado::Fallo
                                     << "el archivo es de solo lectura";
    QTest::newRow("ilegible") << "ilegible" << Resultado::Fallo
                              << "no se puede leer el archivo: no hay permiso de lectura";
    QTest::newRow("una carpeta") << "una carpeta" << Resultado::Fallo
                                 << "no se puede leer el archivo: la ruta es una carpeta, no un archivo";
    QTest::newRow("una tubería") << "una tubería" << Resultado::Fallo
                                 << "no se puede leer el archivo: no es un archivo normal";
    QTest::newRow("medio de solo lectura")
        << "medio de solo lectura" << Resultado::Fallo << "el medio es de solo lectura";
    // The new text is written aside first: with no room for it, the copy is untouched.
    QTest::newRow("disco lleno") << "disco lleno" << Resultado::Fallo << "el disco está lleno";
}

void TestEditorGrupo::noEscribeNada()
{
    QFETCH(QString, caso);
    QFETCH(Resultado, resultado);
    QFETCH(QString, motivo);
    QTemporaryDir temporal;
    std::optional<DiscoPequeno> disco;
    QString carpeta = temporal.path();
    if (caso == "medio de solo lectura" || caso == "disco lleno") {
        disco.emplace(64 * 1024);
        if (!disco->montado())
            QSKIP(qPrintable(disco->motivo())); // nothing else stands in for a full or read-only medium
        carpeta = disco->carpeta();
    }
    const QString archivo = carpeta + "/terminal-serie.conf";
    const QByteArray ruta = QFile::encodeName(archivo);
    // The filler makes the new text some 12 KB on the full disk, so it needs room of its own.
    // [sesion] is empty in this text: both keys to be saved would be new lines.
    const QByteArray viejo = "# \xe1\xe9\n" + QByteArray(caso == "disco lleno" ? 12000 : 0, '#') + "\n[sesion]\n";
    const QByteArray copia("copia de antes\n");
    escribir(archivo, viejo);
    escribir(archivo + ".bak", copia);
    // These cases must be in place before the reading; the ones after it happen between reading
    // and saving.
    if (caso == "creado por otro") {
        QVERIFY(QFile::remove(archivo));
    } else if (caso == "una carpeta") {
        QVERIFY(QFile::remove(archivo) && QDir().mkdir(archivo));
    } else if (caso == "una tubería") {
        QVERIFY(QFile::remove(archivo));
        QCOMPARE(::mkfifo(ruta.constData(), 0600), 0);
    } else if (caso == "ilegible") {
        QCOMPARE(::chmod(ruta.constData(), 0200), 0);
    }
    // Reading and writing as a user would, the test's own looks as root.
    std::unique_ptr<SinPrivilegios> sinPrivilegios;
    // Root is not held back by permission bits, so those two cases would not be refused. The
    // object is held just around leer and guardar: the test itself must still read a file of mode
    // 0200.
    const auto comoUnUsuario = [&] {
        if (caso == "ilegible" || caso == "de solo lectura")
            sinPrivilegios = std::make_unique<SinPrivilegios>();
    };
    comoUnUsuario();
    // This reading is deliberately left to go stale: guardar gets it after the changes below, and
    // has to notice that the file no longer matches.
    const EditorGrupo::Lectura leida = EditorGrupo::leer(archivo);
    sinPrivilegios.reset();

    if (caso == "cambiado por otro") {
        escribir(archivo, viejo + "# otro\n");
    } else if (caso == "sustituido por otro") {
        escribir(archivo + ".nuevo", "[sesion]\n#otro\n");
        QCOMPARE(::rename(QFile::encodeName(archivo + ".nuevo").constData(), ruta.constData()), 0);
    } else if (caso == "creado por otro") {
        escribir(archivo, "[sesion]\n");
    } else if (caso == "de solo lectura") {
        // Done after the reading, which therefore succeeds, so the refusal can come from saving
        // alone.
        QCOMPARE(::chmod(ruta.constData(), 0444), 0);
    } else if (caso == "medio de solo lectura") {
        QVERIFY(disco->soloLectura());
    } else if (caso == "disco lleno") {
        const int relleno = ::open(QFile::encodeName(carpeta + "/relleno").constData(), O_WRONLY | O_CREAT, 0600);
        const QByteArray bloque(4096, 'x');
        // Blocks are written until write returns 0 or an error, which is how a full disk shows
        // itself.
        while (::write(relleno, bloque.constData(), bloque.size()) > 0) {
        }
        ::close(relleno);
    }
    // Listed after the setup, so the filler file is in both lists and any difference comes from
    // guardar.
    const QStringList antes = QDir(carpeta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    // Compared with the file as it is now, not with viejo, since the other program's text is what
    // must survive. The isFile check also avoids opening the pipe, which would block waiting for a
    // writer.
    const QByteArray ahora = QFileInfo(archivo).isFile() ? leer(archivo) : QByteArray();

    QString dicho;
    comoUnUsuario();
    const Resultado r =
        EditorGrupo::guardar(archivo, leida, "sesion", {{"marcasDeTiempo", "true"}, {"nota", "nueva"}}, dicho);
    sinPrivilegios.reset();
    QCOMPARE(r, resultado);
    // Just the start is compared, so the message may go on with further detail.
    QVERIFY2(dicho.startsWith(motivo), qPrintable(dicho));
    QCOMPARE(QFileInfo(archivo).isFile() ? leer(archivo) : QByteArray(), ahora);
    QCOMPARE(leer(archivo + ".bak"), copia);
    QCOMPARE(QDir(carpeta).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), antes);
}

QTEST_MAIN(TestEditorGrupo)
#include "tst_editorgrupo.moc"

// What screen readers and UI test tools see of the memo: its text, caret
// and selection through Qt's accessible text interface, and the means to
// change the text through the editable-text interface, as with a standard
// multi-line edit. Offsets are positions in the memo's text.
#pragma once

#include <QAccessibleWidget>

class MemoTexto;

class AccesibleMemo : public QAccessibleWidget,
                      public QAccessibleTextInterface,
                      public QAccessibleEditableTextInterface {
public:
    // Makes Qt hand out this interface for every memo; once is enough.
    static void instalar();

    explicit AccesibleMemo(MemoTexto *memo);

    void *interface_cast(QAccessible::InterfaceType tipo) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString &texto) override;

    void selection(int indice, int *inicio, int *fin) const override;
    int selectionCount() const override;
    void addSelection(int inicio, int fin) override;
    void removeSelection(int indice) override;
    void setSelection(int indice, int inicio, int fin) override;
    int cursorPosition() const override;
    void setCursorPosition(int posicion) override;
    QString text(int inicio, int fin) const override;
    QString textBeforeOffset(int desplazamiento, QAccessible::TextBoundaryType tipo, int *inicio,
                             int *fin) const override;
    QString textAfterOffset(int desplazamiento, QAccessible::TextBoundaryType tipo, int *inicio,
                            int *fin) const override;
    QString textAtOffset(int desplazamiento, QAccessible::TextBoundaryType tipo, int *inicio,
                         int *fin) const override;
    int characterCount() const override;
    QRect characterRect(int desplazamiento) const override;
    int offsetAtPoint(const QPoint &punto) const override;
    void scrollToSubstring(int inicio, int fin) override;
    QString attributes(int desplazamiento, int *inicio, int *fin) const override;

    void deleteText(int inicio, int fin) override;
    void insertText(int desplazamiento, const QString &texto) override;
    void replaceText(int inicio, int fin, const QString &texto) override;

private:
    MemoTexto *memo() const;
    // The piece of the given kind that holds pos: [first, second).
    std::pair<qint64, qint64> limites(qint64 pos, QAccessible::TextBoundaryType tipo) const;
    QString pedazo(std::pair<qint64, qint64> l, int *inicio, int *fin) const;
};

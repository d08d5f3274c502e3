#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;

// A search box: a borderless text box between a magnifier and an end-search
// picture, inside a thin outline. With nothing typed it shows the checked
// category's caption in grey ("Search" at first); that placeholder never counts
// as search text. The magnifier may carry a drop-down arrow that opens a menu of
// search categories. Keys, the choice of a category and the clearing of the
// search are passed to the host as signals.
class FennicSearch : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool SearchDropDown READ SearchDropDown WRITE setSearchDropDown)
    Q_PROPERTY(QString Text READ Text WRITE setText)

Q_SIGNALS:
    // The end-search picture was clicked and the text emptied.
    void SearchCleared();
    // A key went down in the text box. A host that sets key to 0 swallows the key.
    void KeyDown(int &key, Qt::KeyboardModifiers &modifiers);
    // A character was typed. The host may change it, or cancel it by setting a null QChar.
    void KeyPress(QChar &character);
    // A key was released in the text box.
    void KeyUp(int &key, Qt::KeyboardModifiers &modifiers);
    // A category was chosen from the menu.
    void SearchFieldClick(const QString &caption);

public:
    explicit FennicSearch(QWidget *parent = nullptr);
    Q_DISABLE_COPY_MOVE(FennicSearch)

    // The typed search text; empty while the placeholder (or no search text) shows.
    QString Text() const;
    // Puts the text into the box as it is, leaving its colour alone.
    void setText(const QString &text);

    // Whether the magnifier with the drop-down arrow shows (true) or the plain one.
    bool SearchDropDown() const;
    void setSearchDropDown(bool dropDown);

    // Caption of the first checked category; empty when none is checked.
    QString SelectedSearchCatagory() const;
    // The highest category index in use, hidden categories included (0 with only the first).
    int ListCount() const;
    // Index of the first category with that caption, letter case ignored; 0 when none has it.
    int ListIndex(const QString &caption) const;
    // Adds a visible, unchecked category after the last one.
    void AddItem(const QString &caption);
    // Hides a category; the first one always stays.
    void RemoveItem(int index);
    void EditSearchCatagories(int index, const QString &caption);

    // Whether the box holds search text: not empty, not "search" in any letter
    // case, and not exactly the caption of a category.
    bool HasSearchText() const;

    QMenu *categoryMenu() const { return mnuSearch; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void chooseCategory(int index);
    void endSearch();
    void openCategoryMenu();
    void showPlaceholder(const QString &caption, bool selectAll);
    void setTyping();
    void layoutParts();
    void updateEndSearch();
    bool keyDown(QKeyEvent *event);

    QWidget *picHolder{nullptr};
    QLineEdit *txtSearch{nullptr};
    QLabel *imgEndSearch{nullptr};
    QLabel *imgSearch{nullptr};
    QLabel *imgSearchDrop{nullptr};
    QMenu *mnuSearch{nullptr};
    QList<QAction *> mnuSearchList;
};

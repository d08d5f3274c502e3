// The search box on its own, offscreen: placeholder and search text, the
// end-search picture, the category menu and the key signals a host can change.

#include "widgets/FennicSearch.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

// Puts a search box in a small window, sends it focus changes, keys and clicks, and compares what
// its methods report with what its child widgets show. A second edit sits beside it because the
// placeholder depends on focus: entering the box removes it, and leaving without search text
// brings it back. init builds a new window for each case or data row and cleanup destroys it, so
// categories and signal connections do not carry over. The children are found by object name, so
// renaming one in the widget breaks these tests.
class TestFennicSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void placeholderIsNotSearchText();
    void wordsThatAreNotSearchText_data();
    void wordsThatAreNotSearchText();
    void endSearchEmptiesTheBox();
    void plainMagnifierHasNoMenu();
    void categories();
    void choosingACategory();
    void hostChangesOrCancelsKeys();

private:
    QLineEdit *edit() const { return m_box->findChild<QLineEdit *>("txtSearch"); }
    QLabel *picture(const char *name) const { return m_box->findChild<QLabel *>(name); }
    QColor textColour() const { return edit()->palette().color(QPalette::Text); }
    // Both expected colours come from the box's own palette, so the checks hold under whatever
    // theme the platform supplies.
    QColor grey() const { return m_box->palette().color(QPalette::Disabled, QPalette::Text); }
    QColor ink() const { return m_box->palette().color(QPalette::Active, QPalette::Text); }
    void focusBox();
    void focusElsewhere();

    // Owns the two widgets below as its children: resetting it deletes them too.
    std::unique_ptr<QWidget> m_window;
    FennicSearch *m_box{nullptr};
    QLineEdit *m_other{nullptr};
};

void TestFennicSearch::init()
{
    m_window = std::make_unique<QWidget>();
    m_box = new FennicSearch(m_window.get());
    m_box->setGeometry(10, 10, 200, m_box->height());
    m_other = new QLineEdit(m_window.get());
    m_other->setGeometry(10, 60, 200, 20);
    m_window->resize(240, 100);
    m_window->show();
    // A widget has the keyboard focus only while its window is active, so the focus helpers would
    // time out without this.
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Showing the window gives the box the focus; each case starts without it.
    focusElsewhere();
    // The grey and the typing colour must differ, or the colour checks prove nothing.
    QVERIFY(grey() != ink());
}

void TestFennicSearch::cleanup()
{
    m_window.reset();
}

void TestFennicSearch::focusBox()
{
    // On a Tab focus QLineEdit selects its whole text and the next key would replace it. The mouse
    // reason does not do that by itself.
    edit()->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(edit()->hasFocus());
}

void TestFennicSearch::focusElsewhere()
{
    m_other->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(m_other->hasFocus());
}

// The placeholder is real text in the edit, told apart by its colour. Text and HasSearchText must
// leave it out, or a host would search for the word Search.
void TestFennicSearch::placeholderIsNotSearchText()
{
    QCOMPARE(edit()->text(), "Search");
    QCOMPARE(textColour(), grey());
    QCOMPARE(m_box->Text(), QString());
    QVERIFY(!m_box->HasSearchText());
    QVERIFY(picture("imgEndSearch")->isHidden());

    focusBox();
    QCOMPARE(edit()->text(), QString());
    QCOMPARE(textColour(), ink());

    QTest::keyClicks(edit(), "Bath");
    QCOMPARE(m_box->Text(), "Bath");
    QCOMPARE(textColour(), ink());
    QVERIFY(!picture("imgEndSearch")->isHidden());

    // Leaving with search text keeps it; leaving with none brings the placeholder back.
    focusElsewhere();
    QCOMPARE(m_box->Text(), "Bath");
    focusBox();
    edit()->clear();
    focusElsewhere();
    QCOMPARE(edit()->text(), "Search");
    QCOMPARE(textColour(), grey());
    QCOMPARE(m_box->Text(), QString());
}

// The word Search is taken as the placeholder in any letter case, but a category's caption only
// when it matches exactly. So Name is not search text and name is. Nothing is trimmed: a single
// blank counts as search text.
void TestFennicSearch::wordsThatAreNotSearchText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("isSearchText");
    QTest::addRow("search") << "search" << false;
    QTest::addRow("SEARCH") << "SEARCH" << false;
    QTest::addRow("sEaRcH") << "sEaRcH" << false;
    QTest::addRow("a category's caption, exactly") << "Name" << false;
    QTest::addRow("a category's caption in other letters") << "name" << true;
    QTest::addRow("searching") << "searching" << true;
    QTest::addRow("blank") << " " << true;
}

void TestFennicSearch::wordsThatAreNotSearchText()
{
    QFETCH(QString, typed);
    QFETCH(bool, isSearchText);
    m_box->AddItem("Name");
    focusBox();
    QTest::keyClicks(edit(), typed);
    QCOMPARE(edit()->text(), typed);
    QCOMPARE(m_box->HasSearchText(), isSearchText);
    QCOMPARE(m_box->Text(), isSearchText ? typed : QString());
    QCOMPARE(picture("imgEndSearch")->isHidden(), !isSearchText);
}

void TestFennicSearch::endSearchEmptiesTheBox()
{
    QSignalSpy cleared(m_box, &FennicSearch::SearchCleared);
    focusBox();
    QTest::keyClicks(edit(), "Shower");
    QLabel *endSearch = picture("imgEndSearch");
    QVERIFY(endSearch->isVisible());
    QTest::mouseClick(endSearch, Qt::LeftButton);
    QCOMPARE(cleared.count(), 1);
    // The edit is left empty in the typing colour, ready for a new search.
    QCOMPARE(edit()->text(), QString());
    QCOMPARE(textColour(), ink());
    QVERIFY(endSearch->isHidden());
    QCOMPARE(m_box->Text(), QString());
    // The placeholder returns at the next focus out.
    focusElsewhere();
    QCOMPARE(edit()->text(), "Search");
    // Putting the placeholder back changes the text as well, but it must not be announced as a
    // second clearing.
    QCOMPARE(cleared.count(), 1);
}

// Two pictures share one place and the drop-down setting decides which of them shows. Only the one
// with the arrow opens the category menu.
void TestFennicSearch::plainMagnifierHasNoMenu()
{
    QLabel *drop = picture("imgSearchDrop");
    QLabel *plain = picture("imgSearch");
    QVERIFY(m_box->SearchDropDown());
    QVERIFY(plain->isHidden());
    QVERIFY(!drop->isHidden());

    // With the arrow, a click opens the menu.
    QTest::mouseClick(drop, Qt::LeftButton);
    QTRY_VERIFY(m_box->categoryMenu()->isVisible());
    // Closed again, or the last check would find the menu still open from this click.
    m_box->categoryMenu()->hide();

    m_box->setSearchDropDown(false);
    QVERIFY(!m_box->SearchDropDown());
    QVERIFY(drop->isHidden());
    QVERIFY(plain->isVisible());
    QCOMPARE(plain->geometry(), drop->geometry());
    QTest::mouseClick(plain, Qt::LeftButton);
    QVERIFY(!m_box->categoryMenu()->isVisible());
}

void TestFennicSearch::categories()
{
    // The menu starts with its own Search entry at index 0, which ListCount leaves out: after two
    // additions it gives 2 while the menu holds 3 actions. Added entries therefore count from 1.
    QCOMPARE(m_box->ListCount(), 0);
    QCOMPARE(m_box->SelectedSearchCatagory(), "Search");
    m_box->AddItem("Name");
    QCOMPARE(m_box->ListCount(), 1);
    m_box->AddItem("Number");
    QCOMPARE(m_box->ListCount(), 2);

    // Captions are matched without regard to letter case.
    QCOMPARE(m_box->ListIndex("NUMBER"), 2);
    QCOMPARE(m_box->ListIndex("name"), 1);
    QCOMPARE(m_box->ListIndex("Search"), 0);
    // An unknown caption gives 0, the same as Search itself, so 0 does not prove that a caption
    // exists.
    QCOMPARE(m_box->ListIndex("Room"), 0);

    const QList<QAction *> entries = m_box->categoryMenu()->actions();
    QCOMPARE(entries.size(), 3);
    // Entry 0 cannot be removed; the call leaves it visible.
    m_box->RemoveItem(0);
    QVERIFY(entries.at(0)->isVisible());
    m_box->RemoveItem(1);
    QVERIFY(!entries.at(1)->isVisible());
    // Hidden entries still count and keep their index.
    QCOMPARE(m_box->ListCount(), 2);
    QCOMPARE(m_box->ListIndex("Number"), 2);

    m_box->EditSearchCatagories(2, "Call Point Number");
    QCOMPARE(entries.at(2)->text(), "Call Point Number");
    QCOMPARE(m_box->ListIndex("call point number"), 2);
}

void TestFennicSearch::choosingACategory()
{
    m_box->AddItem("Name");
    m_box->AddItem("Number");
    QSignalSpy chosen(m_box, &FennicSearch::SearchFieldClick);
    const QList<QAction *> entries = m_box->categoryMenu()->actions();

    // Triggering the action has the effect of choosing it in the menu, without opening the menu.
    entries.at(2)->trigger();
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), "Number");
    QCOMPARE(m_box->SelectedSearchCatagory(), "Number");
    QVERIFY(!entries.at(0)->isChecked());
    QVERIFY(entries.at(2)->isChecked());
    // No search text: the caption becomes the grey placeholder, all of it selected.
    QCOMPARE(edit()->text(), "Number");
    QCOMPARE(edit()->selectedText(), "Number");
    QCOMPARE(textColour(), grey());
    QCOMPARE(m_box->Text(), QString());

    // With search text, the text stays.
    focusBox();
    QTest::keyClicks(edit(), "Bath");
    entries.at(1)->trigger();
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(m_box->SelectedSearchCatagory(), "Name");
    QCOMPARE(m_box->Text(), "Bath");
    // One category is checked at a time, so choosing Name unchecks Number.
    QCOMPARE(entries.at(2)->isChecked(), false);
    focusBox();
    edit()->clear();
    focusElsewhere();
    // The placeholder follows the chosen category: leaving the empty box now shows Name, not
    // Search.
    QCOMPARE(edit()->text(), "Name");
}

void TestFennicSearch::hostChangesOrCancelsKeys()
{
    QStringList downs;
    QStringList ups;
    // The signals pass their arguments by reference, and the box reads them back once the host's
    // slot has run. A null character drops the key, another character replaces the typed one.
    connect(m_box, &FennicSearch::KeyPress, this, [](QChar &c) {
        if (c == u'x')
            c = QChar();
        else if (c == u'a')
            c = u'A';
    });
    // Setting the key to 0 cancels it before any text is entered.
    connect(m_box, &FennicSearch::KeyDown, this, [&downs](int &key, Qt::KeyboardModifiers &) {
        downs << QString::number(key);
        if (key == Qt::Key_Q)
            key = 0;
    });
    connect(m_box, &FennicSearch::KeyUp, this,
            [&ups](int &key, Qt::KeyboardModifiers &) { ups << QString::number(key); });
    focusBox();
    QTest::keyClicks(edit(), "bqaxth");
    // Of the six keys, q is cancelled in KeyDown, a is changed to A and x is dropped in KeyPress,
    // which leaves b, A, t and h.
    QCOMPARE(edit()->text(), "bAth");
    const QStringList keys{QString::number(Qt::Key_B), QString::number(Qt::Key_Q), QString::number(Qt::Key_A),
                           QString::number(Qt::Key_X), QString::number(Qt::Key_T), QString::number(Qt::Key_H)};
    QCOMPARE(downs, keys);
    // A cancelled key still reports its release, so KeyUp lists all six keys, q and x included.
    QCOMPARE(ups, keys);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestFennicSearch)
#include "tst_fennicsearch.moc"

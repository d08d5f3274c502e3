/*
 * Keeps one text box for two things, the typed search text and a grey category caption, and tells
 * them apart by content alone: HasSearchText compares the box with the captions and no flag is
 * stored. The constructor builds the parts and installs this object as event filter on the text
 * box and the clickable pictures. From then on eventFilter drives the control: focus changes swap
 * caption and empty box, keys go through keyDown to the host before the text box sees them, and
 * clicks end the search or open the menu. A menu choice comes back through chooseCategory.
 */
#include "FennicSearch.h"

#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Places and sizes of the parts, in twips.
constexpr int kOutline = 15;
// The magnifier ends at 30 + 300 = 330 twips, so text starting at 420 keeps 90 twips clear of it.
constexpr int kTextLeft = 420;
constexpr int kTextTop = 30;
constexpr int kTextWidth = 1800;
constexpr int kTextHeight = 285;
constexpr int kEndSearchSize = 240;
constexpr int kSearchWidth = 300;
constexpr int kSearchHeight = 240;
constexpr int kSearchDropLeft = 30;
constexpr int kEndSearchGap = 50;

// Serves as menu title, caption of entry 0 and first placeholder. HasSearchText tests the word
// "search" separately, so that word stays excluded even when entry 0 is renamed.
const QString kFirstCategory = QStringLiteral("Search");

// The pictures are drawn here rather than shipped, at the screen's pixel ratio.
QPixmap canvas(QSize logical, qreal dpr)
{
    // The pixmap gets the device pixels, but painters on it work in logical units: 20 x 16 at
    // ratio 2 holds 40 x 32 pixels and is still drawn on as 20 x 16.
    QPixmap pixmap(logical * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, so it must be filled before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawMagnifier(QPainter &p, const QRectF &lens, const QColor &colour)
{
    p.setPen(QPen(colour, 1.6));
    p.setBrush(QColor(colour.red(), colour.green(), colour.blue(), 40));
    p.drawEllipse(lens);
    // The handle leaves the lens at its lower right, at 45 degrees.
    const qreal r = lens.width() / 2;
    const QPointF centre = lens.center();
    // An offset of 0.72 r on both axes is about 1.02 r along the diagonal, so the handle starts
    // just outside the rim.
    const QPointF start = centre + QPointF(r * 0.72, r * 0.72);
    p.setPen(QPen(colour, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(start, start + QPointF(r * 0.9, r * 0.9));
}

QPixmap magnifierPicture(QSize size, qreal dpr, bool withArrow, const QColor &colour)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // With a height of 16 the lens is 8.8 wide and centred at 5.9. The handle then ends at 5.9 +
    // 1.62 * 4.4, about 13, which leaves room for its round cap.
    const qreal lensSize = size.height() * 0.55;
    drawMagnifier(p, QRectF(1.5, 1.5, lensSize, lensSize), colour);
    if (withArrow) {
        const qreal x = size.width() - 6.5;
        const qreal y = size.height() / 2.0 + 1;
        QPainterPath arrow;
        arrow.moveTo(x - 2.5, y - 1.5);
        arrow.lineTo(x + 2.5, y - 1.5);
        arrow.lineTo(x, y + 1.5);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(arrow);
    }
    return pixmap;
}

QPixmap endSearchPicture(QSize size, qreal dpr, const QColor &colour)
{
    QPixmap pixmap = canvas(size, dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(disc);
    // Insetting 30% on each side leaves the cross the middle 40% of the disc.
    const qreal inset = disc.width() * 0.3;
    const QRectF cross = disc.adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(cross.topLeft(), cross.bottomRight());
    p.drawLine(cross.topRight(), cross.bottomLeft());
    return pixmap;
}

QLabel *picture(QWidget *parent, const char *name, QSize size)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1StringView(name));
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

FennicSearch::FennicSearch(QWidget *parent) : QWidget{parent}
{
    setObjectName(QStringLiteral("FennicSearch"));
    setFont(tahomaFont(8.25));

    picHolder = new QWidget(this);
    picHolder->setObjectName(QStringLiteral("picHolder"));
    picHolder->setAutoFillBackground(true);
    picHolder->setBackgroundRole(QPalette::Base);

    txtSearch = new QLineEdit(picHolder);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    txtSearch->setFrame(false);
    // The filter sees focus and key events before the text box does, which is what lets keyDown
    // swallow a key.
    txtSearch->installEventFilter(this);

    const qreal dpr = devicePixelRatioF();
    const QColor ink = palette().color(QPalette::Active, QPalette::WindowText);
    const QSize searchSize(twipsToPixels(kSearchWidth), twipsToPixels(kSearchHeight));
    imgSearchDrop = picture(picHolder, "imgSearchDrop", searchSize);
    imgSearchDrop->setPixmap(magnifierPicture(searchSize, dpr, true, ink));
    imgSearchDrop->setCursor(Qt::PointingHandCursor);
    imgSearchDrop->installEventFilter(this);
    // The plain magnifier gets no event filter, so clicking it opens no menu. It starts hidden,
    // which makes the drop-down form the initial one.
    imgSearch = picture(picHolder, "imgSearch", searchSize);
    imgSearch->setPixmap(magnifierPicture(searchSize, dpr, false, ink));
    imgSearch->hide();
    const QSize endSize(twipsToPixels(kEndSearchSize), twipsToPixels(kEndSearchSize));
    imgEndSearch = picture(picHolder, "imgEndSearch", endSize);
    imgEndSearch->setPixmap(endSearchPicture(endSize, dpr, palette().color(QPalette::Disabled, QPalette::WindowText)));
    imgEndSearch->setCursor(Qt::PointingHandCursor);
    imgEndSearch->setToolTip(QStringLiteral("End the search"));
    imgEndSearch->installEventFilter(this);
    imgEndSearch->hide();

    mnuSearch = new QMenu(kFirstCategory, this);
    mnuSearch->setObjectName(QStringLiteral("mnuSearch"));
    AddItem(kFirstCategory);
    // One entry must be checked from the start, because the placeholder restored on losing focus
    // is the checked entry's caption.
    mnuSearchList.first()->setChecked(true);

    // The text box sets the height; the outline and the holder's margin go around it.
    const int textHeight = qMax(twipsToPixels(kTextHeight), txtSearch->sizeHint().height());
    txtSearch->setFixedHeight(textHeight);
    // At 15 twips a pixel this is 19 + 2 * 2 + 2 * 1 = 25 pixels, or more when the font needs a
    // taller text box.
    setFixedHeight(textHeight + 2 * twipsToPixels(kTextTop) + 2 * twipsToPixels(kOutline));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    showPlaceholder(kFirstCategory, false);
    // Qt holds back resize events until a widget is shown, so the parts are placed once here.
    layoutParts();
}

QSize FennicSearch::sizeHint() const
{
    return {twipsToPixels(kTextLeft + kTextWidth + kEndSearchSize + kEndSearchGap + 2 * kOutline), height()};
}

QString FennicSearch::Text() const
{
    return HasSearchText() ? txtSearch->text() : QString();
}

void FennicSearch::setText(const QString &text)
{
    txtSearch->setText(text);
}

bool FennicSearch::SearchDropDown() const
{
    // isHidden reports only the label's own state. isVisible would also be false whenever a parent
    // is not on the screen.
    return !imgSearchDrop->isHidden();
}

void FennicSearch::setSearchDropDown(bool dropDown)
{
    // Both labels lie at the same place, so exactly one of them may show.
    imgSearchDrop->setVisible(dropDown);
    imgSearch->setVisible(!dropDown);
}

QString FennicSearch::SelectedSearchCatagory() const
{
    for (const QAction *entry : mnuSearchList) {
        if (entry->isChecked())
            return entry->text();
    }
    return {};
}

int FennicSearch::ListCount() const
{
    // The constructor adds the first entry and none is ever taken out, so this cannot go below 0.
    // Three entries give 2.
    return int(mnuSearchList.size()) - 1;
}

int FennicSearch::ListIndex(const QString &caption) const
{
    for (int i = 0; i < mnuSearchList.size(); ++i) {
        if (mnuSearchList.at(i)->text().compare(caption, Qt::CaseInsensitive) == 0)
            return i;
    }
    // The first entry also gives 0, so a caller that must tell it from an unknown caption has to
    // compare the caption itself.
    return 0;
}

void FennicSearch::AddItem(const QString &caption)
{
    auto *entry = mnuSearch->addAction(caption);
    entry->setObjectName(QStringLiteral("mnuSearchList%1").arg(mnuSearchList.size()));
    entry->setCheckable(true);
    const int index = int(mnuSearchList.size());
    // The captured index stays right because entries are only appended, never moved or deleted.
    connect(entry, &QAction::triggered, this, [this, index] { chooseCategory(index); });
    mnuSearchList.append(entry);
}

void FennicSearch::RemoveItem(int index)
{
    // Entries are only hidden, so indexes the host holds stay valid.
    if (index > 0 && index < mnuSearchList.size())
        mnuSearchList.at(index)->setVisible(false);
}

void FennicSearch::EditSearchCatagories(int index, const QString &caption)
{
    // Index 0 is accepted here, unlike in RemoveItem: the first entry can be renamed but not
    // hidden. Indexes outside the list are ignored.
    if (index >= 0 && index < mnuSearchList.size())
        mnuSearchList.at(index)->setText(caption);
}

bool FennicSearch::HasSearchText() const
{
    const QString text = txtSearch->text();
    if (text.isEmpty() || text.compare(QStringLiteral("search"), Qt::CaseInsensitive) == 0)
        return false;
    // Hidden entries count too, and letter case matters: with a category "Name", the text "Name"
    // is a placeholder but "name" is search text.
    for (const QAction *entry : mnuSearchList) {
        if (entry->text() == text)
            return false;
    }
    return true;
}

void FennicSearch::showPlaceholder(const QString &caption, bool selectAll)
{
    QPalette p = txtSearch->palette();
    // Without a colour group, setColor sets the colour for all groups, so the grey holds whether
    // or not the window is active.
    p.setColor(QPalette::Text, palette().color(QPalette::Disabled, QPalette::Text));
    txtSearch->setPalette(p);
    txtSearch->setText(caption);
    // The box may already have the focus, so no FocusIn will empty it. With the caption selected,
    // the next character typed replaces it.
    if (selectAll)
        txtSearch->selectAll();
}

void FennicSearch::setTyping()
{
    QPalette p = txtSearch->palette();
    p.setColor(QPalette::Text, palette().color(QPalette::Active, QPalette::Text));
    txtSearch->setPalette(p);
}

void FennicSearch::updateEndSearch()
{
    imgEndSearch->setVisible(HasSearchText());
}

void FennicSearch::chooseCategory(int index)
{
    // Qt has already toggled the entry when triggered arrives, so picking the checked one again
    // has just unchecked it. Clearing all and checking the chosen one leaves exactly one checked.
    for (QAction *entry : std::as_const(mnuSearchList))
        entry->setChecked(false);
    QAction *chosen = mnuSearchList.at(index);
    chosen->setChecked(true);
    if (!HasSearchText())
        showPlaceholder(chosen->text(), true);
    // Sent last, so a host that asks for the selected category in its handler gets the new one.
    Q_EMIT SearchFieldClick(chosen->text());
}

void FennicSearch::endSearch()
{
    imgEndSearch->hide();
    txtSearch->clear();
    // The box is left empty in the typing colour; the caption returns when the focus leaves.
    setTyping();
    txtSearch->end(false);
    Q_EMIT SearchCleared();
}

void FennicSearch::openCategoryMenu()
{
    // popup returns at once; the choice arrives later through the entry's triggered signal.
    mnuSearch->popup(mapToGlobal(QPoint(imgSearchDrop->width(), imgSearch->height())));
}

bool FennicSearch::keyDown(QKeyEvent *event)
{
    // The text box has not handled this key yet, so this judges the text before it. For the first
    // character typed, the picture appears on the key's release.
    updateEndSearch();
    if (HasSearchText())
        setTyping();
    int key = event->key();
    Qt::KeyboardModifiers modifiers = event->modifiers();
    // The host gets references to local copies, and only a key of 0 is acted on afterwards.
    Q_EMIT KeyDown(key, modifiers);
    if (key == 0)
        return true;

    const QString text = event->text();
    // Keys without text, such as the arrows, go on to the text box with no KeyPress signal.
    if (text.isEmpty())
        return false;
    const QChar typed = text.front();
    QChar character = typed;
    // If the host turns "a" into "A", "A" is inserted at the cursor and the event is swallowed, so
    // "a" does not follow it.
    Q_EMIT KeyPress(character);
    if (character == typed)
        return false;
    // Changed by the host: type its character instead, or nothing when it cancelled.
    if (!character.isNull() && character.isPrint())
        txtSearch->insert(QString(character));
    return true;
}

bool FennicSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtSearch) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!HasSearchText()) {
                txtSearch->clear();
                setTyping();
            }
            break;
        case QEvent::FocusOut:
            if (!HasSearchText())
                showPlaceholder(SelectedSearchCatagory(), false);
            break;
        case QEvent::KeyPress:
            return keyDown(static_cast<QKeyEvent *>(event));
        case QEvent::KeyRelease: {
            auto *keyEvent = static_cast<QKeyEvent *>(event);
            updateEndSearch();
            int key = keyEvent->key();
            Qt::KeyboardModifiers modifiers = keyEvent->modifiers();
            Q_EMIT KeyUp(key, modifiers);
            break;
        }
        default:
            break;
        }
        // Returning false lets the text box handle the event as well; only keyDown can hold one
        // back.
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *label = qobject_cast<QWidget *>(watched);
        // The label that was pressed also gets the release, even when the pointer has moved off
        // it. The position test lets the user cancel a click by dragging away.
        if (mouse->button() == Qt::LeftButton && label && label->rect().contains(mouse->position().toPoint())) {
            if (watched == imgEndSearch)
                endSearch();
            else if (watched == imgSearchDrop)
                openCategoryMenu();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FennicSearch::layoutParts()
{
    const int outline = twipsToPixels(kOutline);
    picHolder->setGeometry(outline, outline, width() - 2 * outline, height() - 2 * outline);
    const int holderWidth = picHolder->width();
    const int holderHeight = picHolder->height();

    imgSearchDrop->move(twipsToPixels(kSearchDropLeft), (holderHeight - imgSearchDrop->height()) / 2);
    imgSearch->move(imgSearchDrop->pos());
    const int gap = twipsToPixels(kEndSearchGap);
    imgEndSearch->move(holderWidth - imgEndSearch->width() - gap, (holderHeight - imgEndSearch->height()) / 2);
    const int textLeft = twipsToPixels(kTextLeft);
    // At the hinted width the text box gets 2540 - 30 - 420 - 240 - 50 = 1800 twips, which is
    // kTextWidth. Its right edge stays clear of the end-search picture even while that is hidden,
    // and a very narrow control gives width 0, not a negative one.
    txtSearch->setGeometry(textLeft, (holderHeight - txtSearch->height()) / 2,
                           qMax(0, holderWidth - textLeft - imgEndSearch->width() - gap), txtSearch->height());
}

void FennicSearch::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void FennicSearch::paintEvent(QPaintEvent *)
{
    // The outline: the control's own background shows as a thin frame around the holder.
    QPainter p(this);
    // The whole area is filled, but the holder covers all except the outer 15 twips.
    p.fillRect(rect(), palette().color(QPalette::Mid));
}

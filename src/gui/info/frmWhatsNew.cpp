#include "frmWhatsNew.h"
#include "widgets/ScreenFit.h"

#include "settings/Product.h"
#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QVBoxLayout>

namespace {

// Wide enough for the 24 pt title in a sans-serif wider than Tahoma.
constexpr int widthTwips = 11700;
constexpr int heightTwips = 7500;

// Qt keeps a heading's relative size ("xx-large" for h1) next to a point
// size from a style rule, and the relative size wins; in a browser the rule
// wins. Drop the relative size wherever a rule gave a point size.
void applyStyledPointSizes(QTextDocument *document)
{
    struct Span
    {
        int position;
        int length;
        QTextCharFormat format;
    };
    const auto overridden = [](const QTextCharFormat &format) {
        return format.hasProperty(QTextFormat::FontPointSize) && format.hasProperty(QTextFormat::FontSizeAdjustment);
    };
    // Collected first: changing a format merges fragments under a running iterator.
    QList<Span> spans;
    QList<QTextBlock> blocks;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (overridden(block.charFormat()))
            blocks.append(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (overridden(fragment.charFormat()))
                spans.append({fragment.position(), fragment.length(), fragment.charFormat()});
        }
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (Span &span : spans) {
        span.format.clearProperty(QTextFormat::FontSizeAdjustment);
        cursor.setPosition(span.position);
        cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(span.format);
    }
    for (const QTextBlock &block : std::as_const(blocks)) {
        QTextCharFormat format = block.charFormat();
        format.clearProperty(QTextFormat::FontSizeAdjustment);
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(format);
    }
    cursor.endEditBlock();
}

} // namespace

frmWhatsNew::frmWhatsNew(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmWhatsNew"));
    setWindowTitle(QStringLiteral("What's New"));
    fitToScreen(this, QSize(twipsToPixels(widthTwips), twipsToPixels(heightTwips)));

    m_cbrMain = new QFrame(this);
    m_cbrMain->setObjectName(QStringLiteral("cbrMain"));
    m_cbrMain->setAutoFillBackground(true);
    QPalette band = m_cbrMain->palette();
    band.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    band.setColor(QPalette::WindowText, Qt::white);
    m_cbrMain->setPalette(band);

    m_lblWhatsNew = new QLabel(m_cbrMain);
    m_lblWhatsNew->setObjectName(QStringLiteral("lblWhatsNew"));
    m_lblWhatsNew->setFont(tahomaFont(24));
    m_lblWhatsNew->setText(QStringLiteral("What's New in ") + productName());
    auto *bandLayout = new QVBoxLayout(m_cbrMain);
    bandLayout->setContentsMargins(twipsToPixels(120), twipsToPixels(60), twipsToPixels(120), twipsToPixels(60));
    bandLayout->addWidget(m_lblWhatsNew);

    m_WebBrowser1 = new QTextBrowser(this);
    m_WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // No frame: the page runs edge to edge under the band, as the window is meant to look.
    m_WebBrowser1->setFrameShape(QFrame::NoFrame);
    m_WebBrowser1->setOpenLinks(false);
    // A page shown, never edited: nothing to undo.
    m_WebBrowser1->document()->setUndoRedoEnabled(false);
    // The window sees Escape before the page does.
    m_WebBrowser1->installEventFilter(this);
    m_WebBrowser1->viewport()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_cbrMain);
    layout->addWidget(m_WebBrowser1, 1);

    m_releaseNotes = releaseHistory();
    displayReleaseNotes();
}

frmWhatsNew::~frmWhatsNew() = default;

void frmWhatsNew::displayReleaseNotes()
{
    // The page takes the window's colour, so it reads as part of the window.
    QPalette page = m_WebBrowser1->palette();
    page.setColor(QPalette::Base, palette().color(QPalette::Window));
    page.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    m_WebBrowser1->setPalette(page);

    // Browsers match element names and properties whatever their case; Qt's
    // style sheet reader only matches lower case ("H1" would match nothing).
    QTextDocument *document = m_WebBrowser1->document();
    document->setDefaultStyleSheet(releaseNotesStyleSheet().toLower());

    // Browsers draw an <li> outside a list as a bulleted item; Qt bullets only
    // items inside a list. Each run of items goes into a list that adds no
    // indent or spacing of its own, so the item rule alone places them.
    static const QRegularExpression itemRun(QStringLiteral("((?:<li>.*?</li>)+)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    QString html = releaseNotesHtml(m_releaseNotes);
    html.replace(itemRun, QStringLiteral("<ul style=\"margin-top: 0; margin-bottom: 0; -qt-list-indent: 0\">\\1</ul>"));
    m_WebBrowser1->setHtml(html);
    applyStyledPointSizes(document);

    // Page margins: 2 pixels on the left, none elsewhere. Set after the page
    // is loaded, which rebuilds the root frame with the default margin.
    QTextFrameFormat body = document->rootFrame()->frameFormat();
    body.setMargin(0);
    body.setLeftMargin(2);
    document->rootFrame()->setFrameFormat(body);
}

bool frmWhatsNew::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmWhatsNew::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

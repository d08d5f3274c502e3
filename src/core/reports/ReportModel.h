#pragma once

#include <QColor>
#include <QLine>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

#include <functional>

// The band model of a report: what is printed where, in twips (1440 to the
// inch), as plain data. The layout pass turns it and a data source into a page
// plan; nothing here needs a font database or a paint device.

enum class BandKind { ReportHeader, PageHeader, GroupHeader, Detail, GroupFooter, PageFooter, ReportFooter };

// A font as a report names it; the painter maps the family to one installed
// (ReportFonts).
struct FontFace
{
    QString family{QStringLiteral("Arial")};
    qreal points{10};
    bool bold{false};
    bool italic{false};

    friend bool operator==(const FontFace &, const FontFace &) = default;
};

// What a field shows besides a column of the current row.
enum class FieldSource {
    Column,     // the bound column (or nothing, when unbound and set by a format callback)
    PageNumber, // the page being printed
    PageCount,  // the pages of the whole report (known once the layout is done)
};

// A running figure over the detail rows: of the group, for a field in a group
// footer; of the whole report, for a field in the report footer.
enum class Summary { None, Count, Sum, Average };

struct ReportItem
{
    enum class Kind { Label, Field, Line, Picture };

    Kind kind{Kind::Label};
    QString name;
    QRect rect;   // left, top, width, height within the band
    QLine line;   // for lines: from and to within the band
    QString text; // a label's text, a field's text before it is formatted
    QString column; // a field's column; a picture's column, whose value is a ReportPicture
    FieldSource source{FieldSource::Column};
    Summary summary{Summary::None};
    // Number format for numbers and page numbers ("#,##0", "0.00"); empty: as the value reads.
    QString format;
    FontFace font;
    Qt::Alignment alignment{Qt::AlignLeft};
    QColor color{Qt::black};
};

class BandFormat;

struct Band
{
    Band() = default;
    explicit Band(BandKind bandKind) : kind{bandKind} {}

    BandKind kind{BandKind::Detail};
    QString name;
    int height{0};
    QColor background; // invalid: none
    QList<ReportItem> items;
    // Called before each printing of the band: reads the current row, changes texts.
    std::function<void(BandFormat &)> onFormat;
    // Column titles over a list that may run on: printed again at the top of
    // every further page, under the page header, until another such band or one
    // that ends it is printed.
    bool repeatOnNewPage{false};
    // Ends the repeating of the band above: a new part of the report begins.
    bool endsRepeat{false};
    // Room (in twips) the band after this one needs on the same page: a title
    // that cannot have its first line under it starts a new page.
    int keepWithNext{0};

    int indexOf(QStringView itemName) const;
};

// A group on one column: its header before, and its footer after, every run of
// consecutive rows with the same value in that column.
struct ReportGroup
{
    QString column;
    Band header{BandKind::GroupHeader};
    Band footer{BandKind::GroupFooter};
};

struct ReportDefinition
{
    QString name;                 // the report's own name, e.g. for the page footer
    QString title;                // shown by a preview window
    QSize pageSize{11906, 16838}; // A4 portrait
    int marginLeft{480};
    int marginRight{480};
    int marginTop{720};
    int marginBottom{720};

    Band reportHeader{BandKind::ReportHeader};
    Band pageHeader{BandKind::PageHeader};
    QList<ReportGroup> groups; // outermost first
    Band detail{BandKind::Detail};
    // Rows of several kinds (a summary, a chart, a list): when kindColumn is set,
    // a row's whole number in that column picks its band from detailKinds; a
    // row of any other number prints `detail`.
    QString kindColumn;
    QList<Band> detailKinds;
    Band pageFooter{BandKind::PageFooter};
    Band reportFooter{BandKind::ReportFooter};
    // Called once, before the first band is laid out.
    std::function<void()> onReportStart;
};

// Builders for the common cases, so a report reads like its layout table.
ReportItem makeLabel(const QString &name, const QString &text, QRect rect, FontFace font,
                     Qt::Alignment alignment = Qt::AlignLeft, QColor color = Qt::black);
ReportItem makeField(const QString &name, const QString &column, QRect rect, FontFace font,
                     Qt::Alignment alignment = Qt::AlignLeft, QColor color = Qt::black);
ReportItem makeLine(const QString &name, QLine line);
// A drawing (ReportPicture) from a column of the row, scaled into rect.
ReportItem makePicture(const QString &name, const QString &column, QRect rect);

// "#,##0"-style number text: a "," asks for thousands separators, the digits
// after "." for decimals; an empty format gives the number as it reads.
QString formatNumber(double value, const QString &format);

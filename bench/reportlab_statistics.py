#!/usr/bin/python3
"""The peer of quorvelctl's Call Point Statistics report for bench_reports: what
a site's IT person would script instead, with Python's reportlab. Reads the
same calls with the same statement and writes the same listing to a PDF: the
report's title lines, the column titles on every page, a line per call (call
point, priority, length) grouped by call point with the group's number of
calls, average and total, the page footer and the end line; Liberation Sans
embedded, as quorvelctl embeds it.

Needs python3-reportlab (and python3-psycopg2 for PostgreSQL), installed by
the benchmark's own instructions: apt-get install python3-reportlab python3-psycopg2

    reportlab_statistics.py --sqlite FILE FROM TO OUT.pdf
    reportlab_statistics.py --postgres "host=127.0.0.1 port=5432 dbname=quorvel user=quorvel password=..." FROM TO OUT.pdf

FROM and TO as 2024-05-01T00:00:00. Prints the number of pages written.
"""

import sys
from datetime import datetime

from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

FONTS = "/usr/share/fonts/truetype/liberation2/"
TWIP = 1 / 20.0  # points

STATEMENT = {
    "sqlite": "SELECT TransID, CallPointCode, CallPoint, CallStart, CallEnd, CallCode FROM CallTransactions "
              "WHERE CallStart >= ? AND CallEnd <= ? AND CallEnd <> ? ORDER BY CallPointCode, CallStart, TransID",
    "postgres": "SELECT TransID, CallPointCode, CallPoint, CallStart, CallEnd, CallCode FROM CallTransactions "
                "WHERE CallStart >= %s AND CallEnd <= %s AND CallEnd <> %s "
                "ORDER BY CallPointCode, CallStart, TransID",
}


def length_text(seconds):
    return "%d:%02d" % (seconds // 60, seconds % 60)


def as_datetime(value):
    if isinstance(value, datetime):
        return value
    return datetime.fromisoformat(str(value).replace("T", " ")[:19])


def rows(engine, where, start, end):
    zero = datetime(1899, 12, 30)
    if engine == "--sqlite":
        import sqlite3
        conn = sqlite3.connect(where)
        cursor = conn.execute(STATEMENT["sqlite"], (start.strftime("%Y-%m-%d %H:%M:%S"),
                                                    end.strftime("%Y-%m-%d %H:%M:%S"),
                                                    zero.strftime("%Y-%m-%d %H:%M:%S")))
    else:
        import psycopg2
        conn = psycopg2.connect(where)
        cursor = conn.cursor(name="calls")  # read as it goes, not all at once
        cursor.itersize = 10000
        cursor.execute(STATEMENT["postgres"], (start, end, zero))
    for row in cursor:
        yield row
    conn.close()


class Listing:
    def __init__(self, path, start, end):
        pdfmetrics.registerFont(TTFont("Sans", FONTS + "LiberationSans-Regular.ttf"))
        pdfmetrics.registerFont(TTFont("Sans-Bold", FONTS + "LiberationSans-Bold.ttf"))
        self.c = canvas.Canvas(path, pagesize=A4)
        self.c.setTitle("Call Point Statistics")
        self.width, self.height = A4
        self.left = (self.width - 10630 * TWIP) / 2
        self.top = self.height - 720 * TWIP
        self.bottom = 720 * TWIP + 570 * TWIP
        self.page = 0
        self.dates = "Reporting Dates: %s to %s (Inclusive)" % (start.strftime("%d/%b/%Y %H:%M:%S"),
                                                                end.strftime("%d/%b/%Y %H:%M:%S"))
        self.printed = datetime.now().strftime("Printed: %d %b %Y | %H:%M:%S")
        self.y = None

    def text(self, x_twips, y_twips, text, size=9, bold=False, right=None, grey=False):
        self.c.setFont("Sans-Bold" if bold else "Sans", size)
        self.c.setFillGray(0.5 if grey else 0)
        x = self.left + x_twips * TWIP
        y = self.y - y_twips * TWIP - size
        if right is not None:
            self.c.drawRightString(self.left + right * TWIP, y, text)
        else:
            self.c.drawString(x, y, text)

    def begin_page(self):
        self.page += 1
        self.y = self.top
        if self.page == 1:
            self.text(0, 142, "Quorvel", 20.5, True)
            self.text(0, 709, "Call Point Statistics", 20.5)
            self.text(0, 1276, self.dates, 10)
            self.text(0, 1843, "The generated report is showing All Calls", 10)
            self.y -= 2160 * TWIP
        self.text(0, 142, "Call Point", 9, True)
        self.text(1559, 142, "Call Priority", 9, True)
        self.text(3118, 142, "Call Length", 9, True)
        self.c.setLineWidth(0.75)
        self.c.line(self.left, self.y - 425 * TWIP, self.left + 9638 * TWIP, self.y - 425 * TWIP)
        self.y -= 540 * TWIP

    def end_page(self):
        self.y = self.bottom
        self.text(0, 0, "rptCallStatistics2", 8, grey=True)
        self.text(0, 283, self.printed, 8, grey=True)
        self.text(0, 0, "Page %d" % self.page, 8.5, right=10630)
        self.c.showPage()

    def need(self, twips):
        if self.y is None:
            self.begin_page()
        elif self.y - twips * TWIP < self.bottom:
            self.end_page()
            self.begin_page()

    def detail(self, name, code, seconds):
        self.need(285)
        self.text(0, 0, name, 9, True)
        self.text(1559, 0, "Standard" if code.upper() == "NN" else "Assist")
        self.text(3118, 0, length_text(seconds))
        self.y -= 285 * TWIP

    def group_footer(self, count, total):
        self.need(510)
        self.c.setFillGray(0.878)
        self.c.rect(self.left, self.y - 510 * TWIP, 10630 * TWIP, 510 * TWIP, stroke=0, fill=1)
        self.c.line(self.left, self.y, self.left + 9638 * TWIP, self.y)
        self.text(0, 142, "No. of Calls: %d" % count)
        self.text(3118, 142, "Average: " + length_text(round(total / count)))
        self.text(4961, 142, "Total: " + length_text(total))
        self.y -= 510 * TWIP

    def finish(self):
        self.need(360)
        self.text(0, 0, "*** END OF REPORT ***", 8.5)
        self.end_page()
        self.c.save()


def main(argv):
    if len(argv) != 6 or argv[1] not in ("--sqlite", "--postgres"):
        sys.stderr.write(__doc__)
        return 2
    start, end = as_datetime(argv[3]), as_datetime(argv[4])
    listing = Listing(argv[5], start, end)
    group, count, total = None, 0, 0
    for _, code, name, call_start, call_end, call_code in rows(argv[1], argv[2], start, end):
        seconds = int((as_datetime(call_end) - as_datetime(call_start)).total_seconds())
        if code != group:
            if group is not None:
                listing.group_footer(count, total)
            group, count, total = code, 0, 0
            listing.need(195)
            listing.y -= 195 * TWIP
        listing.detail(name, call_code, seconds)
        count += 1
        total += seconds
    if group is not None:
        listing.group_footer(count, total)
    listing.finish()
    print("%d pages written to %s" % (listing.page, argv[5]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

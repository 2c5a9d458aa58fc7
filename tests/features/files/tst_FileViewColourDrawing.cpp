/*
 * Checks pixel by pixel that the file view's way of drawing highlight colours gives the same
 * picture as Qt's own text layout formats. For each data row the view gets a file, optional line
 * marks, the colours and an optional selection, and is grabbed as an image. A reference editor is
 * then built from that finished view, given the same marks, selection and scroll position, and
 * grabbed once before and once after its lines are coloured. The first grab proves that colours
 * are visible; the second must equal the view's picture exactly.
 */
#include "TestRegistry.h"
#include "design_system/ZelmorPalette.h"
#include "features/files/ui/HighlightedFileView.h"
#include "rendering/SyntaxHighlighter.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

using namespace zelmor;

namespace {

// The tab, the accented letter, the arrow and the template string are there on purpose: a colour
// placed by byte offset instead of character position would land on the wrong text after them.
const QString typeScriptSource
    = QStringLiteral("import { createServer } from 'node:http';\n\n// Answers every request with a greeting.\n"
                     "export function start(port: number): void {\n"
                     "\tconst server = createServer((request, response) => {\n"
                     "        response.writeHead(200, { 'content-type': 'text/plain' });\n"
                     "        response.end(`héllo from ${request.url} → ok`);\n    });\n"
                     "    server.listen(port !== 0 ? port : 8080);\n}\n");

const QString pythonSource = QStringLiteral("import sys\n\n\nclass Greeter:\n    \"\"\"Says hello.\"\"\"\n\n"
                                            "    def greet(self, name: str) -> str:\n"
                                            "        return f\"hello {name}\"  # a comment\n\n"
                                            "if __name__ == \"__main__\":\n    print(Greeter().greet(sys.argv[1]))\n");

const QString rustSource = QStringLiteral("use std::collections::HashMap;\n\n/// Counts words.\n"
                                          "pub fn count(text: &str) -> HashMap<&str, usize> {\n"
                                          "    let mut counts = HashMap::new();\n"
                                          "    for word in text.split_whitespace() {\n"
                                          "        *counts.entry(word).or_insert(0) += 1;\n    }\n    counts\n}\n");

const QString jsonSource = QStringLiteral("{\n  \"name\": \"zelmor\",\n  \"version\": 3,\n  \"private\": true,\n"
                                          "  \"tags\": [\"a\", null, 1.5e3]\n}\n");

// The reference: a plain text edit shaped like the file view, whose lines
// are laid out again with their colours as formats (the general way the
// text layout colours text).
class FormattedReference final : public QPlainTextEdit {
public:
    // Font, palette, text, gutter width and size are read once, here, so the view must already
    // hold its file and have its final size. The left margin stands in for the gutter, which makes
    // the text start at the same x position in both viewports.
    explicit FormattedReference(const HighlightedFileView& like)
    {
        setReadOnly(true);
        setTextInteractionFlags(like.textInteractionFlags());
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setFrameShape(QFrame::NoFrame);
        setFont(like.font());
        setPalette(like.palette());
        setPlainText(like.toPlainText());
        setViewportMargins(like.gutterWidth(), 0, 0, 0);
        resize(like.size());
    }

    // Span positions count from the start of the document, while a layout's format ranges count
    // from the start of their line, so each span is cut to the line and shifted. For a line
    // covering positions 10 to 15, a span starting at 8 with length 4 ends at 12; it is cut to 10
    // to 12 and becomes start 0, length 2.
    void colourLines(const QList<HighlightSpan>& spans)
    {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            const qsizetype start = block.position();
            // A block's length includes its paragraph separator, which is not part of the text to
            // colour, hence the minus one.
            const qsizetype end = start + block.length() - 1;
            QList<QTextLayout::FormatRange> ranges;
            for (const HighlightSpan& span : spans) {
                const qsizetype from = std::max(span.start, start);
                const qsizetype to = std::min(span.start + span.length, end);
                // Skips spans that lie wholly outside this line, and empty ones. A span over
                // several lines, such as a block string, passes here once for each line it
                // touches.
                if (to <= from)
                    continue;
                QTextLayout::FormatRange range;
                range.start = int(from - start);
                range.length = int(to - from);
                range.format.setForeground(QColor::fromRgb(span.rgb));
                ranges.append(range);
            }
            // Replaces the line's whole set of formats, so a line without spans ends up with none.
            // The formats live in the layout and not in the document, so the text and its undo
            // history stay untouched.
            block.layout()->setFormats(ranges);
        }
    }

    // Lines are counted from 1 and both ends are included, while block numbers start at 0: marking
    // 3 to 5 takes blocks 2, 3 and 4.
    void markLines(int first, int last)
    {
        QList<QTextEdit::ExtraSelection> selections;
        QColor band = ZelmorPalette::accent().color();
        // The band's colour and opacity have to equal what the file view paints for revealed
        // lines, or the rows with marks differ even when the text colours are right.
        band.setAlphaF(0.16);
        for (int line = first; line <= last; ++line) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document()->findBlockByNumber(line - 1));
            selection.format.setBackground(band);
            // Without this property the background would cover just the selected text, and these
            // cursors select none; with it the band spans the full width.
            selection.format.setProperty(QTextFormat::FullWidthSelection, true);
            selections << selection;
        }
        setExtraSelections(selections);
    }
};

// The fixed format gives 32 bits per pixel, which the comparison relies on when it reads scan
// lines as QRgb values.
QImage drawn(QWidget* viewport)
{
    return viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

int differingPixels(const QImage& a, const QImage& b)
{
    // Pictures of different size cannot be compared pixel by pixel. The result -1 is neither zero
    // nor above the threshold, so both checks in the test fail on it.
    if (a.size() != b.size())
        return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            count += left[x] != right[x] ? 1 : 0;
    }
    return count;
}

void selectLine(QPlainTextEdit& edit, int line)
{
    // Line numbers start at 1, and 0 in a data row means that nothing is selected.
    if (line <= 0)
        return;
    QTextCursor cursor(edit.document()->findBlockByNumber(line - 1));
    // Keeping the anchor at the line's start selects its text up to, but not including, the line
    // break.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

} // namespace

class FileViewColourDrawingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The appearance is shared by the whole process, so a dark row would otherwise change the
    // tests that run after it. Qt Test calls this after each row, also after one that failed.
    void cleanup() { ZelmorAppearance::shared().setAppearanceSetting(Appearance::light); }

    // The file view draws the highlighter's colours over the lines as they
    // were first laid out; the pixels are the same as lines laid out again
    // with their colours as formats.
    void colouredLinesMatchLinesLaidOutWithTheirColours_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("dark");
        // In these three columns 0 means none; other values are line numbers counted from 1, with
        // markTo included in the range.
        QTest::addColumn<int>("markFrom");
        QTest::addColumn<int>("markTo");
        QTest::addColumn<int>("selected");
        QTest::newRow("typescript, light") << "a.ts" << typeScriptSource << false << 0 << 0 << 0;
        QTest::newRow("typescript, dark") << "a.ts" << typeScriptSource << true << 0 << 0 << 0;
        QTest::newRow("typescript, lines marked") << "a.ts" << typeScriptSource << false << 3 << 5 << 0;
        QTest::newRow("typescript, a line selected") << "a.ts" << typeScriptSource << false << 0 << 0 << 4;
        QTest::newRow("python, light") << "a.py" << pythonSource << false << 0 << 0 << 0;
        QTest::newRow("rust, dark, a line marked") << "lib.rs" << rustSource << true << 2 << 2 << 0;
        QTest::newRow("json, dark") << "package.json" << jsonSource << true << 0 << 0 << 0;
    }

    void colouredLinesMatchLinesLaidOutWithTheirColours()
    {
        QFETCH(QString, path);
        QFETCH(QString, source);
        QFETCH(bool, dark);
        QFETCH(int, markFrom);
        QFETCH(int, markTo);
        QFETCH(int, selected);
        // Set before either editor is created, and matched by the highlight theme below, so that
        // background and text colours belong to the same appearance.
        ZelmorAppearance::shared().setAppearanceSetting(dark ? Appearance::dark : Appearance::light);
        const HighlightTheme theme = dark ? HighlightTheme::githubDark : HighlightTheme::githubLight;
        const std::optional<HighlightedText> colours
            = SyntaxHighlighter::highlightNow(source, highlightLanguage(path), theme);
        // Stops the row here if highlighting gave nothing, since the optional is dereferenced
        // further down.
        QVERIFY(colours && !colours->spans.isEmpty());

        HighlightedFileView view;
        view.resize(640, 320);
        view.setFile(path, source);
        if (markFrom > 0)
            view.reveal(QUuid::createUuid(), markFrom, markTo);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // No blinking text cursor in either drawing.
        view.clearFocus();
        // Applied after the window is exposed, so the lines were already laid out without colours.
        // That is the case under test; colours given before the first layout would not show
        // whether drawing over finished lines works.
        view.applyHighlight(*colours);
        selectLine(view, selected);
        const QImage coloured = drawn(view.viewport());
        // Proves that the view took its own colouring path for at least one block.
        QVERIFY(view.colouredBlockCount() > 0);

        FormattedReference reference(view);
        if (markFrom > 0)
            reference.markLines(markFrom, markTo);
        selectLine(reference, selected);
        // The view may have scrolled to show a marked or selected line. The reference has to show
        // the same lines, or the pictures would differ for a reason unrelated to colour.
        reference.verticalScrollBar()->setValue(view.verticalScrollBar()->value());
        reference.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reference));
        reference.clearFocus();
        // Grabbed before the lines are coloured, as the baseline for the visibility check; after
        // the next step this state is gone.
        const QImage plain = drawn(reference.viewport());
        reference.colourLines(colours->spans);
        const QImage expected = drawn(reference.viewport());

        // The colours show at all, so the comparison below means something.
        QVERIFY(differingPixels(plain, expected) > 50);
        // There is no tolerance: a single pixel that is off fails the row.
        const int differing = differingPixels(coloured, expected);
        if (differing != 0) {
            const QString folder = QStringLiteral(ZELMOR_SCREENSHOT_DIR);
            QDir().mkpath(folder);
            // Turns the row's name into a usable file name: each run of other characters becomes
            // one dash, so "typescript, light" gives "typescript-light". The two pictures then lie
            // side by side for a look by eye.
            const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
            coloured.save(folder + QStringLiteral("/colours-drawn-") + name + QStringLiteral(".png"));
            expected.save(folder + QStringLiteral("/colours-expected-") + name + QStringLiteral(".png"));
        }
        QCOMPARE(differing, 0);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its generated moc code included after the class,
// hence the line that follows.
ZELMOR_REGISTER_TEST(FileViewColourDrawingTest)
#include "tst_FileViewColourDrawing.moc"

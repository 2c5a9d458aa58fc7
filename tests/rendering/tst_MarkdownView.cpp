/*
 * Checks Markdown from parsed text to drawn pixels. The first tests work on AttributedText: parsed
 * inlines go through MarkdownAttributes, the find term through highlightMatches, and the resulting
 * runs are compared piece by piece. Later ones hand parsed blocks to a MarkdownContentView and
 * read its QTextDocument, its height or a grabbed image. The link test calls the view's static
 * handlers directly and needs no view. Tests that depend on light or dark set the shared
 * appearance first and clear it at the end, because that setting is common to the whole program.
 */
#include "RenderingTestTypes.h"
#include "TestRegistry.h"
#include "rendering/MarkdownDocument.h"
#include "rendering/ui/AttributedText.h"
#include "rendering/ui/MarkdownContentView.h"

#include <QDir>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>
#include <QtTest>

using namespace zelmor;

namespace {

const QColor highlight(0xF2, 0xB8, 0x4B);

// The single run has an empty format, so a background found later can only have come from
// highlightMatches.
AttributedText plain(const QString& text)
{
    AttributedText attributed;
    attributed.append(text, QTextCharFormat());
    return attributed;
}

// The highlighted stretches of a text, as "[text]" pieces.
QString marked(const AttributedText& text)
{
    QString out;
    // It asks whether a background is set at all, not which colour it has. Runs are not joined, so
    // two matches side by side read "[aa][aa]" and not "[aaaa]".
    for (const AttributedText::Run& run : text.runs)
        out += run.format.hasProperty(QTextFormat::BackgroundBrush) ? u'[' + run.text + u']' : run.text;
    return out;
}

// All character fragments of a document with their formats.
QList<QTextFragment> fragments(QTextDocument* document)
{
    QList<QTextFragment> result;
    // Stepping from block to block also passes through the blocks inside table cells, so there is
    // no need to descend into frames.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            result.append(it.fragment());
    }
    return result;
}

// The list starts at 7 and is interrupted by a nested bullet, the table has one column for each
// alignment, and "find" occurs both in the code block and in the last line. documentStructure and
// screenshots rely on these details, so change them together.
const char* const sample = "# Release notes\n\n"
                           "Agents now stream **bold** and *italic* text, `inline code`, ~~old~~ and a "
                           "[link](https://example.com) or a file [src/app.ts:12](src/app.ts:12).\n\n"
                           "## Changes\n\n"
                           "7. First item\n8. Second item with\n   - a nested bullet\n9. Third\n\n"
                           "> A quoted remark\n> that continues\n\n"
                           "```ts\nconst answer = 42;\nfunction find(term: string) {}\n```\n\n"
                           "| Name | Count | Share |\n|:--|:-:|--:|\n| alpha | 1 | 10% |\n| beta | 22 | 90% |\n\n"
                           "---\n\nThe end, find me.";

} // namespace

class MarkdownViewTest : public QObject {
    Q_OBJECT

private slots:
    void highlightMatches_data();
    void highlightMatches();
    void matchInsideLinkKeepsLink();
    void inlineAttributes();
    void fileLinksFollowTheStyle();
    void linkHandler();
    void emptyContentTakesNoHeight();
    void documentStructure();
    void findTermReachesCodeAndCells();
    void screenshots_data();
    void screenshots();
};

void MarkdownViewTest::highlightMatches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("expected");

    // A term made of blanks alone has nothing to look for, and the text must come back untouched.
    QTest::newRow("spaces only") << QStringLiteral("a b") << QStringLiteral("  ") << QStringLiteral("a b");
    // The blanks around the term must not count, as the first "foo" has none before it. The o with
    // two dots matches a plain o, while "fox" differs in its last letter.
    QTest::newRow("case and diacritics") << QStringLiteral("foo FOO f\u00F6o fox") << QStringLiteral(" Foo ")
                                         << QStringLiteral("[foo] [FOO] [f\u00F6o] fox");
    // The search goes on behind the end of a match: units 0 to 1, then 2 to 3, never 1 to 2.
    QTest::newRow("no overlaps") << QStringLiteral("aaaa") << QStringLiteral("aa") << QStringLiteral("[aa][aa]");
    QTest::newRow("no match") << QStringLiteral("abc") << QStringLiteral("x") << QStringLiteral("abc");
    // The first e and the combining accent after it form one character of two code units. Marking
    // the e alone would split it, so only the e at index 3 counts.
    QTest::newRow("half a character is skipped")
        << QStringLiteral("e\u0301 e") << QStringLiteral("e") << QStringLiteral("e\u0301 [e]");
    // Line breaks at the ends of the term are dropped like spaces, leaving "b". The break in the
    // text stays outside the mark.
    QTest::newRow("term with line break")
        << QStringLiteral("a\nb") << QStringLiteral("\nb\n") << QStringLiteral("a\n[b]");
}

void MarkdownViewTest::highlightMatches()
{
    QFETCH(QString, text);
    QFETCH(QString, term);
    QFETCH(QString, expected);
    const AttributedText input = plain(text);
    // The namespace has to be written out, because inside the class the test slot of the same name
    // hides the function.
    const AttributedText result = zelmor::highlightMatches(input, term, highlight);
    QCOMPARE(marked(result), expected);
    // Comparing the marked text alone would miss a changed format or a split run, so rows without
    // a match must return an equal value, runs and all.
    if (expected == text)
        QCOMPARE(result, input);
}

void MarkdownViewTest::matchInsideLinkKeepsLink()
{
    const auto inlines = MarkdownDocument::parseInlines(QStringLiteral("see [the docs](https://a.b) now"));
    const AttributedText text
        = MarkdownAttributes::attributedString(inlines, {}, MarkdownStyle::transcript(), Appearance::light);
    const AttributedText result = zelmor::highlightMatches(text, QStringLiteral("docs"), highlight);
    QCOMPARE(marked(result), QStringLiteral("see the [docs] now"));
    // The match splits the link's text, which gives the runs "see ", "the ", "docs" and " now".
    // Index 2 is therefore the match, and it must keep the link's address and text colour beneath
    // the new background.
    const AttributedText::Run& match = result.runs.at(2);
    QCOMPARE(match.format.anchorHref(), QStringLiteral("https://a.b"));
    QCOMPARE(match.format.foreground().color(), ZelmorPalette::accent().resolve(Appearance::light));
    QCOMPARE(match.format.background().color(), highlight);
}

void MarkdownViewTest::inlineAttributes()
{
    const MarkdownStyle& style = MarkdownStyle::transcript();
    const auto heading = MarkdownDocument::parse(QStringLiteral("## A `b`")).first().children();
    const AttributedText code = MarkdownAttributes::attributedString(heading, {}, style, Appearance::dark);
    // The heading's children become "A " and "b"; only the second takes the family of the style's
    // code font.
    QCOMPARE(code.runs.size(), 2);
    QCOMPARE(code.runs.at(1).format.font().family(), style.codeFont.family());

    const auto strongLink = MarkdownDocument::parseInlines(QStringLiteral("**[x](https://a.b)**"));
    const AttributedText link = MarkdownAttributes::attributedString(strongLink, {}, style, Appearance::dark);
    // Strong text around a link must not break it up: one run carries the weight, the address and
    // the accent colour together.
    QCOMPARE(link.runs.size(), 1);
    QCOMPARE(link.runs.first().format.fontWeight(), int(QFont::Bold));
    QVERIFY(link.runs.first().format.isAnchor());
    QCOMPARE(link.runs.first().format.foreground().color(), ZelmorPalette::accent().resolve(Appearance::dark));

    // A bare link destination can't contain a space. Taking the first run also requires that some
    // text is left when the link is refused.
    const auto broken = MarkdownDocument::parseInlines(QStringLiteral("[x](http://a b)"));
    QVERIFY(!MarkdownAttributes::attributedString(broken, {}, style, Appearance::dark).runs.first().format.isAnchor());
}

void MarkdownViewTest::fileLinksFollowTheStyle()
{
    const auto inlines = MarkdownDocument::parseInlines(QStringLiteral("[f](src/app.ts:12) [w](https://a.b)"));
    const AttributedText pullRequest
        = MarkdownAttributes::attributedString(inlines, {}, MarkdownStyle::pullRequest(), Appearance::light);
    // In this style the file link turns into ordinary text and merges with the space behind it, so
    // "f " is the first run and the web link the second.
    QCOMPARE(pullRequest.runs.size(), 2);
    QCOMPARE(pullRequest.runs.at(0).text, QStringLiteral("f "));
    QVERIFY(!pullRequest.runs.at(0).format.isAnchor());
    QVERIFY(pullRequest.runs.at(1).format.isAnchor());
    const AttributedText transcript
        = MarkdownAttributes::attributedString(inlines, {}, MarkdownStyle::transcript(), Appearance::light);
    // Here the file link survives, and its address still has the line number for the click handler
    // to read.
    QCOMPARE(transcript.runs.first().format.anchorHref(), QStringLiteral("src/app.ts:12"));
}

void MarkdownViewTest::linkHandler()
{
    QList<std::pair<FileLinkTarget, bool>> opened;
    // Records each call, so the checks below see the target as well as whether a new tab was asked
    // for.
    const MarkdownContentView::FileLinkOpener opener = [&opened](const FileLinkTarget& target, bool newTab) {
        opened.append({ target, newTab });
    };

    QCOMPARE(MarkdownContentView::handleOpenURL(QUrl(QStringLiteral("src/app.ts:12")), opener, Qt::NoModifier),
        MarkdownContentView::LinkAnswer::handled);
    QCOMPARE(MarkdownContentView::handleOpenURL(QUrl(QStringLiteral("./docs/a.md#L3-L7")), opener, Qt::ControlModifier),
        MarkdownContentView::LinkAnswer::handled);
    // The ending looks like a file with a line number, but the web scheme decides: the answer is
    // systemAction and the opener isn't called.
    QCOMPARE(MarkdownContentView::handleOpenURL(QUrl(QStringLiteral("https://a.b/x.ts:3")), opener, Qt::NoModifier),
        MarkdownContentView::LinkAnswer::systemAction);
    // An escaped percent sign in a file's name is decoded once, not twice.
    QCOMPARE(MarkdownContentView::handleOpenURL(QUrl(QStringLiteral("notes/100%2525.md")), opener, Qt::NoModifier),
        MarkdownContentView::LinkAnswer::handled);
    // Four addresses were handled but the web one left no entry, so the file with the percent sign
    // sits at index 2.
    QCOMPARE(opened.size(), 3);
    QCOMPARE(opened.at(2).first.path, QStringLiteral("notes/100%25.md"));
    // A single line number gives a range that starts and ends on it. The outer parentheses keep
    // the macro from splitting the braced value at its commas.
    QCOMPARE(opened.at(0).first, (FileLinkTarget { QStringLiteral("src/app.ts"), 12, 12 }));
    QVERIFY(!opened.at(0).second);
    QCOMPARE(opened.at(1).first, (FileLinkTarget { QStringLiteral("docs/a.md"), 3, 7 }));
    QVERIFY(opened.at(1).second);

    // Only http, https and mailto ever reach the desktop.
    QVERIFY(!MarkdownContentView::openExternally(QUrl(QStringLiteral("javascript:alert(1)"))));
    QVERIFY(!MarkdownContentView::openExternally(QUrl(QStringLiteral("file:///etc/passwd"))));
    QVERIFY(!MarkdownContentView::openExternally(QUrl(QStringLiteral("tel:123"))));
}

void MarkdownViewTest::emptyContentTakesNoHeight()
{
    MarkdownContentView view;
    // Starting from a height of 100 shows that setContent itself brings the height to 0. The view
    // is never shown, so no layout pass could do it.
    view.resize(400, 100);
    view.setContent({}, MarkdownStyle::transcript());
    QCOMPARE(view.height(), 0);
    QCOMPARE(view.sizeHint().height(), 0);
}

void MarkdownViewTest::documentStructure()
{
    MarkdownContentView view;
    // The width is set before the content, because the height depends on where lines wrap.
    view.resize(600, 100);
    view.setContent(MarkdownDocument::parse(QString::fromUtf8(sample)), MarkdownStyle::transcript());
    const QString text = view.document()->toPlainText();
    // The markers must be found in the plain text, so they have to be real characters of the
    // document; markers that Qt draws for a QTextList don't appear there.
    for (const char* marker : { "7.", "8.", "9.", "\u2022" })
        QVERIFY2(text.contains(QString::fromUtf8(marker)), marker);
    // Three items starting at 7 end at 9. The nested bullet must neither use up a number nor
    // restart the count.
    QVERIFY(!text.contains(QStringLiteral("10.")));
    QVERIFY(view.height() > 200);

    // The table keeps its alignments: left, centre, right.
    QTextTable* table = nullptr;
    const auto frames = view.document()->rootFrame()->childFrames();
    for (QTextFrame* frame : frames) {
        // Three columns tell the sample's table from any other table the view may build for its
        // layout.
        if (auto* candidate = qobject_cast<QTextTable*>(frame); candidate && candidate->columns() == 3)
            table = candidate;
    }
    QVERIFY(table);
    // Row 0 is the header and row 1 the first line of data, so both kinds of cell are covered. The
    // mask removes the vertical flags before the comparison.
    QCOMPARE(
        table->cellAt(1, 0).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    QCOMPARE(table->cellAt(1, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
        Qt::AlignHCenter);
    QCOMPARE(
        table->cellAt(0, 2).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    // Outside text is never read as markup.
    view.setContent(
        MarkdownDocument::parse(QStringLiteral("<b>not bold</b> <img src=x>")), MarkdownStyle::transcript());
    QCOMPARE(view.document()->toPlainText(), QStringLiteral("<b>not bold</b> <img src=x>"));
}

void MarkdownViewTest::findTermReachesCodeAndCells()
{
    // Fixed before the view is built, so that it resolves its colours for the same appearance as
    // the expected value below.
    ZelmorAppearance::shared().setAppearanceSetting(Appearance::light);
    MarkdownContentView view;
    view.resize(600, 100);
    const QString text = QStringLiteral("```\nlet needle = 1\n```\n\n| a |\n|---|\n| a needle |\n\nneed\n\nle");
    view.setContent(MarkdownDocument::parse(text), MarkdownStyle::transcript(), QStringLiteral("needle"));
    const QColor expected = ZelmorPalette::findHighlight().resolve(Appearance::light);
    int highlighted = 0;
    for (const QTextFragment& fragment : fragments(view.document())) {
        // An unset background also reports a colour, black, so the brush style has to be checked
        // too.
        if (fragment.charFormat().background().color() == expected
            && fragment.charFormat().background().style() != Qt::NoBrush) {
            // The fragment must hold the term and nothing else, neither "let " in the code nor "a
            // " in the cell.
            QCOMPARE(fragment.text(), QStringLiteral("needle"));
            ++highlighted;
        }
    }
    // In the code block and the cell; not across the two paragraphs.
    QCOMPARE(highlighted, 2);
    ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
}

void MarkdownViewTest::screenshots_data()
{
    QTest::addColumn<Appearance>("appearance");
    QTest::newRow("light") << Appearance::light;
    QTest::newRow("dark") << Appearance::dark;
}

void MarkdownViewTest::screenshots()
{
    QFETCH(Appearance, appearance);
    ZelmorAppearance::shared().setAppearanceSetting(appearance);
    // The names go into the file names and the failure message, so each has to be distinct and fit
    // for a file name.
    const QList<std::pair<const char*, const MarkdownStyle*>> styles { { "transcript", &MarkdownStyle::transcript() },
        { "pull-request", &MarkdownStyle::pullRequest() }, { "reasoning", &MarkdownStyle::reasoning() },
        { "assistant", &MarkdownStyle::assistant() } };
    const auto blocks = MarkdownDocument::parse(QString::fromUtf8(sample));
    for (const auto& [name, style] : styles) {
        QWidget window;
        ZelmorAppearance::shared().applyTo(&window);
        window.setAutoFillBackground(true);
        // This is a copy, and the colour takes effect only once the palette is set back on the
        // window.
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, ZelmorPalette::windowBackground().resolve(appearance));
        window.setPalette(palette);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(16, 16, 16, 16);
        // The window owns the view and the layout, and as a local it takes both down at the end of
        // each round.
        auto* view = new MarkdownContentView(&window);
        view->setContent(blocks, *style, QStringLiteral("find"));
        layout->addWidget(view);
        // Takes up spare room below the view, since the window is taller than the content may
        // need.
        layout->addStretch();
        window.resize(560, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        const QString file = QStringLiteral("markdown-%1-%2.png")
                                 .arg(QLatin1String(name),
                                     appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // Four styles in two appearances leave eight images beside the test program, such as
        // markdown-pull-request-dark.png. A later run overwrites them.
        QVERIFY(image.save(QDir(QCoreApplication::applicationDirPath()).filePath(file)));
        QVERIFY(view->height() > 300);
        // The text colour of the style appears in the drawn text.
        bool found = false;
        const QColor color = style->color.resolve(appearance);
        // Smoothed glyph edges blend with the background, so one pixel of exactly the style's
        // colour is enough. Both loops stop at the first hit.
        for (int y = 0; y < image.height() && !found; y += 1) {
            for (int x = 0; x < image.width() && !found; x += 1)
                found = image.pixelColor(x, y).rgb() == color.rgb();
        }
        QVERIFY2(found, name);
    }
    ZelmorAppearance::shared().setAppearanceSetting(std::nullopt);
}

// The include below is needed because a class with Q_OBJECT is declared in a source file here, so
// its generated code has to be compiled along with it.
ZELMOR_REGISTER_TEST(MarkdownViewTest)
#include "tst_MarkdownView.moc"

// The highlighter against text crafted to make its grammars slow: past its
// budget the text stays uncoloured, soon after the budget ends.
#include "TestRegistry.h"
#include "rendering/SyntaxHighlighter.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace zelmor;
using namespace std::chrono_literals;

class HighlighterLimitsTest : public QObject {
    Q_OBJECT

private slots:
    void slowTextStaysPlain_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<int>("repeats");
        QTest::newRow("rust arrows") << QStringLiteral("rust") << QStringLiteral("-->") << 4000;
        QTest::newRow("c comment openers") << QStringLiteral("c") << QStringLiteral("<!--") << 4000;
    }

    void slowTextStaysPlain()
    {
        QFETCH(QString, language);
        QFETCH(QString, piece);
        QFETCH(int, repeats);
        if (!SyntaxHighlighter::supports(language))
            QSKIP("the grammars were not fetched");
        // The grammar is loaded first: loading is not part of the budget.
        QVERIFY(SyntaxHighlighter::highlightNow(QStringLiteral("x"), language, HighlightTheme::githubLight));
        const QString text = piece.repeated(repeats);
        const auto budget = 100ms;
        QElapsedTimer clock;
        clock.start();
        const auto result = SyntaxHighlighter::highlightNow(text, language, HighlightTheme::githubLight, budget);
        const qint64 took = clock.elapsed();
        QVERIFY(!result);
        // Well past the budget is still far below what the text costs unbounded.
        QVERIFY2(took < 3000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    }

    // Ordinary text within the budget is coloured as before.
    void ordinaryTextIsColoured()
    {
        if (!SyntaxHighlighter::supports(QStringLiteral("rust")))
            QSKIP("the grammars were not fetched");
        const auto result = SyntaxHighlighter::highlightNow(
            QStringLiteral("fn main() { let x = 1; }\n"), QStringLiteral("rust"), HighlightTheme::githubLight);
        QVERIFY(result);
        QVERIFY(!result->spans.isEmpty());
    }
};

ZELMOR_REGISTER_GUILESS_TEST(HighlighterLimitsTest)

#include "tst_HighlighterLimits.moc"

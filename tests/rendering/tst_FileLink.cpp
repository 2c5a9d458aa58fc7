// Reading a link destination as a file of the worktree with its lines:
// which links are files at all, how the path is cleaned, and every way a
// line range is written, clipped or dropped.

#include "TestRegistry.h"
#include "rendering/FileLink.h"

#include <QTest>

namespace zelmor::test {

using namespace Qt::Literals::StringLiterals;

namespace {

// parse() turns an absent line into this value, so a row can state "no line" in a plain qint64
// column. No row expects a negative line, so the two cannot be confused in the table.
constexpr qint64 none = -1; // no line in the table

} // namespace

// Qt Test runs parse() once for each row that parse_data() adds, so a new case needs only a new
// row.
class FileLinkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("isFile");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");

        // The stream order must follow the addColumn() order above, and the types must match too.
        // The qint64 parameters see to that: a bare 10 streamed into the row would be an int,
        // which does not fit a qint64 column.
        const auto file = [](const char* name, const QString& link, const QString& path, qint64 start, qint64 end) {
            QTest::newRow(name) << link << true << path << start << end;
        };
        // The empty path and the two missing lines only fill the columns: parse() returns before
        // comparing them when there is no target.
        const auto notFile = [](const char* name, const QString& link) {
            QTest::newRow(name) << link << false << QString() << none << none;
        };

        file("anchor range", u"src/app.ts#L10-L20"_s, u"src/app.ts"_s, 10, 20);
        file("anchor in lower case", u"src/app.ts#l10"_s, u"src/app.ts"_s, 10, 10);
        file("anchor range in lower case", u"src/app.ts#l3-l7"_s, u"src/app.ts"_s, 3, 7);
        file("anchor with columns", u"a.c#L10C4-L20C8"_s, u"a.c"_s, 10, 20);
        file("anchor end without L", u"a.c#L10-20"_s, u"a.c"_s, 10, 20);
        file("one anchored line ends where it starts", u"a.c#L5"_s, u"a.c"_s, 5, 5);
        file("suffix line and column", u"src/app.ts:10:5"_s, u"src/app.ts"_s, 10, 10);
        file("suffix range", u"src/app.ts:10-20"_s, u"src/app.ts"_s, 10, 20);
        file("suffix range with columns", u"a.c:10:5-20:3"_s, u"a.c"_s, 10, 20);
        // The dot tells this apart from "Makefile:10" further down: both are a name, a colon and
        // digits, but only the name without a dot is taken for a scheme.
        file("a file name that starts like a scheme", u"main.c:12"_s, u"main.c"_s, 12, 12);
        file("query goes before the anchor is read", u"docs/guide.md?plain=1#L5"_s, u"docs/guide.md"_s, 5, 5);
        file("a fragment that names no line", u"docs/guide.md#install"_s, u"docs/guide.md"_s, none, none);
        file("escapes decoded", u"my%20file.txt"_s, u"my file.txt"_s, none, none);
        file("escaped UTF-8 decoded", u"caf%C3%A9.md"_s, u"café.md"_s, none, none);
        file("a malformed escape stays as written", u"100%zz.txt"_s, u"100%zz.txt"_s, none, none);
        file("escapes that are not UTF-8 stay as written", u"a%FF.txt"_s, u"a%FF.txt"_s, none, none);
        // %25 decodes to a percent sign, which leaves "a%20b.txt". A second pass over the result
        // would turn that %20 into a space and name another file.
        file("an escaped percent sign decodes once", u"a%2520b.txt"_s, u"a%20b.txt"_s, none, none);
        file("leading ./ removed", u"./src/a.c"_s, u"src/a.c"_s, none, none);
        file("every leading ./ removed", u"././a"_s, u"a"_s, none, none);
        file("../ kept", u"../a"_s, u"../a"_s, none, none);
        file("line zero gives no lines", u"a.c#L0"_s, u"a.c"_s, none, none);
        file("line zero in a range gives no lines", u"a.c#L0-L5"_s, u"a.c"_s, none, none);
        // The range is clipped, not swapped: 20 to 10 becomes 20 to 20.
        file("an end before the start becomes the start", u"a.c#L20-L10"_s, u"a.c"_s, 20, 20);
        // Twenty nines are above the qint64 maximum of 9223372036854775807, so the start is
        // dropped while the end of 5 stays. A start of zero, in contrast, drops both ends, and an
        // end that is too large falls back to the start.
        file("a start too large gives no start, keeping the end", u"a.c#L99999999999999999999-L5"_s, u"a.c"_s, none, 5);
        file("a start too large alone gives no lines", u"a.c#L99999999999999999999"_s, u"a.c"_s, none, none);
        file("an end too large ends at the start", u"a.c:7-99999999999999999999"_s, u"a.c"_s, 7, 7);
        file("the largest line", u"a.c:9223372036854775807"_s, u"a.c"_s, 9223372036854775807LL, 9223372036854775807LL);
        file("spaces and tabs around", u" \tsrc/a.c:3 \t"_s, u"src/a.c"_s, 3, 3);
        file("an absolute path", u"/Users/me/src/app.py#L2"_s, u"/Users/me/src/app.py"_s, 2, 2);

        notFile("empty", QString());
        notFile("blank", u" \t "_s);
        notFile("web link", u"https://a.b/x.ts:3"_s);
        notFile("mail link", u"mailto:me@example.com"_s);
        notFile("file link", u"file:///etc/passwd"_s);
        notFile("drive letter", u"C:/x/y.txt"_s);
        notFile("a name without an extension reads as a scheme", u"Makefile:10"_s);
        notFile("scheme relative", u"//host/path"_s);
        notFile("anchor in the same document", u"#section"_s);
        notFile("a folder", u"src/"_s);
        notFile("the current folder", u"./"_s);
        notFile("only a line", u":12"_s);
        notFile("only a query", u"?x=1"_s);
    }

    void parse()
    {
        QFETCH(QString, link);
        QFETCH(bool, isFile);
        QFETCH(QString, path);
        QFETCH(qint64, start);
        QFETCH(qint64, end);

        const std::optional<FileLinkTarget> target = parseFileLink(link);
        // QCOMPARE leaves the function on a mismatch, so past this line a missing target means the
        // row expected none, and the dereferences below have a value.
        QCOMPARE(target.has_value(), isFile);
        if (!target)
            return;
        QCOMPARE(target->path, path);
        QCOMPARE(target->startLine.value_or(none), start);
        QCOMPARE(target->endLine.value_or(none), end);
    }
};

ZELMOR_REGISTER_GUILESS_TEST(FileLinkTest)

} // namespace zelmor::test

#include "tst_FileLink.moc"

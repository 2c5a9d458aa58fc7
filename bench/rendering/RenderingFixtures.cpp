/*
 * Generates the Markdown, TypeScript and diff texts that the rendering benchmarks run on. Each
 * function appends whole fixed units until the requested size is reached, so the result can
 * overshoot by part of a unit. Only a counter changes between units, so equal arguments give equal
 * text. The byte targets are compared with QString::size, which counts UTF-16 units; the two agree
 * because the text is plain ASCII, and a character outside it would break that.
 */
#include "RenderingFixtures.h"

#include <QStringList>

namespace zelmor::bench {

QString agentAnswersMarkdown(qsizetype targetBytes)
{
    const QStringList pieces {
        QStringLiteral("## Summary of the change %1\n\n"),
        QStringLiteral("I updated **the request pipeline** so that *retries* keep their `client request id`, and "
                       "added a test in [tests/pipeline.test.ts:42](tests/pipeline.test.ts:42). See "
                       "https://example.com/docs/retries for the background.\n\n"),
        QStringLiteral("- Renamed `fetchPage` to `loadPage` in src/api/page.ts\n- Kept the ~~old~~ alias for one "
                       "release\n  - with a deprecation note\n- Ran the suite: **all 212 tests pass**\n\n"),
        QStringLiteral("1. Open the settings\n2. Choose _Appearance_\n3. Pick **Dark**\n\n"),
        QStringLiteral("> Note: the cache is bounded to 512 entries\n> and 8 MiB of text.\n\n"),
        QStringLiteral("```ts\nexport async function loadPage(id: string): Promise<Page> {\n  const reply = await "
                       "client.get(`/pages/${id}`);\n  return decode(reply);\n}\n```\n\n"),
        QStringLiteral("| File | Added | Removed |\n|:--|--:|--:|\n| src/api/page.ts | 12 | 3 |\n| src/app.ts | 4 | 0 "
                       "|\n\n"),
        QStringLiteral("That should cover it. Let me know if you want me to `split` the commit or to look at "
                       "the *flaky* test next.\n\n---\n\n"),
    };
    QString text;
    int round = 0;
    // The size is checked only between rounds, so all eight pieces are present in any text that is
    // not empty. A target of zero or less gives an empty string.
    while (text.size() < targetBytes) {
        // Only the heading has a place marker. Calling arg on a piece without one would log a
        // warning each time.
        for (const QString& piece : pieces)
            text += piece.contains(QStringLiteral("%1")) ? piece.arg(round) : piece;
        ++round;
    }
    return text;
}

QString typeScriptSource(qsizetype targetBytes)
{
    const QString unit
        = QStringLiteral("// Loads page %1 and decodes it.\n"
                         "export interface Page%1 { id: string; title: string; count: number; tags: string[] }\n"
                         "export async function loadPage%1(id: string, retries = 3): Promise<Page%1 | undefined> {\n"
                         "  for (let attempt = 0; attempt < retries; attempt++) {\n"
                         "    const reply = await fetch(`/api/pages/${id}?attempt=${attempt}`);\n"
                         "    if (reply.ok) {\n"
                         "      const body = (await reply.json()) as Page%1;\n"
                         "      return { ...body, tags: body.tags.filter((tag) => tag.length > 0) };\n"
                         "    }\n"
                         "  }\n"
                         "  return undefined;\n"
                         "}\n\n"
                         "class Store%1 extends Map<string, number> {\n"
                         "  private readonly limit = 512;\n"
                         "  add(key: string): void { this.set(key, (this.get(key) ?? 0) + 1); }\n"
                         "}\n\n");
    QString text;
    int index = 0;
    // arg fills every %1 in the unit with the same number, so the first unit declares Page0,
    // loadPage0 and Store0 and the next Page1, loadPage1 and Store1. The names stay unique through
    // the file.
    while (text.size() < targetBytes)
        text += unit.arg(index++);
    return text;
}

QString largeDiff(int rows)
{
    QString diff = QStringLiteral("diff --git a/src/big.ts b/src/big.ts\n--- a/src/big.ts\n+++ b/src/big.ts\n");
    int written = 0;
    int line = 1;
    while (written < rows) {
        diff += QStringLiteral("@@ -%1,8 +%1,9 @@ class Store\n").arg(line);
        diff += QStringLiteral(" const first = %1;\n const second = first * 2;\n").arg(line);
        diff += QStringLiteral("-export function old%1(value: number) { return value + 1; }\n").arg(line);
        diff += QStringLiteral("+export function new%1(value: number) { return value + 2; }\n").arg(line);
        diff += QStringLiteral("+// a note on the change\n");
        // The leading space marks a context line; the tab after it belongs to the content, so the
        // view also has a tab to lay out.
        diff += QStringLiteral(" \tconst tabbed = 'x';\n const third = second + first;\n const end = true;\n");
        // Nine rows per round: the hunk header and the eight lines after it. Asking for 50,000
        // rows gives 5,556 hunks, or 50,004 rows, besides the file header. Adding a line above
        // means changing this number.
        written += 9;
        line += 20;
    }
    return diff;
}

} // namespace zelmor::bench

#pragma once

#include <QString>

namespace zelmor::bench {

// About `targetBytes` of agent answers in Markdown: headings, paragraphs with
// emphasis, code spans, links and file references, lists, quotes, fenced code
// and tables. Deterministic.
QString agentAnswersMarkdown(qsizetype targetBytes);

// About `targetBytes` of TypeScript source. Deterministic.
QString typeScriptSource(qsizetype targetBytes);

// A unified diff of one file with about `rows` rows in hunks of changes.
QString largeDiff(int rows);

} // namespace zelmor::bench

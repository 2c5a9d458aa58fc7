#pragma once

#include <QString>

#include <vector>

extern "C" {
struct TSLanguage;
}

namespace zelmor {

// A tree-sitter grammar built into the app with its highlight query.
struct GrammarEntry {
    const char* language; // a name `highlightLanguage` gives
    const TSLanguage* (*load)();
    const char* query; // the highlight queries, concatenated in precedence order
};

// The grammars this build holds (generated at configure time; empty when the
// grammar sources were not fetched).
const std::vector<GrammarEntry>& grammarRegistry();

} // namespace zelmor

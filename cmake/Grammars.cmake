# The tree-sitter grammars of the syntax highlighter, fetched by
# scripts/fetch-grammars.sh into third_party/grammars. Built once as a plain
# static C library without sanitizers, and listed in a generated registry
# that embeds each language's highlight queries. Without the sources the
# registry is empty and code stays uncoloured.

pkg_check_modules(TREE_SITTER REQUIRED IMPORTED_TARGET tree-sitter)
enable_language(C)

set(ZELMOR_GRAMMARS_DIR "${PROJECT_SOURCE_DIR}/third_party/grammars" CACHE PATH "Fetched tree-sitter grammars")

# language|symbol|package folder|grammar folder inside it|query files (, separated, relative to the grammars folder)
# A language may have several rows: the highlighter takes the first grammar
# that reads the text without an error (TypeScript, then TSX for JSX in it).
# A language's "<name>_inline" row parses its `inline` nodes again (the
# Markdown block grammar leaves emphasis, code spans and links to it).
set(zelmor_grammar_table
  "swift|swift|swift|.|swift/queries/highlights.scm"
  "typescript|typescript|typescript|typescript|typescript/queries/highlights.scm,javascript/queries/highlights.scm"
  "typescript|tsx|typescript|tsx|typescript/queries/highlights.scm,javascript/queries/highlights-jsx.scm,javascript/queries/highlights.scm"
  "javascript|javascript|javascript|.|javascript/queries/highlights-jsx.scm,javascript/queries/highlights.scm"
  "json|json|json|.|json/queries/highlights.scm"
  "markdown|markdown|markdown|tree-sitter-markdown|markdown/tree-sitter-markdown/queries/highlights.scm"
  "markdown_inline|markdown_inline|markdown|tree-sitter-markdown-inline|markdown/tree-sitter-markdown-inline/queries/highlights.scm"
  "html|html|html|.|html/queries/highlights.scm"
  "css|css|css|.|css/queries/highlights.scm"
  "less|css|css|.|css/queries/highlights.scm"
  "scss|scss|scss|.|scss/queries/highlights.scm"
  "python|python|python|.|python/queries/highlights.scm"
  "rust|rust|rust|.|rust/queries/highlights.scm"
  "go|go|go|.|go/queries/highlights.scm"
  "ruby|ruby|ruby|.|ruby/queries/highlights.scm"
  "java|java|java|.|java/queries/highlights.scm"
  "kotlin|kotlin|kotlin|.|kotlin/queries/highlights.scm"
  "shell|bash|bash|.|bash/queries/highlights.scm"
  "dockerfile|bash|bash|.|bash/queries/highlights.scm"
  "yaml|yaml|yaml|.|yaml/queries/highlights.scm"
  "toml|toml|toml|.|toml/queries/highlights.scm"
  "sql|sql|sql|.|sql/queries/highlights.scm"
  "c|c|c|.|c/queries/highlights.scm"
  "cpp|cpp|cpp|.|c/queries/highlights.scm,cpp/queries/highlights.scm"
  "makefile|make|make|.|make/queries/highlights.scm")

set(grammar_sources)
set(grammar_symbols)
set(registry_declarations "")
set(registry_entries "")
foreach(row IN LISTS zelmor_grammar_table)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 language)
  list(GET fields 1 symbol)
  list(GET fields 2 package)
  list(GET fields 3 inner)
  list(GET fields 4 queries)
  string(REPLACE "," ";" queries "${queries}")
  set(source_dir "${ZELMOR_GRAMMARS_DIR}/${package}/${inner}/src")
  if(NOT EXISTS "${source_dir}/parser.c")
    continue()
  endif()
  set(query_text "")
  set(complete TRUE)
  foreach(query IN LISTS queries)
    if(NOT EXISTS "${ZELMOR_GRAMMARS_DIR}/${query}")
      set(complete FALSE)
      break()
    endif()
    file(READ "${ZELMOR_GRAMMARS_DIR}/${query}" text)
    string(APPEND query_text "${text}\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZELMOR_GRAMMARS_DIR}/${query}")
  endforeach()
  if(NOT complete)
    continue()
  endif()
  if(NOT symbol IN_LIST grammar_symbols)
    list(APPEND grammar_symbols ${symbol})
    file(GLOB scanner "${source_dir}/scanner.c")
    list(APPEND grammar_sources "${source_dir}/parser.c" ${scanner})
    set_source_files_properties("${source_dir}/parser.c" ${scanner} PROPERTIES
      INCLUDE_DIRECTORIES "${source_dir}")
    string(APPEND registry_declarations "const TSLanguage* tree_sitter_${symbol}(void);\n")
  endif()
  string(APPEND registry_entries "        { \"${language}\", tree_sitter_${symbol}, R\"zelmorquery(${query_text})zelmorquery\" },\n")
endforeach()

set(registry_file "${CMAKE_CURRENT_BINARY_DIR}/generated/GrammarRegistry.cpp")
set(registry_content "// Generated from cmake/Grammars.cmake: the grammars built into this program.
#include \"rendering/GrammarRegistry.h\"

extern \"C\" {
${registry_declarations}}

namespace zelmor {

const std::vector<GrammarEntry>& grammarRegistry()
{
    // Never destroyed: the highlighter's thread may still read it at exit.
    static const auto* entries = new std::vector<GrammarEntry> {
${registry_entries}    };
    return *entries;
}

} // namespace zelmor
")
# Written through a copy that only replaces the file when its text changed.
file(WRITE "${registry_file}.new" "${registry_content}")
configure_file("${registry_file}.new" "${registry_file}" COPYONLY)

if(grammar_sources)
  add_library(zelmor_grammars STATIC ${grammar_sources})
  # Generated C from outside: built plainly, without sanitizers or warnings.
  set_target_properties(zelmor_grammars PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden
    COMPILE_OPTIONS "" C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  target_compile_options(zelmor_grammars PRIVATE -w -g0 $<IF:$<CONFIG:Debug>,-O1,-O2>)
  target_link_libraries(zelmor_grammars PUBLIC PkgConfig::TREE_SITTER)
  target_link_libraries(zelmor_core PUBLIC zelmor_grammars)
endif()
target_sources(zelmor_core PRIVATE "${registry_file}")
target_link_libraries(zelmor_core PUBLIC PkgConfig::TREE_SITTER)
message(STATUS "Syntax highlighting grammars: ${grammar_symbols}")

/*
 * Turns source text into coloured spans by parsing it with tree-sitter and running a grammar's
 * highlight query over the tree. The path runs from highlight(), which queues the work on a
 * one-thread pool, to highlightNow(), which takes the language's grammars from a process-wide
 * cache, picks a tree and lets the query paint an array holding one colour per UTF-16 code unit.
 * Inline content is parsed and painted a second time on the same array, which is then folded into
 * spans. One time budget covers all these steps, and a process-wide stop flag, raised by the
 * destructor, ends them early in the same way.
 */
#include "rendering/SyntaxHighlighter.h"

#include "rendering/GrammarRegistry.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstring>
#include <memory>
#include <tree_sitter/api.h>
#include <vector>

Q_LOGGING_CATEGORY(zelmorHighlight, "zelmor.highlight", QtWarningMsg)

namespace zelmor {

namespace {

// Our GitHub-style colours per capture name: light, dark.
struct CaptureColors {
    // Both values have to fit in 24 bits, because colourCaptures() uses bit 24 to mark a painted
    // code unit.
    quint32 light;
    quint32 dark;
};

// Built on the first call and never deleted, so a worker thread still running at exit can go on
// reading it. The keys are exact names; resolveCapture() shortens longer names until one fits.
const QHash<QString, CaptureColors>& colorTable()
{
    static const auto* table = new QHash<QString, CaptureColors>([] {
        const CaptureColors comment { 0x6E7781, 0x8B949E };
        const CaptureColors keyword { 0xCF222E, 0xFF7B72 };
        const CaptureColors string { 0x0A3069, 0xA5D6FF };
        const CaptureColors constant { 0x0550AE, 0x79C0FF };
        const CaptureColors function { 0x8250DF, 0xD2A8FF };
        const CaptureColors type { 0x953800, 0xFFA657 };
        const CaptureColors tag { 0x116329, 0x7EE787 };
        const CaptureColors variableBuiltin { 0x953800, 0xFFA657 };
        const CaptureColors error { 0x82071E, 0xFFA198 };
        QHash<QString, CaptureColors> colors;
        for (const char* name : { "comment", "comment.documentation" })
            colors.insert(QLatin1String(name), comment);
        for (const char* name : { "keyword", "conditional", "repeat", "include", "exception", "storageclass",
                 "operator", "keyword.operator", "type.qualifier", "keyword.modifier", "keyword.directive",
                 "text.danger", "text.warning" })
            colors.insert(QLatin1String(name), keyword);
        for (const char* name : { "string", "string.special", "string.regex", "string.regexp", "string.special.regex",
                 "character", "text.uri", "text.literal", "escape", "string.escape", "embedded" })
            colors.insert(QLatin1String(name), string);
        for (const char* name : { "number", "float", "boolean", "constant", "constant.builtin", "constant.macro",
                 "property", "attribute", "field", "string.special.key", "string.special.symbol", "variable.member",
                 "text.title", "text.reference", "label", "character.special", "punctuation.special" })
            colors.insert(QLatin1String(name), constant);
        for (const char* name : { "function", "function.builtin", "function.call", "function.macro", "function.method",
                 "function.special", "constructor", "text.note" })
            colors.insert(QLatin1String(name), function);
        for (const char* name : { "type", "type.builtin", "namespace", "variable.parameter", "parameter" })
            colors.insert(QLatin1String(name), type);
        for (const char* name : { "tag", "text.strong", "text.emphasis" })
            colors.insert(QLatin1String(name), tag);
        colors.insert(QStringLiteral("variable.builtin"), variableBuiltin);
        colors.insert(QStringLiteral("tag.error"), error);
        colors.insert(QStringLiteral("error"), error);
        return colors;
    }());
    return *table;
}

// Names that mark query helpers or spell checking, not colours.
bool isIgnoredCapture(QStringView name)
{
    // "variable" is compared whole while the bracket and delimiter names are prefixes. So
    // "variable.member" and "punctuation.special" pass on to the colour table, but
    // "punctuation.bracket.open" stops here.
    return name.startsWith(u'_') || name == u"spell" || name == u"none" || name == u"clean" || name == u"punctuation"
        || name.startsWith(u"punctuation.bracket") || name.startsWith(u"punctuation.delimiter") || name == u"variable"
        || name == u"delimiter";
}

// What a "match?" pattern says about the first character of the texts it
// accepts, read from patterns that open with "^[...]" (ASCII letters, digits,
// ranges, "_" and "\\d") or with "^(word|word...)". Most captured names fail
// there, and the expression never runs for them; a pattern that is "^[...]"
// alone is answered by the first character entirely.
struct FirstCharacter {
    // One bit per ASCII code; a first character of 128 or above is refused.
    std::bitset<128> allowed;
    // True when the class is the whole pattern, so a permitted first character is already a match.
    // Otherwise it only means that the expression still has to run.
    bool exact = false;

    bool accepts(QStringView text) const
    {
        // Both recognised pattern forms need at least one character, so an empty text cannot
        // match.
        if (text.isEmpty())
            return false;
        const char16_t first = text.front().unicode();
        return first < 128 && allowed.test(first);
    }
};

bool isWordCharacter(QChar c)
{
    // The ASCII bound comes first because isLetterOrNumber() also accepts letters such as "é",
    // which have no bit in the 128-bit set.
    return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_');
}

// Whether what follows the opening class or group keeps it required: no
// quantifier that makes it optional, no alternative at the top level.
bool requiredOnce(QStringView rest)
{
    // A "+" is let through, since it still demands one character. "{" is refused whatever its
    // count is; that costs speed only, because the full expression then runs every time.
    if (rest.startsWith(u'?') || rest.startsWith(u'*') || rest.startsWith(u'{'))
        return false;
    // In "^[a-z]|_x" the second alternative may start with a character outside the class, so the
    // shortcut would reject valid texts. The test also refuses a "|" nested in a later group,
    // which again only loses the shortcut.
    return !rest.contains(u'|');
}

// Reads the pattern by hand and gives nullopt for anything it does not fully understand, which
// leaves the decision to the expression. "^[A-Z]" permits A to Z and is exact; "^[A-Z][a-z]+$"
// permits the same letters but is not exact; "^(foo|bar)$" permits f and b.
std::optional<FirstCharacter> firstCharacterOf(const QString& pattern)
{
    FirstCharacter result;
    if (pattern.startsWith(u"^[") && pattern.size() > 2 && pattern[2] != u'^') {
        qsizetype i = 2;
        bool closed = false;
        while (i < pattern.size()) {
            const QChar c = pattern[i];
            if (c == u']') {
                // For "^[]" the bracket is found at index 2, before any member, so the class does
                // not count as closed and the pattern is refused.
                closed = i > 2;
                break;
            }
            if (c == u'\\') {
                if (i + 1 >= pattern.size() || pattern[i + 1] != u'd')
                    return std::nullopt;
                for (char digit = '0'; digit <= '9'; ++digit)
                    result.allowed.set(size_t(digit));
                i += 2;
                continue;
            }
            if (!isWordCharacter(c))
                return std::nullopt;
            // A "-" forms a range only when a character other than "]" follows it. In "^[a-]" the
            // "a" is taken alone, and the "-" then fails the word character test on the next
            // round.
            if (i + 2 < pattern.size() && pattern[i + 1] == u'-' && pattern[i + 2] != u']') {
                const QChar last = pattern[i + 2];
                if (!isWordCharacter(last) || last.unicode() < c.unicode())
                    return std::nullopt;
                for (char16_t k = c.unicode(); k <= last.unicode(); ++k)
                    result.allowed.set(k);
                i += 3;
                continue;
            }
            result.allowed.set(c.unicode());
            ++i;
        }
        if (!closed || !requiredOnce(QStringView(pattern).mid(i + 1)))
            return std::nullopt;
        result.exact = i + 1 == pattern.size();
        return result;
    }
    if (pattern.startsWith(u"^(")) {
        const qsizetype close = pattern.indexOf(u')');
        if (close < 0 || !requiredOnce(QStringView(pattern).mid(close + 1)))
            return std::nullopt;
        // Skips the two characters "^(" and stops before ")". A word with an escape, a nested
        // group or a quantifier fails the character test, since its first character might then not
        // be required.
        for (const QStringView word : QStringView(pattern).mid(2, close - 2).split(u'|')) {
            if (word.isEmpty() || !std::all_of(word.begin(), word.end(), isWordCharacter))
                return std::nullopt;
            result.allowed.set(word.front().unicode());
        }
        return result;
    }
    return std::nullopt;
}

// One text predicate of a pattern, evaluated by us: tree-sitter 0.20 leaves
// them to the host.
struct Predicate {
    enum class Kind { eq, notEq, match, notMatch, anyOf, notAnyOf } kind;
    quint32 capture = 0;
    std::optional<quint32> otherCapture;
    // The first entry of literals: eq? and match? use this one, while any-of? searches the whole
    // list.
    QString literal;
    QStringList literals;
    // Set for match? and not-match? alone, so matches() may be called for these two kinds only.
    std::shared_ptr<QRegularExpression> regex;
    std::optional<FirstCharacter> firstCharacter; // for match? and not-match?

    // The cheap test on the first character comes first and can settle the answer either way; the
    // expression runs when the character is permitted but the pattern says more. not-match?
    // negates this result, so an early false means that it holds.
    bool matches(QStringView text) const
    {
        if (firstCharacter) {
            if (!firstCharacter->accepts(text))
                return false;
            if (firstCharacter->exact)
                return true;
        }
        return regex->match(text).hasMatch();
    }
};

// Owns its query but not the grammar pointer. It is kept behind a unique_ptr, since a copy would
// delete the same query twice.
struct Language {
    const TSLanguage* language = nullptr;
    TSQuery* query = nullptr;
    std::vector<std::vector<Predicate>> predicates; // per pattern
    std::vector<QString> captureNames;
    // Indexed by capture id, in step with captureNames; nullopt marks a capture that paints
    // nothing.
    std::vector<std::optional<CaptureColors>> captureColors;

    ~Language()
    {
        if (query)
            ts_query_delete(query);
    }
};

// Cuts the name at its last dot until the table knows it: "function.method.static" becomes
// "function.method" and takes that colour. The ignore test is repeated after each cut, so
// "variable.other" ends at "variable" and gets no colour.
std::optional<CaptureColors> resolveCapture(QString name)
{
    const auto& table = colorTable();
    while (!name.isEmpty()) {
        if (isIgnoredCapture(name))
            return std::nullopt;
        const auto it = table.constFind(name);
        if (it != table.cend())
            return *it;
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0)
            break;
        name.truncate(dot);
    }
    return std::nullopt;
}

// Loads a grammar, compiles its query and prepares what painting needs: a colour per capture id
// and the predicates per pattern. Returns null when there is no grammar, its version is out of
// range or the query does not compile; the caller then leaves this entry out.
std::unique_ptr<Language> buildLanguage(const GrammarEntry& entry)
{
    auto language = std::make_unique<Language>();
    language->language = entry.load();
    if (!language->language)
        return nullptr;
    const quint32 version = ts_language_version(language->language);
    // Parser tables are usable only within the range of versions that the linked tree-sitter
    // library supports.
    if (version < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION || version > TREE_SITTER_LANGUAGE_VERSION) {
        qCWarning(zelmorHighlight) << "grammar" << entry.language << "has unsupported version" << version;
        return nullptr;
    }
    uint32_t errorOffset = 0;
    TSQueryError error = TSQueryErrorNone;
    const QByteArray source(entry.query);
    language->query
        = ts_query_new(language->language, source.constData(), uint32_t(source.size()), &errorOffset, &error);
    if (!language->query) {
        qCWarning(zelmorHighlight) << "highlight query of" << entry.language << "fails at" << errorOffset;
        return nullptr;
    }
    TSQuery* query = language->query;
    const uint32_t captures = ts_query_capture_count(query);
    for (uint32_t i = 0; i < captures; ++i) {
        uint32_t length = 0;
        const char* name = ts_query_capture_name_for_id(query, i, &length);
        language->captureNames.push_back(QString::fromUtf8(name, length));
        language->captureColors.push_back(resolveCapture(language->captureNames.back()));
    }
    const uint32_t patterns = ts_query_pattern_count(query);
    // Patterns without predicates get an empty list too, so a match's pattern_index can be used as
    // an index directly.
    language->predicates.resize(patterns);
    for (uint32_t pattern = 0; pattern < patterns; ++pattern) {
        uint32_t count = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query, pattern, &count);
        uint32_t i = 0;
        // All predicates of a pattern lie in one flat array, each closed by a Done step. For (#eq?
        // @a "b") the steps are string, capture, string, Done: with i at 0, end stops at 3 and the
        // next predicate starts at 4.
        while (i < count) {
            uint32_t end = i;
            while (end < count && steps[end].type != TSQueryPredicateStepTypeDone)
                ++end;
            if (end > i && steps[i].type == TSQueryPredicateStepTypeString) {
                uint32_t length = 0;
                const QString op = QString::fromUtf8(ts_query_string_value_for_id(query, steps[i].value_id, &length));
                Predicate predicate;
                bool known = true;
                if (op == u"eq?")
                    predicate.kind = Predicate::Kind::eq;
                else if (op == u"not-eq?")
                    predicate.kind = Predicate::Kind::notEq;
                else if (op == u"match?")
                    predicate.kind = Predicate::Kind::match;
                else if (op == u"not-match?")
                    predicate.kind = Predicate::Kind::notMatch;
                else if (op == u"any-of?")
                    predicate.kind = Predicate::Kind::anyOf;
                else if (op == u"not-any-of?")
                    predicate.kind = Predicate::Kind::notAnyOf;
                else
                    known = false; // #is-not? local, #set! and the like hold
                // known is tested first because kind stays unset for an unrecognised operator.
                // Three steps are the minimum: operator, subject capture and one operand.
                if (known && end - i >= 3 && steps[i + 1].type == TSQueryPredicateStepTypeCapture) {
                    predicate.capture = steps[i + 1].value_id;
                    for (uint32_t k = i + 2; k < end; ++k) {
                        if (steps[k].type == TSQueryPredicateStepTypeCapture) {
                            predicate.otherCapture = steps[k].value_id;
                        } else {
                            const QString value
                                = QString::fromUtf8(ts_query_string_value_for_id(query, steps[k].value_id, &length));
                            predicate.literals.append(value);
                        }
                    }
                    if (!predicate.literals.isEmpty())
                        predicate.literal = predicate.literals.first();
                    if (predicate.kind == Predicate::Kind::match || predicate.kind == Predicate::Kind::notMatch) {
                        predicate.regex = std::make_shared<QRegularExpression>(predicate.literal);
                        predicate.firstCharacter = firstCharacterOf(predicate.literal);
                        // A predicate whose expression does not compile is left out, so its
                        // pattern applies as if the condition held.
                        if (!predicate.regex->isValid())
                            known = false;
                    }
                    if (known)
                        language->predicates[pattern].push_back(std::move(predicate));
                }
            }
            i = end + 1;
        }
    }
    return language;
}

// The languages, built once each on first use.
class LanguageCache {
public:
    static LanguageCache& shared()
    {
        // Never destroyed: a request may still run on the highlighter's thread at exit.
        static auto* cache = new LanguageCache;
        return *cache;
    }

    // The grammars of a language, in the order they are tried.
    std::vector<const Language*> find(const QString& name)
    {
        // Held while a grammar is being built as well, so two threads asking for the same language
        // cannot build it twice; the second waits.
        QMutexLocker lock(&m_mutex);
        auto it = m_languages.find(name);
        if (it == m_languages.end()) {
            std::vector<std::unique_ptr<Language>> built;
            for (const GrammarEntry& entry : grammarRegistry()) {
                if (name == QLatin1String(entry.language)) {
                    if (auto language = buildLanguage(entry))
                        built.push_back(std::move(language));
                }
            }
            // An empty list is stored too, so an unknown name or a grammar that failed to build is
            // not tried again on each request.
            it = m_languages.emplace(name, std::move(built)).first;
        }
        // The plain pointers stay valid after the lock is released, because entries are never
        // removed and the cache itself is never destroyed.
        std::vector<const Language*> result;
        for (const auto& language : it->second)
            result.push_back(language.get());
        return result;
    }

private:
    QMutex m_mutex;
    std::unordered_map<QString, std::vector<std::unique_ptr<Language>>, std::hash<QString>> m_languages;
};

// Tree-sitter counts bytes of the UTF-16 text, two per code unit: a node at bytes 6 to 12 is units
// 3 to 6. The view points into text, which has to outlive it.
QStringView nodeText(const QString& text, TSNode node)
{
    const qsizetype start = qsizetype(ts_node_start_byte(node) / 2);
    const qsizetype end = qsizetype(ts_node_end_byte(node) / 2);
    return QStringView(text).mid(start, std::max<qsizetype>(0, end - start));
}

// Tests one predicate against the captures of a match. When a capture occurs several times in the
// match, its first node alone is compared.
bool holds(const Predicate& predicate, const TSQueryMatch& match, const QString& text)
{
    std::optional<QStringView> subject;
    std::optional<QStringView> other;
    for (uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index == predicate.capture && !subject)
            subject = nodeText(text, match.captures[i].node);
        if (predicate.otherCapture && match.captures[i].index == *predicate.otherCapture && !other)
            other = nodeText(text, match.captures[i].node);
    }
    // A capture that took no part in this match gives nothing to test, so the predicate does not
    // block the pattern.
    if (!subject)
        return true;
    switch (predicate.kind) {
    case Predicate::Kind::eq:
        return other ? *subject == *other : *subject == predicate.literal;
    case Predicate::Kind::notEq:
        return other ? *subject != *other : *subject != predicate.literal;
    case Predicate::Kind::match:
        return predicate.matches(*subject);
    case Predicate::Kind::notMatch:
        return !predicate.matches(*subject);
    case Predicate::Kind::anyOf:
        return predicate.literals.contains(subject->toString());
    case Predicate::Kind::notAnyOf:
        return !predicate.literals.contains(subject->toString());
    }
    return true;
}

} // namespace

// Set once, when the process's highlighter goes away: every parse and every
// colouring under way stops at its next check. Tree-sitter reads the flag
// itself during a parse.
namespace {

// A plain size_t rather than an atomic, since tree-sitter's cancellation flag is a pointer to that
// type. Our own reads and writes go through atomic_ref, which needs this alignment.
alignas(std::atomic_ref<size_t>::required_alignment) size_t g_stopAll = 0;

bool stoppingAll()
{
    // Relaxed order is enough: the flag carries no other data with it, and a slightly late reading
    // merely delays the stop.
    return std::atomic_ref<size_t>(g_stopAll).load(std::memory_order_relaxed) != 0;
}

} // namespace

struct SyntaxHighlighter::Executor {
    QThreadPool pool;
    Executor()
    {
        // With one thread the texts are coloured one after another; the expiry of -1 keeps that
        // thread alive between them.
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }
};

SyntaxHighlighter::SyntaxHighlighter()
    : m_executor(std::make_unique<Executor>())
{ }

SyntaxHighlighter::~SyntaxHighlighter()
{
    // Texts still queued are dropped and the one being coloured stops at
    // once, so the pool's wait for its thread is short.
    m_executor->pool.clear();
    // Has to happen before m_executor is destroyed, because the pool's destructor waits for the
    // running task. The flag is never lowered again and applies to the whole process, so
    // highlightNow() produces no spans from then on.
    std::atomic_ref<size_t>(g_stopAll).store(1, std::memory_order_relaxed);
}

SyntaxHighlighter& SyntaxHighlighter::shared()
{
    static SyntaxHighlighter highlighter;
    return highlighter;
}

bool SyntaxHighlighter::supports(const QString& language)
{
    // Looks at the registry only and builds nothing, so true does not promise that the grammar
    // will load or its query compile.
    for (const GrammarEntry& entry : grammarRegistry()) {
        if (language == QLatin1String(entry.language))
            return true;
    }
    return false;
}

std::optional<quint32> SyntaxHighlighter::captureColor(const QString& captureName, HighlightTheme theme)
{
    const auto colors = resolveCapture(captureName);
    if (!colors)
        return std::nullopt;
    return theme == HighlightTheme::githubDark ? colors->dark : colors->light;
}

QCoro::Task<std::optional<HighlightedText>> SyntaxHighlighter::highlight(
    QString text, QString language, HighlightTheme theme)
{
    // The task holds its own copies of the arguments and does not capture this, so it depends on
    // neither the coroutine frame nor the highlighter object.
    QFuture<std::optional<HighlightedText>> work
        = QtConcurrent::run(&m_executor->pool, [text, language, theme] { return highlightNow(text, language, theme); });
    co_return co_await work;
}

namespace {

using Parser = std::unique_ptr<TSParser, void (*)(TSParser*)>;
using Tree = std::unique_ptr<TSTree, void (*)(TSTree*)>;

// The time left of one text's budget.
class Budget {
public:
    explicit Budget(std::chrono::microseconds total)
        : m_total(total)
    {
        // The clock starts here and is never restarted, so each later step gets only what the
        // earlier ones left over.
        m_clock.start();
    }

    qint64 remainingMicros() const { return m_total.count() - m_clock.nsecsElapsed() / 1000; }
    bool spent() const { return remainingMicros() <= 0 || stoppingAll(); }

    // Bounds the parser's next parse by what is left; false when nothing is.
    bool limit(TSParser* parser) const
    {
        const qint64 left = remainingMicros();
        // Returning early also keeps a zero from reaching the parser, where a timeout of 0 means
        // no limit at all.
        if (left <= 0 || stoppingAll())
            return false;
        ts_parser_set_timeout_micros(parser, uint64_t(left));
        return true;
    }

private:
    std::chrono::microseconds m_total;
    QElapsedTimer m_clock;
};

// Gives a null tree when the parser refuses the grammar, nothing is left of the budget, or the
// parse is halted. The caller asks the budget to tell a halt from a refusal.
Tree parseWith(TSParser* parser, const Language& grammar, const QString& text, const Budget& budget)
{
    if (!ts_parser_set_language(parser, grammar.language) || !budget.limit(parser))
        return Tree(nullptr, ts_tree_delete);
    return Tree(ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char*>(text.utf16()),
                    uint32_t(text.size() * 2), TSInputEncodingUTF16),
        ts_tree_delete);
}

// Colours the captures of a grammar's query over a tree, one colour per code
// unit; the first pattern that captures a node wins, and a node inside
// another overrides it. False when the budget ran out first.
bool colourCaptures(const Language& grammar, const TSTree* tree, const QString& text, bool dark,
    std::vector<quint32>& colors, const Budget& budget)
{
    std::unique_ptr<TSQueryCursor, void (*)(TSQueryCursor*)> cursor(ts_query_cursor_new(), ts_query_cursor_delete);
    ts_query_cursor_exec(cursor.get(), grammar.query, ts_tree_root_node(tree));
    QSet<quint64> coloured;
    TSQueryMatch match;
    uint32_t captureIndex = 0;
    quint32 steps = 0;
    while (ts_query_cursor_next_capture(cursor.get(), &match, &captureIndex)) {
        // The clock is read at every 64th capture, which bounds the delay of a stop without paying
        // for a clock reading each time.
        if (++steps % 64 == 0 && budget.spent())
            return false;
        const TSQueryCapture& capture = match.captures[captureIndex];
        const auto& color = grammar.captureColors[capture.index];
        // Skipped before the range is recorded, so an uncoloured capture does not keep a later
        // pattern from painting the same node.
        if (!color)
            continue;
        const TSNode node = capture.node;
        // Packs the start byte into the upper and the end byte into the lower 32 bits, so nodes
        // that cover exactly the same text share one key. Only an accepted capture claims its key;
        // after a rejected one, a later pattern may still paint the range.
        const quint64 key = (quint64(ts_node_start_byte(node)) << 32) | ts_node_end_byte(node);
        if (coloured.contains(key))
            continue;
        bool accepted = true;
        for (const Predicate& predicate : grammar.predicates[match.pattern_index]) {
            if (!holds(predicate, match, text)) {
                accepted = false;
                break;
            }
        }
        if (!accepted)
            continue;
        coloured.insert(key);
        const size_t start = std::min<size_t>(ts_node_start_byte(node) / 2, colors.size());
        const size_t end = std::min<size_t>(ts_node_end_byte(node) / 2, colors.size());
        // Bit 24 tells a painted unit from an untouched 0, even for black: 0x6E7781 is stored as
        // 0x16E7781. Captures arrive by position, the enclosing node first, so an inner node such
        // as an escape paints over part of its string.
        const quint32 value = (dark ? color->dark : color->light) | 0x1000000u;
        std::fill(colors.begin() + qsizetype(start), colors.begin() + qsizetype(end), value);
    }
    return !budget.spent();
}

// The ranges of the nodes named "inline", outermost only, in text order.
std::vector<TSRange> inlineRanges(const TSTree* tree)
{
    std::vector<TSRange> ranges;
    // Walks the tree depth first with a cursor instead of recursion, so deep nesting does not use
    // up the stack. The cursor owns memory and has to be deleted at the end.
    TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
    bool more = true;
    while (more) {
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        const bool isInline = std::strcmp(ts_node_type(node), "inline") == 0;
        if (isInline) {
            ranges.push_back(TSRange {
                ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node), ts_node_end_byte(node) });
        }
        // An inline node is not entered. This keeps the ranges ascending and free of overlap, as
        // ts_parser_set_included_ranges() requires.
        if (!isInline && ts_tree_cursor_goto_first_child(&cursor))
            continue;
        // Climbs until some ancestor has a next sibling; failing to find a parent means that the
        // root is reached and the walk is over.
        while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
            if (!ts_tree_cursor_goto_parent(&cursor)) {
                more = false;
                break;
            }
        }
    }
    ts_tree_cursor_delete(&cursor);
    return ranges;
}

} // namespace

// Runs on the calling thread. Gives nullopt when no grammar can be used or when time runs out
// during a parse or a painting pass; a text in which nothing is painted still gives a result, with
// no spans.
std::optional<HighlightedText> SyntaxHighlighter::highlightNow(
    const QString& text, const QString& language, HighlightTheme theme, std::chrono::microseconds budgetTime)
{
    const std::vector<const Language*> grammars = LanguageCache::shared().find(language);
    if (grammars.empty())
        return std::nullopt;
    const Budget budget(budgetTime);
    Parser parser(ts_parser_new(), ts_parser_delete);
    ts_parser_set_cancellation_flag(parser.get(), &g_stopAll);
    // The first grammar that reads the text without an error serves; when
    // none does, the first that read it at all.
    const Language* chosen = nullptr;
    Tree tree(nullptr, ts_tree_delete);
    for (const Language* grammar : grammars) {
        Tree attempt = parseWith(parser.get(), *grammar, text, budget);
        // Checked before the null test: a parse halted by the budget ends the whole request, while
        // a grammar that was merely refused lets the next one try.
        if (budget.spent())
            return std::nullopt;
        if (!attempt)
            continue;
        const bool clean = !ts_node_has_error(ts_tree_root_node(attempt.get()));
        // The first tree is kept as a fallback and replaced only by one without errors. If the
        // first grammar reads with errors and the second without, the second is used; if both have
        // errors, the first stays.
        if (!tree || clean) {
            tree = std::move(attempt);
            chosen = grammar;
        }
        if (clean)
            break;
    }
    if (!tree)
        return std::nullopt;
    const bool dark = theme == HighlightTheme::githubDark;
    // One entry per UTF-16 code unit, where 0 means unpainted.
    std::vector<quint32> colors(size_t(text.size()), 0);
    if (!colourCaptures(*chosen, tree.get(), text, dark, colors, budget))
        return std::nullopt;

    // Inline content the grammar leaves to another is parsed again within
    // its ranges, and its colours go over the block's.
    const std::vector<const Language*> inlineGrammars
        = LanguageCache::shared().find(language + QStringLiteral("_inline"));
    if (!inlineGrammars.empty()) {
        const std::vector<TSRange> ranges = inlineRanges(tree.get());
        // The test for empty ranges is needed because tree-sitter takes an empty list to mean the
        // whole document. If the inline grammar or the ranges are refused, the block's colours
        // stand alone.
        if (!ranges.empty() && ts_parser_set_language(parser.get(), inlineGrammars.front()->language)
            && ts_parser_set_included_ranges(parser.get(), ranges.data(), uint32_t(ranges.size()))
            && budget.limit(parser.get())) {
            Tree inner(
                ts_parser_parse_string_encoding(parser.get(), nullptr, reinterpret_cast<const char*>(text.utf16()),
                    uint32_t(text.size() * 2), TSInputEncodingUTF16),
                ts_tree_delete);
            if (budget.spent())
                return std::nullopt;
            if (inner && !colourCaptures(*inlineGrammars.front(), inner.get(), text, dark, colors, budget))
                return std::nullopt;
        }
    }

    HighlightedText result;
    result.text = text;
    size_t i = 0;
    // Joins neighbouring units of equal colour, even across nodes. For the array 0, 0, A, A, B the
    // spans are start 2 with length 2 and start 4 with length 1; unpainted units leave gaps.
    while (i < colors.size()) {
        if (colors[i] == 0) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < colors.size() && colors[j] == colors[i])
            ++j;
        // The mask removes the painted mark and restores the 24-bit colour.
        result.spans.append(HighlightSpan { qsizetype(i), qsizetype(j - i), colors[i] & 0xFFFFFFu });
        i = j;
    }
    return result;
}

// Looks at the last part of the path, in lower case, and never gives an empty name. An extension
// has priority over a whole file name; what neither recognises is "plaintext".
QString highlightLanguage(const QString& path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    // Only the last dot counts: "a.test.ts" gives "ts", and ".json" gives "json" although nothing
    // precedes the dot.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot >= 0 ? name.mid(dot + 1) : QString();
    static const QHash<QString, QString> byExtension = [] {
        QHash<QString, QString> map;
        const auto add = [&map](std::initializer_list<const char*> extensions, const char* language) {
            for (const char* extension : extensions)
                map.insert(QLatin1String(extension), QLatin1String(language));
        };
        add({ "swift" }, "swift");
        add({ "ts", "tsx" }, "typescript");
        add({ "js", "jsx", "mjs", "cjs" }, "javascript");
        add({ "json" }, "json");
        add({ "md", "mdx" }, "markdown");
        add({ "html", "htm" }, "html");
        add({ "css" }, "css");
        add({ "scss" }, "scss");
        add({ "less" }, "less");
        add({ "py" }, "python");
        add({ "rs" }, "rust");
        add({ "go" }, "go");
        add({ "rb" }, "ruby");
        add({ "java" }, "java");
        add({ "kt", "kts" }, "kotlin");
        add({ "sh", "bash", "zsh", "fish" }, "shell");
        add({ "yml", "yaml" }, "yaml");
        add({ "toml" }, "toml");
        add({ "sql" }, "sql");
        add({ "c", "h" }, "c");
        add({ "cc", "cpp", "cxx", "hpp" }, "cpp");
        return map;
    }();
    if (!extension.isEmpty()) {
        const auto it = byExtension.constFind(extension);
        if (it != byExtension.cend())
            return *it;
    }
    // Compared as a whole name, so "Dockerfile" is recognised but "Dockerfile.dev" has the unknown
    // extension "dev" and ends as plain text.
    if (name == u"dockerfile")
        return QStringLiteral("dockerfile");
    if (name == u"makefile")
        return QStringLiteral("makefile");
    return QStringLiteral("plaintext");
}

} // namespace zelmor

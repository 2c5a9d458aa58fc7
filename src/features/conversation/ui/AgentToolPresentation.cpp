/*
 * Maps a tool call's name, input, output and error flag to the label, icon, summary, shell command
 * and error preview shown for it. cached looks the call up in a process-wide hash and runs build
 * on a miss; build normalises the name, picks a ToolRow from a table and fills the fields for that
 * row. Text from the input has worktree and home prefixes removed before it is shown, and
 * summaries are then usually cut to a single line of 180 characters. The cache has no lock, so
 * calls to cached must stay on the GUI thread.
 */
#include "features/conversation/ui/AgentToolPresentation.h"

#include "core/GuiThread.h"
#include "models/ReadableJSONEncoder.h"
#include "rendering/GraphemeString.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace zelmor {

namespace {

enum class ToolRow { shell, read, write, edit, grep, search, webSearch, webFetch, subagent, other };

// Lowercases the name and keeps only letters and digits, so "apply_patch" and "ApplyPatch" both
// become "applypatch". Working on UCS-4 code points lets letters outside the basic plane be
// classified whole, not as surrogate halves.
QString normalisedName(const QString& name)
{
    QString result;
    for (const char32_t code : name.toLower().toUcs4())
        if (QChar::isLetterOrNumber(code))
            result.append(QString::fromUcs4(&code, 1));
    return result;
}

// Expects a name already passed through normalisedName: the table's keys are lowercase without
// separators, so a raw "web_search" would fall through to ToolRow::other. The table is built once,
// on first use.
ToolRow rowFor(const QString& normalised)
{
    static const QHash<QString, ToolRow> table = [] {
        QHash<QString, ToolRow> t;
        for (const char* n : { "shell", "bash", "terminal", "command", "commandexecution" })
            t.insert(QString::fromLatin1(n), ToolRow::shell);
        for (const char* n : { "read", "readfile" })
            t.insert(QString::fromLatin1(n), ToolRow::read);
        for (const char* n : { "write", "writefile" })
            t.insert(QString::fromLatin1(n), ToolRow::write);
        for (const char* n : { "edit", "multiedit", "applypatch", "patch" })
            t.insert(QString::fromLatin1(n), ToolRow::edit);
        t.insert(QStringLiteral("grep"), ToolRow::grep);
        for (const char* n : { "glob", "search", "codesearch", "find" })
            t.insert(QString::fromLatin1(n), ToolRow::search);
        t.insert(QStringLiteral("websearch"), ToolRow::webSearch);
        for (const char* n : { "webfetch", "fetch", "browser" })
            t.insert(QString::fromLatin1(n), ToolRow::webFetch);
        for (const char* n : { "task", "agent", "subagent", "dispatchagent" })
            t.insert(QString::fromLatin1(n), ToolRow::subagent);
        return t;
    }();
    return table.value(normalised, ToolRow::other);
}

// Lines split at every newline character, empty ones dropped.
QStringList nonEmptyLines(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QStringList lines = text.split(breaks);
    lines.removeIf([](const QString& line) { return line.isEmpty(); });
    return lines;
}

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Gives the first output line holding more than spaces and tabs, cut to 180 characters. A
// successful call, missing output or blank output gives no preview.
std::optional<QString> errorPreviewOf(const std::optional<QString>& output, bool isError)
{
    if (!isError || !output)
        return std::nullopt;
    for (const QString& line : nonEmptyLines(*output)) {
        const QString trimmed = trimSpacesAndTabs(line);
        if (!trimmed.isEmpty())
            return singleLinePreview(trimmed, 180);
    }
    return std::nullopt;
}

// A line count stated in the input wins over counting the output. "line_count" is tried before
// "lineCount", and a member that lineCountValue rejects leaves the next source in play. Without a
// usable member the non-empty output lines are counted, so "a\n\nb" reads "Read 2 lines".
QString readLabel(const std::optional<JSONValue>& input, const std::optional<QString>& output)
{
    std::optional<qint64> count;
    bool decided = false;
    if (input && input->kind() == JSONValue::Kind::object && !input->toObject().isEmpty()) {
        const QMap<QString, JSONValue> members = input->toObject();
        for (const char* key : { "line_count", "lineCount" }) {
            const auto found = members.constFind(QString::fromLatin1(key));
            if (found == members.constEnd())
                continue;
            if (const auto value = AgentToolPresentation::lineCountValue(*found)) {
                // A stated count of 0 also settles the matter: the output is not counted and the
                // label stays plain "Read".
                count = value;
                decided = true;
                break;
            }
        }
    }
    if (!decided && output)
        count = nonEmptyLines(*output).size();
    if (count && *count > 0)
        return QStringLiteral("Read %1 lines").arg(*count);
    return QStringLiteral("Read");
}

// Hands out a mutable reference to the one shared hash, created on first use.
QHash<AgentToolPresentation::CacheKey, AgentToolPresentation>& presentationCache()
{
    static QHash<AgentToolPresentation::CacheKey, AgentToolPresentation> cache;
    return cache;
}

} // namespace

// Equal keys must hash equally, so only members that the defaulted operator== compares may be
// mixed in. A field added to CacheKey joins that comparison by itself; leaving it out here would
// cost only extra collisions.
size_t qHash(const AgentToolPresentation::CacheKey& key, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.name);
    // Mixed in separately so that an absent input still contributes to the hash, as there is no
    // value to hash in that case.
    seed = combine(seed, key.input.has_value());
    if (key.input)
        seed = combine(seed, qHash(*key.input));
    seed = combine(seed, key.outputBytes);
    return combine(seed, key.isError);
}

QString singleLinePreview(const QString& text, qsizetype limit)
{
    const QString collapsed = text.simplified();
    // simplified() treats every Unicode white space as a separator as well.
    const GraphemeString characters(collapsed);
    if (characters.size() <= limit)
        return collapsed;
    // The ellipsis counts toward the limit: with limit 5, "abcdefgh" becomes "abcd…". Below 1
    // there is no room for text, so a non-empty text shrinks to the ellipsis alone.
    if (limit < 1)
        return QStringLiteral("…");
    return characters.mid(0, limit - 1) + QStringLiteral("…");
}

QString readableJsonText(const std::optional<JSONValue>& value)
{
    if (!value)
        return {};
    return QString::fromUtf8(makeReadableJSONEncoder().encode(value->toJson()));
}

// Returns a copy, so clearing the cache later cannot invalidate what a caller holds.
AgentToolPresentation AgentToolPresentation::cached(
    const QString& name, const std::optional<JSONValue>& input, const std::optional<QString>& output, bool isError)
{
    ZELMOR_ASSERT_GUI_THREAD();
    // The key carries the output's UTF-8 length instead of its text. The -1 keeps a call without
    // output apart from one whose output is empty, which has length 0.
    CacheKey key { name, input, output ? qint64(output->toUtf8().size()) : -1, isError };
    auto& cache = presentationCache();
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    AgentToolPresentation presentation = build(name, input, output, isError);
    // Clearing before the insert keeps the size within cacheLimit and leaves the new entry in
    // place.
    if (cache.size() >= cacheLimit)
        cache.clear();
    cache.insert(std::move(key), presentation);
    return presentation;
}

qsizetype AgentToolPresentation::cacheCount()
{
    return presentationCache().size();
}

// Summary and error preview do not depend on the tool; the switch adds the label, the icon and the
// flags of the row. It bypasses the cache, so each call does the full work.
AgentToolPresentation AgentToolPresentation::build(
    const QString& name, const std::optional<JSONValue>& input, const std::optional<QString>& output, bool isError)
{
    AgentToolPresentation p;
    p.summary = summarize(input);
    p.errorPreview = errorPreviewOf(output, isError);
    switch (rowFor(normalisedName(name))) {
    case ToolRow::shell:
        p.label = QStringLiteral("Bash");
        p.systemImage = QStringLiteral("terminal");
        p.isTerminal = true;
        // Only this row sets terminalCommand, which keeps the whole command where summary holds a
        // shortened line.
        p.terminalCommand = commandText(input);
        break;
    case ToolRow::read:
        p.label = readLabel(input, output);
        p.systemImage = QStringLiteral("doc.text");
        break;
    case ToolRow::write:
        p.label = QStringLiteral("Write");
        p.systemImage = QStringLiteral("square.and.pencil");
        break;
    case ToolRow::edit:
        p.label = QStringLiteral("Edit");
        p.systemImage = QStringLiteral("square.and.pencil");
        break;
    case ToolRow::grep:
        p.label = QStringLiteral("Grep");
        p.systemImage = QStringLiteral("magnifyingglass");
        break;
    case ToolRow::search:
        p.label = QStringLiteral("Search");
        p.systemImage = QStringLiteral("magnifyingglass");
        break;
    case ToolRow::webSearch:
        p.label = QStringLiteral("Web Search");
        p.systemImage = QStringLiteral("globe");
        p.isWeb = true;
        break;
    case ToolRow::webFetch:
        p.label = QStringLiteral("Web Fetch");
        p.systemImage = QStringLiteral("globe");
        p.isWeb = true;
        break;
    case ToolRow::subagent:
        p.label = QStringLiteral("Subagent");
        p.systemImage = QStringLiteral("person.2");
        break;
    case ToolRow::other:
        // Uses the raw name, because the normalised one has lost the separators and capitals that
        // mark its words.
        p.label = humanizedName(name);
        p.systemImage = QStringLiteral("wrench.and.screwdriver");
        break;
    }
    return p;
}

// Tries the most telling part of the input first: a plain string, then a known member, then the
// "files" list, and at last the whole value as JSON. Only a missing input gives no summary.
std::optional<QString> AgentToolPresentation::summarize(const std::optional<JSONValue>& input)
{
    if (!input)
        return std::nullopt;
    if (input->kind() == JSONValue::Kind::string)
        return singleLinePreview(redactPaths(input->toString()), 180);
    if (input->kind() == JSONValue::Kind::object) {
        const QMap<QString, JSONValue> members = input->toObject();
        if (!members.isEmpty()) {
            // The order decides which member is shown: {"pattern": "foo", "path": "src"} gives
            // "src". A member that is not a string is passed over.
            for (const char* key : { "command", "path", "file_path", "query", "pattern", "url" }) {
                const QString name = QString::fromLatin1(key);
                const auto found = members.constFind(name);
                if (found == members.constEnd() || found->kind() != JSONValue::Kind::string)
                    continue;
                if (name == QLatin1String("path") || name == QLatin1String("file_path"))
                    return singleLinePreview(displayPath(found->toString()), 180);
                // The cd prefix has to go before redaction. redactPaths would rewrite the very
                // path that the pattern in stripWorktreeCd looks for, and the prefix would then
                // stay.
                return singleLinePreview(redactPaths(stripWorktreeCd(found->toString())), 180);
            }
            const auto files = members.constFind(QStringLiteral("files"));
            if (files != members.constEnd() && files->kind() == JSONValue::Kind::array) {
                QStringList paths;
                for (const JSONValue& element : files->toArray()) {
                    std::optional<QString> path;
                    if (element.kind() == JSONValue::Kind::string)
                        path = element.toString();
                    else if (element.kind() == JSONValue::Kind::object
                        && element[QStringLiteral("path")].kind() == JSONValue::Kind::string)
                        path = element[QStringLiteral("path")].toString();
                    // Elements that are neither a string nor an object with a string "path" are
                    // left out of the count too: ["a.cpp", {"path": "b.cpp"}, 3] gives "a.cpp +1".
                    if (!path)
                        continue;
                    QString shown = redactPaths(path->trimmed());
                    paths.append(shown.isEmpty() ? QStringLiteral(".") : shown);
                }
                if (paths.size() == 1)
                    return paths.first();
                if (paths.size() > 1)
                    return paths.first() + QStringLiteral(" +") + QString::number(paths.size() - 1);
            }
        }
    }
    // Reached by empty objects, by arrays and other kinds, and by objects without a usable member.
    // The preview folds the JSON's line breaks into spaces.
    return singleLinePreview(redactPaths(readableJsonText(input)), 180);
}

// Unlike summarize, keeps line breaks and full length, and has no fallback: input that holds no
// command string gives no value.
std::optional<QString> AgentToolPresentation::commandText(const std::optional<JSONValue>& input)
{
    if (!input)
        return std::nullopt;
    if (input->kind() == JSONValue::Kind::string)
        return redactPaths(stripWorktreeCd(input->toString()));
    if (input->kind() == JSONValue::Kind::object) {
        const JSONValue command = (*input)[QStringLiteral("command")];
        if (command.kind() == JSONValue::Kind::string)
            return redactPaths(stripWorktreeCd(command.toString()));
    }
    return std::nullopt;
}

// Drops a leading "cd" into a worktree's root: "cd /r/worktrees/w1 && make" becomes "make". The
// pattern is anchored at the start, so a later cd stays, as does one into a subdirectory such as
// "/r/worktrees/w1/src".
QString AgentToolPresentation::stripWorktreeCd(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*cd\s+["'`]?(/[^/\s"'`]+)*/worktrees/[^/\s"'`]+/?["'`]?\s*(&&|;|\n)\s*)"));
    QString remaining = text;
    remaining.replace(pattern, QString());
    // When nothing follows the cd, the original text is returned, so the caller does not end up
    // with an empty command.
    return remaining.trimmed().isEmpty() ? text : remaining;
}

QString AgentToolPresentation::redactPaths(const QString& text)
{
    // The first group captures the start of the text or the delimiter before the path, and the
    // replacement puts it back. It also stops a match in mid-path: "/srv/home/u/a" keeps its
    // "/home/u/".
    static const QRegularExpression worktree(QStringLiteral(R"((^|[\s"'`(=:,])(/[^/\s"'`]+)*/worktrees/[^/\s"'`]+/)"));
    static const QRegularExpression home(QStringLiteral(R"((^|[\s"'`(=:,])(/Users|/home)/[^/\s"'`]+/)"));
    QString result = text;
    // Worktrees go before homes: "/home/u/r/worktrees/w/src/a.cpp" becomes "src/a.cpp". With the
    // home replaced first, the path would start with "~", which the worktree pattern does not
    // accept.
    result.replace(worktree, QStringLiteral("\\1"));
    result.replace(home, QStringLiteral("\\1~/"));
    return result;
}

QString AgentToolPresentation::displayPath(const QString& path)
{
    const QString shown = redactPaths(path.trimmed());
    // A path that is just a worktree root with its trailing slash, like "/r/worktrees/w/", is
    // redacted to nothing and shown as ".", as is a blank path.
    return shown.isEmpty() ? QStringLiteral(".") : shown;
}

// Splits at underscores, hyphens and lower-to-upper changes, then capitalises each word and
// lowercases the rest: "read_file" becomes "Read File" and "getURL" becomes "Get Url". The split
// must come before the loop, which erases the inner capitals it relies on.
QString AgentToolPresentation::humanizedName(const QString& name)
{
    static const QRegularExpression separators(QStringLiteral("[_-]+"));
    static const QRegularExpression camel(QStringLiteral("([a-z0-9])([A-Z])"));
    QString text = name;
    text.replace(separators, QStringLiteral(" "));
    text.replace(camel, QStringLiteral("\\1 \\2"));
    text = text.trimmed();
    // A name made only of separators, or an empty one, has no words left.
    if (text.isEmpty())
        return QStringLiteral("Tool");
    QString result;
    result.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : std::as_const(text)) {
        if (c.isSpace()) {
            result.append(c);
            wordStart = true;
            continue;
        }
        result.append(wordStart ? c.toUpper() : c.toLower());
        wordStart = false;
    }
    return result;
}

std::optional<qint64> AgentToolPresentation::lineCountValue(const JSONValue& value)
{
    if (value.kind() != JSONValue::Kind::number)
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return std::nullopt;
    const double rounded = std::round(number);
    // The bound lies just under 2^63, about 9.22e18, so the cast below cannot overflow qint64.
    if (rounded >= 9.2e18)
        return std::nullopt;
    // Negative numbers count as 0, and fractions are rounded to the nearest whole: 12.6 gives 13.
    return rounded < 0 ? 0 : qint64(rounded);
}

} // namespace zelmor

/*
 * Turns assistant data into display strings through free functions that keep no changing state.
 * The channel label builds on the provider name, which in turn builds on the capitalising helper,
 * while the notice splitter, the identifier scan and the scope lookup stand alone. Input that fits
 * no rule still gives a usable result: the original text, an empty list or the raw scope.
 */
#include "features/assistant/AssistantTexts.h"

#include <QRegularExpression>
#include <QSet>

namespace zelmor {

namespace {

const QString openingTag = QStringLiteral("<zelmor_system>");
const QString closingTag = QStringLiteral("</zelmor_system>");

// Upper-cases the first letter of each white-space separated word, lower-cases the rest.
QString capitalised(const QString& piece)
{
    // Lower-casing the whole piece first leaves the loop with just the word starts to change: "my
    // TEAM" becomes "my team" and then "My Team".
    QString result = piece.toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isSpace()) {
            wordStart = true;
            continue;
        }
        if (wordStart)
            result[i] = c.toUpper();
        wordStart = false;
    }
    return result;
}

// Compiled once and shared by later calls. A bare "wt_" does not match, and a longer run of
// identifier characters is cut after 64 rather than rejected.
const QRegularExpression& worktreeIdPattern()
{
    // The word boundary knows every script's letters ("éwt_x" names no worktree);
    // the identifier's own characters stay ASCII.
    static const QRegularExpression pattern(
        QStringLiteral("\\bwt_[A-Za-z0-9_-]{1,64}"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

} // namespace

QString assistantChannelProviderName(const AssistantConversationChannel& channel)
{
    QStringList pieces;
    // Empty parts are dropped, so "a--b" gives "A B" with a single space, and an empty provider
    // gives an empty name.
    for (const QString& piece : channel.provider.split(QLatin1Char('-'), Qt::SkipEmptyParts))
        pieces << capitalised(piece);
    return pieces.join(QLatin1Char(' '));
}

QString assistantChannelLabel(const AssistantConversationChannel& channel)
{
    QString label = QStringLiteral("via ") + assistantChannelProviderName(channel);
    if (channel.teamName)
        label += QStringLiteral(" (") + *channel.teamName + QLatin1Char(')');
    return label;
}

AssistantNoticeSplit splitAssistantSystemNotice(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(openingTag)) {
        // The search starts behind the opening tag and the first closing tag ends the notice; a
        // second one stays in the body.
        const qsizetype close = trimmed.indexOf(closingTag, openingTag.size());
        if (close >= 0) {
            // An empty notice is still a notice: with nothing between the tags the optional holds
            // an empty string, which callers can tell from no notice.
            const QString notice = trimmed.mid(openingTag.size(), close - openingTag.size()).trimmed();
            const QString body = trimmed.mid(close + closingTag.size()).trimmed();
            return { notice, body };
        }
    }
    return { std::nullopt, text };
}

QStringList assistantWorktreeIds(const QString& text)
{
    QStringList ids;
    const QRegularExpression& pattern = worktreeIdPattern();
    if (text.isEmpty() || !pattern.isValid())
        return ids;
    // The set answers whether an identifier was seen, the list keeps the order: "wt_a wt_b wt_a"
    // yields wt_a, wt_b.
    QSet<QString> seen;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QString id = matches.next().captured(0);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        ids << id;
    }
    return ids;
}

QString apiTokenScopeLabel(const ApiTokenScope& scope)
{
    static const QHash<QString, QString> labels {
        { QStringLiteral("tasks:read"), QStringLiteral("Read tasks") },
        { QStringLiteral("tasks:write"), QStringLiteral("Create and steer tasks") },
        { QStringLiteral("git:write"), QStringLiteral("Commit, push and open pull requests") },
        { QStringLiteral("assistant"), QStringLiteral("Zelmor assistant") },
        { QStringLiteral("linear:read"), QStringLiteral("Read Linear teams, projects and issues") },
        { QStringLiteral("linear:write"), QStringLiteral("Create, update and comment on Linear issues") },
    };
    return labels.value(scope.rawValue, scope.rawValue);
}

} // namespace zelmor

/*
 * Holds the state behind a pane for API tokens: the draft of a new token, the list of existing
 * ones, the secret just created and the token awaiting revocation. Setters and coroutines change
 * that state and emit `changed()` so that a view can redraw. `create` and `revoke` mark the editor
 * busy, call the ports, then await `load` to refresh the list before clearing the busy flag. The
 * coroutines hold a guarded pointer to the editor and check it after each await, because the
 * object may be destroyed while a request runs.
 */
#include "features/settings/ApiTokensEditor.h"

#include "app/DetachedTask.h"
#include "app/ModelErrors.h"
#include "features/settings/SettingsTexts.h"

namespace zelmor {

// Built on first use and shared afterwards. The order here is also the order in which `create`
// sends the chosen scopes.
const QList<ApiTokensEditor::OfferedScope>& ApiTokensEditor::offeredScopes()
{
    static const QList<OfferedScope> scopes {
        { QStringLiteral("tasks:read"), QStringLiteral("Read tasks"), true },
        { QStringLiteral("tasks:write"), QStringLiteral("Create and steer tasks"), true },
        { QStringLiteral("git:write"), QStringLiteral("Commit, push and open pull requests"), false },
        { QStringLiteral("linear:read"), QStringLiteral("Read Linear teams, projects and issues"), false },
        { QStringLiteral("linear:write"), QStringLiteral("Create, update and comment on Linear issues"), false },
    };
    return scopes;
}

QSet<QString> ApiTokensEditor::defaultScopes()
{
    QSet<QString> scopes;
    for (const OfferedScope& scope : offeredScopes())
        if (scope.onByDefault)
            scopes.insert(scope.rawValue);
    return scopes;
}

ApiTokensEditor::ApiTokensEditor(SettingsPorts* ports, QObject* parent)
    : QObject(parent)
    , m_ports(ports)
    , m_scopes(defaultScopes())
{
    // A sign-out takes the one-time secret with it.
    connect(ports, &SettingsPorts::sessionEnded, this, [this] {
        clearSecret();
        m_tokens.clear();
        m_pendingRevoke.reset();
        emit changed();
    });
}

ApiTokensEditor::~ApiTokensEditor()
{
    clearSecret();
}

// Drops the secret together with its copied mark, so that mark cannot carry over to the next token
// revealed. Emits nothing; callers that need a redraw emit `changed()` themselves.
void ApiTokensEditor::clearSecret()
{
    if (m_revealed)
        m_revealed->secret.fill(QLatin1Char(' '));
    m_revealed.reset();
    m_copied = false;
}

// Like the other setters, returns early on an unchanged value, which keeps a field that writes
// back on `changed()` from looping.
void ApiTokensEditor::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit changed();
}

void ApiTokensEditor::setScope(const QString& scope, bool on)
{
    if (on == m_scopes.contains(scope))
        return;
    if (on)
        m_scopes.insert(scope);
    else
        m_scopes.remove(scope);
    emit changed();
}

void ApiTokensEditor::setExpiresInDays(const QString& text)
{
    if (m_expiresInDays == text)
        return;
    m_expiresInDays = text;
    emit changed();
}

// A name of blanks alone does not count, matching the trimmed name that `create` sends.
bool ApiTokensEditor::canCreate() const
{
    return !m_busy && !m_name.trimmed().isEmpty() && !m_scopes.isEmpty();
}

// Does nothing without a selected organisation. A failed load keeps the tokens already listed and
// records the error, yet still sets `m_loaded`, which therefore means that an attempt finished,
// not that it succeeded.
QCoro::Task<> ApiTokensEditor::load()
{
    if (!m_ports || !m_ports->selectedOrg())
        co_return;
    const QPointer<ApiTokensEditor> self = this;
    // Each call takes the next number. If load 1 is still waiting when load 2 starts, the counter
    // stands at 2 and the result of load 1 is dropped, whichever reply arrives first.
    const quint64 generation = ++m_loadGeneration;
    std::optional<QList<ApiToken>> tokens;
    std::exception_ptr failure;
    try {
        tokens = co_await m_ports->listApiTokens();
    } catch (...) {
        // The exception is stored so that the check for a destroyed or superseded editor runs
        // before any member is written, on failure as well as on success.
        failure = std::current_exception();
    }
    // A newer load (another organisation) supersedes this one.
    if (!self || generation != m_loadGeneration)
        co_return;
    if (tokens) {
        m_tokens = *tokens;
        m_failure.reset();
    } else {
        m_failure = localizedDescription(failure);
    }
    m_loaded = true;
    emit changed();
}

QCoro::Task<> ApiTokensEditor::create()
{
    if (!canCreate() || !m_ports)
        co_return;
    const QPointer<ApiTokensEditor> self = this;
    // Set before the first suspension, so a second `create` started meanwhile is turned away by
    // `canCreate`.
    m_busy = true;
    emit changed();
    // The draft is read into locals before the await, so edits made while the request runs do not
    // alter what is sent.
    const std::optional<qint64> lifetime = parseLifetime(m_expiresInDays);
    const QString name = m_name.trimmed();
    QList<ApiTokenScope> scopes;
    for (const OfferedScope& scope : offeredScopes())
        if (m_scopes.contains(scope.rawValue))
            scopes.append(ApiTokenScope { scope.rawValue });
    std::optional<CreateApiTokenResponse> created;
    std::exception_ptr failure;
    try {
        created = co_await m_ports->createApiToken(name, scopes, lifetime);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // On failure the name, scopes and expiry stay as typed, so the user can try again.
    if (!created) {
        m_failure = localizedDescription(failure);
        m_busy = false;
        emit changed();
        co_return;
    }
    clearSecret();
    m_revealed = std::move(created);
    m_copied = false;
    m_name.clear();
    m_expiresInDays.clear();
    m_scopes = defaultScopes();
    m_failure.reset();
    // Announced before the reload so the secret appears at once rather than after another round
    // trip. The busy flag stays set until the list has been refreshed.
    emit changed();
    // `load` reports its own failure through `m_failure`; the revealed secret stays in place even
    // then.
    co_await load();
    if (!self)
        co_return;
    m_busy = false;
    emit changed();
}

// The token is taken by value because the coroutine outlives the call that starts it, and a
// reference could dangle across the await.
QCoro::Task<> ApiTokensEditor::revoke(ApiToken token)
{
    if (!m_ports)
        co_return;
    const QPointer<ApiTokensEditor> self = this;
    m_busy = true;
    emit changed();
    std::exception_ptr failure;
    try {
        co_await m_ports->revokeApiToken(token.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_failure = localizedDescription(failure);
        m_busy = false;
        emit changed();
        co_return;
    }
    m_failure.reset();
    co_await load();
    if (!self)
        co_return;
    m_busy = false;
    emit changed();
}

void ApiTokensEditor::markCopied()
{
    // A late copy notification, arriving after the secret was dismissed, changes nothing.
    if (!m_revealed)
        return;
    m_copied = true;
    emit changed();
}

void ApiTokensEditor::dismissReveal()
{
    clearSecret();
    emit changed();
}

void ApiTokensEditor::requestRevoke(const ApiToken& token)
{
    m_pendingRevoke = token;
    emit changed();
}

void ApiTokensEditor::finishRevoke(bool confirmed)
{
    // Taking the token out and clearing the field in one step closes the prompt for either answer,
    // and a second call finds nothing left to revoke.
    const std::optional<ApiToken> token = std::exchange(m_pendingRevoke, std::nullopt);
    emit changed();
    if (confirmed && token) {
        detachTask(revoke(*token));
    }
}

QString ApiTokensEditor::mcpHint() const
{
    const QString endpoint = (m_ports ? m_ports->baseURLString() : QString()) + QStringLiteral("/api/mcp");
    return QStringLiteral("Tokens authenticate the Zelmor MCP server at ") + endpoint
        + QStringLiteral(" and any other headless caller. ")
        + QStringLiteral("Add it to an MCP client with `claude mcp add --transport http zelmor ") + endpoint
        + QStringLiteral("` and the token as a bearer credential.");
}

QString ApiTokensEditor::scopeSummary(const ApiToken& token)
{
    if (token.scopes.isEmpty())
        return QStringLiteral("No scopes");
    QStringList raw;
    for (const ApiTokenScope& scope : token.scopes)
        raw.append(scope.rawValue);
    return raw.join(QStringLiteral(", "));
}

QString ApiTokensEditor::historySummary(const ApiToken& token, qint64 nowMilliseconds)
{
    QStringList parts { QStringLiteral("Created ") + settingsDateTime(token.createdAt) };
    // Creation and use are always stated, while expiry and revocation appear only when the token
    // has them.
    parts.append(token.lastUsedAt ? QStringLiteral("last used ") + settingsDateTime(*token.lastUsedAt)
                                  : QStringLiteral("never used"));
    // A token counts as expired from the exact millisecond of its expiry onwards.
    if (token.expiresAt)
        parts.append((nowMilliseconds >= *token.expiresAt ? QStringLiteral("expired ") : QStringLiteral("expires "))
            + settingsDateTime(*token.expiresAt));
    if (token.revokedAt)
        parts.append(QStringLiteral("revoked ") + settingsDateTime(*token.revokedAt));
    return parts.join(QStringLiteral(" · "));
}

// Accepts a whole number with an optional sign, surrounded by spaces or tabs. " +30 " gives 30 and
// "-5" gives -5, while "1.5", "--5", a lone sign and blank text give no value.
std::optional<qint64> ApiTokensEditor::parseLifetime(const QString& text)
{
    QString value = text;
    while (!value.isEmpty() && (value.front() == QLatin1Char(' ') || value.front() == QLatin1Char('\t')))
        value.remove(0, 1);
    while (!value.isEmpty() && (value.back() == QLatin1Char(' ') || value.back() == QLatin1Char('\t')))
        value.chop(1);
    if (value.isEmpty())
        return std::nullopt;
    // Only one leading sign is removed, so a second one fails the digit check below.
    const QString digits
        = value.front() == QLatin1Char('+') || value.front() == QLatin1Char('-') ? value.mid(1) : value;
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar character : digits)
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 parsed = (value.front() == QLatin1Char('+') ? digits : value).toLongLong(&ok, 10);
    // Digits alone do not guarantee a value: a number beyond the 64-bit range clears `ok` and
    // gives none.
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

QString ApiTokensEditor::revokeTitle(const std::optional<ApiToken>& token)
{
    return QStringLiteral("Revoke ") + (token ? token->name : QStringLiteral("token")) + QLatin1Char('?');
}

QString ApiTokensEditor::revokeMessage(const ApiToken& token)
{
    return QStringLiteral("Anything using ") + token.prefix
        + QStringLiteral("… stops authenticating immediately. This can't be undone.");
}

} // namespace zelmor

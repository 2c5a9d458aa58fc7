#pragma once

#include "features/settings/SettingsPorts.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <optional>

namespace zelmor {

// The API tokens pane's state: the organisation's tokens, the form of the
// next token, the secret of the last one made (held here only, while the
// pane lives and until "Done"), and the revocation waiting for its
// confirmation.
class ApiTokensEditor : public QObject {
    Q_OBJECT
public:
    // A scope the form offers, with its switch's label.
    struct OfferedScope {
        QString rawValue;
        QString label;
        bool onByDefault;
    };
    static const QList<OfferedScope>& offeredScopes();
    static QSet<QString> defaultScopes();

    explicit ApiTokensEditor(SettingsPorts* ports, QObject* parent = nullptr);
    ~ApiTokensEditor() override;

    const QList<ApiToken>& tokens() const { return m_tokens; }
    bool loaded() const { return m_loaded; }
    bool busy() const { return m_busy; }
    QString name() const { return m_name; }
    void setName(const QString& name);
    const QSet<QString>& scopes() const { return m_scopes; }
    void setScope(const QString& scope, bool on);
    QString expiresInDays() const { return m_expiresInDays; }
    void setExpiresInDays(const QString& text);
    const std::optional<CreateApiTokenResponse>& revealed() const { return m_revealed; }
    bool copied() const { return m_copied; }
    const std::optional<ApiToken>& pendingRevoke() const { return m_pendingRevoke; }
    const std::optional<QString>& failure() const { return m_failure; }

    bool canCreate() const;
    QCoro::Task<> load();
    QCoro::Task<> create();
    QCoro::Task<> revoke(ApiToken token);
    // The secret was put on the clipboard.
    void markCopied();
    // "Done": forgets the secret.
    void dismissReveal();
    void requestRevoke(const ApiToken& token);
    // The confirmation closed; revokes when confirmed.
    void finishRevoke(bool confirmed);

    QString mcpHint() const;
    static QString scopeSummary(const ApiToken& token);
    static QString historySummary(const ApiToken& token, qint64 nowMilliseconds);
    // The lifetime typed: an optionally signed decimal integer, else none.
    static std::optional<qint64> parseLifetime(const QString& text);
    static QString revokeTitle(const std::optional<ApiToken>& token);
    static QString revokeMessage(const ApiToken& token);

signals:
    void changed();

private:
    void clearSecret();

    QPointer<SettingsPorts> m_ports;
    QList<ApiToken> m_tokens;
    bool m_loaded = false;
    bool m_busy = false;
    QString m_name;
    QSet<QString> m_scopes;
    QString m_expiresInDays;
    std::optional<CreateApiTokenResponse> m_revealed;
    bool m_copied = false;
    std::optional<ApiToken> m_pendingRevoke;
    std::optional<QString> m_failure;
    quint64 m_loadGeneration = 0;
};

} // namespace zelmor

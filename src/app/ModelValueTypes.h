#pragma once

// Small value types the app model keeps its state in. All are plain values:
// copied on assignment and compared by value where comparable.

#include "models/JsonCoding.h"
#include "models/transcript/OlderHistoryState.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace zelmor {

// ---- notice ------------------------------------------------------------------

// A transient message the root view shows as a toast. Every posted notice has
// a new id, so the same text posted twice is shown twice.
struct AppNotice {
    QUuid id;
    QString message;

    static AppNotice make(const QString& message) { return AppNotice { QUuid::createUuid(), message }; }
    bool operator==(const AppNotice&) const = default;
};

// ---- phases, sections, tabs, connection ------------------------------------

enum class AppPhase { launching, signedOut, twoFactor, onboarding, workspace, offline };

enum class PrimarySection { worktrees, automations, repos, workers, assistant, settings };

template <> struct JsonEnum<PrimarySection> {
    static constexpr std::pair<PrimarySection, std::string_view> cases[]
        = { { PrimarySection::worktrees, "worktrees" }, { PrimarySection::automations, "automations" },
              { PrimarySection::repos, "repos" }, { PrimarySection::workers, "workers" },
              { PrimarySection::assistant, "assistant" }, { PrimarySection::settings, "settings" } };
};

// The pages of the settings screen.
enum class MacSettingsSection {
    general,
    account,
    members,
    teams,
    agents,
    prompts,
    git,
    integrations,
    tokens,
    workers,
    worker,
    notifications
};

enum class InspectorTab { files, changes, pr, terminal, preview };

template <> struct JsonEnum<InspectorTab> {
    static constexpr std::pair<InspectorTab, std::string_view> cases[]
        = { { InspectorTab::files, "Files" }, { InspectorTab::changes, "Changes" }, { InspectorTab::pr, "Checks" },
              { InspectorTab::terminal, "Terminal" }, { InspectorTab::preview, "Preview" } };
};

enum class ConnectionState { offline, connecting, connected, reconnecting };

// How current the organisation data on screen is.
enum class WorkspaceFreshness { cached, synchronizing, live };

// ---- routes ------------------------------------------------------------------

// One entry of the route stack that link and push handling fill.
struct MobileRoute {
    enum class Kind { worktree, chat, draft, handoff, automations, automation };

    Kind kind = Kind::automations;
    QString id; // worktree, chat, draft (a worktree id) or automation id
    QString worktreeId; // handoff only
    QString sourceChatId; // handoff only

    static MobileRoute worktree(const QString& worktreeId) { return { Kind::worktree, worktreeId, {}, {} }; }
    static MobileRoute chat(const QString& chatId) { return { Kind::chat, chatId, {}, {} }; }
    static MobileRoute draft(const QString& worktreeId) { return { Kind::draft, worktreeId, {}, {} }; }
    static MobileRoute handoff(const QString& worktreeId, const QString& sourceChatId)
    {
        return { Kind::handoff, {}, worktreeId, sourceChatId };
    }
    static MobileRoute automations() { return { Kind::automations, {}, {}, {} }; }
    static MobileRoute automation(const QString& automationId) { return { Kind::automation, automationId, {}, {} }; }

    bool operator==(const MobileRoute&) const = default;
    friend size_t qHash(const MobileRoute& route, size_t seed = 0)
    {
        return coding::hashFields(::qHash(int(route.kind), seed), route.id, route.worktreeId, route.sourceChatId);
    }
};

// ---- states with payloads ----------------------------------------------------

struct PreviewAvailability {
    enum class Kind { unavailable, idle, loading, ready };
    Kind kind = Kind::idle;
    QString reason; // unavailable only

    static PreviewAvailability unavailable(const QString& reason) { return { Kind::unavailable, reason }; }
    static PreviewAvailability of(Kind kind) { return { kind, {} }; }
    bool operator==(const PreviewAvailability&) const = default;
};

struct PushRegistrationState {
    enum class Kind { unavailable, failed, disabled, waitingForToken, registering, registered };
    Kind kind = Kind::disabled;
    QString text; // the reason (unavailable) or the error (failed)

    static PushRegistrationState unavailable(const QString& reason) { return { Kind::unavailable, reason }; }
    static PushRegistrationState failed(const QString& error) { return { Kind::failed, error }; }
    static PushRegistrationState of(Kind kind) { return { kind, {} }; }
    bool operator==(const PushRegistrationState&) const = default;
};

// The decoded image of a file preview (rendering/FilePreviewImage.h).
class FilePreviewImage;

// The state of one file in the file viewer.
struct FileViewState {
    enum class Kind { content, image, failed, idle, loading, binary };
    Kind kind = Kind::idle;
    QString text; // the content, or the error
    // An image is the same only when it is the same object.
    std::shared_ptr<const FilePreviewImage> image;

    static FileViewState content(const QString& text) { return { Kind::content, text, {} }; }
    static FileViewState imagePreview(std::shared_ptr<const FilePreviewImage> image)
    {
        return { Kind::image, {}, std::move(image) };
    }
    static FileViewState failed(const QString& error) { return { Kind::failed, error, {} }; }
    static FileViewState of(Kind kind) { return { kind, {}, {} }; }
    bool operator==(const FileViewState&) const = default;
};

// A request to the file viewer to scroll to a line range and mark it; a new
// id for every request, so asking twice reveals the range again.
struct FileLineReveal {
    QUuid id;
    QString path;
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const FileLineReveal&) const = default;
};

// ---- documents and drafts ----------------------------------------------------

// An attachment opened as a document preview tab; equal when the ids are equal.
struct AttachmentDocument {
    struct Source {
        enum class Kind { local, uploaded };
        Kind kind = Kind::local;
        QByteArray bytes; // local
        QString orgId; // uploaded
        QString attachmentId; // uploaded

        static Source local(const QByteArray& bytes) { return { Kind::local, bytes, {}, {} }; }
        static Source uploaded(const QString& orgId, const QString& attachmentId)
        {
            return { Kind::uploaded, {}, orgId, attachmentId };
        }
    };

    QString id;
    std::optional<QString> name;
    QString mediaType;
    qint64 size = 0;
    Source source;

    bool operator==(const AttachmentDocument& other) const { return id == other.id; }
};

// Identifies one hand-off draft.
struct DraftHandoffState {
    QString worktreeId;
    QString sourceChatId;

    bool operator==(const DraftHandoffState&) const = default;
    friend size_t qHash(const DraftHandoffState& value, size_t seed = 0)
    {
        return coding::hashFields(seed, value.worktreeId, value.sourceChatId);
    }
};

// ---- git, desktop worker, optimistic changes ----------------------------------

// The result of the last git action, shown in the inspector.
struct GitActionOutcome {
    enum class Kind { commit, push, pullRequest, merge, resolveConflicts };
    Kind kind = Kind::commit;
    bool succeeded = false;
    QString message;
    QDateTime at;
    QUuid id;
    bool operator==(const GitActionOutcome&) const = default;
};

// What the desktop worker manager needs to start this computer's worker.
struct DesktopWorkerLaunchConfiguration {
    QString baseURL;
    QString token;
    QString name;
    QString workerId;
    bool operator==(const DesktopWorkerLaunchConfiguration&) const = default;
};

// ---- terminal bookkeeping ----------------------------------------------------

// A terminal snapshot that arrives in chunks.
struct PendingTerminalSnapshot {
    qint64 incarnation = 0;
    qint64 sequence = 0;
    qint64 chunkCount = 0;
    QList<QByteArray> chunks; // in index order
    qint64 byteCount = 0;
};

// One buffered terminal output frame.
struct PendingTerminalFrame {
    QString terminalId;
    QString data; // the payload as received
    qint64 sequence = 0;
};

// ---- errors ------------------------------------------------------------------

// What the end of a local session failed to erase, in the order it happened.
class LocalErasureError : public std::exception {
public:
    explicit LocalErasureError(QStringList messages)
        : m_messages(std::move(messages))
        , m_what(m_messages.join(QLatin1Char(' ')).toUtf8())
    { }
    const QStringList& messages() const { return m_messages; }
    // The messages joined with single spaces.
    QString localizedDescription() const { return m_messages.join(QLatin1Char(' ')); }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QStringList m_messages;
    QByteArray m_what;
};

} // namespace zelmor

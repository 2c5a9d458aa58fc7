#pragma once

#include "models/AgentEvent.h"
#include "models/AttachmentRef.h"
#include "models/ChatEvent.h"
#include "models/JSONValue.h"
#include "models/Job.h"
#include "models/JsonCoding.h"
#include "models/ProviderID.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace zelmor {

struct ProvisionalChatEvent;
class BlockList;

// The delivery state of a user message block.
struct MessageDelivery {
    QString turnId;
    bool delivered = false;
    bool queuedBehindRun = false;
    bool withdrawn = false;
    std::optional<qint64> prioritizedSeq;

    bool operator==(const MessageDelivery&) const = default;
    friend size_t qHash(const MessageDelivery& value, size_t seed = 0)
    {
        return coding::hashFields(
            seed, value.turnId, value.delivered, value.queuedBehindRun, value.withdrawn, value.prioritizedSeq);
    }
};

// Where a tool call block comes from and how it runs.
struct ToolOrigin {
    std::optional<QString> parentToolUseId;
    bool background = false;
    bool backgroundSettled = false;
    std::optional<QString> backgroundStatus;

    bool operator==(const ToolOrigin&) const = default;
    friend size_t qHash(const ToolOrigin& value, size_t seed = 0)
    {
        return coding::hashFields(
            seed, value.parentToolUseId, value.background, value.backgroundSettled, value.backgroundStatus);
    }
};

// The timing of the latest agent run, in ms since 1970; no end while it runs.
struct RunTiming {
    qint64 startedAt = 0;
    std::optional<qint64> endedAt;

    bool operator==(const RunTiming&) const = default;
};

// One row of a chat's transcript, derived from the chat's events by the fold.
// A block is immutable and shares its content: copying one costs a reference
// count, so transcripts of thousands of blocks are cheap to pass around.
class ChatBlock {
public:
    // In declaration order: the position takes part in hashing.
    enum class Kind {
        user,
        responseOwner,
        handoff,
        assistant,
        thinking,
        tool,
        subagentText,
        status,
        log,
        session,
        backgroundTask,
        backgroundTasks
    };

    struct User {
        QString id;
        qint64 seq = 0;
        QString userId;
        QString text;
        qint64 timestamp = 0;
        QList<AttachmentRef> attachments;
        MessageDelivery delivery;
        bool operator==(const User&) const = default;
    };
    struct ResponseOwner {
        QString id;
        qint64 seq = 0;
        QString turnId;
        QString userId;
        qint64 timestamp = 0;
        bool operator==(const ResponseOwner&) const = default;
    };
    struct Handoff {
        QString id;
        qint64 seq = 0;
        QString sourceChatId;
        ProviderID sourceProviderId;
        qint64 importedEventCount = 0;
        bool transcriptTruncated = false;
        QString transferredText;
        bool operator==(const Handoff&) const = default;
    };
    struct Assistant {
        QString id;
        qint64 seq = 0;
        QString text;
        bool done = false;
        std::optional<TokenUsage> usage;
        std::optional<QString> stopReason;
        std::optional<QString> failed;
        bool operator==(const Assistant&) const = default;
    };
    struct Thinking {
        QString id;
        qint64 seq = 0;
        QString text;
        bool done = false;
        bool operator==(const Thinking&) const = default;
    };
    struct Tool {
        QString id;
        qint64 seq = 0;
        QString useId;
        QString name;
        std::optional<JSONValue> input;
        std::optional<QString> output;
        bool isError = false;
        bool done = false;
        ToolOrigin origin;
        bool operator==(const Tool&) const = default;
    };
    struct SubagentText {
        QString id;
        qint64 seq = 0;
        QString parentToolUseId;
        QString text;
        bool operator==(const SubagentText&) const = default;
    };
    struct Status {
        QString id;
        qint64 seq = 0;
        JobStatus status = JobStatus::queued;
        std::optional<QString> error;
        qint64 startedAt = 0;
        qint64 updatedAt = 0;
        bool operator==(const Status&) const = default;
    };
    struct Log {
        QString id;
        qint64 seq = 0;
        QString level;
        QString message;
        bool operator==(const Log&) const = default;
    };
    struct Session {
        QString id;
        qint64 seq = 0;
        ProviderID providerId;
        QString sessionId;
        bool operator==(const Session&) const = default;
    };
    // A background task that finished.
    struct FinishedBackgroundTask {
        QString id;
        qint64 seq = 0;
        QString taskId;
        std::optional<QString> toolUseId;
        std::optional<QString> description;
        QString status;
        std::optional<QString> summary;
        bool operator==(const FinishedBackgroundTask&) const = default;
    };
    // The background tasks the agent reported as still running.
    struct RunningBackgroundTasks {
        QString id;
        qint64 seq = 0;
        QList<BackgroundTask> tasks;
        bool operator==(const RunningBackgroundTasks&) const = default;
    };

    using Content = std::variant<User, ResponseOwner, Handoff, Assistant, Thinking, Tool, SubagentText, Status, Log,
        Session, FinishedBackgroundTask, RunningBackgroundTasks>;

    template <typename T>
    requires std::is_constructible_v<Content, T> ChatBlock(T content)
        : m_content(std::make_shared<const Content>(std::move(content)))
    { }

    Kind kind() const { return static_cast<Kind>(m_content->index()); }
    const QString& id() const;
    qint64 seq() const;
    const Content& content() const { return *m_content; }
    // The case's values, or null when the block is another case.
    template <typename T> const T* as() const { return std::get_if<T>(m_content.get()); }
    // A copy of this block's case with `change` applied to it. The block must hold `T`.
    template <typename T, typename F> ChatBlock changed(F&& change) const
    {
        T copy = std::get<T>(*m_content);
        change(copy);
        return ChatBlock(std::move(copy));
    }
    // Whether two blocks share the same content object (equal without comparing).
    bool sharesContentWith(const ChatBlock& other) const { return m_content == other.m_content; }

    friend bool operator==(const ChatBlock& a, const ChatBlock& b)
    {
        return a.m_content == b.m_content || *a.m_content == *b.m_content;
    }
    friend size_t qHash(const ChatBlock& block, size_t seed);

    // ---- the fold (ChatBlockFold.cpp, AgentEventReducer.cpp) ----
    struct FoldState;

    // The agent event types whose first event of a turn adds the turn's owner block.
    static const QSet<QString>& responseOwnerEventTypes();

    // Folds the chat's whole current event list (ordered by seq), incrementally
    // when the list only grew since `state` was made.
    static FoldState foldEvents(FoldState state, const QList<ChatEvent>& events);
    // Lays provisional events over a state `foldEvents` returned; the result is
    // shown, never kept.
    static FoldState foldProvisionalEvents(FoldState state, const QList<ProvisionalChatEvent>& provisional);
    // Folds `events` as if appended after the state's last folded event.
    static FoldState foldAppendedEvents(FoldState state, const QList<ChatEvent>& events);
    // Folds events[start, end) into `state`.
    static void reduceChatEvent(const QList<ChatEvent>& events, qsizetype start, qsizetype end, FoldState& state);
    static void reduceAgentEvent(const AgentEvent& agent, const ChatEvent& event, FoldState& state);

    // ---- queries (TranscriptQueries.cpp) ----
    static QList<ChatBlock> undeliveredMessages(const BlockList& blocks);
    static QList<BackgroundTask> waitingBackgroundTasks(const BlockList& blocks);
    static std::optional<RunTiming> activeRunTiming(const BlockList& blocks);

private:
    std::shared_ptr<const Content> m_content;
};

// A transcript: an ordered list of blocks, stored in fixed-size chunks that
// are shared between copies. Changing one block of a copy duplicates only the
// chunk that holds it, so folding a new event onto a copy of a long
// transcript does not copy the transcript.
class BlockList {
public:
    static constexpr qsizetype chunkSize = 64;

    BlockList() = default;
    BlockList(std::initializer_list<ChatBlock> blocks);
    BlockList(const QList<ChatBlock>& blocks);

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const ChatBlock& at(qsizetype index) const { return m_chunks.at(index / chunkSize)->at(index % chunkSize); }
    const ChatBlock& operator[](qsizetype index) const { return at(index); }
    const ChatBlock& last() const { return at(m_size - 1); }

    void append(ChatBlock block);
    void replace(qsizetype index, ChatBlock block);
    QList<ChatBlock> toList() const;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ChatBlock;
        using difference_type = qsizetype;
        using pointer = const ChatBlock*;
        using reference = const ChatBlock&;

        const_iterator() = default;
        const_iterator(const BlockList* list, qsizetype index)
            : m_list(list)
            , m_index(index)
        { }
        reference operator*() const { return m_list->at(m_index); }
        pointer operator->() const { return &m_list->at(m_index); }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator copy = *this;
            ++m_index;
            return copy;
        }
        const_iterator& operator--()
        {
            --m_index;
            return *this;
        }
        const_iterator& operator+=(difference_type n)
        {
            m_index += n;
            return *this;
        }
        const_iterator operator+(difference_type n) const { return const_iterator(m_list, m_index + n); }
        difference_type operator-(const const_iterator& other) const { return m_index - other.m_index; }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }

    private:
        const BlockList* m_list = nullptr;
        qsizetype m_index = 0;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_size); }

    friend bool operator==(const BlockList& a, const BlockList& b);

private:
    using Chunk = QList<ChatBlock>;
    Chunk& writableChunk(qsizetype chunkIndex);

    QList<std::shared_ptr<Chunk>> m_chunks;
    qsizetype m_size = 0;
};

// The per-chat state of the incremental fold.
struct ChatBlock::FoldState {
    qsizetype processedCount = 0;
    qint64 lastFoldedSeq = 0;
    size_t lastFoldedHash = 0;
    BlockList blocks;
    QHash<QString, qsizetype> openToolIndexByUseId;
    QSet<QString> responseOwnerTurnIds;
    QHash<QString, QString> assistantTurnIdByBlockId;
    QHash<QString, QString> thinkingTurnIdByBlockId;
    QHash<QString, QList<qsizetype>> openAssistantIndicesByTurnId;
    QHash<QString, QList<qsizetype>> openThinkingIndicesByTurnId;
    bool hasInlineAssistantFailure = false;
    QHash<QString, qsizetype> undeliveredIndexByTurnId;
    bool runOpen = false;
    bool hasLiveBackgroundWork = false;
    QSet<QString> runningBackgroundToolUseIds;
    QHash<qint64, QString> provisionalEventIds; // only during a provisional fold

    bool operator==(const FoldState&) const = default;

    // The identifier of a new block: "p-" and the event id for a provisional
    // event, otherwise the prefix, "-" and the event's seq.
    QString blockId(const QString& prefix, const ChatEvent& event) const;
    void markTurnDelivered(const std::optional<QString>& turnId);
    void deliverAllUndelivered();
    void settleBackgroundTools();
};

// The hash an event is compared by between folds (fixed seed, same value for
// the same event throughout one run).
size_t foldHash(const ChatEvent& event);

// Whether a job status keeps a run open.
bool isActiveJobStatus(JobStatus status);

size_t qHash(const ChatBlock& value, size_t seed = 0);

} // namespace zelmor

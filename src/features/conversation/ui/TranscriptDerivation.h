#pragma once

#include "models/OrgMember.h"
#include "models/transcript/ActivityNode.h"
#include "models/transcript/ChatBlock.h"
#include "models/transcript/ChatTranscript.h"
#include "models/transcript/ProvisionalTranscript.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <optional>
#include <variant>

namespace zelmor {

// The agent session a transcript row belongs to.
struct RowSession {
    ProviderID providerId;
    QString id;
    bool operator==(const RowSession&) const = default;
};

// One row of the transcript list: a single block, a grouped run of reasoning
// and tool activity, or a tool call that delegates work.
struct TranscriptRow {
    struct Activity {
        QList<ActivityNode> nodes;
        friend bool operator==(const Activity& a, const Activity& b)
        {
            return std::equal(a.nodes.cbegin(), a.nodes.cend(), b.nodes.cbegin(), b.nodes.cend());
        }
    };
    struct Delegation {
        ActivityNode node;
        bool operator==(const Delegation&) const = default;
    };
    using Content = std::variant<Activity, ChatBlock, Delegation>;

    Content content;
    std::optional<RowSession> session;
    bool startsTurn = false;
    bool isFirst = false;
    bool isLast = false;
    QString id;

    const ChatBlock* block() const { return std::get_if<ChatBlock>(&content); }
    const Activity* activity() const { return std::get_if<Activity>(&content); }
    const Delegation* delegation() const { return std::get_if<Delegation>(&content); }

    bool operator==(const TranscriptRow&) const = default;
};

// What changes whenever the visible tail of a transcript changes.
struct TranscriptRevision {
    qsizetype blockCount = 0;
    QString tail;

    static TranscriptRevision of(const BlockList& blocks);
    bool operator==(const TranscriptRevision&) const = default;
};

// The signature of a block's visible state, for comparing tails only.
QString transcriptTailSignature(const ChatBlock& block);
// "Running in background", "Finished in background", "Failed in background",
// or empty when the call does not run in the background or settled without status.
QString backgroundPhrase(const ToolOrigin& origin);
// The text with its first letter in upper case ("running" → "Running").
QString upperFirst(const QString& text);

// A chat's blocks turned into the rows the transcript list draws, over a
// window of the newest blocks.
struct TranscriptDerivation {
    TranscriptRevision revision;
    qsizetype blockCount = 0;
    qsizetype visibleBlockCount = 0;
    qsizetype hiddenBlockCount = 0;
    QList<ChatBlock> undelivered;
    QList<TranscriptRow> rows;
    std::optional<RunTiming> activeRun;
    QList<BackgroundTask> waitingTasks;
    // Whether blocks of the window were left out of the rows (sends not yet
    // delivered or withdrawn).
    bool leftOut = false;
    // No re-derivation may start at a window index below this one: a block
    // before it hangs under a tool at or after it (or the same tool id is
    // held twice in the window).
    qsizetype splitFloor = 0;
    // Parent tool ids that blocks of the window name but no block holds; a
    // later block holding one would pull those blocks into its row.
    QSet<QString> missingParents;

    static TranscriptDerivation derive(const BlockList& blocks, qsizetype limit);
    static QList<TranscriptRow> buildRows(const BlockList& blocks);
    // Brings `derivation` (derived from a list that equals `blocks` before
    // `firstChanged`) up to `blocks`, deriving again only the rows from the
    // turn that holds that block on. Returns how its rows changed, or
    // nothing, leaving it untouched, when it cannot show that the result
    // equals derive(blocks, limit). `built` is set to how many rows were
    // built on the way.
    static std::optional<TranscriptRowChange> rederive(TranscriptDerivation& derivation, const BlockList& blocks,
        qsizetype limit, qsizetype firstChanged, qsizetype* built = nullptr);
    // Brings `derivation` (derived from `before`) up to `after` when every
    // block that differs from `firstChanged` on keeps its place, id and kind
    // and is of a kind that stands as a row of its own in every turn (a
    // streamed reply, a status, a log line): only those rows are built again,
    // the rows around them are as derive(after, limit) would make them.
    // Returns how the rows changed, or nothing, leaving `derivation`
    // untouched, when another block differs. `built` is set to how many
    // rows were built.
    static std::optional<TranscriptRowChange> replaceRows(TranscriptDerivation& derivation, const BlockList& before,
        const BlockList& after, qsizetype limit, qsizetype firstChanged, qsizetype* built = nullptr);
};

// The per-view cache of the derivation, the member names and the held run
// start, so that a redraw that changes nothing derives nothing.
class TranscriptBodyMemo {
public:
    const TranscriptDerivation& derivation(const BlockList& blocks, qsizetype limit);
    // The derivation of blocks that equal the ones derived last before
    // `firstChanged`. `change` is set to how the rows changed when only the
    // tail was derived again (empty when nothing was), and left empty when
    // the whole list was.
    const TranscriptDerivation& derivation(
        const BlockList& blocks, qsizetype limit, qsizetype firstChanged, std::optional<TranscriptRowChange>* change);
    const QHash<QString, QString>& memberNames(const std::optional<QList<OrgMember>>& members);

    struct RunStart {
        QList<PendingSend> shownSends;
        std::optional<qint64> start;
    };
    RunStart runStart(const std::optional<RunTiming>& activeRun, const QList<PendingSend>& sends);

    int derivationCount() const { return m_derivationCount; }
    // How many rows the derivations built so far.
    qint64 derivedRowCount() const { return m_derivedRowCount; }
    int memberNamesCount() const { return m_memberNamesCount; }
    const HeldRunStart& heldRunStart() const { return m_heldRunStart; }

private:
    BlockList m_derivedBlocks;
    qsizetype m_derivedLimit = -1;
    std::optional<TranscriptDerivation> m_derivation;
    QList<OrgMember> m_namedMembers;
    std::optional<QHash<QString, QString>> m_names;
    int m_derivationCount = 0;
    qint64 m_derivedRowCount = 0;
    int m_memberNamesCount = 0;
    HeldRunStart m_heldRunStart;
};

// "User " and the last four characters of an id without a known name.
QString fallbackUserName(const QString& userId);
QString displayUserName(const QHash<QString, QString>& names, const QString& userId);

} // namespace zelmor

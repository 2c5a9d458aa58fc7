#pragma once

#include "models/transcript/ChatBlock.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace zelmor {

// A tool call that hands work to a sub-agent or to the background.
struct ToolDelegation {
    enum class Kind { subagent, background };
    Kind kind = Kind::subagent;
    bool background = false;
    QString label;
    std::optional<QString> detail;

    // The delegation of a tool call, or none when it delegates nothing.
    static std::optional<ToolDelegation> detect(const QString& name, const std::optional<JSONValue>& input);

    bool operator==(const ToolDelegation&) const = default;
    friend size_t qHash(const ToolDelegation& value, size_t seed = 0)
    {
        return coding::hashFields(seed, int(value.kind), value.background, value.label, value.detail);
    }
};

// One node of an activity row: a reasoning, tool or sub-agent text block with
// the blocks a delegating tool call produced nested under it.
struct ActivityNode {
    ChatBlock block;
    QList<ActivityNode> children;
    std::optional<ToolDelegation> delegation;
    bool live = false;

    const QString& id() const { return block.id(); }
    // The node's block id, then its children's, depth first.
    QStringList blockIds() const;
    QList<ChatBlock> flattenedBlocks() const;

    struct Forest {
        QList<ChatBlock> rows; // the input without the nested blocks
        QHash<QString, ActivityNode> nodes; // by block id
    };
    static Forest buildNodes(const BlockList& blocks);

    bool operator==(const ActivityNode&) const = default;
    friend size_t qHash(const ActivityNode& value, size_t seed);
};

size_t qHash(const ActivityNode& value, size_t seed = 0);

} // namespace zelmor

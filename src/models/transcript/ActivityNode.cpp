/*
 * Turns the flat transcript into rows plus a lookup of activity trees, and works out which tool
 * calls delegate work. buildNodes first sorts the blocks into top-level rows and children keyed by
 * the parent's tool use id, then lets Builder build a tree for each thinking or tool row. Builder
 * works bottom up, so a node's live flag already covers its whole subtree when the node is stored.
 */
#include "models/transcript/ActivityNode.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

struct Builder {
    QHash<QString, QList<ChatBlock>> childrenByParent;
    // The tool use ids from the root down to the node being built. It stops endless recursion when
    // a use id turns up again below itself.
    QSet<QString> path;
    QHash<QString, ActivityNode> nodes;

    ActivityNode build(const ChatBlock& block)
    {
        ActivityNode node { block, {}, std::nullopt, false };
        const ChatBlock::Tool* tool = block.as<ChatBlock::Tool>();
        QList<ChatBlock> children;
        if (tool) {
            // With a tool A at the top, B under A and a second block with use id A under B, the
            // inner A gets no children, so the descent ends there.
            if (!path.contains(tool->useId))
                children = childrenByParent.value(tool->useId);
            path.insert(tool->useId);
        }
        for (const ChatBlock& child : children)
            node.children.append(build(child));
        if (tool) {
            node.delegation = ToolDelegation::detect(tool->name, tool->input);
            // A background call stays live until its task is settled, even if the call itself is
            // already done; a foreground call is live until done.
            node.live = tool->origin.background ? !tool->origin.backgroundSettled : !tool->done;
        } else if (const ChatBlock::Thinking* thinking = block.as<ChatBlock::Thinking>()) {
            node.live = !thinking->done;
        }
        for (const ActivityNode& child : node.children)
            node.live = node.live || child.live;
        // Nested nodes are stored as well as roots, since the recursion passes here for each of
        // them. The node has to be complete by now, because the hash keeps a copy.
        nodes.insert(block.id(), node);
        if (tool)
            path.remove(tool->useId);
        return node;
    }
};

// Absent keys and values of another type, such as the string "true", give nullopt, so the caller
// can tell them from an explicit false.
std::optional<bool> boolMember(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isBool())
        return value.toBool();
    return std::nullopt;
}

// Drops case and punctuation, so "dispatch_agent" and "DispatchAgent" both become "dispatchagent".
QString normalisedToolName(const QString& name)
{
    QString result;
    for (const QChar c : name.toLower())
        if (c.isLetterOrNumber())
            result.append(c);
    return result;
}

} // namespace

QStringList ActivityNode::blockIds() const
{
    QStringList ids { block.id() };
    for (const ActivityNode& child : children)
        ids.append(child.blockIds());
    return ids;
}

// Uses the same depth-first order as blockIds, so entry n of one list belongs to entry n of the
// other.
QList<ChatBlock> ActivityNode::flattenedBlocks() const
{
    QList<ChatBlock> result { block };
    for (const ActivityNode& child : children)
        result.append(child.flattenedBlocks());
    return result;
}

ActivityNode::Forest ActivityNode::buildNodes(const BlockList& blocks)
{
    // The use ids are gathered in a pass of their own so that a child listed before its parent is
    // still nested.
    QSet<QString> known;
    for (const ChatBlock& block : blocks)
        if (const ChatBlock::Tool* tool = block.as<ChatBlock::Tool>())
            known.insert(tool->useId);

    Forest forest;
    Builder builder;
    for (const ChatBlock& block : blocks) {
        std::optional<QString> parent;
        if (const ChatBlock::Tool* tool = block.as<ChatBlock::Tool>()) {
            const auto& p = tool->origin.parentToolUseId;
            // A tool that names itself or an unknown id as its parent stays a top-level row
            // instead of vanishing from the result.
            if (p && *p != tool->useId && known.contains(*p))
                parent = *p;
        } else if (const ChatBlock::SubagentText* text = block.as<ChatBlock::SubagentText>()) {
            if (known.contains(text->parentToolUseId))
                parent = text->parentToolUseId;
        }
        if (parent)
            builder.childrenByParent[*parent].append(block);
        else
            forest.rows.append(block);
    }
    for (const ChatBlock& block : forest.rows)
        if (block.kind() == ChatBlock::Kind::thinking || block.kind() == ChatBlock::Kind::tool)
            builder.build(block);
    forest.nodes = std::move(builder.nodes);
    return forest;
}

size_t qHash(const ActivityNode& value, size_t seed)
{
    size_t h = coding::combineHash(seed, qHash(value.block, seed));
    for (const ActivityNode& child : value.children)
        h = coding::combineHash(h, qHash(child, seed));
    return coding::hashFields(h, value.delegation, value.live);
}

std::optional<ToolDelegation> ToolDelegation::detect(const QString& name, const std::optional<JSONValue>& input)
{
    const bool isObject = input && input->kind() == JSONValue::Kind::object;
    const QJsonObject object = isObject ? input->json().toObject() : QJsonObject();
    bool background = false;
    if (isObject) {
        // The camel-case key counts unless the snake-case one is true: false in the first and true
        // in the second gives background.
        const auto snake = boolMember(object, "run_in_background"_L1);
        if (snake && *snake)
            background = true;
        else if (const auto camel = boolMember(object, "runInBackground"_L1))
            background = *camel;
    }

    const QString normalised = normalisedToolName(name);
    if (normalised == "task"_L1 || normalised == "agent"_L1 || normalised == "subagent"_L1
        || normalised == "dispatchagent"_L1) {
        ToolDelegation delegation;
        delegation.kind = Kind::subagent;
        delegation.background = background;
        delegation.label = background ? u"Background subagent"_s : u"Subagent"_s;
        if (isObject) {
            QStringList kept;
            for (const auto key : { "subagent_type"_L1, "subagentType"_L1, "description"_L1 }) {
                const QJsonValue value = object.value(key);
                if (!value.isString())
                    continue;
                // A type "explore" and a description " Find tests " give "explore · Find tests";
                // blank or non-string values leave no stray separator, and detail stays unset if
                // nothing is left.
                const QString trimmed = value.toString().trimmed();
                if (!trimmed.isEmpty())
                    kept.append(trimmed);
            }
            if (!kept.isEmpty())
                delegation.detail = kept.join(u" \u00b7 "_s);
        }
        return delegation;
    }
    if (background)
        return ToolDelegation { Kind::background, true, u"Background task"_s, std::nullopt };
    return std::nullopt;
}

} // namespace zelmor

/*
 * Holds the catalogue of commands in a constant table and answers for a command's id, title,
 * section and default binding from its row. Commands of kind selectTask have no row: the accessors
 * test for that kind first and build the answer from the task number. allCommands joins the table
 * and the numbered tasks into one list, from which allCommandIDs and fromID work. post sends a
 * command out through the notification centre under a name made from its id.
 */
#include "features/shortcuts/ui/ZelmorAppCommand.h"

#include "platform/NotificationCenter.h"

#include <QHash>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

using Kind = ZelmorAppCommand::Kind;
using Modifier = ZelmorShortcutBinding::Modifier;

// Holds views of string literals, which last for the whole program, so the table can be constexpr;
// the accessors make QStrings from them on return.
struct CommandRow {
    Kind kind;
    QLatin1StringView id;
    QLatin1StringView title;
    ZelmorShortcutSection section;
    QLatin1StringView key;
    bool option; // command, then option
    bool shift; // command, then shift
};

// The fixed commands in catalogue order. Every default has command first;
// the few with a second modifier name it.
constexpr CommandRow fixedCommands[] = {
    { Kind::commandPalette, "commandPalette"_L1, "Search and commands"_L1, ZelmorShortcutSection::general, "k"_L1,
        false, false },
    { Kind::showKeyboardShortcuts, "showKeyboardShortcuts"_L1, "Keyboard shortcuts"_L1, ZelmorShortcutSection::general,
        "/"_L1, false, false },
    { Kind::toggleAssistant, "toggleAssistant"_L1, "Zelmor assistant"_L1, ZelmorShortcutSection::general, "j"_L1, false,
        false },
    { Kind::toggleSidebar, "toggleSidebar"_L1, "Toggle navigation"_L1, ZelmorShortcutSection::general, "s"_L1, true,
        false },
    { Kind::toggleInspector, "toggleInspector"_L1, "Toggle inspector"_L1, ZelmorShortcutSection::general, "b"_L1, true,
        false },
    { Kind::goBack, "goBack"_L1, "Back"_L1, ZelmorShortcutSection::general, "["_L1, true, false },
    { Kind::goForward, "goForward"_L1, "Forward"_L1, ZelmorShortcutSection::general, "]"_L1, true, false },
    { Kind::focusPromptComposer, "focusPromptComposer"_L1, "Focus prompt composer"_L1, ZelmorShortcutSection::general,
        "l"_L1, false, false },
    { Kind::openSettings, "openSettings"_L1, "Settings"_L1, ZelmorShortcutSection::general, ","_L1, false, false },
    { Kind::findInTranscript, "findInTranscript"_L1, "Find in transcript"_L1, ZelmorShortcutSection::chats, "f"_L1,
        false, false },
    { Kind::copyConciseTranscript, "copyConciseTranscript"_L1, "Copy concise transcript"_L1,
        ZelmorShortcutSection::chats, "c"_L1, true, false },
    { Kind::cancelRun, "cancelRun"_L1, "Cancel agent run"_L1, ZelmorShortcutSection::chats, "."_L1, false, false },
    { Kind::previousChat, "previousChat"_L1, "Previous chat tab"_L1, ZelmorShortcutSection::chats, "["_L1, false,
        false },
    { Kind::nextChat, "nextChat"_L1, "Next chat tab"_L1, ZelmorShortcutSection::chats, "]"_L1, false, false },
    { Kind::closeChatTab, "closeChatTab"_L1, "Close chat tab"_L1, ZelmorShortcutSection::chats, "w"_L1, false, false },
    { Kind::newTask, "newTask"_L1, "Create new task"_L1, ZelmorShortcutSection::create, "n"_L1, false, false },
    { Kind::newChat, "newChat"_L1, "New chat"_L1, ZelmorShortcutSection::create, "t"_L1, false, false },
    { Kind::openInEditor, "openInEditor"_L1, "Open in editor"_L1, ZelmorShortcutSection::tasks, "o"_L1, false, true },
};

// Up to nine, each task's default key is a single digit; a tenth would get "10", which is two
// characters.
constexpr int taskCount = 9;

// Uses the enumerator's value as the index, with no range check. The rows must therefore follow
// the order of Kind from zero, and selectTask must not be passed in.
const CommandRow& rowOf(Kind kind)
{
    return fixedCommands[static_cast<int>(kind)];
}

} // namespace

QString shortcutSectionTitle(ZelmorShortcutSection section)
{
    switch (section) {
    case ZelmorShortcutSection::general:
        return u"General"_s;
    case ZelmorShortcutSection::create:
        return u"Create"_s;
    case ZelmorShortcutSection::chats:
        return u"Chats"_s;
    case ZelmorShortcutSection::tasks:
        return u"Tasks"_s;
    }
    return {};
}

const QList<ZelmorShortcutSection>& allShortcutSections()
{
    // This order stands apart from the table's, where the chats rows come before the create rows.
    static const QList<ZelmorShortcutSection> sections { ZelmorShortcutSection::general, ZelmorShortcutSection::create,
        ZelmorShortcutSection::chats, ZelmorShortcutSection::tasks };
    return sections;
}

// The number is taken as given; only 1 to taskCount are in allCommands and can be found again by
// fromID.
ZelmorAppCommand ZelmorAppCommand::selectTask(int number)
{
    ZelmorAppCommand command(Kind::selectTask);
    command.m_taskNumber = number;
    return command;
}

QString ZelmorAppCommand::id() const
{
    if (m_kind == Kind::selectTask)
        return u"selectTask"_s + QString::number(m_taskNumber);
    return rowOf(m_kind).id;
}

QString ZelmorAppCommand::commandTitle() const
{
    if (m_kind == Kind::selectTask)
        return u"Switch to task "_s + QString::number(m_taskNumber);
    return rowOf(m_kind).title;
}

ZelmorShortcutSection ZelmorAppCommand::section() const
{
    if (m_kind == Kind::selectTask)
        return ZelmorShortcutSection::tasks;
    return rowOf(m_kind).section;
}

// Modifiers are appended in a fixed order, command first. toggleSidebar gives "s" with command and
// option, openInEditor "o" with command and shift, and selectTask(3) "3" with command alone.
ZelmorShortcutBinding ZelmorAppCommand::defaultBinding() const
{
    if (m_kind == Kind::selectTask)
        return { QString::number(m_taskNumber), { Modifier::command } };
    const CommandRow& row = rowOf(m_kind);
    ZelmorShortcutBinding binding { row.key, { Modifier::command } };
    if (row.option)
        binding.modifiers.append(Modifier::option);
    if (row.shift)
        binding.modifiers.append(Modifier::shift);
    return binding;
}

QString ZelmorAppCommand::commandNotificationName() const
{
    return QString(notificationPrefix) + id();
}

const QList<ZelmorAppCommand>& ZelmorAppCommand::allCommands()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The 18 table rows come first, which puts selectTask(1) at index 18.
    static const QList<ZelmorAppCommand> commands = [] {
        QList<ZelmorAppCommand> list;
        for (const CommandRow& row : fixedCommands)
            list.append(ZelmorAppCommand(row.kind));
        for (int number = 1; number <= taskCount; ++number)
            list.append(selectTask(number));
        return list;
    }();
    return commands;
}

const QStringList& ZelmorAppCommand::allCommandIDs()
{
    static const QStringList ids = [] {
        QStringList list;
        for (const ZelmorAppCommand& command : allCommands())
            list.append(command.id());
        return list;
    }();
    return ids;
}

std::optional<ZelmorAppCommand> ZelmorAppCommand::fromID(const QString& id)
{
    // Both lists have the same order, so an index found in one is valid in the other:
    // "selectTask3" is found at 20, while "selectTask10" is not found and gives nullopt.
    const qsizetype index = allCommandIDs().indexOf(id);
    if (index < 0)
        return std::nullopt;
    return allCommands().at(index);
}

void ZelmorAppCommand::post() const
{
    // Task commands carry their number as the notification's object; the others send an invalid
    // QVariant.
    const QVariant object = m_kind == Kind::selectTask ? QVariant(m_taskNumber) : QVariant();
    NotificationCenter::defaultCenter().post(commandNotificationName(), object);
}

size_t qHash(const ZelmorAppCommand& command, size_t seed)
{
    // The task number is mixed in because the selectTask commands share one kind and would
    // otherwise all collide in a QHash.
    return qHashMulti(seed, static_cast<int>(command.kind()), command.taskNumber());
}

} // namespace zelmor

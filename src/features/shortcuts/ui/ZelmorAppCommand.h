#pragma once

#include "models/ZelmorShortcutBinding.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelmor {

// The groups of the keyboard shortcuts sheet, in the order they are listed.
enum class ZelmorShortcutSection { general, create, chats, tasks };

// "General", "Create", "Chats", "Tasks": also the section headings.
QString shortcutSectionTitle(ZelmorShortcutSection section);
const QList<ZelmorShortcutSection>& allShortcutSections();

// One user command: the fixed commands and "switch to the n-th task". A
// command is carried out by posting the notification named after its id on
// the default notification centre; the screens that act on commands observe
// those names.
class ZelmorAppCommand {
public:
    enum class Kind {
        commandPalette,
        showKeyboardShortcuts,
        toggleAssistant,
        toggleSidebar,
        toggleInspector,
        goBack,
        goForward,
        focusPromptComposer,
        openSettings,
        findInTranscript,
        copyConciseTranscript,
        cancelRun,
        previousChat,
        nextChat,
        closeChatTab,
        newTask,
        newChat,
        openInEditor,
        selectTask,
    };

    static constexpr QLatin1StringView notificationPrefix { "zelmorapp.command." };

    // A fixed command; `Kind::selectTask` needs `selectTask(n)` instead.
    constexpr ZelmorAppCommand(Kind kind)
        : m_kind(kind)
    { }
    static ZelmorAppCommand selectTask(int number);

    Kind kind() const { return m_kind; }
    // n for `selectTask(n)`, 0 for every other command.
    int taskNumber() const { return m_taskNumber; }

    QString id() const;
    QString commandTitle() const;
    ZelmorShortcutSection section() const;
    ZelmorShortcutBinding defaultBinding() const;
    QString commandNotificationName() const;

    // The 18 fixed commands in catalogue order, then selectTask(1) to selectTask(9).
    static const QList<ZelmorAppCommand>& allCommands();
    // The identifiers of `allCommands`, in the same order.
    static const QStringList& allCommandIDs();
    static std::optional<ZelmorAppCommand> fromID(const QString& id);

    // Posts the command's notification; selectTask(n) carries n as its
    // object, every other command none. Observers run before this returns.
    void post() const;

    bool operator==(const ZelmorAppCommand&) const = default;

private:
    Kind m_kind;
    int m_taskNumber = 0;
};

size_t qHash(const ZelmorAppCommand& command, size_t seed = 0);

} // namespace zelmor

#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace zelmor {

class AppModel;
class ZelmorTabStripAddButton;

// The "+" button that opens a new tab in the selected worktree: a chat, a
// review of its changes, a browser tab, a shell terminal or a terminal that
// runs an agent's tool. The host says what "Chat" does; "Review changes"
// prepares a review through the model unless the host plugs in its own;
// "Browser" opens a tab through the browser area when no utility is given;
// the terminal entries open a terminal tab through the terminals area and
// stay visible but disabled while none is plugged in.
class WorkspaceNewTabMenu : public QWidget {
    Q_OBJECT
public:
    struct Utilities {
        std::function<void()> reviewChanges;
        std::function<void(const QString& worktreeId)> openBrowser;
    };

    struct Entry {
        QString title;
        QString symbol;
        bool enabled = true;
        bool operator==(const Entry&) const = default;
    };

    WorkspaceNewTabMenu(AppModel* model, std::function<void()> startChat, std::function<void()> didOpenUtility,
        Utilities utilities = {}, QWidget* parent = nullptr);

    // The entries as the menu would show them now.
    QList<Entry> entries() const;
    // Runs the entry with that title when it is enabled.
    void choose(const QString& title);
    // A menu with the current entries, owned by `parent`.
    QMenu* buildMenu(QWidget* parent);
    ZelmorTabStripAddButton* button() const { return m_button; }

private:
    void openTerminal(std::optional<QString> program);

    AppModel* m_model;
    std::function<void()> m_startChat;
    std::function<void()> m_didOpenUtility;
    Utilities m_utilities;
    ZelmorTabStripAddButton* m_button;
};

} // namespace zelmor

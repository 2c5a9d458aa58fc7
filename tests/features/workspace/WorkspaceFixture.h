#pragma once

#include "ModelTestDoubles.h"
#include "app/AppModel.h"
#include "features/chats/ChatsArea.h"
#include "features/files/FileViewsArea.h"
#include "features/workspace/WorkspaceArea.h"
#include "features/workspace/ui/WorkspaceContainerView.h"
#include "features/worktrees/WorktreesArea.h"

#include <memory>

namespace zelmor::test {

inline Chat workspaceChat(const QString& id, qint64 createdAt, const QString& worktreeId = QStringLiteral("w1"))
{
    Chat chat;
    chat.id = id;
    chat.worktreeId = worktreeId;
    chat.title = QStringLiteral("Chat ") + id;
    chat.createdAt = createdAt;
    chat.provider.providerId.rawValue = QStringLiteral("claude");
    return chat;
}

// The same id gives the same values each time, which lets load build the task once for the list
// and again for the selection.
inline Worktree workspaceTask(const QString& id)
{
    Worktree value;
    value.id = id;
    value.repoId = QStringLiteral("r1");
    value.orgId = QStringLiteral("o1");
    value.name = QStringLiteral("Task ") + id;
    value.branch = QStringLiteral("zelmor/") + id;
    value.status = WorktreeStatus::ready;
    return value;
}

// A demo-mode model (no requests) with one selected task and its chats.
struct WorkspaceWorld {
    WorkspaceWorld()
    {
        // The demo flag is set on the inputs, before the model is made from them.
        model = fixture.makeModel([](AppModel::Inputs& inputs) { inputs.isDemo = true; });
    }

    void load(const QList<Chat>& chats, const QString& worktreeId = QStringLiteral("w1"))
    {
        // The task and its chats are put in place before the selection, so whatever reacts to the
        // selection finds them there. The chats are set as a whole map, so a second load drops
        // those of the first.
        model->area<WorktreesArea>().replaceWorktrees({ workspaceTask(worktreeId) });
        model->area<ChatsArea>().setChatsByWorktree({ { worktreeId, chats } });
        model->area<WorkspaceArea>().setSelectedSection(PrimarySection::worktrees);
        model->area<WorktreesArea>().setSelectedWorktree(workspaceTask(worktreeId));
    }

    void select(const Chat& chat) { finish(model->area<WorktreesArea>().selectChat(chat)); }

    void openDocument(const QString& path, bool inFront)
    {
        FileViewsArea& files = model->area<FileViewsArea>();
        QList<WorkspaceDocumentPreview> documents = files.documentPreviews();
        documents << WorkspaceDocumentPreview::file(path);
        files.setDocumentPreviews(documents);
        // The preview is added at the end of the list either way. When it is not wanted in front,
        // the current selection is left as it was.
        if (inFront) {
            // This string has to equal the id of the preview added above: the path a.txt is
            // selected as file:a.txt.
            files.setSelectedDocumentPreviewID(QStringLiteral("file:") + path);
            files.setIsDocumentPreviewSelected(true);
        }
    }

    // Members are destroyed in reverse order, so the model goes before the fixture that made it.
    // Keep the fixture first.
    ModelFixture fixture;
    std::unique_ptr<AppModel> model;
};

// Stands in for the features that fill the workspace container: a plain
// widget for each page, named for what it stands for.
inline WorkspaceContent standInContent()
{
    // The factories below capture this helper by value, because they are called after this
    // function has returned.
    const auto page = [](const QString& name, QWidget* parent) -> QWidget* {
        auto* widget = new QWidget(parent);
        widget->setObjectName(name);
        widget->setAccessibleName(name);
        return widget;
    };
    WorkspaceContent content;
    content.home = [page](AppModel*, QWidget* parent) { return page(QStringLiteral("home"), parent); };
    content.inspector = [page](AppModel*, QWidget* parent) { return page(QStringLiteral("inspector"), parent); };
    content.chat = [page](AppModel*, const Chat& chat, QWidget* parent) {
        // The id is part of the name, so chat c1 gives the page "chat c1" and two chats can be
        // told apart.
        return page(QStringLiteral("chat ") + chat.id, parent);
    };
    content.draft = [page](AppModel*, QWidget* parent) { return page(QStringLiteral("draft"), parent); };
    content.document = [page](AppModel*, const WorkspaceDocumentPreview& preview, QWidget* parent) {
        return page(QStringLiteral("document ") + preview.id(), parent);
    };
    content.browser = [page](AppModel*, WorkspaceBrowserSession*, QWidget* parent) {
        return page(QStringLiteral("browser"), parent);
    };
    content.terminal = [page](AppModel*, TerminalWorkspaceSession*, QWidget* parent) {
        return page(QStringLiteral("terminal"), parent);
    };
    for (const auto& [section, name] :
        { std::pair { PrimarySection::automations, "automations" }, std::pair { PrimarySection::repos, "repos" },
            std::pair { PrimarySection::workers, "workers" }, std::pair { PrimarySection::settings, "settings" } }) {
        // Each factory captures its own copy of the name, so it does not depend on the loop
        // variables once the loop has moved on.
        const QString pageName = QString::fromLatin1(name);
        content.sections[section] = [page, pageName](AppModel*, QWidget* parent) { return page(pageName, parent); };
    }
    return content;
}

} // namespace zelmor::test

#pragma once

#include "app/ModelRecordTypes.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace zelmor {

class FileContentCache;

// What the model's core calls of the file views: the selection, snapshot
// summaries, git refreshes and the end of a session read and change the
// selected worktree's files, folders, document tabs and diffs through it.
// The files feature's area implements it and registers on the model.
class FilesModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The document tab chosen among the open ones, whether or not it is in front.
    virtual std::optional<WorkspaceDocumentPreview> selectedDocumentPreview() const = 0;
    // Whether the selected document tab stands in front of the conversation.
    virtual bool isDocumentPreviewSelected() const = 0;
    // Puts the selected document tab in front of the conversation, or behind it.
    virtual void setIsDocumentPreviewSelected(bool selected) = 0;
    // Reads a file of the selected worktree again; `force` keeps the shown state while it reads.
    virtual QCoro::Task<> loadFileContent(QString path, bool force) = 0;
    // Closes every document tab and forgets the files and folders read (a new worktree is shown).
    virtual void resetFileViews() = 0;
    // Follows the open diff tabs to the snapshot now shown: updated, moved to
    // the other scope, or closed when their file left it.
    virtual void refreshDiffPreviews() = 0;
    // The listed folders among these are listed again.
    virtual void bumpDirectoryGenerations(const QSet<QString>& directories) = 0;
    // The files read, by worktree, path and snapshot.
    virtual FileContentCache& fileCache() = 0;
    // Forgets every diff held (an organisation change, the end of a session).
    virtual void clearDiffs() = 0;
};

} // namespace zelmor

#pragma once

// The "+" button that opens the file picker and adds the chosen files to the
// tray. Disabled while its host disables it or the tray is full.

#include "design_system/ZelmorStyledButton.h"

#include <QPointer>
#include <QUrl>

#include <functional>

namespace zelmor {

class ComposerAttachmentTray;

class ComposerAttachButton : public ZelmorStyledButton {
    Q_OBJECT
public:
    // Shows the system file picker and returns the chosen files (none when the
    // user cancels); throws std::exception when the picker fails.
    using FileImporter = std::function<QList<QUrl>(QWidget* parent)>;

    explicit ComposerAttachButton(ComposerAttachmentTray* tray, QWidget* parent = nullptr);

    void setHostEnabled(bool enabled);
    bool hostEnabled() const { return m_hostEnabled; }
    // Replaces the system file picker (tests, other platforms).
    void setFileImporter(FileImporter importer) { m_importer = std::move(importer); }
    bool isShowingFileImporter() const { return m_showingFileImporter; }

private:
    void refresh();
    void showImporter();

    QPointer<ComposerAttachmentTray> m_tray;
    bool m_hostEnabled = true;
    bool m_showingFileImporter = false;
    FileImporter m_importer;
};

} // namespace zelmor

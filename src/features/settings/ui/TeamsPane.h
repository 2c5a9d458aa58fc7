/*
 * Declares the Teams settings section and the modal-style sheet that edits one team. The pane
 * keeps a guarded pointer to the sheet it has open, while the sheet works on its own TeamDraft and
 * reaches the shared TeamsEditor through a guarded pointer. Either object can therefore be
 * destroyed first without leaving the other with a dangling pointer.
 */
#pragma once

#include "features/settings/TeamsEditor.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class QComboBox;

namespace zelmor {

class ZelmorCompactButton;

// The sheet in which one team's name, repository access and members are edited.
class TeamEditorDialog : public QDialog {
    Q_OBJECT
public:
    TeamEditorDialog(TeamsEditor* editor, TeamDraft draft, QWidget* parent = nullptr);

    const TeamDraft& draft() const { return m_draft; }
    QLineEdit* nameField() const { return m_name; }
    QComboBox* accessPicker() const { return m_access; }
    ZelmorCompactButton* saveButton() const { return m_save; }
    QDialog* asDialog() { return this; }

protected:
    void reject() override;

private:
    void rebuildToggles();
    void refreshButtons();
    void save();

    // Becomes null when the editor is destroyed, so test it before use; the dialog does not own
    // the editor.
    QPointer<TeamsEditor> m_editor;
    TeamDraft m_draft;
    bool m_saving = false;
    std::optional<QString> m_error;
    QLineEdit* m_name;
    QComboBox* m_access;
    QVBoxLayout* m_toggles;
    QWidget* m_form;
    class ZelmorText* m_title;
    QLabel* m_errorText;
    ZelmorCompactButton* m_cancel;
    ZelmorCompactButton* m_save;
};

// The Teams section: the organisation's teams, created, edited and deleted by owners.
class TeamsSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit TeamsSettingsPane(SettingsPorts* ports, QWidget* parent = nullptr);
    TeamsEditor* editor() const { return m_editor; }
    TeamEditorDialog* openSheet() const { return m_sheet; }

private:
    void rebuild();
    void scheduleRebuild();
    void present();

    TeamsEditor* m_editor;
    QVBoxLayout* m_layout;
    // Clears itself when the dialog is destroyed, so openSheet() then returns null.
    QPointer<TeamEditorDialog> m_sheet;
    std::optional<QUuid> m_sheetDraft;
    bool m_confirming = false;
    bool m_pending = false;
};

} // namespace zelmor

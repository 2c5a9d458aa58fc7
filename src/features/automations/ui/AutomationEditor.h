#pragma once

// The automation editor: the presenter that opens and closes it, the modal
// overlay over the window, and the card with the form, its menus and pickers.

#include "features/automations/AutomationEditorForm.h"
#include "features/automations/ui/AutomationEditorMenus.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace zelmor {

class AutomationsPorts;
class AutomationEditorOverlay;
class AutomationRepositoryTrigger;
class ZelmorCompactButton;
class ZelmorEffortCycleControl;
class ZelmorMenu;
class ZelmorRuntimeControlLabel;
class ZelmorText;

// Opens one editor at a time over a window and gives focus back when it closes.
class AutomationEditorPresenter : public QObject {
    Q_OBJECT
public:
    AutomationEditorPresenter(AutomationsPorts& ports, QWidget* host, QObject* parent = nullptr);
    ~AutomationEditorPresenter() override;

    void present(AutomationEditorPresentation presentation);
    // Closes the editor, whatever it shows.
    void dismiss();
    // Closes the editor only while it still shows that presentation.
    void dismiss(const QUuid& presentationId);

    std::optional<QUuid> presentedId() const;
    AutomationEditorOverlay* overlay() const { return m_overlay; }

Q_SIGNALS:
    void presentationChanged();

private:
    AutomationsPorts& m_ports;
    QPointer<QWidget> m_host;
    QPointer<AutomationEditorOverlay> m_overlay;
    QPointer<QWidget> m_returnFocus;
    QString m_returnFocusName;
};

class AutomationEditorCard;

// The dim layer over the whole window with the card centred on it. A click
// on the dim layer or Escape closes the editor.
class AutomationEditorOverlay : public QWidget {
    Q_OBJECT
public:
    AutomationEditorOverlay(AutomationEditorPresenter& presenter, AutomationsPorts& ports,
        AutomationEditorPresentation presentation, QWidget* parent);

    AutomationEditorCard* card() const { return m_card; }
    const QUuid& presentationId() const { return m_presentationId; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void placeCard();
    // Brings the focus back into the card when it went behind the overlay.
    void keepFocus(QWidget* now);

    AutomationEditorPresenter& m_presenter;
    QUuid m_presentationId;
    AutomationEditorCard* m_card = nullptr;
};

// The sharing menu's trigger: a symbol for who shares the automation, the
// sharing title cut at its end, and a chevron; 96 to 240 wide, 28 high.
class AutomationSharingLabel : public QWidget {
    Q_OBJECT
public:
    explicit AutomationSharingLabel(QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& title);
    const QString& symbol() const { return m_symbol; }
    const QString& title() const { return m_title; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int padding = 8;
    static constexpr int spacing = 6;
    static constexpr int symbolSize = 12;
    static constexpr int chevronSize = 8;
    static constexpr int narrowest = 96;
    static constexpr int widest = 240;
    static constexpr int labelHeight = 28;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QString m_title;
};

// The form of a new or an existing automation.
class AutomationEditorCard : public QWidget {
    Q_OBJECT
public:
    AutomationEditorCard(AutomationsPorts& ports, AutomationEditorPresentation presentation,
        std::function<void()> onClose, QWidget* parent = nullptr);

    const AutomationEditorForm& form() const { return m_form; }
    bool isEditing() const { return m_presentation.automation.has_value(); }
    bool isSaving() const { return m_saving; }
    std::optional<QString> failure() const { return m_failure; }
    bool saveEnabled() const;

    QLineEdit* nameField() const { return m_name; }
    QPlainTextEdit* promptField() const { return m_prompt; }
    ZelmorCompactButton* saveButton() const { return m_save; }
    ZelmorCompactButton* cancelButton() const { return m_cancel; }
    ZelmorMenu* sharingMenu() const { return m_sharing; }
    ZelmorMenu* agentMenu() const { return m_agent; }
    ZelmorMenu* clusterMenu() const { return m_worker; }
    ZelmorEffortCycleControl* effortControl() const { return m_effort; }

    // The form as the user changes it (tests and pickers).
    void setRepoSelected(const QString& repoId, bool selected);
    void setSharing(AutomationScope scope, const QString& teamId);
    void setCluster(const QString& clusterId);
    void setAgent(const ProviderID& providerId, const QString& modelId, const QString& effort);
    void setSchedule(const AutomationScheduleDraft& draft);

    // Save: builds the request and awaits the presentation's save.
    void save();

    // The repository and schedule fields' panels, opened as a click opens them.
    void openRepositoryPicker();
    void openSchedulePicker();
    // The open panel's popover, or null.
    QWidget* picker() const { return m_picker; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ProviderStatusInfo> available() const;
    AutomationMenuContext menuContext() const;
    void refresh();
    void rebuildMenus();
    void openPicker(QToolButton* trigger, QWidget* panel, bool above);
    QCoro::Task<> runSave(SaveAutomationRequest request, std::optional<QString> existingId);

    AutomationsPorts& m_ports;
    // The models and efforts offered when last looked at.
    QStringList m_seenModelIds;
    QStringList m_seenEfforts;
    AutomationEditorPresentation m_presentation;
    std::function<void()> m_onClose;
    AutomationEditorForm m_form;
    bool m_saving = false;
    std::optional<QString> m_failure;

    AutomationRepositoryTrigger* m_repos = nullptr;
    ZelmorMenu* m_sharing = nullptr;
    AutomationSharingLabel* m_sharingLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    ZelmorText* m_message = nullptr;
    ZelmorMenu* m_agent = nullptr;
    ZelmorRuntimeControlLabel* m_agentLabel = nullptr;
    ZelmorEffortCycleControl* m_effort = nullptr;
    ZelmorMenu* m_worker = nullptr;
    ZelmorRuntimeControlLabel* m_workerLabel = nullptr;
    QToolButton* m_schedule = nullptr;
    ZelmorCompactButton* m_cancel = nullptr;
    ZelmorCompactButton* m_save = nullptr;
    QPointer<QWidget> m_picker;
};

} // namespace zelmor

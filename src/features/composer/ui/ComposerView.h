#pragma once

// The prompt composer at the bottom of the conversation pane. One composer
// serves, in turn, every chat of the selected worktree, its new-chat draft and
// its hand-off drafts: what the user has typed, attached and chosen is parked
// in the model under a composer key when the composer moves to other content,
// and restored when it comes back. It chooses the agent runtime, tells why
// sending is not possible, submits through one of the model's chat
// operations, uploads attachments as they are added and offers "Cancel run".
//
// It reaches the model only through its `ComposerPort`.

#include "features/composer/ui/ComposerAttachmentTray.h"
#include "features/composer/ui/ComposerPort.h"
#include "features/composer/ui/ComposerRuntimeSelection.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class QAbstractButton;
class QMimeData;

namespace zelmor {

class ComposerAttachButton;
class ComposerAttachmentTrayView;
class ComposerEditor;
class ComposerFooterRow;
class ComposerSubmitKeyFilter;
class ComposerSymbolButton;
class ZelmorEffortCycleControl;
class ZelmorMenu;
class ZelmorRuntimeControlLabel;
class ZelmorStyledButton;
class ZelmorText;

class ComposerView : public QWidget {
    Q_OBJECT
public:
    static inline const QString focusCommand = QStringLiteral("zelmorapp.command.focusPromptComposer");

    explicit ComposerView(ComposerPort* port, QWidget* parent = nullptr);
    ~ComposerView() override;

    // ---- state ---------------------------------------------------------------------------
    QString draft() const;
    void setDraft(const QString& text);
    const QString& draftIdentity() const { return m_draftIdentity; }
    ComposerAttachmentTray* attachments() const { return m_attachments; }
    const ComposerRuntimeSelection& runtime() const { return m_runtime; }
    ProviderSelection currentSelection() const { return m_runtime.current(); }
    bool isDropTargeted() const { return m_isDropTargeted; }
    bool showsSendProgress() const { return m_showsSendProgress; }

    // ---- derived values ------------------------------------------------------------------
    std::optional<WorkerInfo> selectedWorker() const;
    QList<ProviderStatusInfo> workerProviders() const;
    QList<ProviderStatusInfo> eligibleProviders() const;
    bool isAgentWorking() const;
    bool isSelectionBlocked() const;
    std::optional<QString> imageNotice() const;
    std::optional<QString> draftReadinessNotice() const;
    std::optional<QString> chatReadinessNotice() const;
    // The notice shown under the card: image, else draft readiness, else chat readiness.
    std::optional<QString> notice() const;
    QString placeholder() const;
    QString editorAccessibleLabel() const;
    bool isSubmitting() const;
    bool isSendDisabled() const;
    bool isBusy() const;
    QString sendHelp() const;

    // ---- editor height -------------------------------------------------------------------
    static qreal bodyLineHeight();
    static qreal minEditorHeight();
    static qreal maxEditorHeight();
    qreal measuredEditorHeight() const { return m_measuredEditorHeight; }
    // measured + 18, clamped to the minimum and maximum.
    qreal editorHeight() const;
    bool isEditorAtMaximum() const;

    // ---- operations ----------------------------------------------------------------------
    void submit();
    void parkComposer(bool resetTray);
    void restoreParkedComposer();
    void seedRuntimeSelection();
    void validateRuntimeSelection();
    void selectModel(const QString& optionId);
    void setEffort(const QString& effort);
    void toggleFastMode();
    void togglePlanMode();
    void openAttachmentPreview(const AttachmentDocument& document);
    void rememberUploadedImage(const AttachmentRef& ref, const QImage& preview, qint64 byteCount);
    void addPastedImage(const QImage& image);
    // Pasted files and images; returns whether the paste was taken.
    bool handlePaste(const QMimeData* mime);
    // A drop onto the card or the editor; returns whether it was accepted.
    bool handleDrop(const QMimeData* mime);
    void setDropTargeted(bool targeted);
    // How long the composer must stay busy before the send button shows progress.
    void setSendProgressDelay(std::chrono::milliseconds delay) { m_progressTimer.setInterval(delay); }

    // ---- parts -----------------------------------------------------------------------------
    ComposerEditor* editor() const { return m_editor; }
    QAbstractButton* sendButton() const { return m_sendButton; }
    ComposerSymbolButton* cancelButton() const { return m_cancelButton; }
    ZelmorMenu* modelPicker() const { return m_modelPicker; }
    ZelmorRuntimeControlLabel* modelPickerLabel() const { return m_modelLabel; }
    ZelmorEffortCycleControl* effortControl() const { return m_effortControl; }
    ZelmorStyledButton* fastToggle() const { return m_fastToggle; }
    ZelmorStyledButton* planToggle() const { return m_planToggle; }
    ComposerAttachButton* attachButton() const { return m_attachButton; }
    ComposerAttachmentTrayView* trayView() const { return m_trayView; }
    ZelmorText* noticeLabel() const { return m_noticeLabel; }
    QWidget* card() const { return m_card; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What the composer reacts to when it changes.
    struct Inputs {
        QString key;
        std::optional<QString> chatId;
        std::optional<QString> worktreeId;
        std::optional<ProviderSelection> chatProvider;
        UserPreferences preferences;
        std::optional<WorkerCapabilities> capabilities;
        std::optional<WorkerStatus> workerStatus;
        bool acceptsImages = false;
        QString queueChatId;
    };
    Inputs readInputs() const;
    void modelChanged();
    void composerKeyChanged(const QString& key);
    void preferencesChanged();
    void installUploader();
    // Once the workspace has settled, the editor takes the focus if this
    // composer is still on screen: a composer that shows only to go in the
    // same turn (the page of the chat being left) takes nothing.
    void focusEditorOnceSettled();
    void focusEditorUnlessTabShown();
    void refresh();
    void refreshRuntimeControls();
    void refreshNeighbours();
    void refreshEditorHeight();
    void busyChanged();
    std::optional<QString> targetChatId() const;
    bool keepsAttachmentsForSubmission() const;

    static QCoro::Task<> runAsyncSubmission(
        QPointer<ComposerView> self, QString text, QList<AttachmentRef> attachments, QString key, bool keepAttachments);
    static QCoro::Task<AttachmentRef> uploadThrough(QPointer<ComposerPort> port, AttachmentPayload payload);
    static QCoro::Task<> cancelRunThrough(QPointer<ComposerPort> port);

    QPointer<ComposerPort> m_port;
    ComposerAttachmentTray* m_attachments;
    ComposerRuntimeSelection m_runtime;
    QString m_draftIdentity;
    qreal m_measuredEditorHeight;
    bool m_isDropTargeted = false;
    bool m_draftBlank = true;
    bool m_showsSendProgress = false;
    bool m_lastBusy = false;
    bool m_shown = false;
    std::optional<Inputs> m_lastInputs;
    QTimer m_progressTimer;

    QWidget* m_column;
    QWidget* m_stallSlot;
    QWidget* m_stallBanner = nullptr;
    QString m_stallSignature;
    QWidget* m_queueSlot;
    QWidget* m_queueDock = nullptr;
    QString m_queueChatId;
    QWidget* m_card;
    ComposerAttachmentTrayView* m_trayView;
    QWidget* m_trayGap;
    ComposerEditor* m_editor;
    QWidget* m_editorFade;
    ComposerSubmitKeyFilter* m_submitKey;
    QWidget* m_footerGap;
    ComposerFooterRow* m_footer;
    ZelmorMenu* m_modelPicker;
    ZelmorRuntimeControlLabel* m_modelLabel;
    ZelmorEffortCycleControl* m_effortControl;
    ZelmorStyledButton* m_fastToggle;
    ZelmorStyledButton* m_planToggle;
    ComposerAttachButton* m_attachButton;
    QWidget* m_contextMeter = nullptr;
    QString m_contextMeterSignature;
    ComposerSymbolButton* m_cancelButton;
    QAbstractButton* m_sendButton;
    ZelmorText* m_noticeLabel;
};

} // namespace zelmor

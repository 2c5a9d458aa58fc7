#pragma once

#include "app/ModelValueTypes.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;
class QVariantAnimation;

namespace zelmor {

class AppModel;
class AutomationEditorPresenter;
class CommandPaletteItems;
class CommandPaletteOverlay;
class CommandPalettePresenter;
class CommandShortcutSource;
class CreateTaskPresenter;
class DefaultsStore;
class DesktopLauncher;
class ModalBackdrop;
class NavigationHistory;
class ShellNavigator;
class ToastColumn;
class ZelmorText;
struct CommandPaletteContext;

// The content of the main window: the screen of the model's phase, and above
// it the local-history warning, the toasts and the command palette. It is
// where app commands, push events and links opened in the app reach the
// model, and it starts the model's launch when first shown.
class AppRootView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        AppModel* model = nullptr;
        DefaultsStore* defaults = nullptr;
        const CommandShortcutSource* shortcuts = nullptr;
        DesktopLauncher* launcher = nullptr;
    };

    explicit AppRootView(Inputs inputs, QWidget* parent = nullptr);
    ~AppRootView() override;

    AppModel* model() const;
    NavigationHistory* navigationHistory() const;
    CommandPalettePresenter* commandPalette() const { return m_palette; }
    CommandPaletteOverlay* commandPaletteOverlay() const { return m_paletteOverlay; }
    const CommandPaletteItems& paletteItems() const;
    ToastColumn* toasts() const { return m_toasts; }
    QWidget* phaseScreen() const { return m_phaseScreen; }
    QWidget* storageWarning() const { return m_storageWarning; }
    QWidget* invitationAlert() const;
    // The question a link that would link a chat account asks first, while it shows.
    QWidget* chatAccountLinkAlert() const;
    // The blur over the phase screen while a modal card is shown (0 without one).
    qreal modalBlurRadius() const;
    // The blur drawn now: it eases towards `modalBlurRadius`.
    qreal shownBlurRadius() const;
    // The blurred still laid over the phase screen while a card shows.
    ModalBackdrop* modalBackdrop() const;
    // The create-task sheet is shown: the palette and assistant commands wait.
    bool createTaskShown() const;
    // A modal card (the palette, the create-task sheet, an automation editor)
    // is shown over the window.
    bool modalCardShown() const;
    // An automation editor opened in the window counts as one of its modal cards.
    void watchAutomationEditor(AutomationEditorPresenter* editor);

    // A link handed to the app (by the desktop, the launch's own arguments
    // or a later launch). It goes to the model once the launch has read the
    // stored session, so that it waits for a sign-in only when there is none.
    void openLink(const QUrl& url);

    // Starts the model's launch now rather than when the view is first shown,
    // so that the window's first frame can already be the launch's answer.
    // Once only, shown or not.
    void startLaunch();

Q_SIGNALS:
    // The first frame of the current phase screen was painted.
    void phaseScreenPainted(zelmor::AppPhase phase);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Tab from anywhere in the window finds the workspace's stops in reading order.
    bool focusNextPrevChild(bool next) override;

private:
    // The entry of this view in the notifications' visible chats.
    void updateVisibleChat();
    void showPhase();
    void updateBlur();
    void dropBackdrop();
    // The blur, the menu bar and the commands follow the modal cards shown.
    void modalCardsChanged();
    // The window's menu bar is behind the cards too: unusable while one shows.
    void blockMenuBar(bool blocked);
    void updateStorageWarning();
    void updateInvitationAlert();
    // Shows the question asked before a chat account is linked; its answer
    // comes with the box's `finished` (Ok: go ahead), or no when it goes.
    QMessageBox* presentChatAccountLinkAlert();
    void observeCommands();
    void startUp();
    void layoutOverlays();
    // Builds and lays out the sign-in screen, hidden, while the launch waits.
    void prepareSignIn();
    // After a card, the assistant or a toast closed with the focus in it:
    // the focus goes back to the latest control that had it and is still
    // shown, or to the pane in front.
    void returnFocus();

    QPointer<AppModel> m_model;
    DefaultsStore* m_defaults;
    const CommandShortcutSource* m_shortcuts;
    DesktopLauncher* m_launcher;

    ShellNavigator* m_navigator;
    CommandPalettePresenter* m_palette;
    std::unique_ptr<CommandPaletteItems> m_items;
    QWidget* m_phaseHost;
    QWidget* m_phaseScreen = nullptr;
    // The sign-in screen built ahead while launching, taken when the launch
    // ends signed out and dropped when it ends anywhere else.
    QPointer<QWidget> m_preparedSignIn;
    std::optional<AppPhase> m_shownPhase;
    bool m_phasePaintReported = false;
    QWidget* m_storageWarning;
    ZelmorText* m_storageText;
    std::optional<QString> m_dismissedStorageWarning;
    ToastColumn* m_toasts;
    CommandPaletteOverlay* m_paletteOverlay;
    // The blurred still of the phase screen while a card shows.
    QPointer<ModalBackdrop> m_backdrop;
    QVariantAnimation* m_blurAnimation = nullptr;
    QPointer<CreateTaskPresenter> m_createTask;
    QList<QPointer<AutomationEditorPresenter>> m_automationEditors;
    QPointer<QWidget> m_blockedMenuBar;
    QPointer<QMessageBox> m_invitationAlert;
    QPointer<QMessageBox> m_chatAccountLinkAlert;
    // Links handed over while the launch still reads the stored session.
    QList<QUrl> m_linksAwaitingLaunch;
    // The controls that had the focus here, the latest last.
    QList<QPointer<QWidget>> m_focusHistory;
    QUuid m_notificationViewID = QUuid::createUuid();
    bool m_started = false;
};

} // namespace zelmor

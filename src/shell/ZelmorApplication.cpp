#include "shell/ZelmorApplication.h"

#include "design_system/ZelmorPalette.h"
#include "features/composer/ui/AppModelComposerPort.h"
#include "features/composer/ui/AttachmentImageStore.h"
#include "features/composer/ui/AttachmentPayload.h"
#include "features/composer/ui/ComposerView.h"
#include "features/conversation/ui/AppModelConversationSource.h"
#include "features/conversation/ui/ConversationView.h"
#include "features/files/FilesArea.h"
#include "features/files/ui/ChangesPane.h"
#include "features/files/ui/WorkspaceDocumentView.h"
#include "features/files/ui/WorkspaceFileBrowser.h"
#include "features/shortcuts/ui/KeyboardShortcutSync.h"
#include "features/shortcuts/ui/KeyboardShortcutsView.h"
#include "features/shortcuts/ui/ZelmorKeyboardShortcutStore.h"
#include "features/workspace/ui/InspectorView.h"
#include "features/workspace/ui/WorkspaceContainerView.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/SystemDesktopLauncher.h"
#include "shell/AppRootView.h"
#include "shell/CommandShortcuts.h"
#include "shell/ComposerAttachmentPreparer.h"
#include "shell/FeatureAreas.h"
#include "shell/MainWindow.h"
#include "shell/PhaseViews.h"
#include "shell/QuitFlow.h"
#include "shell/ZelmorCommands.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileOpenEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

namespace zelmor {

namespace {

// Links the desktop hands over while running.
class LinkEventFilter final : public QObject {
public:
    explicit LinkEventFilter(AppRootView* root)
        : m_root(root)
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FileOpen && m_root) {
            const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
            if (!url.isLocalFile()) {
                m_root->openLink(url);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<AppRootView> m_root;
};

QuitFlow::Alerts quitAlerts(MainWindow* window)
{
    return { [window](const QString& message, const QString& informative) {
                QMessageBox box(
                    QMessageBox::Critical, QStringLiteral("Zelmor"), message, QMessageBox::NoButton, window);
                box.setTextFormat(Qt::PlainText);
                box.setInformativeText(informative);
                box.addButton(QStringLiteral("Wait"), QMessageBox::RejectRole);
                QAbstractButton* quit
                    = box.addButton(QStringLiteral("Quit and Stop Worker"), QMessageBox::DestructiveRole);
                box.exec();
                return box.clickedButton() == quit;
            },
        [window](const QString& message, const QString& informative) {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Zelmor"), message, QMessageBox::Ok, window);
            box.setTextFormat(Qt::PlainText);
            box.setInformativeText(informative);
            box.exec();
        } };
}

} // namespace

ZelmorApplication::ZelmorApplication(Inputs inputs, QObject* parent)
    : QObject(parent)
    , m_defaults(inputs.model.defaults)
{
    DesktopLauncher* launcher = inputs.launcher ? inputs.launcher : &SystemDesktopLauncher::shared();
    m_model = std::make_unique<AppModel>(std::move(inputs.model));
    installFeatureAreas(*m_model);
    // Attachments the model prepares itself are built as the composer builds its own.
    m_model->setAttachmentPreparer(composerAttachmentPreparer());
    // The user's shortcut bindings: one store for the whole run, kept in step
    // with the signed-in user's record on the service.
    m_shortcutStore = std::make_unique<ZelmorKeyboardShortcutStore>(m_defaults);
    m_shortcutSync = std::make_unique<KeyboardShortcutSync>(m_model.get(), m_shortcutStore.get());
    m_shortcuts = std::make_unique<CommandShortcutSource>(m_shortcutStore.get());

    // The centre of the workspace: the conversation of the selected chat (or
    // the draft) with its composer. The source and the port outlive the
    // views, so scroll places and drafts survive switching chats.
    m_conversationSource = std::make_unique<AppModelConversationSource>(m_model.get());
    m_attachmentImages = std::make_unique<AttachmentImageStore>(64 * 1024 * 1024, 200, 500);
    // Sent messages show their attachments' thumbnails from the same store.
    m_conversationSource->setAttachmentImages(m_attachmentImages.get());
    m_composerPort = std::make_unique<AppModelComposerPort>(m_model.get(), composerOperations());
    WorkspacePhaseView::setContentFactory([this](AppModel* model, QWidget* parent) -> QWidget* {
        WorkspaceContent content;
        content.shortcuts = m_shortcutStore.get();
        content.chat = [this](AppModel*, const Chat&, QWidget* parent) { return makeConversation(parent); };
        content.draft = [this](AppModel*, QWidget* parent) { return makeConversation(parent); };
        content.document = makeDocumentView;
        content.inspector = [](AppModel* model, QWidget* parent) -> QWidget* {
            InspectorPages pages;
            pages.insert(InspectorTab::files, [](AppModel* m, QWidget* p) -> QWidget* {
                return new WorkspaceFileBrowser(m, m->areaRegistry().find<FilesArea>(), p);
            });
            pages.insert(InspectorTab::changes, [](AppModel* m, QWidget* p) -> QWidget* {
                return new ChangesPane(m, m->areaRegistry().find<FilesArea>(), p);
            });
            return new WorkspaceInspector(model, pages, parent);
        };
        return new WorkspaceContainerView(model, content, parent);
    });

    m_window = std::make_unique<MainWindow>();
    m_root = new AppRootView({ m_model.get(), m_defaults.get(), m_shortcuts.get(), launcher, {} });
    m_window->setRootView(m_root);
    ZelmorAppearance::shared().applyTo(m_window.get());

    MainWindow* window = m_window.get();
    m_commands = std::make_unique<ZelmorCommands>(
        ZelmorCommands::Inputs { m_model.get(), m_root->navigationHistory(), m_shortcuts.get(), inputs.updater,
            m_defaults.get(), launcher, {}, {}, [window] { window->close(); } },
        m_window->menuBar());

    m_quitFlow = std::make_unique<QuitFlow>(
        inputs.worker ? inputs.worker : std::make_shared<DesktopWorkerControl>(), quitAlerts(window));
    m_window->setQuitFlow(m_quitFlow.get());

    m_links = std::make_unique<LinkEventFilter>(m_root);
    qApp->installEventFilter(m_links.get());

    // "Keyboard Shortcuts…" opens the sheet over the window, with the record
    // fetched afresh from the service.
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("zelmorapp.command.showKeyboardShortcuts"), m_window.get(), [this](const QVariant&) {
            m_shortcutSync->refresh();
            KeyboardShortcutsView sheet(m_shortcutStore.get(), modelShortcutSaver(m_model.get()), m_window.get());
            sheet.exec();
        });
}

ZelmorApplication::~ZelmorApplication()
{
    qApp->removeEventFilter(m_links.get());
    // The window and its views go before the model they watch.
    m_commands.reset();
    m_window.reset();
    WorkspacePhaseView::setContentFactory({});
}

QWidget* ZelmorApplication::makeConversation(QWidget* parent)
{
    auto* conversation = new ConversationView(m_conversationSource.get(), parent);
    conversation->setComposer(new ComposerView(m_composerPort.get()));
    return conversation;
}

AppModelComposerPort::ChatOperations ZelmorApplication::composerOperations()
{
    const QPointer<AppModel> model = m_model.get();
    AppModelComposerPort::ChatOperations operations;
    operations.handingOffChatIds = [model] { return model ? model->handingOffChatIds() : QSet<QString> {}; };
    operations.isCreatingChatInSelectedWorktree = [model] {
        return model && model->selectedWorktree()
            && model->creatingChatWorktreeIds().contains(model->selectedWorktree()->id);
    };
    operations.handoffSourceChat = [model] { return model ? model->handoffSourceChat() : std::nullopt; };
    operations.sendMessage = [model](const QString& text, const std::optional<ProviderSelection>& selection,
                                 const QList<AttachmentRef>& attachments) {
        return model && model->sendMessage(text, selection, attachments);
    };
    operations.createChat
        = [model](QString prompt, ProviderSelection selection, QList<AttachmentRef> attachments) -> QCoro::Task<bool> {
        if (!model)
            co_return false;
        QCoro::Task<bool> creating = model->createChat(std::move(prompt), std::move(selection), std::move(attachments));
        co_return co_await std::move(creating);
    };
    operations.submitHandoffDraft = [model](ProviderSelection selection, QString prompt) -> QCoro::Task<bool> {
        if (!model)
            co_return false;
        QCoro::Task<bool> submitting = model->submitHandoffDraft(std::move(selection), std::move(prompt));
        co_return co_await std::move(submitting);
    };
    operations.handoffChat = [model](Chat chat, ProviderSelection selection, std::optional<QString> prompt,
                                 std::optional<DraftHandoffState> draft, bool reroute) -> QCoro::Task<bool> {
        if (!model)
            co_return false;
        QCoro::Task<bool> handing
            = model->handoffChat(std::move(chat), std::move(selection), std::move(prompt), std::move(draft), reroute);
        co_return co_await std::move(handing);
    };
    operations.cancelRun = [model]() -> QCoro::Task<> {
        if (!model)
            co_return;
        QCoro::Task<> cancelling = model->cancelRun();
        co_await std::move(cancelling);
    };
    operations.uploadAttachment = [model](AttachmentPayload payload) -> QCoro::Task<AttachmentRef> {
        if (!model)
            throw OperationCancelled();
        QCoro::Task<AttachmentRef> uploading
            = model->uploadAttachment(payload.data, payload.mediaType, payload.name, payload.width, payload.height);
        co_return co_await std::move(uploading);
    };
    operations.openDocumentPreview = [model](const WorkspaceDocumentPreview& preview, bool newTab) {
        if (model)
            model->areaRegistry().get<FilesArea>().openDocumentPreview(preview, newTab);
    };
    AttachmentImageStore* images = m_attachmentImages.get();
    operations.attachmentImages = [images] { return images; };
    return operations;
}

void ZelmorApplication::show()
{
    m_window->show();
}

} // namespace zelmor

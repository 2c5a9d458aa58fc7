/*
 * Answers the composer's queries from plain fields and records what it asks for, then replies with
 * results the test has chosen. Synchronous operations answer at once, while the asynchronous ones
 * can be held at a gate so that a test can look at the state in between. Parked content lives in
 * one map, and the prefix of its key decides what is stored and when an entry goes away. The free
 * functions at the end build small model values that fit together.
 */
#include "FakeComposerPort.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace zelmor::test {

// The store may hold 96 × 1024 × 1024 = 100,663,296 bytes of decoded images in at most 64 entries,
// and remembers up to 512 missing keys.
FakeComposerPort::FakeComposerPort()
    : images(std::make_unique<AttachmentImageStore>(100'663'296, 64, 512))
{ }

FakeComposerPort::~FakeComposerPort() = default;

// The first state that is set wins: a chat, then a hand-off, then a draft. A hand-off from chat c1
// in worktree wt1 gives "handoff:wt1:c1", while a chat gives its bare id. Parking and releasing
// branch on these prefixes.
QString FakeComposerPort::composerKey() const
{
    if (chat)
        return chat->id;
    if (handoff)
        return QStringLiteral("handoff:") + handoff->worktreeId + QLatin1Char(':') + handoff->sourceChatId;
    // The draft flag alone is not enough: without a worktree there is no id to build a key from,
    // and the key becomes "none".
    if (draftChatSelected && worktree)
        return QStringLiteral("draft:") + worktree->id;
    return QStringLiteral("none");
}

std::optional<ComposerPort::Parked> FakeComposerPort::parkedComposer(const QString& key) const
{
    const auto found = parked.constFind(key);
    if (found == parked.constEnd())
        return std::nullopt;
    return *found;
}

void FakeComposerPort::parkComposer(const Parked& content, const QString& key)
{
    // "none" is what composerKey() gives when nothing is selected, so content under it would
    // belong to no composer.
    if (key.isEmpty() || key == QLatin1String("none"))
        return;
    // A hand-off keeps text and selection but drops attachments, and blank text removes the entry
    // even if a selection was made.
    if (key.startsWith(QLatin1String("handoff:"))) {
        if (content.text.trimmed().isEmpty())
            parked.remove(key);
        else
            parked.insert(key, { content.text, content.selection, {} });
        return;
    }
    // A draft is stored exactly as given, even when it is empty, so its selection survives blank
    // text.
    if (key.startsWith(QLatin1String("draft:"))) {
        parked.insert(key, content);
        return;
    }
    // A chat's entry lives while it has text or attachments. The selection is left out, so reading
    // it back gives none.
    if (content.text.trimmed().isEmpty() && content.attachments.isEmpty())
        parked.remove(key);
    else
        parked.insert(key, { content.text, std::nullopt, content.attachments });
}

void FakeComposerPort::releaseSentParkedComposer(const QString& key, const QString& sentText, bool keepAttachments)
{
    // Recorded ahead of the early returns, so a test sees the request even when nothing is
    // released. The key goes into the chatId field.
    calls.append({ QStringLiteral("release"), sentText, std::nullopt, {}, key, keepAttachments });
    if (key.startsWith(QLatin1String("draft:")) || key.startsWith(QLatin1String("handoff:")))
        return;
    auto found = parked.find(key);
    // Only the parked side is trimmed: parked "hi " matches a sent "hi", but "hi there" stays
    // because the user has typed on since sending.
    if (found == parked.end() || found->text.trimmed() != sentText)
        return;
    // The text is gone either way. Attachments that must be kept stay parked under the same key
    // with empty text and no selection.
    if (keepAttachments && !found->attachments.isEmpty())
        *found = { QString(), std::nullopt, found->attachments };
    else
        parked.erase(found);
}

bool FakeComposerPort::sendMessage(
    const QString& text, const std::optional<ProviderSelection>& selection, const QList<AttachmentRef>& attachments)
{
    calls.append(
        { QStringLiteral("sendMessage"), text, selection, attachments, chat ? std::optional(chat->id) : std::nullopt });
    return sendResult;
}

// The result is read after the wait, so a test can still change asyncResult while the operation
// hangs at the gate. Without a gate the answer comes without suspending.
QCoro::Task<bool> FakeComposerPort::answerLater()
{
    if (asyncGate)
        co_await asyncGate->wait();
    co_return asyncResult;
}

QCoro::Task<bool> FakeComposerPort::createChat(
    QString prompt, ProviderSelection selection, QList<AttachmentRef> attachments)
{
    // This is a plain function returning answerLater()'s task, so the call is on record before
    // anything can wait at the gate.
    calls.append({ QStringLiteral("createChat"), prompt, selection, attachments, std::nullopt });
    return answerLater();
}

QCoro::Task<bool> FakeComposerPort::submitHandoffDraft(ProviderSelection selection, QString prompt)
{
    calls.append({ QStringLiteral("submitHandoffDraft"), prompt, selection, {}, std::nullopt });
    return answerLater();
}

QCoro::Task<bool> FakeComposerPort::handoffChat(
    Chat target, ProviderSelection selection, std::optional<QString> prompt, std::optional<DraftHandoffState>, bool)
{
    // A missing prompt is recorded as empty text, so the record doesn't tell the two apart. The
    // draft and the flag are not recorded.
    calls.append({ QStringLiteral("handoffChat"), prompt.value_or(QString()), selection, {}, target.id });
    return answerLater();
}

QCoro::Task<> FakeComposerPort::cancelRun()
{
    calls.append({ QStringLiteral("cancelRun"), {}, std::nullopt, {}, std::nullopt });
    co_return;
}

QCoro::Task<AttachmentRef> FakeComposerPort::uploadAttachment(AttachmentPayload payload)
{
    // Recorded before the gate, so a test can check a payload whose upload is still waiting or
    // will fail.
    uploads.append(payload);
    if (uploadGate)
        co_await uploadGate->wait();
    // A payload without a name is looked up under the empty string.
    const QString name = payload.name.value_or(QString());
    if (uploadFailures.contains(name))
        throw std::runtime_error(uploadFailures.value(name).toStdString());
    AttachmentRef ref;
    // Ids run att-1, att-2 and so on in the order uploads finish, not the order they start. A
    // failed upload uses up no number.
    ref.id = QStringLiteral("att-%1").arg(m_nextAttachment++);
    ref.mediaType = payload.mediaType;
    ref.size = payload.data.size();
    ref.name = payload.name;
    co_return ref;
}

void FakeComposerPort::openDocumentPreview(const WorkspaceDocumentPreview& preview, bool)
{
    openedPreviews.append(preview);
}

ProviderModelInfo modelInfo(const QString& id, const QString& name, QStringList efforts, bool fast)
{
    ProviderModelInfo model;
    model.id = id;
    model.displayName = name;
    // An empty list leaves the field at its default and does not assign an empty list.
    if (!efforts.isEmpty())
        model.reasoningEfforts = efforts;
    if (fast)
        model.supportsFastMode = true;
    return model;
}

ProviderStatusInfo providerInfo(
    const QString& id, const QString& name, QList<ProviderModelInfo> models, QStringList efforts)
{
    ProviderStatusInfo provider;
    provider.providerId = ProviderID { id };
    provider.displayName = name;
    provider.readiness = QStringLiteral("ready");
    provider.features.modelSelection = true;
    provider.features.reasoningEffort = true;
    provider.features.linkedHandoff = true;
    provider.features.imageInput = true;
    provider.reasoningEfforts = efforts;
    provider.models = models;
    return provider;
}

// The fixed id "w1" is also the default worker of worktreeOn(), so the two pair up without further
// arguments.
WorkerInfo workerWith(QList<ProviderStatusInfo> providers, WorkerStatus status)
{
    WorkerInfo worker;
    worker.id = QStringLiteral("w1");
    worker.name = QStringLiteral("Build box");
    worker.status = status;
    WorkerCapabilities capabilities;
    capabilities.providers = providers;
    worker.capabilities = capabilities;
    return worker;
}

Chat chatWith(const QString& id, const QString& providerId, ChatStatus status)
{
    Chat chat;
    chat.id = id;
    // A worktree meant to hold this chat has to be built as worktreeOn("wt1").
    chat.worktreeId = QStringLiteral("wt1");
    chat.provider.providerId = ProviderID { providerId };
    chat.status = status;
    return chat;
}

Worktree worktreeOn(const QString& id, const QString& workerId)
{
    Worktree worktree;
    worktree.id = id;
    worktree.workerId = workerId;
    worktree.name = QStringLiteral("Task");
    return worktree;
}

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

} // namespace zelmor::test

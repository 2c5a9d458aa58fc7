#pragma once

#include "features/chats/ChatReviewPorts.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace zelmor {

class AppModel;

// Review preparation: a new-chat draft of the selected worktree whose
// composer already asks for a review and carries the organisation's review
// guidelines as an uploaded attachment. Nothing is sent until the user sends
// the draft as an ordinary new chat. Lives on the GUI thread.
class ChatReviewArea final : public QObject {
    Q_OBJECT
public:
    // An attachment the area makes for the composer itself: the upload
    // payload built from bytes, a name and a media type as the composer
    // builds one for an attached file, and the tray item the composer keeps
    // for it once uploaded.
    struct PreparedAttachment {
        QByteArray data;
        QString mediaType;
        std::optional<QString> name;
        std::optional<qint64> width;
        std::optional<qint64> height;
        // The composer's ready item for the payload uploaded as `ref`, as a parked composer holds it.
        std::function<QVariant(const AttachmentRef&)> readyItem;
    };
    // Builds a prepared attachment; throws with a user-facing message when it
    // cannot. The application installs the composer's builder; without one
    // the bytes go up as they are and the item is a plain description.
    using AttachmentPreparer = std::function<PreparedAttachment(QByteArray data, QString name, QString mediaType)>;

    // Takes the ports as its child.
    explicit ChatReviewArea(ChatReviewPorts* ports, QObject* parent = nullptr);
    ~ChatReviewArea() override;

    void setAttachmentPreparer(AttachmentPreparer preparer);

    // True while a review draft is being prepared; a second preparation is refused meanwhile.
    bool isPreparingReview() const { return m_session.isPreparingReview; }

    // Prepares a new-chat draft of the selected worktree that asks an agent
    // to review its changes, with the organisation's review guidelines
    // uploaded as an attachment, and shows it. True when the draft opened;
    // a failure shows one notice.
    QCoro::Task<bool> prepareReview();
    // Opens the worktree's new-chat draft with prepared content, replacing
    // any parked draft, and marks it as a review or not.
    void seedDraftChat(const QString& worktreeId, const ParkedComposer& content, bool review);

Q_SIGNALS:
    void isPreparingReviewChanged();

private:
    // What one session holds; replaced as a whole when it ends.
    struct Session {
        // From a preparation's entry checks until it ends, in any way.
        bool isPreparingReview = false;
    };
    void setPreparingReview(bool preparing);
    void endSession();

    QPointer<ChatReviewPorts> m_ports;
    AttachmentPreparer m_attachmentPreparer;
    Session m_session;
    // Counts ended sessions: a preparation of an ended session leaves the new one's state alone.
    quint64 m_sessionsEnded = 0;
};

// Review preparation over the model, its ports owned by it.
std::unique_ptr<ChatReviewArea> makeChatReviewArea(AppModel& model);

} // namespace zelmor

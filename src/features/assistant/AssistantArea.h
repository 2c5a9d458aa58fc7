#pragma once

// The organisation assistant's side of the model: the one assistant store,
// and the network work that fills it. Loads the assistant's state, opens a
// conversation with its transcript and keeps it followed on the realtime
// connection, sends prompts (to the open conversation or as a new one, each
// under a client request id derived from its fingerprint), stops the running
// turn, archives conversations, resets the workspace and opens the tasks a
// reply names. Failures go to the store's error text. Lives on the GUI thread.

#include "app/AssistantModelHooks.h"
#include "features/assistant/AssistantPorts.h"
#include "features/assistant/AssistantStore.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>

#include <memory>

namespace zelmor {

class AssistantArea final : public AssistantModelHooks {
    Q_OBJECT
public:
    // Takes the ports (parented to the area) and makes the store.
    AssistantArea(AssistantPorts* ports, DefaultsStore* defaults, bool persistsPanelState, QObject* parent = nullptr);
    ~AssistantArea() override;

    AssistantStore& store() const { return *m_store; }
    AssistantPorts& ports() const { return *m_ports; }

    void toggleAssistant();
    QCoro::Task<> refreshAssistant();
    QCoro::Task<> openAssistantConversation(QString chatId);
    QCoro::Task<> showAssistantConversationList();
    // Subscribes the conversation from the last position held, also when it
    // is followed already: the service replays what came after that position.
    QCoro::Task<> followAssistantChat(QString chatId);
    QCoro::Task<> unfollowAssistantChat(QString chatId);
    // Follows only the selected conversation; one still being opened is left
    // to its opening, which follows it once its history is in.
    QCoro::Task<> syncAssistantSubscriptions();
    static bool isSelectedAssistantChat(const QPointer<AssistantArea>& area, const QString& chatId);
    // Throws the fetch's error.
    QCoro::Task<> loadAssistantChatTail(QString chatId, quint64 epoch);
    // True when the prompt was accepted.
    QCoro::Task<bool> sendAssistantPrompt(QString text);
    QCoro::Task<> stopAssistantTurn();
    QCoro::Task<> archiveAssistantConversation(QString chatId);
    QCoro::Task<> resetAssistantWorkspace();
    QCoro::Task<> openAssistantTask(QString worktreeId);

    // The composer's submit: clears the draft and sends it; a prompt that was
    // not accepted comes back into the draft, unless the store was reset
    // (sign-out, another organisation) since the submit. Does nothing unless
    // the send condition holds.
    bool canSubmit() const;
    QCoro::Task<> submit();
    // Puts a suggestion into the draft and asks for the composer's focus.
    void useSuggestion(const QString& suggestion);

    // AssistantModelHooks
    void noteChatEventsApplied(const QString& chatId) override;
    void resetAssistant() override;
    std::optional<QString> selectedAssistantChatId() const override;

    // Counts the store's resets; a send started before one restores nothing.
    quint64 resetGeneration() const { return m_resetGeneration; }

    static QString demoUnavailableReason();
    static QString demoSendError();

private:
    bool epochUnchanged(quint64 epoch) const { return m_ports->epoch() == epoch; }
    bool isSelectedOrg(const QString& orgId) const { return m_ports->selectedOrgId() == orgId; }
    // The loading flag belongs to the load that set it last: each state load
    // or reset sets it and takes a number; only the latest one clears it, when
    // it ends in the session it began in.
    quint64 beginLoad();
    void endLoad(quint64 load, quint64 epoch);
    // Shows the error unless it ended the session; `stillCurrent` gates the write.
    QCoro::Task<> reportFailure(std::exception_ptr error, quint64 epoch, std::function<bool()> stillCurrent);
    // A send or start that failed, reported while the session is current.
    QCoro::Task<> reportMutationFailure(std::exception_ptr failure, QString requestId, quint64 epoch);
    // What a state load failed with, when it failed.
    struct StateFailure {
        std::exception_ptr error;
    };
    QCoro::Task<StateFailure> applyStateFrom(QCoro::Task<AssistantStateResponse> request, quint64 epoch, QString orgId);
    QCoro::Task<bool> sendMessage(QString chatId, QString text, quint64 epoch);
    QCoro::Task<bool> startConversation(QString orgId, QString text, quint64 epoch);
    // Keeps a held chat's status in step with the job status its events report.
    void updateChatStatusFromEvents(const QString& chatId);

    AssistantPorts* m_ports;
    AssistantStore* m_store;
    quint64 m_resetGeneration = 0;
    // The number of the latest state load or reset.
    quint64 m_loads = 0;
    // The conversations being opened, with how many openings of each run.
    QHash<QString, int> m_openings;
};

} // namespace zelmor

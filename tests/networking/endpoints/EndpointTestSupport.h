#pragma once

// A REST client wired to the fake service, with what the endpoint tests look
// at: every request as the transport was handed it (time-outs included), a
// token that tests can change or remove, and optionally a device proof.

#include "FakeDeviceProof.h"
#include "FakeService.h"
#include "FinishedTask.h"
#include "TaskOutcome.h"
#include "networking/APIClient.h"
#include "networking/NetworkError.h"
#include "networking/NetworkTransport.h"

#include <QCoro/QCoroTask>
#include <QMutex>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zelmor::test {

// Passes every request on to a real transport and keeps a copy. A script
// can stand in for the network on the first sends: "lost" fails as a lost
// connection, "noHost" as an unknown host, "notHttp" answers something that
// is not HTTP; "pass" (and every send after the script) goes to the network.
class NetworkRecordingTransport final : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancel) override
    {
        sent.append(request);
        const QString step = script.isEmpty() ? QStringLiteral("pass") : script.takeFirst();
        if (step == QStringLiteral("lost"))
            return fail(NetworkError::Kind::connectionLost);
        if (step == QStringLiteral("noHost"))
            return fail(NetworkError::Kind::cannotFindHost);
        if (step == QStringLiteral("notHttp"))
            return notHttp();
        return m_inner.send(std::move(request), cancel);
    }

    QList<HttpRequest> sent;
    QStringList script;

private:
    static QCoro::Task<HttpResponse> fail(NetworkError::Kind kind)
    {
        throw NetworkError(kind);
        co_return HttpResponse {};
    }
    static QCoro::Task<HttpResponse> notHttp()
    {
        HttpResponse response;
        response.isHttp = false;
        co_return response;
    }

    NetworkTransport m_inner;
};

struct ClientFixture {
    ClientFixture() { started = service.start(); }

    // A client over the fake service. `tokens` answers each read of the token
    // in turn (the last answer repeats); by default "token-1" always.
    APIClient client() const
    {
        APIClient::Configuration configuration;
        configuration.baseURL = service.baseUrl();
        configuration.session = transport;
        configuration.sessionEpochProvider = [] { return quint64(1); };
        configuration.tokenProvider = [state = tokenState] {
            QMutexLocker lock(&state->mutex);
            if (state->answers.isEmpty())
                return std::optional<QString>();
            return state->answers.size() > 1 ? state->answers.takeFirst() : state->answers.first();
        };
        configuration.tokenUpdater = [state = tokenState](const QString& token, quint64) {
            QMutexLocker lock(&state->mutex);
            if (state->refuseRotation)
                throw std::runtime_error("The keychain is locked.");
            state->answers = { token };
            return finishedTask();
        };
        configuration.deviceProof = deviceProof;
        configuration.pendingDeviceProof = pendingDeviceProof;
        return APIClient(configuration);
    }

    void setTokens(const QList<std::optional<QString>>& answers)
    {
        QMutexLocker lock(&tokenState->mutex);
        tokenState->answers = answers;
    }
    void refuseTokenRotation()
    {
        QMutexLocker lock(&tokenState->mutex);
        tokenState->refuseRotation = true;
    }

    struct TokenState {
        QMutex mutex;
        QList<std::optional<QString>> answers { QStringLiteral("token-1") };
        bool refuseRotation = false;
    };

    FakeService service;
    bool started = false;
    std::shared_ptr<NetworkRecordingTransport> transport = std::make_shared<NetworkRecordingTransport>();
    std::shared_ptr<TokenState> tokenState = std::make_shared<TokenState>();
    std::shared_ptr<FakeDeviceProof> deviceProof; // none unless a test sets one
    APIClient::PendingDeviceProof pendingDeviceProof; // none unless a test sets one
};

// A short text naming an error: "http 503 <message> <code>", "decoding",
// "invalidResponse", "missingCredentials", "credentialPersistence",
// "network <kind>", "cancelled", or "other: <what>"; "none" without error.
inline QString describe(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("none");
    try {
        std::rethrow_exception(error);
    } catch (const APIError& apiError) {
        switch (apiError.kind()) {
        case APIError::Kind::http:
            return QStringLiteral("http %1 %2 %3")
                .arg(apiError.status())
                .arg(apiError.message(), apiError.code().value_or(QStringLiteral("-")));
        case APIError::Kind::decoding:
            return QStringLiteral("decoding");
        case APIError::Kind::invalidResponse:
            return QStringLiteral("invalidResponse");
        case APIError::Kind::missingCredentials:
            return QStringLiteral("missingCredentials");
        case APIError::Kind::credentialPersistence:
            return QStringLiteral("credentialPersistence");
        }
    } catch (const NetworkError& networkError) {
        return QStringLiteral("network %1").arg(int(networkError.kind()));
    } catch (const OperationCancelled&) {
        return QStringLiteral("cancelled");
    } catch (const std::exception& other) {
        return QStringLiteral("other: %1").arg(QString::fromUtf8(other.what()));
    }
    return QStringLiteral("unknown");
}

} // namespace zelmor::test

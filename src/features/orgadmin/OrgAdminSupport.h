#pragma once

// Small helpers the administration operations share: awaiting a request and
// keeping its value or its error, and the fixed texts.

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>

namespace zelmor::orgadmin {

template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <> struct Outcome<void> {
    std::exception_ptr error;
};

// Awaits `task` and hands back its value or its error; never throws.
template <typename T> QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

namespace texts {
inline const QString noLinkedOrgAccess = QStringLiteral("You do not have access to the linked organization.");
inline const QString worktreeNotInDemo = QStringLiteral("That worktree is not included in the demo.");
inline const QString invitationsInDemo = QStringLiteral("Invitations are unavailable in demo mode.");
inline const QString accountLinkingInDemo = QStringLiteral("Account linking is unavailable in demo mode.");
inline const QString signInForPushRoute = QStringLiteral("Sign in to open this agent run.");
inline const QString notifiedRunFailed = QStringLiteral("Could not open the notified agent run: ");
inline const QString previousTokenNotRetired = QStringLiteral("The previous notification token could not be retired: ");
} // namespace texts

} // namespace zelmor::orgadmin

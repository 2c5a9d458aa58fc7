#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace zelmor {

// A URL that cannot be taken apart or put together again, or whose scheme the
// operation does not serve. Raised before anything is signed or sent.
class BadURLError : public std::exception {
public:
    // The user-facing text.
    QString errorDescription() const { return QStringLiteral("The request URL is not valid."); }
    const char* what() const noexcept override { return "The request URL is not valid."; }
};

} // namespace zelmor

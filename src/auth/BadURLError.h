#pragma once

#include <exception>

namespace zelmor {

// A URL that cannot be taken apart, put together again, or has a scheme the
// operation does not serve.
class BadURLError : public std::exception {
public:
    const char* what() const noexcept override { return "unsupported URL"; }
};

} // namespace zelmor

#include "networking/APIClientEndpoints.h"

#include "networking/APIClient.h"

namespace zelmor {

// Casts this base down to the inheriting `APIClient`, unchecked, so only `APIClient` may derive
// from it.
const APIClient& APIClientEndpoints::client() const
{
    return static_cast<const APIClient&>(*this);
}

} // namespace zelmor

/*
 * Gives each directory of loopback sessions the same HTTP transport and timings, both fixed when
 * the area is constructed.
 */
#include "features/localworker/LocalWorkerArea.h"

#include "networking/NetworkTransport.h"

namespace zelmor {

LocalWorkerArea::LocalWorkerArea(LocalApiDirectory::Timings timings, QObject* parent)
    : LocalWorkerModelHooks(parent)
    , m_timings(timings)
    , m_http(std::make_shared<NetworkTransport>())
{ }

LocalWorkerArea::~LocalWorkerArea() = default;

std::shared_ptr<LocalApiDirectoryPort> LocalWorkerArea::makeLocalApiDirectory()
{
    auto directory = std::make_shared<LocalApiDirectory>(m_http, m_timings);
    // Kept weakly, so this reference never prolongs the directory's life; a later call replaces
    // it.
    m_directory = directory;
    return directory;
}

std::unique_ptr<LocalWorkerArea> makeLocalWorkerArea(AppModel&)
{
    return std::make_unique<LocalWorkerArea>();
}

} // namespace zelmor

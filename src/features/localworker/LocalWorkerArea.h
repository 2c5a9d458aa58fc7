#pragma once

// The local worker feature as the model sees it: it makes the directory of
// loopback sessions to workers on this computer, all of whose requests go
// through one HTTP session of its own.

#include "app/LocalWorkerModelHooks.h"
#include "features/localworker/LocalApiDirectory.h"

#include <memory>

namespace zelmor {

class AppModel;

class LocalWorkerArea final : public LocalWorkerModelHooks {
    Q_OBJECT
public:
    explicit LocalWorkerArea(LocalApiDirectory::Timings timings = {}, QObject* parent = nullptr);
    ~LocalWorkerArea() override;

    std::shared_ptr<LocalApiDirectoryPort> makeLocalApiDirectory() override;
    // The last directory made, while the model holds it.
    std::shared_ptr<LocalApiDirectory> directory() const { return m_directory.lock(); }

private:
    LocalApiDirectory::Timings m_timings;
    std::shared_ptr<HttpTransport> m_http;
    std::weak_ptr<LocalApiDirectory> m_directory;
};

std::unique_ptr<LocalWorkerArea> makeLocalWorkerArea(AppModel& model);

} // namespace zelmor

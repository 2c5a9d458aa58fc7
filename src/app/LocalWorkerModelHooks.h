#pragma once

// What the model asks of the local worker feature: the directory of loopback
// sessions to workers on this computer. Without it the model's directory
// connects to nobody and everything goes through the service.

#include <QObject>

#include <memory>

namespace zelmor {

class LocalApiDirectoryPort;

class LocalWorkerModelHooks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A new, empty directory; the model installs its policy in it.
    virtual std::shared_ptr<LocalApiDirectoryPort> makeLocalApiDirectory() = 0;
};

} // namespace zelmor

#pragma once

// What a test gives the whole app to open the demo workspace: stores in
// memory, an event cache in a folder the test owns, no outside environment.
// Header only: the support library links no widgets.

#include "TestDoubles.h"
#include "models/cache/EventCache.h"
#include "networking/NetworkTransport.h"
#include "shell/ZelmorApplication.h"

#include <QProcessEnvironment>

#include <memory>

namespace zelmor::test {

inline ZelmorApplication::Inputs demoAppInputs(const QString& cacheFolder)
{
    ZelmorApplication::Inputs inputs;
    inputs.model.defaults = std::make_shared<MemoryDefaultsStore>();
    inputs.model.credentialStore = std::make_shared<MemoryCredentialStore>();
    inputs.model.networkSession = std::make_shared<NetworkTransport>();
    inputs.model.makeEventCache = [cacheFolder] { return std::make_shared<EventCache>(cacheFolder); };
    inputs.model.arguments = QStringList { QStringLiteral("zelmor"), QStringLiteral("--demo-data") };
    inputs.model.environment = QProcessEnvironment();
    return inputs;
}

} // namespace zelmor::test

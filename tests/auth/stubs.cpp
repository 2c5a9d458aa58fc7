#include "AuthTests.h"
std::unique_ptr<QObject> makeCredentialStoreTest() { return std::make_unique<QObject>(); }
std::unique_ptr<QObject> makeKeychainStoreTest() { return std::make_unique<QObject>(); }
std::unique_ptr<QObject> makeAuthClientTest() { return std::make_unique<QObject>(); }
int runKeychainStoreSession(int, char**) { return 0; }

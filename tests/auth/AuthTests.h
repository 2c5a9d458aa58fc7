#pragma once

#include <QObject>

#include <memory>

// The test classes of this executable, run one after another by main().
std::unique_ptr<QObject> makeDeviceProofTest();
std::unique_ptr<QObject> makeDeviceProofIdentityTest();
std::unique_ptr<QObject> makeCredentialStoreTest();
std::unique_ptr<QObject> makeKeychainStoreTest();
std::unique_ptr<QObject> makeKeychainThreadTest();
std::unique_ptr<QObject> makeAuthClientTest();

// Set in the environment of the copy of this executable that runs inside a
// throwaway D-Bus session: "keyring" (a Secret Service is running) or "bare"
// (the bus has none).
inline constexpr char keyringModeVariable[] = "ZELMOR_TEST_KEYRING_MODE";
int runKeychainStoreSession(int argc, char** argv);

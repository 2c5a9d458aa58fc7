#include "AuthTests.h"

#include <QCoreApplication>
#include <QTest>

#include <cstring>
#include <vector>

// Runs every test class in turn. A first argument that names a class runs
// only that class, with the remaining arguments passed to QtTest.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(keyringModeVariable))
        return runKeychainStoreSession(argc, argv);

    std::vector<std::unique_ptr<QObject>> tests;
    for (auto make : { makeDeviceProofTest, makeDeviceProofIdentityTest, makeCredentialStoreTest, makeKeychainStoreTest,
             makeKeychainThreadTest, makeAuthClientTest })
        tests.push_back(make());

    if (argc > 1) {
        for (const auto& test : tests) {
            if (std::strcmp(test->metaObject()->className(), argv[1]) == 0) {
                std::vector<char*> arguments { argv[0] };
                arguments.insert(arguments.end(), argv + 2, argv + argc);
                return QTest::qExec(test.get(), int(arguments.size()), arguments.data());
            }
        }
    }
    int status = 0;
    for (const auto& test : tests)
        status |= QTest::qExec(test.get(), argc, argv);
    return status;
}

#include "AuthTests.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(keyringModeVariable))
        return runKeychainStoreSession(argc, argv);
    int status = 0;
    for (auto make : {makeDeviceProofTest, makeDeviceProofIdentityTest, makeCredentialStoreTest, makeKeychainStoreTest,
                      makeAuthClientTest}) {
        const std::unique_ptr<QObject> test = make();
        status |= QTest::qExec(test.get(), argc, argv);
    }
    return status;
}

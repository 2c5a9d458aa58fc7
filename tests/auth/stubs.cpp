/*
 * Supplies a makeAuthClientTest() whose object is a bare QObject without tests.
 */
#include "AuthTests.h"
std::unique_ptr<QObject> makeAuthClientTest() { return std::make_unique<QObject>(); }

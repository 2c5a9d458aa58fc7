#pragma once

// What the launch's tests share of the fake service: its replies as a column
// of a QtTest table, and the route that answers who is signed in.

#include "FakeService.h"

#include <QMetaType>
#include <QString>

Q_DECLARE_METATYPE(zelmor::test::FakeReply)

namespace zelmor::test {

// The signed-in user and their organisations.
inline const QString meRoute = QStringLiteral("/api/me");

} // namespace zelmor::test

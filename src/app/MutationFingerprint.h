#pragma once

#include "models/JSONValue.h"

#include <QMap>
#include <QString>

namespace zelmor {

// The canonical text of a mutation: its endpoint label and the fields that
// decide what it asks for, written readably with keys sorted at every level,
// so that equal labels and fields always give byte-identical text. Only ever
// hashed on this machine.
QString mutationFingerprint(const QString& endpoint, const QMap<QString, JSONValue>& fields);

// The key of a pending mutation record: lower-case hexadecimal SHA-256 of the
// credential scope, "|" and the seed (a fingerprint).
QString pendingMutationKey(const QString& credentialScope, const QString& seed);

// A new client request id: a random UUID, 36 lower-case characters.
QString newClientRequestIdentifier();

// Lower-case hexadecimal SHA-256 of the UTF-8 bytes of `text`: 64 characters.
QString sha256Hex(const QString& text);

} // namespace zelmor

#pragma once

// Reads and verifies device proofs without the code that makes them: the
// token is split by hand, its segments decoded, and the signature checked with
// OpenSSL against a key rebuilt from the JWK coordinates alone.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zelmor::test {

struct DecodedProof {
    bool wellFormed = false; // three segments, each valid base64url without padding
    QJsonObject header;
    QJsonObject claims;
    QByteArray signingInput; // header segment "." claims segment, as sent
    QByteArray signature; // raw bytes of the third segment
    QString error; // why it is not well formed
};

DecodedProof decodeProof(const QString& token);

// Strict base64url without padding; empty optional when anything else appears.
std::optional<QByteArray> decodeBase64Url(const QByteArray& text);

// ES256 verification of a raw r‖s signature against the P-256 public point
// whose coordinates are given in base64url, as a JWK carries them.
bool verifyES256(const QString& x, const QString& y, const QByteArray& message, const QByteArray& signature);

// True when y ≤ p − y for the point's y coordinate (base64url).
bool hasSmallerY(const QString& y);

} // namespace zelmor::test

/*
 * Turns a mutation's endpoint and fields into stable text and hashes such text into keys, so that
 * repeating a mutation under one scope leads to the same pending record. Request identifiers, by
 * contrast, are random and differ on each call.
 */
#include "app/MutationFingerprint.h"

#include "models/JsonCoding.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUuid>

namespace zelmor {

QString mutationFingerprint(const QString& endpoint, const QMap<QString, JSONValue>& fields)
{
    QJsonObject members;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        members.insert(it.key(), it.value().toJson());
    // The fields sit in an object of their own, so a field that is itself called "endpoint" cannot
    // overwrite the label.
    QJsonObject document;
    document.insert(QStringLiteral("endpoint"), endpoint);
    document.insert(QStringLiteral("fields"), members);
    const QByteArray text = readableJsonText(document);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString fingerprint = decoder(text);
    // The error flag is read only after the conversion to QString above, because that conversion
    // does the decoding.
    if (text.isEmpty() || decoder.hasError())
        return endpoint;
    return fingerprint;
}

QString sha256Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString pendingMutationKey(const QString& credentialScope, const QString& seed)
{
    // The separator keeps the parts apart: "ab" with "c" hashes "ab|c", while "a" with "bc" hashes
    // "a|bc".
    return sha256Hex(credentialScope + QLatin1Char('|') + seed);
}

QString newClientRequestIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace zelmor

/*
 * Turns the worker's JSON status into a checked value, and turns counts of work into sentences a
 * person can read. Decoding is all or nothing for the main members, while the nested stall is read
 * leniently, so a damaged stall cannot hide a good status. The stall then feeds two texts: its own
 * sentence with reason and age, and the quit warning, which embeds that sentence after the list of
 * work. Times are milliseconds since 1970, and the callers pass in the current one.
 */
#include "features/localworker/DesktopWorkerStatus.h"

#include "models/RelativeAgeText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace zelmor {

namespace {

// Reads one optional member: absent or null is none; a wrong type fails.
struct MemberReader {
    // Held by reference, so the object must outlive the reader.
    const QJsonObject& object;
    // Set by the first member of a wrong type and not reset by later reads, so a caller can read
    // many members and test it once at the end.
    bool failed = false;

    std::optional<bool> boolean(const char* name)
    {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool()) {
            failed = true;
            return std::nullopt;
        }
        return value.toBool();
    }
    std::optional<QString> string(const char* name)
    {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            failed = true;
            return std::nullopt;
        }
        return value.toString();
    }
    std::optional<qint64> integer(const char* name)
    {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        const double number = value.toDouble();
        // JSON numbers arrive as doubles: 3.0 passes as 3, while 3.5 fails. The limit stays just
        // below 2^53 (about 9.007e15), up to which a double holds each whole number exactly. A
        // value that is no number reads as 0 above, which is why the type is tested too.
        if (!value.isDouble() || number != std::floor(number) || std::abs(number) > 9.0e15) {
            failed = true;
            return std::nullopt;
        }
        return value.toInteger();
    }
    std::optional<QStringList> strings(const char* name)
    {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isArray()) {
            failed = true;
            return std::nullopt;
        }
        QStringList list;
        for (const QJsonValue element : value.toArray()) {
            // One element of another type rejects the whole list rather than shortening it. An
            // empty array gives an empty list, which differs from none.
            if (!element.isString()) {
                failed = true;
                return std::nullopt;
            }
            list.append(element.toString());
        }
        return list;
    }
};

// None only when the value is not an object. An empty object still gives a stall, with no member
// set, and statusText then falls back to its general sentence.
std::optional<DesktopWorkerDeliveryStall> decodeStall(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // Each member on its own: one of the wrong type is left out, the others stay.
    const auto member = [&object](const char* name) {
        // An absent member is Undefined, and inserting that leaves the object empty, so the reader
        // sees it as absent too.
        QJsonObject single;
        single.insert(QLatin1String(name), object.value(QLatin1String(name)));
        return single;
    };
    DesktopWorkerDeliveryStall stall;
    {
        // Each reader gets its own scope and its own one-member object, so its failed flag is
        // dropped here and cannot affect the others.
        const QJsonObject one = member("seq");
        MemberReader reader { one };
        stall.seq = reader.integer("seq");
    }
    {
        const QJsonObject one = member("since");
        MemberReader reader { one };
        stall.since = reader.string("since");
    }
    {
        const QJsonObject one = member("attempts");
        MemberReader reader { one };
        stall.attempts = reader.integer("attempts");
    }
    {
        const QJsonObject one = member("reason");
        MemberReader reader { one };
        stall.reason = reader.string("reason");
    }
    return stall;
}

// An internet date-time, with or without fractional seconds; none otherwise.
std::optional<qint64> parseInternetDateTime(const QString& text)
{
    // The shape is checked first because Qt's ISO parser also takes looser text, such as a date
    // alone or a time without an offset, which would be read as local time.
    static const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}[Tt]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Brings a lower-case t or z to the upper-case form before parsing.
    QString normalised = text.toUpper();
    // The capture includes the dot, so 4 characters mean three digits: ".123456" has length 7 and
    // loses its last 3, leaving ".123". Without a fraction the length is 0 and nothing is cut.
    if (match.capturedLength(1) > 4) {
        // Milliseconds are all a moment keeps: longer fractions are cut.
        normalised.remove(match.capturedStart(1) + 4, match.capturedLength(1) - 4);
    }
    const QDateTime moment = QDateTime::fromString(normalised, Qt::ISODateWithMs);
    // The shape lets impossible dates through, such as month 13; they are caught here.
    if (!moment.isValid())
        return std::nullopt;
    return moment.toMSecsSinceEpoch();
}

// Gives "1 task", but "3 tasks" and "0 tasks"; it suits only nouns whose plural adds an s.
QString countedNoun(qint64 count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString DesktopWorkerDeliveryStall::statusText(qint64 nowMilliseconds) const
{
    // A missing reason and one of blanks alone are treated alike, so the text never shows empty
    // brackets.
    const QString trimmed = reason.value_or(QString()).trimmed();
    QString text = trimmed.isEmpty()
        ? QStringLiteral("Zelmor can't accept this computer's updates.")
        : QStringLiteral("Zelmor can't accept this computer's updates (") + trimmed + QStringLiteral(").");
    if (since) {
        // A start time that can't be parsed only drops the age sentence; the rest of the text
        // stays.
        if (const auto moment = parseInternetDateTime(*since))
            text += QStringLiteral(" Stuck for ") + relativeAgeText(*moment, nowMilliseconds) + QLatin1Char('.');
    }
    return text;
}

std::optional<DesktopWorkerServiceStatus> DesktopWorkerServiceStatus::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue installed = object.value(QLatin1String("installed"));
    const QJsonValue health = object.value(QLatin1String("healthState"));
    // A missing member is Undefined and fails these type tests as well, so absent and mistyped end
    // the same way.
    if (!installed.isBool() || !health.isString())
        return std::nullopt;
    DesktopWorkerServiceStatus status;
    status.installed = installed.toBool();
    status.healthState = health.toString();
    MemberReader reader { object };
    status.running = reader.boolean("running");
    status.protocolCompatible = reader.boolean("protocolCompatible");
    status.activeJobs = reader.strings("activeJobs");
    status.activeTerminals = reader.strings("activeTerminals");
    status.activePreviews = reader.strings("activePreviews");
    status.spoolFrames = reader.integer("spoolFrames");
    status.degradedReason = reader.string("degradedReason");
    status.detail = reader.string("detail");
    if (reader.failed)
        return std::nullopt;
    // Read only after the check above and with readers of its own, so a bad stall never rejects
    // the status. In any other health state a stall in the JSON is ignored.
    if (status.healthState == u"available")
        status.deliveryStall = decodeStall(object.value(QLatin1String("deliveryStall")));
    return status;
}

namespace localworker {

// Zero counts are skipped and the order is fixed: 2 tasks, 1 terminal and 3 frames during a stall
// give "2 tasks, 1 terminal, 3 undelivered updates".
QString DesktopWorkerActivity::summary() const
{
    QStringList parts;
    if (taskCount > 0)
        parts << countedNoun(taskCount, QStringLiteral("task"));
    if (terminalCount > 0)
        parts << countedNoun(terminalCount, QStringLiteral("terminal"));
    if (previewCount > 0)
        parts << countedNoun(previewCount, QStringLiteral("preview"));
    if (spoolFrameCount > 0)
        parts << countedNoun(
            spoolFrameCount, deliveryStall ? QStringLiteral("undelivered update") : QStringLiteral("queued frame"));
    // Keeps the sentences built around this text complete when no count is above zero.
    return parts.isEmpty() ? QStringLiteral("active work") : parts.join(QStringLiteral(", "));
}

QString DesktopWorkerActivity::quitWarningMessage(qint64 nowMilliseconds) const
{
    const QString closing = QStringLiteral("Quitting now will stop the worker and interrupt this work.");
    // The stall text brings its own full stop, so only a space is needed before the closing
    // sentence.
    if (deliveryStall)
        return QStringLiteral("The background worker has ") + summary() + QStringLiteral(". ")
            + deliveryStall->statusText(nowMilliseconds) + QLatin1Char(' ') + closing;
    return QStringLiteral("The background worker is running ") + summary() + QStringLiteral(". ") + closing;
}

} // namespace localworker

} // namespace zelmor

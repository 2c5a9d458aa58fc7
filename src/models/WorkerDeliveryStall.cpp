/*
 * Reads and writes a delivery stall and builds its message. fromJson goes member by member rather
 * than through a field table, because `since` needs its own lenient read; message trims the reason
 * before putting it into the sentence.
 */
#include "models/WorkerDeliveryStall.h"

#include <cmath>

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

namespace {

bool isWhitespaceOrNewline(QChar c)
{
    const char16_t u = c.unicode();
    // Tab to carriage return and U+0085 are control characters by category, so the switch below
    // would miss them.
    if ((u >= 0x09 && u <= 0x0D) || u == 0x85)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString trimmedWhitespaceAndNewlines(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // A text of nothing but whitespace leaves begin equal to end, so the second loop stops at once
    // and the result is empty.
    while (begin < end && isWhitespaceOrNewline(text.at(begin)))
        ++begin;
    while (end > begin && isWhitespaceOrNewline(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The start of a stall: an integer, or any number floored to one.
qint64 readSince(const JsonReader& reader)
{
    const QString key = QStringLiteral("since");
    try {
        return reader.required<qint64>(key);
    } catch (const DecodingError&) {
        // Not a whole number within 64 bits: read it as a double instead.
    }
    // 2.9 becomes 2 and -2.5 becomes -3. An error from this second read reaches the caller.
    const double floored = std::floor(reader.required<double>(key));
    // The lower bound is the next double below -2^63, so -2^63 itself passes; 2^63 does not fit
    // and is refused. NaN fails both comparisons.
    if (floored > -9223372036854777856.0 && floored < 9223372036854775808.0)
        return static_cast<qint64>(floored);
    throw DecodingError(DecodingError::Kind::dataCorrupted, key, QStringLiteral("since is out of range"));
}

} // namespace

QString WorkerDeliveryStall::message() const
{
    const QString trimmed = trimmedWhitespaceAndNewlines(reason);
    QString text = trimmed.isEmpty()
        ? QStringLiteral("Zelmor can't accept this worker's output.")
        : QStringLiteral("Zelmor can't accept this worker's output (") + trimmed + QStringLiteral(").");
    return text + QStringLiteral(" New messages and task output will resume once delivery recovers.");
}

WorkerDeliveryStall WorkerDeliveryStall::fromJson(const QJsonValue& value)
{
    const JsonReader reader(value);
    WorkerDeliveryStall stall;
    stall.seq = reader.required<qint64>("seq"_L1);
    stall.since = readSince(reader);
    stall.reason = reader.required<QString>("reason"_L1);
    return stall;
}

QJsonObject WorkerDeliveryStall::toJson() const
{
    return JsonWriter().put("seq"_L1, seq).put("since"_L1, since).put("reason"_L1, reason);
}

} // namespace zelmor

#pragma once

#include <QByteArray>

namespace zelmor::bench {

// A chat event page of about `targetBytes` bytes, in the service's own form:
// text deltas, tool calls with JSON input and their results, hand-offs, user
// messages with attachments, job status changes and turn ends with token
// usage. Deterministic for a given size.
QByteArray chatLikeJson(qsizetype targetBytes);

// A page of exactly `count` chat events in the same mix.
QByteArray chatEventPageJson(int count);

} // namespace zelmor::bench

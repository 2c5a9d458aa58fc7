#pragma once

#include <QByteArray>

namespace zelmor::bench {

// A chat-like JSON page of about `targetBytes` bytes: an object with an
// "events" array of text deltas, tool calls with JSON input, hand-offs and
// attachments. Deterministic for a given size.
QByteArray chatLikeJson(qsizetype targetBytes);

// A page of exactly `count` chat events in the same mix.
QByteArray chatEventPageJson(int count);

} // namespace zelmor::bench

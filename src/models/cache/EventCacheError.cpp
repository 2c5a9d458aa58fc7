/*
 * Builds two cache exceptions and their text. Both make a UTF-8 copy of that text at construction,
 * so what() can return a pointer that stays valid as long as the exception lives.
 */
#include "models/cache/EventCacheError.h"

namespace zelmor {

using namespace Qt::Literals::StringLiterals;

EventCacheError::EventCacheError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{
    m_what = errorDescription().toUtf8();
}

QString EventCacheError::errorDescription() const
{
    switch (m_kind) {
    case Kind::protection:
        return u"The event cache could not be protected: "_s + m_message;
    case Kind::sqlite:
        return u"The event cache failed: "_s + m_message;
    case Kind::encoding:
        return u"A chat event could not be cached: "_s + m_message;
    case Kind::missingCachesDirectory:
        return u"The event cache directory is unavailable."_s;
    }
    return {};
}

// m_what is built from m_description, so m_description must stay declared before it.
CacheFileError::CacheFileError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{ }

} // namespace zelmor

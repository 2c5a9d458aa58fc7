/*
 * Measures text as UTF-8 bytes, added up from its UTF-16 units, and as user-perceived characters,
 * counted through a temporary view.
 */
#include "rendering/GraphemeString.h"

namespace zelmor {

qint64 utf8Length(QStringView text)
{
    qint64 total = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            total += 1;
        else if (c < 0x800)
            total += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A surrogate pair is one code point of four bytes; a lone surrogate counts three.
            total += 4;
            ++i;
        } else
            total += 3;
    }
    return total;
}

qsizetype graphemeCount(const QString& text)
{
    return GraphemeView(text).size();
}

} // namespace zelmor

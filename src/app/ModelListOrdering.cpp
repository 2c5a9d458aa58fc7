/*
 * Supplies the two string comparisons behind the list orders. One is exact up to canonical
 * equivalence; the other folds case and reads digit runs as numbers, so it can return zero for
 * names that differ. Directory sorting therefore asks the natural comparison first and settles its
 * ties with the ordinary one. Neither keeps any state between calls.
 */
#include "app/ModelListOrdering.h"

namespace zelmor {

int compareStringsOrdinary(const QString& a, const QString& b)
{
    if (a == b)
        return 0;
    // Ordering by scalar value differs from ordering by UTF-16 unit only where
    // surrogates meet characters above them; composition settles equivalent forms.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}

namespace {

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit would also accept digits of other scripts, whose code units do not compare
    // with ASCII digits by value.
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

} // namespace

int compareStringsNatural(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a.at(i)) && isAsciiDigit(b.at(j))) {
            qsizetype endA = i;
            while (endA < a.size() && isAsciiDigit(a.at(endA)))
                ++endA;
            qsizetype endB = j;
            while (endB < b.size() && isAsciiDigit(b.at(endB)))
                ++endB;
            // Compare by value: leading zeros aside, a longer run is larger,
            // and runs of one length compare digit by digit.
            qsizetype startA = i;
            // Stopping one short of the end leaves a digit in an all-zero run: "000" shrinks to
            // "0", and "007" ties with "7".
            while (startA + 1 < endA && a.at(startA) == u'0')
                ++startA;
            qsizetype startB = j;
            while (startB + 1 < endB && b.at(startB) == u'0')
                ++startB;
            const qsizetype lengthA = endA - startA;
            const qsizetype lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;
            for (qsizetype k = 0; k < lengthA; ++k) {
                const char16_t da = a.at(startA + k).unicode();
                const char16_t db = b.at(startB + k).unicode();
                if (da != db)
                    return da < db ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        // A digit facing a non-digit also lands here and is ordered by its code unit: "a1" goes
        // before "ab", since 0x31 is below 0x62.
        const char16_t ca = a.at(i).toCaseFolded().unicode();
        const char16_t cb = b.at(j).toCaseFolded().unicode();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // No difference was found up to the shorter end, so the string with text left goes last:
    // "file" before "file2".
    const bool aDone = i >= a.size();
    const bool bDone = j >= b.size();
    if (aDone && bDone)
        return 0;
    return aDone ? -1 : 1;
}

} // namespace zelmor

#include "shell/BackdropBlur.h"

#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelmor {

namespace {

// The clear margin the blur spreads its picture over.
int blurMargin(qreal radius)
{
    return int(radius) + 1;
}

// Our blur is an exponential one, in the same fixed point as Qt's. Each of a
// pixel's four channels is followed by a state that moves a share of the
// way to it, pixel after pixel: along each row from the left and back, then
// along each column from the bottom and back. The state holds a channel with
// `fractionBits` bits below its unit and `shareBits` more, the share is in
// 1/4096ths, and every step rounds down as Qt's does, so that the two
// pictures agree to the pixel.
constexpr int shareBits = 12;
constexpr int fractionBits = 10;
constexpr int channelShift = shareBits + fractionBits;

// The share that leaves, `reach` pixels from a lone full pixel, at most 2 of
// its 255.
int blurShare(qreal reach)
{
    if (reach <= qreal(1e-5))
        return (1 << shareBits) - 1;
    return qRound((1 << shareBits) * (1 - qPow(2 * (1 / qreal(255)), 1 / reach)));
}

// The mean of two pixels, each channel rounded down.
inline quint32 halfway(quint32 one, quint32 other)
{
    return (((one ^ other) & 0xfefefefeU) >> 1) + (one & other);
}

// The plain path: the steps a channel at a time, built everywhere.
struct PlainSteps {
    static int followedChannel(qint32& state, int channel, int share)
    {
        state += share * ((channel << fractionBits) - (state >> shareBits));
        return state >> channelShift;
    }

    static quint32 followedPixel(qint32* states, quint32 pixel, int share)
    {
        quint32 result = 0;
        for (int i = 0; i < 4; ++i)
            result |= quint32(followedChannel(states[i], int((pixel >> (8 * i)) & 0xff), share)) << (8 * i);
        return result;
    }

    // Four rows along their `width` pixels, there and back.
    static void blurAlongRows(quint32* const* rows, int width, int share)
    {
        qint32 states[4][4] = {};
        const auto step = [&](int x) {
            for (int i = 0; i < 4; ++i)
                rows[i][x] = followedPixel(states[i], rows[i][x], share);
        };
        for (int x = 0; x < width; ++x)
            step(x);
        for (int x = width - 2; x >= 0; --x)
            step(x);
    }

    // One row taken into the states of its `width` columns.
    static void blurAcrossRow(quint32* row, qint32* columns, int width, int share)
    {
        for (int x = 0; x < width; ++x)
            row[x] = followedPixel(columns + 4 * x, row[x], share);
    }

    // A row of `width` pixels, each the mean of a square of four of the rows
    // `upper` and `lower`.
    static void halveRows(const quint32* upper, const quint32* lower, quint32* into, int width)
    {
        for (int x = 0; x < width; ++x)
            into[x] = halfway(halfway(upper[2 * x], upper[2 * x + 1]), halfway(lower[2 * x], lower[2 * x + 1]));
    }
};

#if defined(__SSE2__)

// The SSE2 path: the same steps, a pixel's four channels at a time.
struct Sse2Steps {
    // A pixel's four channels, or their states, one in each 32-bit lane.
    static __m128i channelsOf(quint32 pixel)
    {
        const __m128i zero = _mm_setzero_si128();
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel)), zero), zero);
    }

    static __m128i channelsOfStates(__m128i states) { return _mm_srai_epi32(states, channelShift); }

    static quint32 pixelOfStates(__m128i states)
    {
        const __m128i channels = channelsOfStates(states);
        const __m128i words = _mm_packs_epi32(channels, channels);
        return quint32(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
    }

    // The states moved the share `share` of the way to `channels`. The lanes'
    // products fit in 32 bits; SSE2 multiplies two lanes at a time.
    static __m128i movedToward(__m128i states, __m128i channels, __m128i share)
    {
        const __m128i gap = _mm_sub_epi32(_mm_slli_epi32(channels, fractionBits), _mm_srai_epi32(states, shareBits));
        const __m128i even = _mm_mul_epu32(gap, share);
        const __m128i odd = _mm_mul_epu32(_mm_srli_si128(gap, 4), share);
        const __m128i moved = _mm_unpacklo_epi32(
            _mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
        return _mm_add_epi32(states, moved);
    }

    // Four rows along their `width` pixels, there and back. Each row's states
    // depend on its last pixel's, so the four are followed side by side.
    static void blurAlongRows(quint32* const* rows, int width, int share)
    {
        const __m128i by = _mm_set1_epi32(share);
        __m128i states[4] = { _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128() };
        const auto step = [&](int x) {
            for (int i = 0; i < 4; ++i) {
                states[i] = movedToward(states[i], channelsOf(rows[i][x]), by);
                rows[i][x] = pixelOfStates(states[i]);
            }
        };
        for (int x = 0; x < width; ++x)
            step(x);
        for (int x = width - 2; x >= 0; --x)
            step(x);
    }

    // One row taken into the states of its `width` columns, four pixels at a
    // time.
    static void blurAcrossRow(quint32* row, qint32* columns, int width, int share)
    {
        const __m128i by = _mm_set1_epi32(share);
        const __m128i zero = _mm_setzero_si128();
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            auto* states = reinterpret_cast<__m128i*>(columns + 4 * x);
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i low = _mm_unpacklo_epi8(four, zero);
            const __m128i high = _mm_unpackhi_epi8(four, zero);
            const __m128i first = movedToward(_mm_loadu_si128(states), _mm_unpacklo_epi16(low, zero), by);
            const __m128i second = movedToward(_mm_loadu_si128(states + 1), _mm_unpackhi_epi16(low, zero), by);
            const __m128i third = movedToward(_mm_loadu_si128(states + 2), _mm_unpacklo_epi16(high, zero), by);
            const __m128i fourth = movedToward(_mm_loadu_si128(states + 3), _mm_unpackhi_epi16(high, zero), by);
            _mm_storeu_si128(states, first);
            _mm_storeu_si128(states + 1, second);
            _mm_storeu_si128(states + 2, third);
            _mm_storeu_si128(states + 3, fourth);
            const __m128i lowWords = _mm_packs_epi32(channelsOfStates(first), channelsOfStates(second));
            const __m128i highWords = _mm_packs_epi32(channelsOfStates(third), channelsOfStates(fourth));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(lowWords, highWords));
        }
        for (; x < width; ++x) {
            auto* states = reinterpret_cast<__m128i*>(columns + 4 * x);
            const __m128i next = movedToward(_mm_loadu_si128(states), channelsOf(row[x]), by);
            _mm_storeu_si128(states, next);
            row[x] = pixelOfStates(next);
        }
    }

    // A row of `width` pixels, each the mean of a square of four of the rows
    // `upper` and `lower`: the pixels side by side first, then the two means.
    static void halveRows(const quint32* upper, const quint32* lower, quint32* into, int width)
    {
        const __m128i keep = _mm_set1_epi32(int(0xfefefefeU));
        const auto mean = [&](__m128i one, __m128i other) {
            return _mm_add_epi32(
                _mm_srli_epi32(_mm_and_si128(_mm_xor_si128(one, other), keep), 1), _mm_and_si128(one, other));
        };
        const auto meanOfPairs = [&](const quint32* pixels) {
            const __m128 first = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)));
            const __m128 second = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4)));
            return mean(_mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))),
                _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))));
        };
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            const __m128i pixels = mean(meanOfPairs(upper + 2 * x), meanOfPairs(lower + 2 * x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(into + x), pixels);
        }
        for (; x < width; ++x)
            into[x] = halfway(halfway(upper[2 * x], upper[2 * x + 1]), halfway(lower[2 * x], lower[2 * x + 1]));
    }
};

#endif

// The blur laid over `picture`, its steps taken by `Steps`.
template <typename Steps> void layBlurOver(QImage& picture, qreal radius)
{
    const int margin = blurMargin(radius);
    const int paddedWidth = picture.width() + 2 * margin;
    const int paddedHeight = picture.height() + 2 * margin;
    // A blur of 4 pixels or more runs on the picture halved, by half the
    // radius, and is scaled up as it is laid over.
    const int scale = radius >= 4 ? 2 : 1;
    const int share = blurShare(radius / scale);
    QImage blur(paddedWidth / scale, paddedHeight / scale, QImage::Format_ARGB32_Premultiplied);
    const int width = blur.width();
    const int height = blur.height();
    uchar* const bits = blur.bits();
    const qsizetype bytesPerLine = blur.bytesPerLine();

    // The picture's rows within the clear margin: two rows, and a clear one
    // for the rows above and below the picture.
    std::vector<quint32> lines(3 * size_t(paddedWidth), 0);
    quint32* const upper = lines.data();
    quint32* const lower = upper + paddedWidth;
    const quint32* const clear = lower + paddedWidth;
    const auto paddedRow = [&](int y, quint32* into) -> const quint32* {
        const int row = y - margin;
        if (row < 0 || row >= picture.height())
            return clear;
        std::memcpy(into + margin, picture.constScanLine(row), size_t(picture.width()) * sizeof(quint32));
        return into;
    };
    const auto rowOfBlur = [&](int y) { return reinterpret_cast<quint32*>(bits + y * bytesPerLine); };
    const auto makeRow = [&](int y) {
        quint32* row = rowOfBlur(y);
        if (scale == 2)
            Steps::halveRows(paddedRow(2 * y, upper), paddedRow(2 * y + 1, lower), row, width);
        else
            std::memcpy(row, paddedRow(y, upper), size_t(width) * sizeof(quint32));
        return row;
    };

    // Each row is made, blurred along and taken into its columns' states
    // from the bottom up while it is at hand; then the columns go back down.
    std::vector<qint32> columns(4 * size_t(width), 0);
    // Stands in for the rows missing from the last group of four.
    std::vector<quint32> spare(size_t(width), 0);
    for (int y = height - 1; y >= 0; y -= 4) {
        const int count = std::min(4, y + 1);
        quint32* rows[4];
        for (int i = 0; i < 4; ++i)
            rows[i] = i < count ? makeRow(y - i) : spare.data();
        Steps::blurAlongRows(rows, width, share);
        for (int i = 0; i < count; ++i)
            Steps::blurAcrossRow(rows[i], columns.data(), width, share);
    }
    for (int y = 1; y < height; ++y)
        Steps::blurAcrossRow(rowOfBlur(y), columns.data(), width, share);

    QPainter painter(&picture);
    painter.translate(-margin, -margin);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), blur.size()), blur);
}

} // namespace

bool BackdropBlur::built(Path path)
{
#if defined(__SSE2__)
    Q_UNUSED(path);
    return true;
#else
    return path == Path::plain;
#endif
}

BackdropBlur::Path BackdropBlur::fastest()
{
    return built(Path::sse2) ? Path::sse2 : Path::plain;
}

void BackdropBlur::layOver(QImage& picture, qreal radius)
{
    layOver(picture, radius, fastest());
}

void BackdropBlur::layOver(QImage& picture, qreal radius, Path path)
{
    if (picture.isNull())
        return;
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    // The blur is drawn in the picture's own pixels.
    const qreal ratio = picture.devicePixelRatio();
    picture.setDevicePixelRatio(1);
#if defined(__SSE2__)
    if (path == Path::sse2)
        layBlurOver<Sse2Steps>(picture, radius);
    else
        layBlurOver<PlainSteps>(picture, radius);
#else
    Q_UNUSED(path);
    layBlurOver<PlainSteps>(picture, radius);
#endif
    picture.setDevicePixelRatio(ratio);
}

} // namespace zelmor

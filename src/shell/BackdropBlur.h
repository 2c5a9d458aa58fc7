#pragma once

#include <QImage>

namespace zelmor {

// The blur a modal card's backdrop lays over its still: the blur Qt's blur
// effect draws with its performance hint, spread over a clear margin around
// the picture and laid over the picture itself, so that the blur's soft
// edges show the picture, not a hole. It needs nothing but public API and
// never changes with Qt: it repeats the effect's fixed-point steps, in one
// sweep up the picture and one back down, with no padded copy of it.
//
// The steps are taken on one of two paths, to the pixel alike: four channels
// at a time with SSE2, where the compiler targets it, and a channel at a
// time, built everywhere. Both are in every build that has SSE2, so that the
// tests hold the plain path to the same picture on every machine.
class BackdropBlur {
public:
    enum class Path {
        plain,
        sse2,
    };

    // Whether `path` is in this build: the plain one always, SSE2 where the
    // compiler targets it.
    static bool built(Path path);
    // The path the blur takes unless told otherwise: SSE2 where it is built.
    static Path fastest();

    // Blurs `picture` by `radius` of its pixels (whatever its pixel ratio)
    // and lays the blur over it, on the fastest path. An RGB32 or
    // ARGB32_Premultiplied picture keeps its format; any other becomes
    // ARGB32_Premultiplied.
    static void layOver(QImage& picture, qreal radius);
    // The same on `path`, or on the plain path where `path` is not built:
    // for the tests and the benchmark that hold the two paths to one picture.
    static void layOver(QImage& picture, qreal radius, Path path);
};

} // namespace zelmor

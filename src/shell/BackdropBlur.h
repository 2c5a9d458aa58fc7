#pragma once

#include <QImage>

namespace zelmor {

// The blur a modal card's backdrop lays over its still: the blur Qt's blur
// effect draws with its performance hint, spread over a clear margin around
// the picture and laid over the picture itself, so that the blur's soft
// edges show the picture, not a hole.
//
// Two routines draw it, to the pixel alike. Ours needs nothing but public
// API, never changes with Qt and is the cheaper: it blurs in one sweep up
// the picture and one back down, with no padded copy of it. Qt's is the one inside Qt
// Widgets that its blur effect runs, which Qt exports without declaring it
// in a public header; it is at hand only where the build found that it links,
// and is kept beside ours to measure ours against.
class BackdropBlur {
public:
    enum class Routine {
        own,
        qt,
    };

    // Whether `routine` is in this build: ours always, Qt's where it links.
    static bool available(Routine routine);

    // Blurs `picture` by `radius` of its pixels (whatever its pixel ratio)
    // and lays the blur over it, with `routine`, or with ours where that one
    // is not at hand. An RGB32 or ARGB32_Premultiplied picture keeps its
    // format; any other becomes ARGB32_Premultiplied.
    static void layOver(QImage& picture, qreal radius, Routine routine = Routine::own);
};

} // namespace zelmor

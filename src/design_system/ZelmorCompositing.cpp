/*
 * Answers whether a window's transparent pixels get blended with what lies behind them. An
 * override, when set, wins; otherwise the display is asked on the first call that needs it and the
 * answer is kept for the process. Only the xcb platform is really queried, and there each step
 * that cannot be completed counts as composited.
 */
#include "design_system/ZelmorCompositing.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QLibrary>

#include <cstdint>
#include <cstdlib>

namespace zelmor {

namespace {

std::optional<bool>& compositingOverride()
{
    // Shared by the setter and isActive(); nullopt means no override, so the kept answer applies.
    static std::optional<bool> value;
    return value;
}

// The screen number of $DISPLAY (":0.1" gives 1).
int displayScreen()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const qsizetype colon = display.lastIndexOf(':');
    // A dot before the colon belongs to the host name: "a.b:0" has its dot at 1 and its colon at
    // 3, giving screen 0.
    if (dot < 0 || dot < colon)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok ? screen : 0;
}

// An X server has a compositing manager when someone owns the selection
// "_NET_WM_CM_S<screen>". The X connection is Qt's own; the two calls are
// looked up in the X library the platform plugin already loaded.
bool x11HasCompositor()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return true;
    // These structs mirror xcb's own reply layouts, so field order and widths must stay as they
    // are.
    struct Cookie {
        unsigned int sequence;
    };
    struct AtomReply {
        uint8_t responseType;
        uint8_t pad0;
        uint16_t sequence;
        uint32_t length;
        uint32_t atom;
    };
    struct OwnerReply {
        uint8_t responseType;
        uint8_t pad0;
        uint16_t sequence;
        uint32_t length;
        uint32_t owner;
    };
    using InternAtom = Cookie (*)(void*, uint8_t, uint16_t, const char*);
    using InternAtomReply = AtomReply* (*)(void*, Cookie, void**);
    using GetOwner = Cookie (*)(void*, uint32_t);
    using GetOwnerReply = OwnerReply* (*)(void*, Cookie, void**);
    QLibrary xcb(QStringLiteral("xcb"), 1);
    const auto internAtom = reinterpret_cast<InternAtom>(xcb.resolve("xcb_intern_atom"));
    const auto internAtomReply = reinterpret_cast<InternAtomReply>(xcb.resolve("xcb_intern_atom_reply"));
    const auto getOwner = reinterpret_cast<GetOwner>(xcb.resolve("xcb_get_selection_owner"));
    const auto getOwnerReply = reinterpret_cast<GetOwnerReply>(xcb.resolve("xcb_get_selection_owner_reply"));
    if (!internAtom || !internAtomReply || !getOwner || !getOwnerReply)
        return true;
    void* connection = x11->connection();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(displayScreen());
    AtomReply* atom
        = internAtomReply(connection, internAtom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return true;
    // Replies are allocated by xcb and freed by the caller, so the atom is copied out first.
    const uint32_t selection = atom->atom;
    std::free(atom);
    OwnerReply* owner = getOwnerReply(connection, getOwner(connection, selection), nullptr);
    if (!owner)
        return true;
    // Owner 0 is X's None: nobody holds the selection.
    const bool owned = owner->owner != 0;
    std::free(owner);
    return owned;
}

} // namespace

bool ZelmorCompositing::isActive()
{
    if (compositingOverride())
        return *compositingOverride();
    // Initialised only when reached without an override, so an overridden call does not touch the
    // display.
    static const bool active = QGuiApplication::platformName() == QLatin1String("xcb") ? x11HasCompositor() : true;
    return active;
}

void ZelmorCompositing::setOverride(std::optional<bool> active)
{
    compositingOverride() = active;
}

} // namespace zelmor

/*
 * Defines colour tokens as dark and light pairs and decides which side is in force. The appearance
 * comes from the explicit setting or, without one, from the lightness of the system palette;
 * applyAppearance stores the result and announces it with appearanceChanged. Dressed windows,
 * adaptive palette roles and adaptive style sheets then take their colours again, while code that
 * paints with color() is reached by a general repaint. With a defaults store, settings are written
 * there and read back through refresh; without one they live in memory.
 */
#include "design_system/ZelmorPalette.h"

#include "core/DefaultsStore.h"
#include "design_system/ZelmorFocusRing.h"
#include "design_system/ZelmorFonts.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QWidget>

namespace zelmor {

namespace {

// Reads value as 0xRRGGBB: 0x121413 gives red 0x12, green 0x14 and blue 0x13. Higher bits are
// ignored, since opacity comes from alpha alone.
QColor rgb(quint32 value, qreal alpha = 1.0)
{
    QColor c = QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    c.setAlphaF(float(alpha));
    return c;
}

ZelmorColor pair(quint32 dark, quint32 light, qreal darkAlpha = 1.0, qreal lightAlpha = 1.0)
{
    return ZelmorColor(rgb(dark, darkAlpha), rgb(light, lightAlpha));
}

// The platform's look for plain menus, with the row the keyboard or the
// pointer is on marked by the focus ring, as the design system's own menus
// mark theirs.
class MenuRowRingStyle final : public QProxyStyle {
public:
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        // The base style paints first so that the ring lies on top of the finished row.
        QProxyStyle::drawControl(element, option, painter, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuItem && item && (item->state & State_Selected) && (item->state & State_Enabled)
            && item->menuItemType != QStyleOptionMenuItem::Separator)
            ZelmorFocusRing::paint(*painter, item->rect, 0);
    }
};

// One style for every plain menu, kept for the life of the process: a menu
// may outlive the application object that made it.
QStyle& menuRowStyle()
{
    // QWidget::setStyle takes no ownership, so many menus can share this one object.
    static QStyle* style = new MenuRowRingStyle;
    return *style;
}

} // namespace

QColor ZelmorColor::resolve(std::optional<Appearance> appearance) const
{
    // An absent appearance compares unequal to dark and therefore gives the light colour.
    return appearance == Appearance::dark ? m_dark : m_light;
}

QColor ZelmorColor::color() const
{
    // The appearance is looked up at call time. A QColor kept from an earlier call does not follow
    // a switch, so hold the token and ask again when painting.
    return resolve(ZelmorAppearance::shared().appearance());
}

ZelmorColor ZelmorColor::withOpacity(qreal factor) const
{
    QColor dark = m_dark;
    QColor light = m_light;
    dark.setAlphaF(float(dark.alphaF() * factor));
    light.setAlphaF(float(light.alphaF() * factor));
    return ZelmorColor(dark, light);
}

// Function-local statics: each token is built once, thread-safe on first use.
#define ZELMOR_TOKEN(name, ...)                                                                                        \
    const ZelmorColor& ZelmorPalette::name()                                                                           \
    {                                                                                                                  \
        static const ZelmorColor value = __VA_ARGS__;                                                                  \
        return value;                                                                                                  \
    }

ZELMOR_TOKEN(windowBackground, pair(0x0C0D0C, 0xF5F6F8))
ZELMOR_TOKEN(surface, pair(0x121413, 0xFFFFFF))
ZELMOR_TOKEN(hoverFill, pair(0x191B1A, 0xECEFF3))
ZELMOR_TOKEN(selectedFill, pair(0x222524, 0xE1E5EA))
ZELMOR_TOKEN(ink, pair(0xE0E5ED, 0x17202A))
ZELMOR_TOKEN(foreground, pair(0xF0F2F5, 0x171A1F))
ZELMOR_TOKEN(primaryFill, pair(0xF0F2F5, 0x171A1F))
ZELMOR_TOKEN(onPrimaryFill, pair(0x121413, 0xF5F6F8))
ZELMOR_TOKEN(foregroundSecondary, pair(0xA6ADB8, 0x555E6B))
ZELMOR_TOKEN(foregroundTertiary, pair(0x7D8693, 0x5F6976))
ZELMOR_TOKEN(accent, pair(0x8AB4F8, 0x2F66C5))
ZELMOR_TOKEN(switchThumbOn, pair(0x08111F, 0xFFFFFF))
ZELMOR_TOKEN(success, pair(0x3CCB8E, 0x137A55))
ZELMOR_TOKEN(successBackground, pair(0x152824, 0xE7F2EE))
ZELMOR_TOKEN(warning, pair(0xF2B84B, 0x9A650D))
ZELMOR_TOKEN(warningBackground, pair(0x2B261C, 0xF5F0E7))
ZELMOR_TOKEN(danger, pair(0xF06A72, 0xB93845))
ZELMOR_TOKEN(successStrong, pair(0x3CCB8E, 0x0F6B4A))
ZELMOR_TOKEN(dangerStrong, pair(0xF47C83, 0xA8303C))
ZELMOR_TOKEN(findHighlight, pair(0xF2B84B, 0xF2B84B, 0.28, 0.35))
ZELMOR_TOKEN(shadowSubtle, pair(0x000000, 0x141C26, 0.24, 0.06))
ZELMOR_TOKEN(shadow, pair(0x000000, 0x141C26, 0.3, 0.1))
ZELMOR_TOKEN(shadowStrong, pair(0x000000, 0x141C26, 0.42, 0.16))
ZELMOR_TOKEN(scrim, pair(0x040609, 0x040609, 0.62, 0.62))
ZELMOR_TOKEN(scrimOpaque, pair(0x040609, 0x040609, 0.9, 0.9))

ZELMOR_TOKEN(border, ink().withOpacity(0.06))
ZELMOR_TOKEN(borderStrong, ink().withOpacity(0.12))
ZELMOR_TOKEN(glassFallbackFill, pair(0x121413, 0xFFFFFF).withOpacity(0.78))
ZELMOR_TOKEN(glassFallbackStroke, pair(0xE0E5ED, 0x17202A).withOpacity(0.1))

ZELMOR_TOKEN(providerClaude, ZelmorColor(QColor::fromRgbF(0.79f, 0.42f, 0.25f)))
ZELMOR_TOKEN(providerDefault, ZelmorColor(QColor::fromRgbF(0.29f, 0.49f, 0.91f)))

ZELMOR_TOKEN(paneBackground, windowBackground())
ZELMOR_TOKEN(chipFill, selectedFill())
ZELMOR_TOKEN(divider, border())
ZELMOR_TOKEN(textPrimary, foreground())
ZELMOR_TOKEN(textSecondary, foregroundSecondary())
ZELMOR_TOKEN(textTertiary, foregroundTertiary())
ZELMOR_TOKEN(statusSuccess, success())
ZELMOR_TOKEN(statusWarning, warning())
ZELMOR_TOKEN(statusDanger, danger())
ZELMOR_TOKEN(diffAddition, success())
ZELMOR_TOKEN(diffDeletion, danger())

#undef ZELMOR_TOKEN

ZelmorColor ZelmorPalette::dynamicColor(int darkRGB, int lightRGB, double darkOpacity, double lightOpacity)
{
    // The mask drops anything above the low 24 bits, so 0xFF121413 and 0x121413 name the same
    // colour; opacity has its own arguments.
    return pair(quint32(darkRGB) & 0xFFFFFF, quint32(lightRGB) & 0xFFFFFF, darkOpacity, lightOpacity);
}

// Fills the three colour groups alike, except that disabled window, input and button text takes
// the tertiary tone. The result is a snapshot for one appearance and has to be built again after a
// switch.
QPalette ZelmorPalette::widgetPalette(Appearance appearance)
{
    const auto c = [appearance](const ZelmorColor& token) { return token.resolve(appearance); };
    QPalette palette;
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::Window, c(windowBackground()));
        palette.setColor(group, QPalette::Base, c(surface()));
        palette.setColor(group, QPalette::AlternateBase, c(hoverFill()));
        palette.setColor(group, QPalette::Button, c(hoverFill()));
        palette.setColor(group, QPalette::ToolTipBase, c(surface()));
        const QColor text = disabled ? c(textTertiary()) : c(textPrimary());
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::ToolTipText, c(textPrimary()));
        palette.setColor(group, QPalette::PlaceholderText, c(textTertiary()));
        palette.setColor(group, QPalette::BrightText, c(danger()));
        QColor selection = c(accent());
        // The accent is thinned to a wash so that the primary text colour stays readable on a
        // selection. dressWindow replaces this role for menus.
        selection.setAlphaF(0.16f);
        palette.setColor(group, QPalette::Highlight, selection);
        palette.setColor(group, QPalette::HighlightedText, c(textPrimary()));
        palette.setColor(group, QPalette::Link, c(accent()));
        palette.setColor(group, QPalette::LinkVisited, c(accent()));
        palette.setColor(group, QPalette::Light, c(selectedFill()));
        palette.setColor(group, QPalette::Midlight, c(hoverFill()));
        palette.setColor(group, QPalette::Mid, c(selectedFill()));
        palette.setColor(group, QPalette::Dark, c(foregroundTertiary()));
        palette.setColor(group, QPalette::Shadow, c(shadow()));
    }
    return palette;
}

// ---------------------------------------------------------------------------

ZelmorAppearance& ZelmorAppearance::shared()
{
    // The instance is never destroyed, so it can still be used while other static objects are torn
    // down at exit.
    static ZelmorAppearance* instance = new ZelmorAppearance;
    return *instance;
}

ZelmorAppearance::ZelmorAppearance()
{
    // This runs while the static in shared() is still being initialised. Nothing reached from here
    // may call shared(), or the initialisation would re-enter itself.
    refresh();
}

void ZelmorAppearance::setDefaultsStore(DefaultsStore* store)
{
    m_store = store;
    // Values held by the new store take effect at once. With a null store the settings read so far
    // stay in force.
    refresh();
}

void ZelmorAppearance::readSettings()
{
    if (!m_store)
        return;
    // A missing or unknown value clears the setting, which means following the system.
    const auto raw = m_store->stringValue(appearanceKey);
    if (raw == QStringLiteral("dark"))
        m_setting = Appearance::dark;
    else if (raw == QStringLiteral("light"))
        m_setting = Appearance::light;
    else
        m_setting.reset();
    const bool motion = m_store->boolValue(reduceMotionKey).value_or(false);
    const bool transparency = m_store->boolValue(reduceTransparencyKey).value_or(false);
    if (motion != m_reduceMotion) {
        // The field is updated before the signal goes out, so a slot that reads it sees the new
        // value.
        m_reduceMotion = motion;
        emit reduceMotionChanged(motion);
    }
    if (transparency != m_reduceTransparency) {
        m_reduceTransparency = transparency;
        emit reduceTransparencyChanged(transparency);
    }
}

QPalette ZelmorAppearance::systemPalette() const
{
    // QGuiApplication::palette needs a GUI application; with a plain core application, or none
    // yet, a default palette stands in.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette();
    return QPalette();
}

void ZelmorAppearance::refresh()
{
    // The singleton may be created before the application object. The flag stays false until a
    // filter could be installed, so a later refresh tries again, and it prevents a second
    // installation.
    if (!m_filterInstalled && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_filterInstalled = true;
    }
    readSettings();
    std::optional<QString> setting;
    if (m_setting)
        setting = *m_setting == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
    applyAppearance(resolveAppearance(setting, systemPalette()));
}

Appearance ZelmorAppearance::resolveAppearance(const std::optional<QString>& setting, const QPalette& system)
{
    if (setting == QStringLiteral("dark"))
        return Appearance::dark;
    if (setting == QStringLiteral("light"))
        return Appearance::light;
    // Without an explicit setting the system's window colour decides: #202020 has a lightness of
    // about 0.13 and gives dark, while exactly 0.5 gives light.
    return system.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

void ZelmorAppearance::applyAppearance(Appearance appearance)
{
    // An unchanged appearance ends here, without a signal, new palettes or a repaint. A system
    // switch under an explicit setting takes this way out.
    if (appearance == m_appearance)
        return;
    // Must be stored before the signal, because receivers resolve their tokens through color(),
    // which reads the current appearance.
    m_appearance = appearance;
    emit appearanceChanged(appearance);
    if (m_dressesAllWindows && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows)
            dressWindow(window);
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // A new palette does not reach widgets that paint straight from tokens, so a repaint is
        // requested for all of them.
        const auto widgets = QApplication::allWidgets();
        for (QWidget* widget : widgets)
            widget->update();
    }
}

void ZelmorAppearance::applyTo(QWidget* window)
{
    window->setPalette(ZelmorPalette::widgetPalette(m_appearance));
    // Passing the window as context ends the connection when the window is destroyed. Each call
    // adds another connection, so call this once per window.
    connect(this, &ZelmorAppearance::appearanceChanged, window,
        [window](Appearance appearance) { window->setPalette(ZelmorPalette::widgetPalette(appearance)); });
}

void ZelmorAppearance::applyToAllWindows()
{
    if (!m_filterInstalled && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_filterInstalled = true;
    }
    // From here on eventFilter dresses windows as they are polished; the loop below covers those
    // that already exist.
    m_dressesAllWindows = true;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget* window : windows)
            dressWindow(window);
    }
}

// Runs again for the same window after each appearance switch, so it has to be repeatable: palette
// and font are simply overwritten, and the menu style is set only if it is not in place yet.
void ZelmorAppearance::dressWindow(QWidget* window) const
{
    QPalette palette = ZelmorPalette::widgetPalette(m_appearance);
    auto* menu = qobject_cast<QMenu*>(window);
    if (!menu) {
        window->setPalette(palette);
        return;
    }
    // A menu's keyboard row lies on the selected fill, not the faint
    // selection wash of text, and carries the focus ring.
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Highlight, ZelmorPalette::selectedFill().resolve(m_appearance));
        palette.setColor(group, QPalette::HighlightedText, ZelmorPalette::textPrimary().resolve(m_appearance));
    }
    menu->setPalette(palette);
    menu->setFont(ZelmorFonts::font(ZelmorFonts::TextStyle::body));
    // A menu with a style sheet of its own draws its rows itself.
    if (menu->styleSheet().isEmpty() && menu->style() != &menuRowStyle())
        menu->setStyle(&menuRowStyle());
}

void ZelmorAppearance::setAppearanceSetting(std::optional<Appearance> setting)
{
    // Writing first and then reading back through refresh gives stored and live settings one path.
    // No setting removes the key, which readSettings takes as following the system.
    if (m_store) {
        if (setting)
            m_store->setValue(
                appearanceKey, *setting == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        else
            m_store->remove(appearanceKey);
        refresh();
        return;
    }
    // Without a store the choice is kept in this object and applied directly.
    m_setting = setting;
    std::optional<QString> raw;
    if (setting)
        raw = *setting == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
    applyAppearance(resolveAppearance(raw, systemPalette()));
}

void ZelmorAppearance::setReduceMotion(bool on)
{
    // Written before the comparison, so an explicit choice is recorded even when it equals the
    // value in force.
    if (m_store)
        m_store->setValue(reduceMotionKey, on);
    if (on == m_reduceMotion)
        return;
    m_reduceMotion = on;
    emit reduceMotionChanged(on);
}

void ZelmorAppearance::setReduceTransparency(bool on)
{
    if (m_store)
        m_store->setValue(reduceTransparencyKey, on);
    if (on == m_reduceTransparency)
        return;
    m_reduceTransparency = on;
    emit reduceTransparencyChanged(on);
    // No palette changes here that would trigger a repaint, so one is requested for every widget.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const auto widgets = QApplication::allWidgets();
        for (QWidget* widget : widgets)
            widget->update();
    }
}

// Installed on the application, this sees the events of its objects, so the checks must stay
// cheap. Both branches only observe; the event then goes on to its receiver.
bool ZelmorAppearance::eventFilter(QObject* watched, QEvent* event)
{
    // The event may also be delivered to other objects; only the application's own copy leads to a
    // refresh.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        refresh();
    // A window about to show for the first time takes the app's palette.
    if (m_dressesAllWindows && event->type() == QEvent::Polish && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->isWindow())
        dressWindow(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

namespace {

// The tones a widget's palette keeps across appearance changes; a child of
// the widget, so it goes with it.
class AdaptivePalette final : public QObject {
public:
    // Doubles as the lookup key: setAdaptivePaletteColor casts a direct child with this name to
    // AdaptivePalette, so no other kind of object may carry it.
    static constexpr const char* name = "zelmorAdaptivePalette";

    explicit AdaptivePalette(QWidget* widget)
        : QObject(widget)
        , m_widget(widget)
    {
        setObjectName(QLatin1String(name));
        connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, this, [this] { apply(); });
    }

    void set(QPalette::ColorRole role, const ZelmorColor& tone)
    {
        // A later tone for the same role replaces the earlier one; the other roles keep theirs.
        m_tones.insert(int(role), tone);
        apply();
    }

private:
    void apply()
    {
        // Starting from the widget's current palette preserves roles that are not tracked here.
        // Setting a colour without a group covers active, inactive and disabled alike.
        QPalette palette = m_widget->palette();
        for (auto it = m_tones.cbegin(); it != m_tones.cend(); ++it)
            palette.setColor(QPalette::ColorRole(it.key()), it.value().color());
        m_widget->setPalette(palette);
    }

    // The widget is also the parent and deletes this object, so a plain pointer suffices.
    QWidget* m_widget;
    QHash<int, ZelmorColor> m_tones;
};

} // namespace

void setAdaptivePaletteColor(QWidget* widget, QPalette::ColorRole role, const ZelmorColor& tone)
{
    // One keeper per widget collects all its roles. The search stops at direct children, so a
    // keeper belonging to a nested widget is not picked up by mistake.
    QObject* found = widget->findChild<QObject*>(QLatin1String(AdaptivePalette::name), Qt::FindDirectChildrenOnly);
    auto* keeper = found ? static_cast<AdaptivePalette*>(found) : new AdaptivePalette(widget);
    keeper->set(role, tone);
}

void setAdaptiveStyleSheet(QWidget* widget, std::function<QString()> styleSheet)
{
    // The function is called now and again after each switch, so it must be callable, read its
    // colours inside the call, and capture nothing that dies before the widget. Calling this twice
    // on one widget leaves both functions connected, and the one connected last sets the final
    // sheet.
    widget->setStyleSheet(styleSheet());
    QObject::connect(&ZelmorAppearance::shared(), &ZelmorAppearance::appearanceChanged, widget,
        [widget, styleSheet = std::move(styleSheet)] { widget->setStyleSheet(styleSheet()); });
}

} // namespace zelmor

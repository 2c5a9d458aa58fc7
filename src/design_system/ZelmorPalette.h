#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>

#include <functional>
#include <optional>

class QPalette;
class QWidget;

namespace zelmor {

class DefaultsStore;

// Light or dark look of the app.
enum class Appearance { light, dark };

// A colour with one value for the dark and one for the light appearance.
// Resolved when drawn, so that an appearance change recolours views that are
// already on screen.
class ZelmorColor {
public:
    constexpr ZelmorColor() = default;
    ZelmorColor(const QColor& dark, const QColor& light)
        : m_dark(dark)
        , m_light(light)
    { }
    explicit ZelmorColor(const QColor& both)
        : m_dark(both)
        , m_light(both)
    { }

    // The value for an appearance; no appearance at all resolves to light.
    QColor resolve(std::optional<Appearance> appearance) const;
    // The value for the app's current appearance.
    QColor color() const;
    QColor dark() const { return m_dark; }
    QColor light() const { return m_light; }

    // The same colour with its alpha multiplied by factor in both appearances.
    ZelmorColor withOpacity(qreal factor) const;

    bool operator==(const ZelmorColor&) const = default;

private:
    QColor m_dark;
    QColor m_light;
};

// The app's named colour tokens. Each accessor returns one shared value,
// built on first use (safe against concurrent first use).
class ZelmorPalette {
public:
    // Base tokens.
    static const ZelmorColor& windowBackground();
    static const ZelmorColor& surface();
    static const ZelmorColor& hoverFill();
    static const ZelmorColor& selectedFill();
    static const ZelmorColor& ink();
    static const ZelmorColor& foreground();
    static const ZelmorColor& primaryFill();
    static const ZelmorColor& onPrimaryFill();
    static const ZelmorColor& foregroundSecondary();
    static const ZelmorColor& foregroundTertiary();
    static const ZelmorColor& accent();
    static const ZelmorColor& switchThumbOn();
    static const ZelmorColor& success();
    static const ZelmorColor& successBackground();
    static const ZelmorColor& warning();
    static const ZelmorColor& warningBackground();
    static const ZelmorColor& danger();
    // Success and danger text that keeps 4.5:1 on the selected fill.
    static const ZelmorColor& successStrong();
    static const ZelmorColor& dangerStrong();
    static const ZelmorColor& findHighlight();
    static const ZelmorColor& shadowSubtle();
    static const ZelmorColor& shadow();
    static const ZelmorColor& shadowStrong();
    static const ZelmorColor& scrim();
    static const ZelmorColor& scrimOpaque();

    // Derived tokens.
    static const ZelmorColor& border();
    static const ZelmorColor& borderStrong();
    static const ZelmorColor& glassFallbackFill();
    static const ZelmorColor& glassFallbackStroke();

    // Fixed tokens.
    static const ZelmorColor& providerClaude();
    static const ZelmorColor& providerDefault();

    // Aliases.
    static const ZelmorColor& paneBackground();
    static const ZelmorColor& chipFill();
    static const ZelmorColor& divider();
    static const ZelmorColor& textPrimary();
    static const ZelmorColor& textSecondary();
    static const ZelmorColor& textTertiary();
    static const ZelmorColor& statusSuccess();
    static const ZelmorColor& statusWarning();
    static const ZelmorColor& statusDanger();
    static const ZelmorColor& diffAddition();
    static const ZelmorColor& diffDeletion();

    // A new two-appearance colour from 24-bit RGB values (red in bits 16-23).
    static ZelmorColor dynamicColor(int darkRGB, int lightRGB, double darkOpacity, double lightOpacity);

    // A Qt palette whose roles are filled from the tokens of one appearance,
    // for standard Qt widgets (lists, trees, scroll bars, text fields).
    static QPalette widgetPalette(Appearance appearance);
};

// The app's appearance environment: light or dark, reduce motion and reduce
// transparency. Light or dark follows the setting "ZelmorAppearance" ("light"
// or "dark") when set, else the lightness of the system palette's window
// colour. Reduce motion and reduce transparency are settings of the app, off
// by default. An appearance change repaints every widget.
class ZelmorAppearance : public QObject {
    Q_OBJECT
public:
    static inline const QString appearanceKey = QStringLiteral("ZelmorAppearance");
    static inline const QString reduceMotionKey = QStringLiteral("ZelmorReduceMotion");
    static inline const QString reduceTransparencyKey = QStringLiteral("ZelmorReduceTransparency");

    static ZelmorAppearance& shared();

    // The store the settings are read from and written to; without one the
    // settings live in memory only. The store must outlive its use here.
    void setDefaultsStore(DefaultsStore* store);

    Appearance appearance() const { return m_appearance; }
    bool isDark() const { return m_appearance == Appearance::dark; }
    bool reduceMotion() const { return m_reduceMotion; }
    bool reduceTransparency() const { return m_reduceTransparency; }

    // The appearance setting: absent follows the system.
    std::optional<Appearance> appearanceSetting() const { return m_setting; }
    void setAppearanceSetting(std::optional<Appearance> setting);
    void setReduceMotion(bool on);
    void setReduceTransparency(bool on);

    // Reads the settings and the system palette again.
    void refresh();

    // Gives a window (and so every widget in it) the palette of the current
    // appearance and keeps it in step with later changes. The application's
    // own palette is left alone: it stays the system's, which the rule reads.
    void applyTo(QWidget* window);
    // The same for every window of the application, present and future:
    // menus, context menus, popups, dialogs and sheets as well as the main
    // window (a window does not take its parent's palette). Menus also get
    // the app's body font.
    void applyToAllWindows();

    // The rule itself: the setting when it is "light" or "dark", else dark
    // when the window colour of the system palette is dark.
    static Appearance resolveAppearance(const std::optional<QString>& setting, const QPalette& system);

signals:
    void appearanceChanged(zelmor::Appearance appearance);
    void reduceMotionChanged(bool on);
    void reduceTransparencyChanged(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ZelmorAppearance();
    void readSettings();
    void applyAppearance(Appearance appearance);
    QPalette systemPalette() const;
    void dressWindow(QWidget* window) const;

    DefaultsStore* m_store = nullptr;
    std::optional<Appearance> m_setting;
    Appearance m_appearance = Appearance::light;
    bool m_reduceMotion = false;
    bool m_reduceTransparency = false;
    bool m_filterInstalled = false;
    bool m_dressesAllWindows = false;
};

// Gives `role` of `widget`'s palette the colour `tone` in the current
// appearance, and again whenever the appearance changes (a colour put in a
// palette once stays in the appearance it was put in). A later call for the
// same role replaces its tone.
void setAdaptivePaletteColor(QWidget* widget, QPalette::ColorRole role, const ZelmorColor& tone);

// Gives `widget` the style sheet `styleSheet` makes from the current
// appearance's colours, and makes it again whenever the appearance changes.
void setAdaptiveStyleSheet(QWidget* widget, std::function<QString()> styleSheet);

} // namespace zelmor

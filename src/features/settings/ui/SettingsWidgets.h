#pragma once

#include "design_system/ZelmorButtons.h"
#include "design_system/ZelmorPalette.h"

#include <QLabel>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLayout;
class QLineEdit;

namespace zelmor {

class ZelmorText;

// Runs `rebuild` once on the next turn of the event loop, however often it is
// asked for before then; `pending` is the owner's flag for a run on its way.
// Nothing runs once `owner` is gone.
void rebuildOnce(QObject* owner, bool& pending, std::function<void()> rebuild);

// Runs `rebuild`, which replaces some of `scope`'s controls, and keeps the
// keyboard focus where the user was: when the control holding it is taken out,
// the new control of the same kind and name takes it over in one move (with
// the ring if the old one showed it), before the old one goes.
void rebuildKeepingFocus(QWidget* scope, const std::function<void()>& rebuild);

// Small builders the settings panes share.
namespace settingsui {

// The callout text style, and the body at semibold weight for a title.
QFont calloutFont();
QFont titleFont();
// Removes and deletes every item of a layout.
void clearLayout(QLayout* layout);
// A wrapping note in a colour.
QWidget* note(const QString& text, const ZelmorColor& tone);
// A section heading with 8 of space above it.
QWidget* sectionLabel(const QString& title);
// A label column and a control.
QWidget* row(const QString& label, QWidget* content, Qt::Alignment alignment = Qt::AlignVCenter);
// Outside text shown as plain text, selectable with the mouse and the keyboard.
QLabel* selectableText(const QString& text, const ZelmorColor& tone, const QFont& font);
// Plain text in a style.
ZelmorText* text(const QString& text, const QFont& font, std::optional<ZelmorColor> tone = std::nullopt);
// A compact button with an accessible name.
ZelmorCompactButton* button(const QString& title, ZelmorCompactButtonStyle::Emphasis emphasis,
    const QString& objectName, std::optional<QString> symbol = std::nullopt);
// A destructive borderless button labelled in the danger colour.
ZelmorCompactButton* destructiveButton(const QString& title, const QString& objectName);
// A text field in the field chrome, `width` wide; the field is returned through `field`.
QWidget* textField(const QString& placeholder, const QString& accessibleName, int width, QLineEdit** field);
// A horizontal box without margins.
QWidget* hbox(std::initializer_list<QWidget*> widgets, int spacing, bool trailingStretch = true);
// The footer line under a form: leading side, space, trailing side.
QWidget* footerRow(QWidget* leading, QWidget* trailing);

} // namespace settingsui
} // namespace zelmor

#pragma once

#include "design_system/ZelmorIdentityTile.h"
#include "design_system/ZelmorMenu.h"
#include "models/Org.h"
#include "models/User.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace zelmor {

class AppModel;

// The control at the top of the sidebar that names the organisation and
// opens the account menu: settings, members, switching organisation, log out.
class OrgAccountMenu : public ZelmorMenu {
    Q_OBJECT
public:
    OrgAccountMenu(
        AppModel* model, qreal height, bool fillsWidth, bool showsConnectionIndicator, QWidget* parent = nullptr);

    // Called first for every choice.
    void setOnAction(std::function<void()> action) { m_onAction = std::move(action); }

    QString title() const;
    std::optional<ZelmorIdentityStatus> status() const;
    // Settings and members open only where the host shows settings; without
    // it they stay in the menu, disabled, with the reason as their detail.
    static QList<ZelmorMenuOption> optionsFor(
        const QList<Org>& orgs, const std::optional<User>& user, bool settingsAvailable = false);
    void setSettingsAvailable(bool available);
    static inline const QString settingsUnavailableReason = QStringLiteral("Not available in this version");

    // The selection handler, by the chosen entry's id.
    void choose(const QString& id);

signals:
    // The host opens settings at a landing section ("general" or "members").
    void settingsRequested(const QString& landingSection);

protected:
    bool givesFocusBackAfter(const ZelmorMenuOption& option) const override;

private:
    void refresh();

    QPointer<AppModel> m_model;
    QWidget* m_label;
    bool m_fillsWidth;
    bool m_showsConnectionIndicator;
    std::function<void()> m_onAction;
    bool m_settingsAvailable = false;
};

} // namespace zelmor

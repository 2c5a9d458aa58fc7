#include "design_system/ZelmorAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <mutex>

namespace zelmor {

namespace {

QAccessibleInterface* zelmorAccessibleFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("zelmor::ZelmorSectionLabel"))
        return new QAccessibleWidget(widget, QAccessible::Heading);
    if (className == QLatin1String("zelmor::ZelmorText") || className == QLatin1String("zelmor::MinuteTickingText")
        || className == QLatin1String("zelmor::StableWeightLabel")
        || className == QLatin1String("zelmor::StatusIndicator")
        || className == QLatin1String("zelmor::ZelmorWarningBanner")
        || className == QLatin1String("zelmor::ZelmorSkeletonRows")
        || className == QLatin1String("zelmor::ZelmorCompactLabel"))
        return new QAccessibleWidget(widget, QAccessible::StaticText);
    if (className == QLatin1String("zelmor::ZelmorDelayedSpinner")
        || className == QLatin1String("zelmor::ZelmorSpinner"))
        return new QAccessibleWidget(widget, QAccessible::Animation);
    return nullptr;
}

} // namespace

void installZelmorAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(zelmorAccessibleFactory); });
}

} // namespace zelmor

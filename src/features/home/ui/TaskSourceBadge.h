#pragma once

#include "models/Worktree.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace zelmor {

// A small capsule telling where a task came from, with an icon; a link to the
// source's page when asked for and the source has a web address.
class TaskSourceBadge : public QAbstractButton {
    Q_OBJECT
public:
    TaskSourceBadge(TaskSource source, bool showFullLabel, bool linked, QWidget* parent = nullptr);

    const TaskSource& source() const { return m_source; }
    QString title() const;
    // The Linear mark for the kind "linear" exactly, else "arrow.up.right.square".
    bool showsLinearMark() const { return m_source.kind == QLatin1String("linear"); }
    // The address opened on click, when the badge is a link.
    std::optional<QUrl> linkUrl() const { return m_link; }

    // Hands the link to the desktop (only http, https and mailto ever go).
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_opener = std::move(opener); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TaskSource m_source;
    bool m_showFullLabel;
    std::optional<QUrl> m_link;
    std::function<void(const QUrl&)> m_opener;
    QWidget* m_mark = nullptr;
};

} // namespace zelmor

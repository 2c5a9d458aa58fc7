#pragma once

#include "features/settings/SettingsTexts.h"
#include "models/WorkerInfo.h"

#include <QWidget>

#include <functional>

namespace zelmor {

// One worker of the organisation: name and status, a note while its updates
// cannot be delivered, its capability chips, and a remove button for an
// administrator when `onRemove` is given.
class WorkerSettingsRow : public QWidget {
    Q_OBJECT
public:
    WorkerSettingsRow(const WorkerInfo& worker, qint64 nowMilliseconds, bool canAdminister,
        std::function<void()> onRemove = {}, QWidget* parent = nullptr);

    QWidget* removeButton() const { return m_remove; }

private:
    QWidget* m_remove = nullptr;
};

// A wrapping row of capsule chips.
class WorkerCapabilityChips : public QWidget {
    Q_OBJECT
public:
    explicit WorkerCapabilityChips(const WorkerInfo& worker, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QRect> layoutChips(int width) const;
    QList<WorkerChip> m_chips;
};

} // namespace zelmor

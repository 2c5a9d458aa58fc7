#pragma once

#include "models/WorkerInfo.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class QLineEdit;
class QLabel;

namespace zelmor {

class SettingsPorts;
class ZelmorCompactButton;

// Puts a secret on the clipboard alone, marked as a secret so clipboard
// managers keep no history of it.
void copySecretToClipboard(const QString& secret);

// Registers a new worker: its name and optional cluster.
class AddWorkerDialog : public QDialog {
    Q_OBJECT
public:
    AddWorkerDialog(SettingsPorts* ports, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return m_name; }

private:
    void submit();

    QPointer<SettingsPorts> m_ports;
    QLineEdit* m_name;
    QLineEdit* m_clusterId;
    QLineEdit* m_clusterName;
    QLabel* m_error;
    ZelmorCompactButton* m_add;
    bool m_busy = false;
};

// Shows a new worker's one-time token; it is held only by this dialog.
class WorkerTokenDialog : public QDialog {
    Q_OBJECT
public:
    WorkerTokenDialog(const QString& token, QWidget* parent = nullptr);
    ~WorkerTokenDialog() override;

private:
    QString m_token;
};

// "Remove <name>?" with a destructive "Remove worker" and "Cancel".
QMessageBox* makeWorkerRemovalConfirmation(const WorkerInfo& worker, QWidget* parent);

} // namespace zelmor

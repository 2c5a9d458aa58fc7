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
class ZelmorSelect;
class ZelmorSwitch;

// Puts a secret on the clipboard alone, marked as a secret so clipboard
// managers keep no history of it.
void copySecretToClipboard(const QString& secret);

// Registers a new worker: its name and its cluster, an existing one or a new one.
class AddWorkerSheet : public QDialog {
    Q_OBJECT
public:
    AddWorkerSheet(SettingsPorts* ports, QWidget* parent = nullptr);
    QLineEdit* nameField() const { return m_name; }
    ZelmorSelect* clusterSelect() const { return m_cluster; }
    QLineEdit* clusterNameField() const { return m_clusterName; }
    QWidget* clusterNameRow() const { return m_clusterNameRow; }
    ZelmorCompactButton* createButton() const { return m_create; }
    // Runs the registration; nothing while the name is blank.
    void submit();

private:
    void refresh();

    QPointer<SettingsPorts> m_ports;
    QLineEdit* m_name;
    ZelmorSelect* m_cluster;
    QWidget* m_clusterNameRow;
    QLineEdit* m_clusterName;
    ZelmorCompactButton* m_create;
    bool m_busy = false;
};

// Shows a new worker's connect command and its one-time token, held only
// by this sheet. It cannot be left before the user confirms the token was
// saved; closing it (or the session ending) forgets the token.
class WorkerTokenSheet : public QDialog {
    Q_OBJECT
public:
    WorkerTokenSheet(SettingsPorts* ports, const QString& token, QWidget* parent = nullptr);
    ~WorkerTokenSheet() override;

    // "zelmor worker connect --url <origin> --token-stdin": never the token.
    static QString connectCommand(const QString& baseURL);

    bool acknowledged() const { return m_acknowledged; }
    void setAcknowledged(bool acknowledged);
    ZelmorSwitch* acknowledgement() const { return m_toggle; }
    ZelmorCompactButton* copyCommandButton() const { return m_copyCommand; }
    ZelmorCompactButton* copyTokenButton() const { return m_copyToken; }
    ZelmorCompactButton* doneButton() const { return m_done; }
    QString command() const { return m_command; }

    // Escape and the window's close do nothing until the token is confirmed.
    void reject() override;

private:
    QPointer<SettingsPorts> m_ports;
    QString m_token;
    QString m_command;
    bool m_acknowledged = false;
    ZelmorSwitch* m_toggle;
    ZelmorCompactButton* m_copyCommand;
    ZelmorCompactButton* m_copyToken;
    ZelmorCompactButton* m_done;
};

// "Remove <name>?" with a destructive "Remove worker" and "Cancel".
QMessageBox* makeWorkerRemovalConfirmation(const WorkerInfo& worker, QWidget* parent);

} // namespace zelmor

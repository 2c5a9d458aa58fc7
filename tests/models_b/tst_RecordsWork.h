#pragma once

#include <QObject>

// The test class is declared apart from its fixtures, which moc cannot read.
class TestRecordsWork : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void integrations_data();
    void integrations();
    void routingError();
    void worktrees_data();
    void worktrees();
    void pullRequests_data();
    void pullRequests();
    void equality_data();
    void equality();
    void activeRun_data();
    void activeRun();
    void participants_data();
    void participants();
    void ageText_data();
    void ageText();
    void ageTextAtTheLimits();
};

#pragma once

#include <QObject>

// The test class is declared apart from its fixtures, which moc cannot read.
class TestRecordsChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void snapshots_data();
    void snapshots();
    void diffs_data();
    void diffs();
    void files_data();
    void files();
    void equality_data();
    void equality();
    void fieldValues();
};

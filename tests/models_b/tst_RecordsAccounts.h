#pragma once

#include <QObject>

// The test class is declared apart from its fixtures, which moc cannot read.
class TestRecordsAccounts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void people_data();
    void people();
    void repositories_data();
    void repositories();
    void replies_data();
    void replies();
    void equality_data();
    void equality();
    void statusTests_data();
    void statusTests();
    void fieldValues();
};

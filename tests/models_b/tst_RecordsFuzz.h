/*
 * Declares the mutation test, whose data function supplies the record types.
 */
#pragma once

#include <QObject>

class TestRecordsFuzz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mutatedInput_data();
    void mutatedInput();
};

#pragma once

#include <QObject>

// The endpoint operations of the REST client, driven against the fake
// service, and the retried mutation routine.
class TestEndpoints : public QObject {
    Q_OBJECT

private slots:
    // The catalogue (tst_EndpointCatalogue.cpp)
    void catalogue_data();
    void catalogue();
    void callerBuiltRequests_data();
    void callerBuiltRequests();
    void pullRequestMutationsRepeatTheSameBody_data();
    void pullRequestMutationsRepeatTheSameBody();
    void identifiersStayOneSegment_data();
    void identifiersStayOneSegment();
    void unusableIdentifiersSendNothing_data();
    void unusableIdentifiersSendNothing();
    void queryValuesReachTheServiceIntact_data();
    void queryValuesReachTheServiceIntact();
    void sessionBindingDoesNotWaitForAPendingProof();
    void catalogueMutationsRepeatOnlyWhenRetried_data();
    void catalogueMutationsRepeatOnlyWhenRetried();

    // The records they carry (tst_EndpointRecords.cpp)
    void records_data();
    void records();
    void workspaceTextKeepsTheFieldOrder_data();
    void workspaceTextKeepsTheFieldOrder();

    // The retry routine (tst_IdempotentRetry.cpp)
    void retryMatrix_data();
    void retryMatrix();
    void everyAttemptSendsTheSameBodyWithAFreshProof();
    void aRotatedTokenIsSentByTheNextAttempt();
    void cancellingDuringThePauseStopsAtOnce();
    void cancellingDuringTheTransferIsNotRepeated();
    void aCancelledCallSendsNothing();
    void concurrentCallsKeepTheirOwnAttempts();
};

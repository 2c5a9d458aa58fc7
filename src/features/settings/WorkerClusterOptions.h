#pragma once

// The organisation's worker clusters, derived from its worker list: workers
// carry their cluster's id and name, and there is no list of clusters apart.

#include "models/WorkerInfo.h"

#include <QList>
#include <QMap>
#include <QString>

namespace zelmor {

struct WorkerClusterOption {
    QString id;
    QString name;
    // In the order of the model's worker list.
    QList<WorkerInfo> workers;

    bool operator==(const WorkerClusterOption&) const = default;
};

// The workers grouped by cluster id; each group keeps the input order.
QMap<QString, QList<WorkerInfo>> workersByCluster(const QList<WorkerInfo>& workers);

// One option a cluster, named after its first worker's cluster name and
// sorted by name, case-insensitively under the user's locale.
QList<WorkerClusterOption> workerClusterOptions(const QList<WorkerInfo>& workers);

} // namespace zelmor

/*
 * Derives the cluster choices from a flat worker list by grouping on cluster id and then ordering
 * the groups by name.
 */
#include "features/settings/WorkerClusterOptions.h"

#include <QCollator>

#include <algorithm>

namespace zelmor {

QMap<QString, QList<WorkerInfo>> workersByCluster(const QList<WorkerInfo>& workers)
{
    QMap<QString, QList<WorkerInfo>> groups;
    for (const WorkerInfo& worker : workers)
        groups[worker.clusterId].append(worker);
    return groups;
}

QList<WorkerClusterOption> workerClusterOptions(const QList<WorkerInfo>& workers)
{
    const QMap<QString, QList<WorkerInfo>> groups = workersByCluster(workers);
    QList<WorkerClusterOption> options;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const QString name = group->isEmpty() ? group.key() : group->first().clusterName;
        options.append(WorkerClusterOption { group.key(), name, *group });
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The map yields groups in id order, and the stable sort keeps that order for names that
    // compare equal, such as "Build" and "build".
    std::stable_sort(options.begin(), options.end(),
        [&collator](const auto& a, const auto& b) { return collator.compare(a.name, b.name) < 0; });
    return options;
}

} // namespace zelmor

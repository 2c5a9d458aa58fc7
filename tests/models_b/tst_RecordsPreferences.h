#pragma once

#include <QObject>

// The test class is declared apart from its fixtures, which moc cannot read.
class TestRecordsPreferences : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void usage_data();
    void usage();
    void peakWindow_data();
    void peakWindow();
    void preferences_data();
    void preferences();
    void prompts_data();
    void prompts();
    void equality_data();
    void equality();
    void emptyShortcutPreferences();
    void behaviourSettings_data();
    void behaviourSettings();
    void caseLists();
    void promptTitles_data();
    void promptTitles();
    void promptLookups();
    void resolvedDefaults_data();
    void resolvedDefaults();
};

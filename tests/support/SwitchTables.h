#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

// Stand-ins for the main bundle whose Resources/English.lproj holds string tables the test
// writes: the switches the program and its drivers read from named string tables.
class SwitchTables {
public:
    // A new folder with each table (its name and entries) as a .strings file, made the main
    // bundle for the rest of the test. A new folder each time: a bundle reads a table once. Load
    // the code of the bundles first, while the program's own Resources/ is the main bundle.
    void use(const QList<QPair<QString, QVariantMap>>& tables);

private:
    QTemporaryDir m_folder;
    int m_count = 0;
};

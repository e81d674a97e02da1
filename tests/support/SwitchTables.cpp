/*
 * Writes string tables into a numbered bundle folder and makes that folder the main bundle.
 */
#include "tests/support/SwitchTables.h"

#include "platform/bundle/Bundle.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

void SwitchTables::use(const QList<QPair<QString, QVariantMap>>& tables)
{
    // A failed ASSERT leaves only this function, with the main bundle as it was; the calling test
    // goes on.
    ASSERT_TRUE(m_folder.isValid());
    const QString root = m_folder.path() + QStringLiteral("/switches%1").arg(++m_count);
    const QString folder = root + QStringLiteral("/Resources/English.lproj");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [name, entries] : tables) {
        QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".strings"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Both places are filled in one arg() call, so a %2 inside a key stays text.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            file.write(QStringLiteral("\"%1\" = \"%2\";\n").arg(it.key(), it.value().toString()).toUtf8());
        file.close();
    }
    Bundle::setMainBundlePath(root);
}

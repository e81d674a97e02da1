#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <vector>

// The models of one scanner family, looked up by the name a bus file gives (the product
// identification, exact case). `Model` has a `product` C string.
template <typename Model>
class ScannerModelTable {
public:
    ScannerModelTable(std::vector<Model> models, const char* defaultName) : m_models(std::move(models))
    {
        m_default = named(QLatin1String(defaultName));
    }

    // A table of one model a row, made by `modelOf`.
    template <typename Row, std::size_t count, typename Make>
    static ScannerModelTable fromRows(const Row (&rows)[count], Make modelOf, const char* defaultName)
    {
        std::vector<Model> models;
        for (const Row& row : rows)
            models.push_back(modelOf(row));
        return ScannerModelTable(std::move(models), defaultName);
    }

    // The model of that name, or null.
    const Model* named(const QString& name) const
    {
        for (const Model& model : m_models) {
            if (name == QLatin1String(model.product))
                return &model;
        }
        return nullptr;
    }
    // The model a bus file entry without Model gets.
    const Model& defaultModel() const { return *m_default; }
    QStringList names() const
    {
        QStringList list;
        for (const Model& model : m_models)
            list.append(QLatin1String(model.product));
        return list;
    }

private:
    std::vector<Model> m_models;
    const Model* m_default = nullptr;
};

#pragma once

#include <QObject>
#include <QString>

// One entry of a bundle's class table: the class's name and a factory that makes a new instance
// (owned by the caller). The classes of a bundle are QObject subclasses with a default
// constructor.
struct BundleClass {
    const char* name;
    QObject* (*factory)();

    QObject* create() const { return factory ? factory() : nullptr; }
    QString className() const { return QString::fromUtf8(name); }
};

// The C function every bundle exports; it answers its class table, ended by an entry whose name
// is null.
#define PICTORIN_BUNDLE_CLASS_TABLE_SYMBOL "pictorin_bundle_classes"
using BundleClassTableFunction = const BundleClass* (*)();

// An entry of the table, for a class of the bundle.
// clang-format off
#define PICTORIN_BUNDLE_CLASS(Class) BundleClass{#Class, []() -> QObject* { return new Class(); }}
// clang-format on

// Exports the bundle's class table; written once, at file scope, in one source file of the bundle:
//
//     PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(KrennScanController),
//                             PICTORIN_BUNDLE_CLASS(KrennOptionPanel));
#define PICTORIN_BUNDLE_CLASSES(...)                                                                         \
    extern "C" Q_DECL_EXPORT const BundleClass* pictorin_bundle_classes()                                    \
    {                                                                                                        \
        static const BundleClass table[] = {__VA_ARGS__, BundleClass{nullptr, nullptr}};                     \
        return table;                                                                                        \
    }                                                                                                        \
    static_assert(true, "")

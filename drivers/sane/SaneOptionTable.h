#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <memory>
#include <sane/sane.h>
#include <vector>

// What the main thread knows of a device's options: a copy of every option descriptor (names,
// titles, constraints and all) and of the value of each one-word or string option, read on the
// device's thread. A table never changes once made; a change makes a new one (sharing the
// options that stayed as they were), so the windows read descriptors while the device's thread
// talks to the device. Each table made for a device counts one up (generation()), so an answer
// that arrives late never replaces a newer one.
class SaneOptionTable {
public:
    // All descriptors and values of the open device, with its parameters.
    static std::shared_ptr<SaneOptionTable> read(SANE_Handle handle);
    // This table with the named options' descriptors and values read again, and the
    // parameters when `parameters`.
    std::shared_ptr<SaneOptionTable> reread(SANE_Handle handle, const QList<int>& options,
                                            bool parameters) const;
    // A table of the given descriptors without values (option 0 first), for a device's layout.
    static std::shared_ptr<SaneOptionTable>
    fromDescriptors(const std::vector<SANE_Option_Descriptor>& descriptors);

    // The value of a one-word or string option (bool, int, double for fixed, string), read from
    // the device; invalid for arrays, buttons, groups and inactive options.
    static QVariant readValue(SANE_Handle handle, int option, const SANE_Option_Descriptor& d);

    int count() const { return int(m_options.size()); }
    const SANE_Option_Descriptor* descriptor(int option) const;
    QVariant value(int option) const;
    // The frame the device would send now; false when it could not say.
    bool parameters(SANE_Parameters& p) const;

    // The same options in the same order, each of the same name, kind, size and constraint: a
    // panel made for one serves the other (activity and values aside).
    bool sameLayout(const SaneOptionTable& other) const;

    quint64 generation() const { return m_generation; }
    void setGeneration(quint64 generation) { m_generation = generation; }

private:
    // One option's descriptor with the strings and lists it points at, owned here.
    struct Option {
        SANE_Option_Descriptor d{};
        QByteArray name, title, desc;
        SANE_Range range{};
        std::vector<SANE_Word> words;
        std::vector<QByteArray> strings;
        std::vector<SANE_String_Const> stringPointers;
        QVariant value;
        bool missing = false; // the device gave no descriptor

        static std::shared_ptr<Option> copyOf(const SANE_Option_Descriptor& source, const QVariant& value);
        bool sameLayout(const Option& other) const;
    };
    static std::shared_ptr<const Option> readOption(SANE_Handle handle, int option);

    std::vector<std::shared_ptr<const Option>> m_options;
    SANE_Parameters m_parameters{};
    bool m_hasParameters = false;
    quint64 m_generation = 0;
};

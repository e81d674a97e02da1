#pragma once

#include <QString>

class KrennInquiry;

// What the older models (those that deliver fewer than 148 inquiry bytes) can do, in place of the
// capability part of their inquiry data.
class KrennModelTable {
public:
    KrennModelTable() = delete;

    // Model numbers.
    static constexpr int modelUC630 = 1; // also UG630
    static constexpr int modelUC300 = 2; // also UG300
    static constexpr int modelUC1200S = 3;
    static constexpr int modelUG80 = 4;
    static constexpr int modelUC840 = 5;
    static constexpr int modelUC1260 = 11;
    static constexpr int fullInquiryModel = 100;

    // The model number of a product name: the first key of the table (each looked up in
    // "KrennHsd") the name begins with, case-sensitive; 0 when none matches.
    static int modelFor(const QString& product);
    // Fills the capability part of the record for a model. Numbers the table does not list get
    // no colour, 300 dpi, an 8 × 11.8 inch bed and a 46-byte window descriptor.
    static void fillInquiry(KrennInquiry& inquiry, int model);
};

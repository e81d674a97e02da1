#pragma once

#include <QList>
#include <QRect>
#include <QString>

// The text found on one page, in reading order: lines of words, each with its box in the page's
// pixels (top-left origin).
struct RecognizedWord {
    QRect box;
    QString text;
};

struct RecognizedLine {
    QRect box;
    QList<RecognizedWord> words;
};

struct RecognizedPage {
    QList<RecognizedLine> lines;
};

/*
 * Constructs the abstract finder base without a QObject parent; subclasses do the searching.
 */
#include "app/scanner/ScannerFinder.h"

ScannerFinder::ScannerFinder() = default;

ScannerFinder::~ScannerFinder() = default;

// The class table of the PDF converter bundle.

#include "converters/pdf/PDFImageConverter.h"
#include "platform/bundle/BundleClass.h"

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(PDFImageConverter));

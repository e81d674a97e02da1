// The class table of the searchable PDF saver bundle.

#include "platform/bundle/BundleClass.h"
#include "savers/searchablepdf/SearchablePDFSaver.h"

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(SearchablePDFSaver));

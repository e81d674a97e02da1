// A bundle whose class of the expected name is no filter controller.
#include "platform/bundle/BundleClass.h"

#include <QObject>

class NotAFilterFilterControl : public QObject {
public:
    NotAFilterFilterControl() = default;
};

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(NotAFilterFilterControl));

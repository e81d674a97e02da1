// A bundle whose class table lacks the controller its name asks for.
#include "platform/bundle/BundleClass.h"

#include <QObject>

class SomethingElse : public QObject {
public:
    SomethingElse() = default;
};

PICTORIN_BUNDLE_CLASSES(PICTORIN_BUNDLE_CLASS(SomethingElse));

#pragma once

#include <QString>
#include <memory>

class Bundle;
class GeneralScanController;

// A driver bundle of the program's Resources/ and the scan controllers made from it through its
// class table, as the start-up makes them.
class DriverBundle {
public:
    // `name`.bundle, whose principal class must be `principalClass`.
    DriverBundle(const QString& name, const QString& principalClass);

    // Looks the bundle up; call it while the program's own Resources/ is the main bundle. False
    // when it is not there (the calls below then fail the test).
    bool find();
    Bundle* bundle() const { return m_bundle; }

    // A new controller of the principal class, not yet set up; null (and a test failure) when the
    // bundle or its class is missing.
    std::unique_ptr<GeneralScanController> newController() const;
    // A controller whose initForTarget() succeeded; null (and a test failure) otherwise.
    std::unique_ptr<GeneralScanController> controller(int target) const;
    // Whether initForTarget() on the target accepts the scanner there.
    bool accepts(int target) const;

private:
    QString m_name;
    QString m_principalClass;
    Bundle* m_bundle = nullptr;
};

#pragma once

#include <QString>

class Application;

// What the application object tells its delegate. Every message is optional: the defaults do
// nothing, allow termination and open no files.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    virtual void applicationWillFinishLaunching(Application* app) {}
    virtual void applicationDidFinishLaunching(Application* app) {}
    virtual void applicationDidBecomeActive(Application* app) {}
    virtual void applicationDidResignActive(Application* app) {}
    // False keeps the application running.
    virtual bool applicationShouldTerminate(Application* app) { return true; }
    virtual void applicationWillTerminate(Application* app) {}
    // A file handed to the program (from the command line); true when it was opened.
    virtual bool applicationOpenFile(Application* app, const QString& path) { return false; }
};

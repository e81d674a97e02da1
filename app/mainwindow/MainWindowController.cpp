#include "app/mainwindow/MainWindowController.h"

MainWindowController::MainWindowController() = default;

MainWindowController::~MainWindowController() = default;

void MainWindowController::scaleFactorChanged() {}

void MainWindowController::clearSelection() {}

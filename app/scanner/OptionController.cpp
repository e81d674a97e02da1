#include "app/scanner/OptionController.h"

OptionController::OptionController() = default;

OptionController::~OptionController() = default;

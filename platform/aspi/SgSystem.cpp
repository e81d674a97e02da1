/*
 * Defines the destructor through which implementations are deleted by base pointer.
 */
#include "platform/aspi/SgSystem.h"

SgSystem::~SgSystem() = default;

/*
 * Gives the interface's virtual destructor one out-of-line definition to link against.
 */
#include "platform/pasteboard/ServicesProvider.h"

ServicesProvider::~ServicesProvider() = default;

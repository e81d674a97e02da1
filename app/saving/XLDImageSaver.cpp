/*
 * Defines the virtual destructor through which a saver is destroyed.
 */
#include "app/saving/XLDImageSaver.h"

XLDImageSaver::~XLDImageSaver() = default;

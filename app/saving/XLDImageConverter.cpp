#include "app/saving/XLDImageConverter.h"

XLDImageConverter::~XLDImageConverter() = default;

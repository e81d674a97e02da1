/*
 * Lets converters without document titles implement only saveImageToFile(): the titled variant
 * drops the title and forwards.
 */
#include "app/saving/XLDImageConverter.h"

XLDImageConverter::~XLDImageConverter() = default;

bool XLDImageConverter::saveImageToFileWithTitle(const Image* image, const QString& path,
                                                 const QString& title)
{
    Q_UNUSED(title);
    return saveImageToFile(image, path);
}

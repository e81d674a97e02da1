#pragma once

#include <QByteArray>

// CCITT Group 4 (T.6) coding of 1-bit rows, through libtiff's fax codec: a line-art page in a
// fraction of Flate's bytes, and still lossless. The code is the one a PDF's CCITTFaxDecode
// filter takes with /K -1; 0 bits are coded as the white runs, so rows whose 1 bits are white
// are read back with /BlackIs1 true.
class G4Encoder {
public:
    // rows: height rows of rowBytes bytes each (at least (width + 7) / 8), most significant bit
    // first. Empty when libtiff cannot code them or memory is short.
    static QByteArray encode(const unsigned char* rows, int width, int height, int rowBytes);
};

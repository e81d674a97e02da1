#pragma once

#include <memory>
#include <vector>

class BitmapImageRep;

// Turns a bitmap by quarter turns or mirrors it, keeping its pixel format: bits per sample, samples
// per pixel, alpha, planar or meshed, colour space. Every pixel is moved, none is changed, so each
// transform has an exact inverse. The image window turns and flips its pages with it. Never
// instantiated.
//
// Work goes in tiles that fit the processor's cache, on every core (ParallelBands). Rows of the new
// bitmap are written whole: the bits and bytes after a row's last pixel are zero.
class RotateFilter {
public:
    enum Transform {
        RotateRight,    // a quarter turn clockwise
        RotateLeft,     // a quarter turn counter-clockwise
        Rotate180,      // a half turn
        FlipHorizontal, // left and right swapped
        FlipVertical,   // top and bottom swapped
    };

    RotateFilter() = delete;

    static Transform inverse(Transform transform);
    // Quarter turns swap width and height.
    static bool swapsSides(Transform transform);

    // A new bitmap of rep transformed; its size in points turns with it, so the horizontal and
    // vertical resolutions trade places too. Null (with a log line) for a null bitmap, a format the
    // copy does not know, or when the memory cannot be had.
    static std::shared_ptr<BitmapImageRep> transformRep(const BitmapImageRep* rep, Transform transform);

    // Transforms one plane of width × height pixels of bitsPerPixel bits each (1 to 24 bits, or any
    // whole number of bytes) from src into dst, which holds the transformed plane's rows (height ×
    // width pixels for quarter turns). False when a value is out of range or a row is too short
    // for its pixels.
    static bool convertData(const unsigned char* src, unsigned char* dst, int bitsPerPixel,
                            int srcBytesPerRow, int dstBytesPerRow, int width, int height, Transform transform);

    // 1-bit quarter turns transpose 64 × 64 blocks of bits with the widest instructions the
    // processor has; tests and benchmarks run each one it has. All give the same bits.
    enum BitKernel {
        BitKernelPortable,    // 64-bit words
        BitKernelAvx2,        // 256-bit registers
        BitKernelGaloisField, // 512-bit byte permutes and the Galois-field affine transform
    };
    // The kernels this processor runs, the portable one first and the one used by default last.
    static std::vector<BitKernel> availableBitKernels();
    static BitKernel bitKernel();
    // Ignored for a kernel the processor lacks.
    static void setBitKernel(BitKernel kernel);
};

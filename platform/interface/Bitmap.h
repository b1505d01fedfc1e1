// BBitmap: an image in memory of one colour space (B_CMAP8, B_RGB32 or
// B_RGBA32), rows padded to a multiple of four bytes.
#pragma once

#include <vector>

#include "platform/interface/GraphicsDefs.h"
#include "platform/support/Rect.h"

class BBitmap {
public:
    // The bitmap covers the pixels of `bounds` (both edges included); its
    // bounds as reported start at 0, 0. An unknown colour space or an empty
    // or huge rectangle gives an invalid bitmap.
    BBitmap(BRect bounds, color_space space);
    BBitmap(const BBitmap&) = default;
    BBitmap& operator=(const BBitmap&) = default;
    virtual ~BBitmap();

    status_t InitCheck() const { return fStatus; }
    bool IsValid() const { return fStatus == B_OK; }

    BRect Bounds() const;
    void* Bits() { return fBits.empty() ? nullptr : fBits.data(); }
    const void* Bits() const { return fBits.empty() ? nullptr : fBits.data(); }
    int32 BitsLength() const { return int32(fBits.size()); }
    int32 BytesPerRow() const { return fBytesPerRow; }
    color_space ColorSpace() const { return fSpace; }
    int32 Width() const { return fWidth; }    // in pixels
    int32 Height() const { return fHeight; }  // in pixels

    // Copies `length` bytes of `data`, laid out in `space`, into the bitmap
    // starting at byte `offset`. The same colour space is a plain byte copy;
    // B_CMAP8 data into a 32-bit bitmap and 32-bit data into a B_CMAP8 bitmap
    // are converted pixel by pixel (through the system colour map). Data that
    // would run past the end is cut off.
    void SetBits(const void* data, int32 length, int32 offset, color_space space);

    // A pixel as 0xAARRGGBB (B_CMAP8 through the system map, index 255 with
    // alpha 0; B_RGB32 always opaque); 0 outside the bitmap.
    uint32 PixelAt(int32 x, int32 y) const;

    // Bytes per pixel of a colour space, 0 for an unknown one.
    static int32 BytesPerPixel(color_space space);

private:
    status_t fStatus = B_NO_INIT;
    color_space fSpace = B_NO_COLOR_SPACE;
    int32 fWidth = 0;
    int32 fHeight = 0;
    int32 fBytesPerRow = 0;
    std::vector<uint8> fBits;
};

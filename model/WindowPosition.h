// The window position record of the settings file: the main window's
// left-top corner as two little-endian 32-bit floats (x, then y) at offset 0.
#pragma once

#include "platform/support/Rect.h"

class BFile;

namespace rw {

constexpr size_t kWindowPositionRecordSize = 8;

// The frame the main window opens with when nothing is stored.
BRect DefaultWindowFrame();

// Overwrites the bytes of `pos` with the `length` bytes read from the record
// (fewer than 8 leave the rest of `pos` as it was).
void ApplyWindowPositionRecord(const uint8* bytes, size_t length, BPoint& pos);
// The record for `pos`.
void MakeWindowPositionRecord(BPoint pos, uint8 bytes[kWindowPositionRecordSize]);

// The default frame moved to `pos` when `pos` lies on the screen (both edges
// count as inside); the default frame otherwise, also for a point that is not
// a finite number.
BRect WindowFrameFor(BPoint pos, BRect screenFrame);

// The settings file the application keeps open (null when it has none): the
// application sets it, the main window writes its position into it at close.
void SetSettingsFile(BFile* file);
// Writes the record for `pos` at offset 0 of the settings file, if there is
// one; a failed write is ignored.
void StoreWindowPosition(BPoint pos);

}  // namespace rw

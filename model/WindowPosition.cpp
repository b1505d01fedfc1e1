/*
 * Converts the main window's corner to and from a fixed 8-byte record and writes that record
 * through a shared file pointer. Reading lays the stored bytes over a caller's point, and
 * WindowFrameFor separately decides whether a point is usable. Storing does nothing until
 * SetSettingsFile has supplied a file.
 */
#include "model/WindowPosition.h"

#include <atomic>

#include "platform/storage/File.h"

#include <cmath>
#include <cstring>

namespace rw {

BRect DefaultWindowFrame()
{
    return BRect(6, 25, 633, 440);
}

namespace {

void FloatToLittleEndian(float f, uint8* out)
{
    uint32 bits;
    memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; i++)
        out[i] = uint8(bits >> (8 * i));
}

float LittleEndianToFloat(const uint8* in)
{
    uint32 bits = 0;
    for (int i = 0; i < 4; i++)
        bits |= uint32(in[i]) << (8 * i);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

void MakeWindowPositionRecord(BPoint pos, uint8 bytes[kWindowPositionRecordSize])
{
    FloatToLittleEndian(pos.x, bytes);
    FloatToLittleEndian(pos.y, bytes + 4);
}

void ApplyWindowPositionRecord(const uint8* bytes, size_t length, BPoint& pos)
{
    uint8 record[kWindowPositionRecordSize];
    // Starting from the current position lets a short record replace only its leading bytes: with
    // length 4, x changes and y survives.
    MakeWindowPositionRecord(pos, record);
    if (length > kWindowPositionRecordSize)
        length = kWindowPositionRecordSize;
    if (bytes && length)
        memcpy(record, bytes, length);
    pos.x = LittleEndianToFloat(record);
    pos.y = LittleEndianToFloat(record + 4);
}

BRect WindowFrameFor(BPoint pos, BRect screenFrame)
{
    BRect frame = DefaultWindowFrame();
    if (std::isfinite(pos.x) && std::isfinite(pos.y) && screenFrame.Contains(pos))
        frame.OffsetTo(pos);
    return frame;
}

namespace {
// Borrowed, not deleted here; the atomic covers only the pointer, so the file must stay alive
// while a store may be using it.
std::atomic<BFile*> gSettingsFile{nullptr};
}

void SetSettingsFile(BFile* file)
{
    gSettingsFile = file;
}

void StoreWindowPosition(BPoint pos)
{
    BFile* file = gSettingsFile;
    if (!file)
        return;
    uint8 record[kWindowPositionRecordSize];
    MakeWindowPositionRecord(pos, record);
    file->WriteAt(0, record, sizeof record);
}

}  // namespace rw

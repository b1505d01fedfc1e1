// BMessage: a command code (`what`) with named fields; each field is an array
// of values of one type.
//
// Flattened form (all integers little-endian), used to pass a message to
// another process or to store it:
//   u32 magic 'RWM1' (0x314D5752)   u32 what   u32 number of fields
//   per field, in insertion order:
//     u8 name length (1..255)  name bytes (no zero)  u32 type  u32 count (>= 1)
//     per value: u32 size, then the value:
//       strings: the bytes and their terminating zero (no zero inside);
//       bool, int8..int64, float, double, BPoint (x, y), BRect (l, t, r, b):
//         their fixed size in memory order;
//       entry_ref: u64 device, u64 directory, u8 has-name, the name bytes;
//       pointers (8 zero bytes) and messengers (16 zero bytes): never
//         meaningful in another process, so always flattened as null/invalid;
//       nested messages: their own flattened form;
//       anything else: raw bytes.
// Unflatten checks every size and count against the bytes it has and refuses
// with B_BAD_DATA: more than 16 MiB, nesting deeper than 16, empty, repeated
// or over-long names, values of the wrong size, trailing bytes.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/storage/EntryRef.h"
#include "platform/support/Point.h"
#include "platform/support/Rect.h"
#include "platform/support/String.h"
#include "platform/support/SupportDefs.h"

class BMessenger;

namespace platform {
struct MessagePrivate;
}

class BMessage {
public:
    uint32 what = 0;

    BMessage();
    explicit BMessage(uint32 what);
    BMessage(const BMessage& other);
    BMessage& operator=(const BMessage& other);
    virtual ~BMessage();

    // Fields.
    status_t GetInfo(const char* name, type_code* typeFound, int32* countFound = nullptr) const;
    // The index-th field (insertion order) of `type` (B_ANY_TYPE: any);
    // B_BAD_INDEX past the last, B_BAD_TYPE when there is none of that type.
    status_t GetInfo(type_code type, int32 index, char** nameFound, type_code* typeFound,
                     int32* countFound = nullptr) const;
    status_t GetInfo(type_code type, int32 index, const char** nameFound, type_code* typeFound,
                     int32* countFound = nullptr) const;
    int32 CountNames(type_code type) const;
    bool IsEmpty() const;
    bool HasData(const char* name, type_code type, int32 index = 0) const;
    void MakeEmpty();
    status_t RemoveName(const char* name);
    status_t RemoveData(const char* name, int32 index = 0);
    void PrintToStream() const;

    // Drag and drop.
    bool WasDropped() const { return fDropped; }
    BPoint DropPoint(BPoint* offset = nullptr) const;

    // Adding a value to a field of another type gives B_BAD_TYPE.
    status_t AddString(const char* name, const char* value);
    status_t AddString(const char* name, const BString& value);
    status_t AddInt8(const char* name, int8 value);
    status_t AddUInt8(const char* name, uint8 value);
    status_t AddInt16(const char* name, int16 value);
    status_t AddUInt16(const char* name, uint16 value);
    status_t AddInt32(const char* name, int32 value);
    status_t AddUInt32(const char* name, uint32 value);
    status_t AddInt64(const char* name, int64 value);
    status_t AddUInt64(const char* name, uint64 value);
    status_t AddBool(const char* name, bool value);
    status_t AddFloat(const char* name, float value);
    status_t AddDouble(const char* name, double value);
    status_t AddPoint(const char* name, BPoint value);
    status_t AddRect(const char* name, BRect value);
    status_t AddRef(const char* name, const entry_ref* ref);
    status_t AddPointer(const char* name, const void* pointer);
    status_t AddMessenger(const char* name, const BMessenger& messenger);
    status_t AddMessage(const char* name, const BMessage* message);
    // Raw bytes under a type code (not one of the types above that have
    // their own Add function).
    status_t AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                     bool isFixedSize = true, int32 count = 1);

    // B_NAME_NOT_FOUND (no such field), B_BAD_TYPE (another type),
    // B_BAD_INDEX (past the last value), B_BAD_VALUE (null output).
    status_t FindString(const char* name, const char** value) const;
    status_t FindString(const char* name, int32 index, const char** value) const;
    status_t FindString(const char* name, BString* value) const;
    status_t FindString(const char* name, int32 index, BString* value) const;
    status_t FindInt8(const char* name, int8* value) const;
    status_t FindInt8(const char* name, int32 index, int8* value) const;
    status_t FindUInt8(const char* name, uint8* value) const;
    status_t FindUInt8(const char* name, int32 index, uint8* value) const;
    status_t FindInt16(const char* name, int16* value) const;
    status_t FindInt16(const char* name, int32 index, int16* value) const;
    status_t FindUInt16(const char* name, uint16* value) const;
    status_t FindUInt16(const char* name, int32 index, uint16* value) const;
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindInt32(const char* name, int32 index, int32* value) const;
    status_t FindUInt32(const char* name, uint32* value) const;
    status_t FindUInt32(const char* name, int32 index, uint32* value) const;
    status_t FindInt64(const char* name, int64* value) const;
    status_t FindInt64(const char* name, int32 index, int64* value) const;
    status_t FindUInt64(const char* name, uint64* value) const;
    status_t FindUInt64(const char* name, int32 index, uint64* value) const;
    status_t FindBool(const char* name, bool* value) const;
    status_t FindBool(const char* name, int32 index, bool* value) const;
    status_t FindFloat(const char* name, float* value) const;
    status_t FindFloat(const char* name, int32 index, float* value) const;
    status_t FindDouble(const char* name, double* value) const;
    status_t FindDouble(const char* name, int32 index, double* value) const;
    status_t FindPoint(const char* name, BPoint* value) const;
    status_t FindPoint(const char* name, int32 index, BPoint* value) const;
    status_t FindRect(const char* name, BRect* value) const;
    status_t FindRect(const char* name, int32 index, BRect* value) const;
    status_t FindRef(const char* name, entry_ref* ref) const;
    status_t FindRef(const char* name, int32 index, entry_ref* ref) const;
    status_t FindPointer(const char* name, void** pointer) const;
    status_t FindPointer(const char* name, int32 index, void** pointer) const;
    status_t FindMessenger(const char* name, BMessenger* messenger) const;
    status_t FindMessenger(const char* name, int32 index, BMessenger* messenger) const;
    status_t FindMessage(const char* name, BMessage* message) const;
    status_t FindMessage(const char* name, int32 index, BMessage* message) const;
    // The bytes of a value as stored (for strings, with their zero); valid
    // until the message changes. type B_ANY_TYPE matches any field.
    status_t FindData(const char* name, type_code type, const void** data, ssize_t* numBytes) const;
    status_t FindData(const char* name, type_code type, int32 index, const void** data,
                      ssize_t* numBytes) const;

    // The value, or the default when it is missing or of another type.
    const char* GetString(const char* name, const char* defaultValue = nullptr) const;
    const char* GetString(const char* name, int32 index, const char* defaultValue) const;
    int32 GetInt32(const char* name, int32 defaultValue) const;
    int64 GetInt64(const char* name, int64 defaultValue) const;
    bool GetBool(const char* name, bool defaultValue) const;

    bool HasString(const char* name, int32 index = 0) const { return HasData(name, B_STRING_TYPE, index); }
    bool HasInt32(const char* name, int32 index = 0) const { return HasData(name, B_INT32_TYPE, index); }
    bool HasInt64(const char* name, int32 index = 0) const { return HasData(name, B_INT64_TYPE, index); }
    bool HasBool(const char* name, int32 index = 0) const { return HasData(name, B_BOOL_TYPE, index); }
    bool HasPoint(const char* name, int32 index = 0) const { return HasData(name, B_POINT_TYPE, index); }
    bool HasRect(const char* name, int32 index = 0) const { return HasData(name, B_RECT_TYPE, index); }
    bool HasRef(const char* name, int32 index = 0) const { return HasData(name, B_REF_TYPE, index); }
    bool HasMessage(const char* name, int32 index = 0) const { return HasData(name, B_MESSAGE_TYPE, index); }
    bool HasPointer(const char* name, int32 index = 0) const { return HasData(name, B_POINTER_TYPE, index); }

    // Replace the index-th value; the same errors as the Find functions.
    status_t ReplaceString(const char* name, const char* value);
    status_t ReplaceString(const char* name, int32 index, const char* value);
    status_t ReplaceString(const char* name, const BString& value);
    status_t ReplaceString(const char* name, int32 index, const BString& value);
    status_t ReplaceInt8(const char* name, int8 value);
    status_t ReplaceInt8(const char* name, int32 index, int8 value);
    status_t ReplaceInt16(const char* name, int16 value);
    status_t ReplaceInt16(const char* name, int32 index, int16 value);
    status_t ReplaceInt32(const char* name, int32 value);
    status_t ReplaceInt32(const char* name, int32 index, int32 value);
    status_t ReplaceUInt32(const char* name, uint32 value);
    status_t ReplaceUInt32(const char* name, int32 index, uint32 value);
    status_t ReplaceInt64(const char* name, int64 value);
    status_t ReplaceInt64(const char* name, int32 index, int64 value);
    status_t ReplaceBool(const char* name, bool value);
    status_t ReplaceBool(const char* name, int32 index, bool value);
    status_t ReplaceFloat(const char* name, float value);
    status_t ReplaceFloat(const char* name, int32 index, float value);
    status_t ReplaceDouble(const char* name, double value);
    status_t ReplaceDouble(const char* name, int32 index, double value);
    status_t ReplacePoint(const char* name, BPoint value);
    status_t ReplacePoint(const char* name, int32 index, BPoint value);
    status_t ReplaceRect(const char* name, BRect value);
    status_t ReplaceRect(const char* name, int32 index, BRect value);
    status_t ReplaceRef(const char* name, const entry_ref* ref);
    status_t ReplaceRef(const char* name, int32 index, const entry_ref* ref);
    status_t ReplacePointer(const char* name, const void* pointer);
    status_t ReplacePointer(const char* name, int32 index, const void* pointer);
    status_t ReplaceMessenger(const char* name, const BMessenger& messenger);
    status_t ReplaceMessenger(const char* name, int32 index, const BMessenger& messenger);
    status_t ReplaceMessage(const char* name, const BMessage* message);
    status_t ReplaceMessage(const char* name, int32 index, const BMessage* message);
    status_t ReplaceData(const char* name, type_code type, const void* data, ssize_t numBytes);
    status_t ReplaceData(const char* name, type_code type, int32 index, const void* data, ssize_t numBytes);

    // Flattening (format above).
    ssize_t FlattenedSize() const;
    status_t Flatten(char* buffer, ssize_t size) const;
    std::string Flatten() const;
    // Replaces this message with the flattened one; on failure the message
    // is left empty and the result is B_BAD_DATA (or B_BAD_VALUE for null).
    status_t Unflatten(const char* buffer, ssize_t size);

    // Field-by-field equality of `what` and all values (for tests and the
    // fuzz check); delivery and drop state are not compared.
    bool HasSameData(const BMessage& other) const;

    static constexpr ssize_t kMaxFlattenedSize = 16 * 1024 * 1024;
    static constexpr int32 kMaxNameLength = 255;
    static constexpr int32 kMaxNesting = 16;

private:
    friend struct platform::MessagePrivate;
    struct Value;
    struct Field;

    Field* FindField(const char* name);
    const Field* FindField(const char* name) const;
    status_t AddValue(const char* name, type_code type, Value&& value);
    status_t Locate(const char* name, type_code type, int32 index, const Value** value) const;
    status_t ReplaceValue(const char* name, type_code type, int32 index, Value&& value);
    template <typename T>
    status_t AddFixed(const char* name, type_code type, const T& value);
    template <typename T>
    status_t FindFixed(const char* name, type_code type, int32 index, T* value) const;
    template <typename T>
    status_t ReplaceFixed(const char* name, type_code type, int32 index, const T& value);
    void FlattenTo(std::string& out) const;
    status_t UnflattenFrom(const uint8* data, size_t size, int32 depth);

    std::vector<std::unique_ptr<Field>> fFields;

    // Delivery, set by the looper and the platform (see MessagePrivate).
    int32 fTarget = -1;
    bool fPreferredTarget = true;
    bool fDropped = false;
    BPoint fDropPoint;
    BPoint fDropOffset;
};

namespace platform {

// The platform's access to the delivery state of a message.
struct MessagePrivate {
    // Marks a message as dropped at `where` (screen coordinates) with the
    // grab point `offset` inside the dragged thing.
    static void SetDropped(BMessage& message, BPoint where, BPoint offset = BPoint());
    // The handler token the message is delivered to; `preferred` when it was
    // posted without a specific target (the looper then picks its preferred
    // handler).
    static void SetTarget(BMessage& message, int32 token, bool preferred);
    static int32 Target(const BMessage& message) { return message.fTarget; }
    static bool UsesPreferredTarget(const BMessage& message) { return message.fPreferredTarget; }
};

}  // namespace platform

/*
 * Stores a message as an ordered list of named fields, where a field has one type code and one or
 * more values, and a value holds either bytes or a nested message it owns. The typed Add, Find and
 * Replace calls convert to and from those bytes through AddValue, Locate and ReplaceValue, which
 * check names, types and indexes. FlattenTo writes the fields with explicit lengths, and
 * UnflattenFrom rebuilds them, checking as it goes. Lookups copy bytes without checking their
 * size, so whatever stores a value must give it the size and form its type requires.
 */
#include "platform/app/Message.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/app/Messenger.h"

// One element of a field. For B_MESSAGE_TYPE the message pointer is set and the bytes stay empty;
// for other types it is the reverse. The copy constructor is written out because a unique_ptr
// cannot be copied: it clones the nested message, so two values never share one.
struct BMessage::Value {
    std::string bytes;
    std::unique_ptr<BMessage> message;  // B_MESSAGE_TYPE only

    Value() = default;
    explicit Value(std::string b) : bytes(std::move(b)) {}
    Value(const Value& o) : bytes(o.bytes), message(o.message ? std::make_unique<BMessage>(*o.message) : nullptr) {}
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
};

// All values share the field's single type. A field in a message has at least one value: AddValue
// creates it together with its first, RemoveData drops it with its last, and UnflattenFrom refuses
// a count of zero.
struct BMessage::Field {
    std::string name;
    type_code type;
    std::vector<Value> values;
};

namespace {

constexpr uint32 kMagic = 0x314D5752;  // "RWM1" when read as bytes
constexpr size_t kMessengerSize = 16;

// Writes the lowest byte first whatever the machine's own byte order, so 0x01020304 becomes 04 03
// 02 01. GetU32 is the exact inverse.
void PutU32(std::string& out, uint32 v)
{
    char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    out.append(b, 4);
}

uint32 GetU32(const uint8* p)
{
    // Each byte is widened to uint32 before shifting, because shifting a promoted int left by 24
    // could reach its sign bit.
    return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

// Values of these types have one size; values of any other size are refused.
ssize_t FixedSize(type_code type)
{
    switch (type) {
        case B_BOOL_TYPE:
        case B_INT8_TYPE:
        case B_UINT8_TYPE:
            return 1;
        case B_INT16_TYPE:
        case B_UINT16_TYPE:
            return 2;
        case B_INT32_TYPE:
        case B_UINT32_TYPE:
        case B_FLOAT_TYPE:
            return 4;
        case B_INT64_TYPE:
        case B_UINT64_TYPE:
        case B_DOUBLE_TYPE:
        case B_POINTER_TYPE:
        case B_POINT_TYPE:
            return 8;
        case B_RECT_TYPE:
        case B_MESSENGER_TYPE:
            return 16;
        // -1 means the size varies or the type is not known here, and callers then skip the size
        // check. Strings, refs and nested messages land here and get checks of their own.
        default:
            return -1;
    }
}

bool ValidName(const char* name)
{
    if (!name || !*name)
        return false;
    // The limit counts bytes, not characters. FlattenTo writes the name's length into a single
    // byte, so a longer name could not be stored there.
    return strlen(name) <= size_t(BMessage::kMaxNameLength);
}

// Layout: device in bytes 0 to 7, directory in 8 to 15, a flag in byte 16 and then the name
// without a terminator. A ref named "doc" takes 17 + 3 = 20 bytes. The flag keeps a null name
// distinct from an empty one, since both take 17 bytes.
std::string RefBytes(const entry_ref& ref)
{
    std::string b;
    uint64 dev = uint64(ref.device);
    uint64 dir = uint64(ref.directory);
    b.append(reinterpret_cast<const char*>(&dev), 8);
    b.append(reinterpret_cast<const char*>(&dir), 8);
    b.push_back(ref.name ? 1 : 0);
    if (ref.name)
        b.append(ref.name);
    return b;
}

// Checks the stored form of an entry_ref (as RefBytes makes it).
bool ValidRefBytes(const uint8* p, size_t size)
{
    if (size < 17 || p[16] > 1)
        return false;
    if (p[16] == 0)
        return size == 17;
    // A zero inside the name would cut it short when FindRef reads it as a C string. A flag of 1
    // with no bytes after it is accepted as an empty name.
    return memchr(p + 17, 0, size - 17) == nullptr;
}

bool ValidStringBytes(const uint8* p, size_t size)
{
    // Exactly one zero is allowed, and it must be the last byte: "abc" is stored as 4 bytes and an
    // empty string as 1. FindString relies on this when it hands the bytes out as a C string.
    return size >= 1 && p[size - 1] == 0 && memchr(p, 0, size - 1) == nullptr;
}

}  // namespace

BMessage::BMessage() = default;

BMessage::BMessage(uint32 w) : what(w) {}

BMessage::BMessage(const BMessage& other)
{
    *this = other;
}

BMessage& BMessage::operator=(const BMessage& other)
{
    if (this == &other)
        return *this;
    what = other.what;
    // The fields are held by unique_ptr, so the list cannot simply be assigned. Each field is
    // cloned into a separate list, nested messages included, and that list then replaces the old
    // one. The target and drop details are copied too, although flattening leaves them out.
    std::vector<std::unique_ptr<Field>> fields;
    fields.reserve(other.fFields.size());
    for (const auto& f : other.fFields)
        fields.push_back(std::make_unique<Field>(*f));
    fFields = std::move(fields);
    fTarget = other.fTarget;
    fPreferredTarget = other.fPreferredTarget;
    fDropped = other.fDropped;
    fDropPoint = other.fDropPoint;
    fDropOffset = other.fDropOffset;
    return *this;
}

BMessage::~BMessage() = default;

// A linear search with an exact, case-sensitive match. The returned pointer stays valid while
// other fields are added, because each field has its own heap allocation, but not once this field
// is removed.
BMessage::Field* BMessage::FindField(const char* name)
{
    if (!name)
        return nullptr;
    for (auto& f : fFields) {
        if (f->name == name)
            return f.get();
    }
    return nullptr;
}

const BMessage::Field* BMessage::FindField(const char* name) const
{
    // Casting const away lets both versions share one search. The search changes nothing, and the
    // result is const again on return.
    return const_cast<BMessage*>(this)->FindField(name);
}

status_t BMessage::GetInfo(const char* name, type_code* typeFound, int32* countFound) const
{
    const Field* f = FindField(name);
    if (!f) {
        // A missing name also clears the outputs, so a caller that ignores the status still sees a
        // count of 0.
        if (typeFound)
            *typeFound = 0;
        if (countFound)
            *countFound = 0;
        return B_NAME_NOT_FOUND;
    }
    if (typeFound)
        *typeFound = f->type;
    if (countFound)
        *countFound = int32(f->values.size());
    return B_OK;
}

// The index counts only fields of the asked type, in the order they were added. With int32 "a",
// string "b" and int32 "c", asking for B_INT32_TYPE at index 1 gives "c" and index 2 gives
// B_BAD_INDEX. A type with no field at all gives B_BAD_TYPE, as does an empty message asked for
// B_ANY_TYPE.
status_t BMessage::GetInfo(type_code type, int32 index, const char** nameFound, type_code* typeFound,
                           int32* countFound) const
{
    if (index < 0)
        return B_BAD_INDEX;
    int32 seen = 0;
    for (const auto& f : fFields) {
        if (type != B_ANY_TYPE && f->type != type)
            continue;
        if (seen++ == index) {
            if (nameFound)
                *nameFound = f->name.c_str();
            if (typeFound)
                *typeFound = f->type;
            if (countFound)
                *countFound = int32(f->values.size());
            return B_OK;
        }
    }
    return seen == 0 ? B_BAD_TYPE : B_BAD_INDEX;
}

status_t BMessage::GetInfo(type_code type, int32 index, char** nameFound, type_code* typeFound,
                           int32* countFound) const
{
    const char* name = nullptr;
    status_t status = GetInfo(type, index, &name, typeFound, countFound);
    // The name still belongs to the message in spite of the cast, so the caller must neither free
    // it nor change it.
    if (status == B_OK && nameFound)
        *nameFound = const_cast<char*>(name);
    return status;
}

int32 BMessage::CountNames(type_code type) const
{
    int32 count = 0;
    for (const auto& f : fFields) {
        if (type == B_ANY_TYPE || f->type == type)
            count++;
    }
    return count;
}

bool BMessage::IsEmpty() const
{
    return fFields.empty();
}

bool BMessage::HasData(const char* name, type_code type, int32 index) const
{
    const Value* v;
    return Locate(name, type, index, &v) == B_OK;
}

void BMessage::MakeEmpty()
{
    fFields.clear();
}

status_t BMessage::RemoveName(const char* name)
{
    if (!name)
        return B_BAD_VALUE;
    for (auto it = fFields.begin(); it != fFields.end(); ++it) {
        if ((*it)->name == name) {
            // Erasing invalidates the iterator, so the loop must not go on. Names are unique
            // within a message, so there is no second match to look for.
            fFields.erase(it);
            return B_OK;
        }
    }
    return B_NAME_NOT_FOUND;
}

status_t BMessage::RemoveData(const char* name, int32 index)
{
    if (!name)
        return B_BAD_VALUE;
    for (auto it = fFields.begin(); it != fFields.end(); ++it) {
        Field& f = **it;
        if (f.name != name)
            continue;
        if (index < 0 || size_t(index) >= f.values.size())
            return B_BAD_INDEX;
        // Later values move down by one: removing index 0 of three leaves the old 1 and 2 at 0 and
        // 1. A caller removing several values by index should therefore work from the end.
        f.values.erase(f.values.begin() + index);
        // The reference f is dead after this erase, so nothing may use it below.
        if (f.values.empty())
            fFields.erase(it);
        return B_OK;
    }
    return B_NAME_NOT_FOUND;
}

void BMessage::PrintToStream() const
{
    // Shows a 32-bit code as four characters, highest byte first, with a dot for anything
    // unprintable. 0x41000042 prints as "A..B".
    auto code = [](uint32 c) {
        std::string s;
        for (int shift = 24; shift >= 0; shift -= 8) {
            char ch = char((c >> shift) & 0xff);
            s += (ch >= 32 && ch < 127) ? ch : '.';
        }
        return s;
    };
    printf("BMessage('%s') {\n", code(what).c_str());
    for (const auto& f : fFields) {
        for (size_t i = 0; i < f->values.size(); i++) {
            const Value& v = f->values[i];
            printf("    %s[%zu] '%s' ", f->name.c_str(), i, code(f->type).c_str());
            switch (f->type) {
                case B_STRING_TYPE: printf("\"%s\"\n", v.bytes.c_str()); break;
                // The bytes are copied into a real integer because a string's buffer need not be
                // aligned for one. The fixed lengths hold because values of these types are stored
                // at exactly that size.
                case B_INT32_TYPE: { int32 x; memcpy(&x, v.bytes.data(), 4); printf("%" PRId32 "\n", x); break; }
                case B_INT64_TYPE: { int64 x; memcpy(&x, v.bytes.data(), 8); printf("%" PRId64 "\n", x); break; }
                case B_BOOL_TYPE: printf("%s\n", v.bytes[0] ? "true" : "false"); break;
                case B_MESSAGE_TYPE: printf("\n"); v.message->PrintToStream(); break;
                default: printf("(%zu bytes)\n", v.bytes.size()); break;
            }
        }
    }
    printf("}\n");
}

BPoint BMessage::DropPoint(BPoint* offset) const
{
    if (offset)
        *offset = fDropOffset;
    return fDropPoint;
}

// Appends to the field of that name, or starts a new field at the end. The first value settles the
// type, so adding a string under a name that holds int32 values gives B_BAD_TYPE and leaves the
// message unchanged. The value's own form is not checked here; callers must have done that.
status_t BMessage::AddValue(const char* name, type_code type, Value&& value)
{
    if (!ValidName(name))
        return B_BAD_VALUE;
    Field* f = FindField(name);
    if (f) {
        if (f->type != type)
            return B_BAD_TYPE;
    } else {
        auto field = std::make_unique<Field>();
        field->name = name;
        field->type = type;
        // The raw pointer is taken before the move below empties the unique_ptr. It stays good
        // because only ownership moves, not the field.
        f = field.get();
        fFields.push_back(std::move(field));
    }
    f->values.push_back(std::move(value));
    return B_OK;
}

// The common lookup behind the Find and Replace calls. Checks run in the order name, type, index,
// so a wrong type is reported even when the index is also out of range. The output is written only
// on success, and it points into the field's vector: adding or removing values there can
// invalidate it.
status_t BMessage::Locate(const char* name, type_code type, int32 index, const Value** value) const
{
    if (!name)
        return B_BAD_VALUE;
    const Field* f = FindField(name);
    if (!f)
        return B_NAME_NOT_FOUND;
    if (type != B_ANY_TYPE && f->type != type)
        return B_BAD_TYPE;
    if (index < 0 || size_t(index) >= f->values.size())
        return B_BAD_INDEX;
    *value = &f->values[size_t(index)];
    return B_OK;
}

// Overwrites a value that already exists and never adds one, so position, count and type stay the
// same. A missing name or an index equal to the count is an error.
status_t BMessage::ReplaceValue(const char* name, type_code type, int32 index, Value&& value)
{
    const Value* found;
    status_t status = Locate(name, type, index, &found);
    if (status != B_OK)
        return status;
    *const_cast<Value*>(found) = std::move(value);
    return B_OK;
}

// Stores the object's bytes just as they lie in memory, in the machine's byte order. T must be
// plain data without padding, and sizeof(T) must equal what FixedSize gives for the type code.
template <typename T>
status_t BMessage::AddFixed(const char* name, type_code type, const T& value)
{
    return AddValue(name, type, Value(std::string(reinterpret_cast<const char*>(&value), sizeof(T))));
}

// The copy takes sizeof(T) bytes without comparing it with the stored length. That works because
// AddFixed, AddData and UnflattenFrom all hold these types to one size; a new type code needs an
// entry in FixedSize first. On failure the output is left alone.
template <typename T>
status_t BMessage::FindFixed(const char* name, type_code type, int32 index, T* out) const
{
    if (!out)
        return B_BAD_VALUE;
    const Value* v;
    status_t status = Locate(name, type, index, &v);
    if (status != B_OK)
        return status;
    memcpy(static_cast<void*>(out), v->bytes.data(), sizeof(T));
    return B_OK;
}

template <typename T>
status_t BMessage::ReplaceFixed(const char* name, type_code type, int32 index, const T& value)
{
    return ReplaceValue(name, type, index, Value(std::string(reinterpret_cast<const char*>(&value), sizeof(T))));
}

status_t BMessage::AddString(const char* name, const char* value)
{
    // A null string is stored as an empty one, so a later FindString succeeds and returns "". The
    // terminator is part of the stored bytes, as ValidStringBytes demands.
    std::string b(value ? value : "");
    b.push_back('\0');
    return AddValue(name, B_STRING_TYPE, Value(std::move(b)));
}

status_t BMessage::AddString(const char* name, const BString& value)
{
    return AddString(name, value.String());
}

status_t BMessage::AddInt8(const char* n, int8 v) { return AddFixed(n, B_INT8_TYPE, v); }
status_t BMessage::AddUInt8(const char* n, uint8 v) { return AddFixed(n, B_UINT8_TYPE, v); }
status_t BMessage::AddInt16(const char* n, int16 v) { return AddFixed(n, B_INT16_TYPE, v); }
status_t BMessage::AddUInt16(const char* n, uint16 v) { return AddFixed(n, B_UINT16_TYPE, v); }
status_t BMessage::AddInt32(const char* n, int32 v) { return AddFixed(n, B_INT32_TYPE, v); }
status_t BMessage::AddUInt32(const char* n, uint32 v) { return AddFixed(n, B_UINT32_TYPE, v); }
status_t BMessage::AddInt64(const char* n, int64 v) { return AddFixed(n, B_INT64_TYPE, v); }
status_t BMessage::AddUInt64(const char* n, uint64 v) { return AddFixed(n, B_UINT64_TYPE, v); }
// Stored as one byte of 0 or 1, so the format does not depend on how the compiler represents bool.
status_t BMessage::AddBool(const char* n, bool v) { return AddFixed(n, B_BOOL_TYPE, uint8(v ? 1 : 0)); }
status_t BMessage::AddFloat(const char* n, float v) { return AddFixed(n, B_FLOAT_TYPE, v); }
status_t BMessage::AddDouble(const char* n, double v) { return AddFixed(n, B_DOUBLE_TYPE, v); }
// The coordinates go through a plain float array, which fixes the order and the 8-byte size
// whatever the layout of BPoint.
status_t BMessage::AddPoint(const char* n, BPoint v) { float b[2] = {v.x, v.y}; return AddFixed(n, B_POINT_TYPE, b); }
status_t BMessage::AddRect(const char* n, BRect v)
{
    float b[4] = {v.left, v.top, v.right, v.bottom};
    return AddFixed(n, B_RECT_TYPE, b);
}

status_t BMessage::AddRef(const char* name, const entry_ref* ref)
{
    if (!ref)
        return B_BAD_VALUE;
    return AddValue(name, B_REF_TYPE, Value(RefBytes(*ref)));
}

status_t BMessage::AddPointer(const char* name, const void* pointer)
{
    // Widened to 64 bits so the value takes 8 bytes on 32-bit systems too. Only the address is
    // kept: the message does not own what it points to.
    uint64 p = uint64(reinterpret_cast<uintptr_t>(pointer));
    return AddFixed(name, B_POINTER_TYPE, p);
}

namespace {
// Packs a messenger into 16 bytes: id at 0, token at 8, flag at 12. FindMessenger reads the same
// offsets, so the two must change together.
std::string MessengerBytes(int64 id, int32 token, bool preferred)
{
    std::string b(kMessengerSize, '\0');
    int32 flag = preferred ? 1 : 0;
    memcpy(b.data(), &id, 8);
    memcpy(b.data() + 8, &token, 4);
    memcpy(b.data() + 12, &flag, 4);
    return b;
}
}  // namespace

status_t BMessage::AddMessenger(const char* name, const BMessenger& m)
{
    return AddValue(name, B_MESSENGER_TYPE, Value(MessengerBytes(m.fLooperId, m.fToken, m.fPreferred)));
}

status_t BMessage::AddMessage(const char* name, const BMessage* message)
{
    if (!message)
        return B_BAD_VALUE;
    Value v;
    // The copy is made before the field is added, so a message added to itself stores its earlier
    // state and not a cycle. The caller keeps ownership of the original.
    v.message = std::make_unique<BMessage>(*message);
    return AddValue(name, B_MESSAGE_TYPE, std::move(v));
}

// Raw bytes enter here under a type the caller names, so they must pass the checks the typed
// functions satisfy by construction. The two unnamed parameters have no effect.
status_t BMessage::AddData(const char* name, type_code type, const void* data, ssize_t numBytes,
                           bool, int32)
{
    if (numBytes < 0 || (numBytes > 0 && !data) || numBytes > kMaxFlattenedSize)
        return B_BAD_VALUE;
    // Types with a meaning of their own must be added through their functions.
    switch (type) {
        case B_STRING_TYPE:
            if (!ValidStringBytes(static_cast<const uint8*>(data), size_t(numBytes)))
                return B_BAD_VALUE;
            break;
        case B_REF_TYPE:
            if (!ValidRefBytes(static_cast<const uint8*>(data), size_t(numBytes)))
                return B_BAD_VALUE;
            break;
        case B_MESSAGE_TYPE:
        case B_MESSENGER_TYPE:
        case B_POINTER_TYPE:
        // B_ANY_TYPE matches every type in a lookup, so it cannot be the type of a field.
        case B_ANY_TYPE:
            return B_BAD_TYPE;
        default:
            // An int32 given as 2 bytes is refused, since FindInt32 would then read past the end.
            // Types FixedSize does not know may have any length, including zero.
            if (FixedSize(type) >= 0 && FixedSize(type) != numBytes)
                return B_BAD_VALUE;
            break;
    }
    return AddValue(name, type, Value(std::string(static_cast<const char*>(data), size_t(numBytes))));
}

status_t BMessage::FindString(const char* name, const char** value) const { return FindString(name, 0, value); }

// The pointer leads into the message and is not a copy. It is good until this value is replaced or
// removed, its field gains another value, or the message is cleared, assigned to or destroyed.
status_t BMessage::FindString(const char* name, int32 index, const char** value) const
{
    if (!value)
        return B_BAD_VALUE;
    const Value* v;
    status_t status = Locate(name, B_STRING_TYPE, index, &v);
    if (status != B_OK)
        return status;
    *value = v->bytes.c_str();
    return B_OK;
}

status_t BMessage::FindString(const char* name, BString* value) const { return FindString(name, 0, value); }

status_t BMessage::FindString(const char* name, int32 index, BString* value) const
{
    if (!value)
        return B_BAD_VALUE;
    const char* s;
    status_t status = FindString(name, index, &s);
    if (status == B_OK)
        value->SetTo(s);
    return status;
}

// Each use defines two functions, one for index 0 and one for a given index. The C++ type must be
// as wide as the type code's fixed size, because FindFixed copies that many bytes.
#define RW_FIND(Name, Type, Code)                                                                  \
    status_t BMessage::Find##Name(const char* n, Type* v) const { return FindFixed(n, Code, 0, v); } \
    status_t BMessage::Find##Name(const char* n, int32 i, Type* v) const { return FindFixed(n, Code, i, v); }
RW_FIND(Int8, int8, B_INT8_TYPE)
RW_FIND(UInt8, uint8, B_UINT8_TYPE)
RW_FIND(Int16, int16, B_INT16_TYPE)
RW_FIND(UInt16, uint16, B_UINT16_TYPE)
RW_FIND(Int32, int32, B_INT32_TYPE)
RW_FIND(UInt32, uint32, B_UINT32_TYPE)
RW_FIND(Int64, int64, B_INT64_TYPE)
RW_FIND(UInt64, uint64, B_UINT64_TYPE)
RW_FIND(Float, float, B_FLOAT_TYPE)
RW_FIND(Double, double, B_DOUBLE_TYPE)
#undef RW_FIND

status_t BMessage::FindBool(const char* n, bool* v) const { return FindBool(n, 0, v); }

status_t BMessage::FindBool(const char* n, int32 i, bool* v) const
{
    uint8 b = 0;
    if (!v)
        return B_BAD_VALUE;
    status_t status = FindFixed(n, B_BOOL_TYPE, i, &b);
    // Any nonzero byte counts as true, since unflattened or raw data may hold something other than
    // 1. On failure the caller's variable keeps its value.
    if (status == B_OK)
        *v = b != 0;
    return status;
}

status_t BMessage::FindPoint(const char* n, BPoint* v) const { return FindPoint(n, 0, v); }

status_t BMessage::FindPoint(const char* n, int32 i, BPoint* v) const
{
    float b[2];
    if (!v)
        return B_BAD_VALUE;
    // Here T is float[2], so the copy is 8 bytes and fills both coordinates at once.
    status_t status = FindFixed(n, B_POINT_TYPE, i, &b);
    if (status == B_OK)
        v->Set(b[0], b[1]);
    return status;
}

status_t BMessage::FindRect(const char* n, BRect* v) const { return FindRect(n, 0, v); }

status_t BMessage::FindRect(const char* n, int32 i, BRect* v) const
{
    float b[4];
    if (!v)
        return B_BAD_VALUE;
    status_t status = FindFixed(n, B_RECT_TYPE, i, &b);
    if (status == B_OK)
        v->Set(b[0], b[1], b[2], b[3]);
    return status;
}

status_t BMessage::FindRef(const char* n, entry_ref* ref) const { return FindRef(n, 0, ref); }

status_t BMessage::FindRef(const char* name, int32 index, entry_ref* ref) const
{
    if (!ref)
        return B_BAD_VALUE;
    const Value* v;
    status_t status = Locate(name, B_REF_TYPE, index, &v);
    if (status != B_OK)
        return status;
    uint64 dev, dir;
    // These offsets need no length check: a stored ref has at least 17 bytes, because it came from
    // RefBytes or passed ValidRefBytes.
    memcpy(&dev, v->bytes.data(), 8);
    memcpy(&dir, v->bytes.data() + 8, 8);
    ref->device = dev_t(dev);
    ref->directory = ino_t(dir);
    // The name has no stored terminator; c_str() supplies the one that ends it. Device and
    // directory are already set by now, so a failing set_name still leaves them changed.
    return ref->set_name(v->bytes[16] ? v->bytes.c_str() + 17 : nullptr);
}

status_t BMessage::FindPointer(const char* n, void** p) const { return FindPointer(n, 0, p); }

status_t BMessage::FindPointer(const char* n, int32 i, void** p) const
{
    uint64 raw;
    if (!p)
        return B_BAD_VALUE;
    status_t status = FindFixed(n, B_POINTER_TYPE, i, &raw);
    if (status == B_OK)
        *p = reinterpret_cast<void*>(uintptr_t(raw));
    return status;
}

status_t BMessage::FindMessenger(const char* n, BMessenger* m) const { return FindMessenger(n, 0, m); }

status_t BMessage::FindMessenger(const char* name, int32 index, BMessenger* m) const
{
    if (!m)
        return B_BAD_VALUE;
    const Value* v;
    status_t status = Locate(name, B_MESSENGER_TYPE, index, &v);
    if (status != B_OK)
        return status;
    int32 flag;
    // Fills the messenger's fields directly, without asking whether the looper still exists. One
    // that came through Unflatten reads back as id -1 and token -1.
    memcpy(&m->fLooperId, v->bytes.data(), 8);
    memcpy(&m->fToken, v->bytes.data() + 8, 4);
    memcpy(&flag, v->bytes.data() + 12, 4);
    m->fPreferred = flag != 0;
    return B_OK;
}

status_t BMessage::FindMessage(const char* n, BMessage* m) const { return FindMessage(n, 0, m); }

status_t BMessage::FindMessage(const char* name, int32 index, BMessage* m) const
{
    if (!m)
        return B_BAD_VALUE;
    const Value* v;
    status_t status = Locate(name, B_MESSAGE_TYPE, index, &v);
    if (status != B_OK)
        return status;
    *m = *v->message;
    return B_OK;
}

// Reads the first value. B_ANY_TYPE is accepted as the type, which allows access to the raw bytes
// without knowing it.
status_t BMessage::FindData(const char* n, type_code t, const void** d, ssize_t* s) const
{
    return FindData(n, t, 0, d, s);
}

status_t BMessage::FindData(const char* name, type_code type, int32 index, const void** data,
                            ssize_t* numBytes) const
{
    if (!data)
        return B_BAD_VALUE;
    const Value* v;
    status_t status = Locate(name, type, index, &v);
    if (status != B_OK)
        return status;
    // A nested message has no byte form in memory.
    if (v->message)
        return B_BAD_TYPE;
    *data = v->bytes.data();
    // The size counts every stored byte, so a string's terminator is included: "abc" reports 4.
    if (numBytes)
        *numBytes = ssize_t(v->bytes.size());
    return B_OK;
}

const char* BMessage::GetString(const char* name, const char* defaultValue) const
{
    return GetString(name, 0, defaultValue);
}

const char* BMessage::GetString(const char* name, int32 index, const char* defaultValue) const
{
    const char* s;
    // The result points either into the message or to the caller's own default. The default covers
    // every failure, including a field of another type.
    return FindString(name, index, &s) == B_OK ? s : defaultValue;
}

int32 BMessage::GetInt32(const char* name, int32 defaultValue) const
{
    int32 v;
    return FindInt32(name, &v) == B_OK ? v : defaultValue;
}

int64 BMessage::GetInt64(const char* name, int64 defaultValue) const
{
    int64 v;
    return FindInt64(name, &v) == B_OK ? v : defaultValue;
}

bool BMessage::GetBool(const char* name, bool defaultValue) const
{
    bool v;
    return FindBool(name, &v) == B_OK ? v : defaultValue;
}

status_t BMessage::ReplaceString(const char* n, const char* v) { return ReplaceString(n, 0, v); }

status_t BMessage::ReplaceString(const char* name, int32 index, const char* value)
{
    std::string b(value ? value : "");
    b.push_back('\0');
    return ReplaceValue(name, B_STRING_TYPE, index, Value(std::move(b)));
}

status_t BMessage::ReplaceString(const char* n, const BString& v) { return ReplaceString(n, 0, v.String()); }
status_t BMessage::ReplaceString(const char* n, int32 i, const BString& v) { return ReplaceString(n, i, v.String()); }

// Like RW_FIND, but overwriting: the field and index must already exist with this exact type.
#define RW_REPLACE(Name, Type, Code)                                                                       \
    status_t BMessage::Replace##Name(const char* n, Type v) { return ReplaceFixed(n, Code, 0, v); }        \
    status_t BMessage::Replace##Name(const char* n, int32 i, Type v) { return ReplaceFixed(n, Code, i, v); }
RW_REPLACE(Int8, int8, B_INT8_TYPE)
RW_REPLACE(Int16, int16, B_INT16_TYPE)
RW_REPLACE(Int32, int32, B_INT32_TYPE)
RW_REPLACE(UInt32, uint32, B_UINT32_TYPE)
RW_REPLACE(Int64, int64, B_INT64_TYPE)
RW_REPLACE(Float, float, B_FLOAT_TYPE)
RW_REPLACE(Double, double, B_DOUBLE_TYPE)
#undef RW_REPLACE

status_t BMessage::ReplaceBool(const char* n, bool v) { return ReplaceBool(n, 0, v); }
status_t BMessage::ReplaceBool(const char* n, int32 i, bool v) { return ReplaceFixed(n, B_BOOL_TYPE, i, uint8(v ? 1 : 0)); }
status_t BMessage::ReplacePoint(const char* n, BPoint v) { return ReplacePoint(n, 0, v); }

status_t BMessage::ReplacePoint(const char* n, int32 i, BPoint v)
{
    float b[2] = {v.x, v.y};
    return ReplaceFixed(n, B_POINT_TYPE, i, b);
}

status_t BMessage::ReplaceRect(const char* n, BRect v) { return ReplaceRect(n, 0, v); }

status_t BMessage::ReplaceRect(const char* n, int32 i, BRect v)
{
    float b[4] = {v.left, v.top, v.right, v.bottom};
    return ReplaceFixed(n, B_RECT_TYPE, i, b);
}

status_t BMessage::ReplaceRef(const char* n, const entry_ref* r) { return ReplaceRef(n, 0, r); }

status_t BMessage::ReplaceRef(const char* name, int32 index, const entry_ref* ref)
{
    if (!ref)
        return B_BAD_VALUE;
    return ReplaceValue(name, B_REF_TYPE, index, Value(RefBytes(*ref)));
}

status_t BMessage::ReplacePointer(const char* n, const void* p) { return ReplacePointer(n, 0, p); }

status_t BMessage::ReplacePointer(const char* n, int32 i, const void* p)
{
    return ReplaceFixed(n, B_POINTER_TYPE, i, uint64(reinterpret_cast<uintptr_t>(p)));
}

status_t BMessage::ReplaceMessenger(const char* n, const BMessenger& m) { return ReplaceMessenger(n, 0, m); }

status_t BMessage::ReplaceMessenger(const char* n, int32 i, const BMessenger& m)
{
    return ReplaceValue(n, B_MESSENGER_TYPE, i, Value(MessengerBytes(m.fLooperId, m.fToken, m.fPreferred)));
}

status_t BMessage::ReplaceMessage(const char* n, const BMessage* m) { return ReplaceMessage(n, 0, m); }

status_t BMessage::ReplaceMessage(const char* name, int32 index, const BMessage* message)
{
    if (!message)
        return B_BAD_VALUE;
    Value v;
    v.message = std::make_unique<BMessage>(*message);
    return ReplaceValue(name, B_MESSAGE_TYPE, index, std::move(v));
}

status_t BMessage::ReplaceData(const char* n, type_code t, const void* d, ssize_t s)
{
    return ReplaceData(n, t, 0, d, s);
}

status_t BMessage::ReplaceData(const char* name, type_code type, int32 index, const void* data, ssize_t numBytes)
{
    if (numBytes < 0 || (numBytes > 0 && !data))
        return B_BAD_VALUE;
    const Value* v;
    status_t status = Locate(name, type, index, &v);
    if (status != B_OK)
        return status;
    // Adding the bytes to a scratch message applies all of AddData's rules without repeating them,
    // and the real value is untouched if they fail. Pointer, messenger and message types are
    // refused this way, as is B_ANY_TYPE, which Locate would let through.
    BMessage probe;
    status = probe.AddData("x", type, data, numBytes);
    if (status != B_OK)
        return status;
    *const_cast<Value*>(v) = Value(std::string(static_cast<const char*>(data), size_t(numBytes)));
    return B_OK;
}

// Flattening.

void BMessage::FlattenTo(std::string& out) const
{
    // The header is 12 bytes: magic, what and field count. A field follows as name length, name,
    // type, value count and then length-prefixed values. A message with one int32 named "a" takes
    // 12 + 1 + 1 + 4 + 4 + 4 + 4 = 30 bytes. Target and drop details are not written.
    PutU32(out, kMagic);
    PutU32(out, what);
    PutU32(out, uint32(fFields.size()));
    for (const auto& f : fFields) {
        out.push_back(char(uint8(f->name.size())));
        out += f->name;
        PutU32(out, f->type);
        PutU32(out, uint32(f->values.size()));
        for (const Value& v : f->values) {
            if (f->type == B_MESSAGE_TYPE) {
                // The nested message goes into its own buffer first, because its length has to be
                // written ahead of it.
                std::string nested;
                v.message->FlattenTo(nested);
                PutU32(out, uint32(nested.size()));
                out += nested;
            } else if (f->type == B_POINTER_TYPE || f->type == B_MESSENGER_TYPE) {
                PutU32(out, uint32(v.bytes.size()));
                // Addresses and looper ids mean something only inside this process, so zeros of
                // the same length go out in their place. The field keeps its name, type and count.
                out.append(v.bytes.size(), '\0');
            } else {
                PutU32(out, uint32(v.bytes.size()));
                out += v.bytes;
            }
        }
    }
}

std::string BMessage::Flatten() const
{
    std::string out;
    FlattenTo(out);
    return out;
}

ssize_t BMessage::FlattenedSize() const
{
    // Builds the whole flattened form just to measure it, so the cost is that of Flatten() itself.
    return ssize_t(Flatten().size());
}

status_t BMessage::Flatten(char* buffer, ssize_t size) const
{
    if (!buffer)
        return B_BAD_VALUE;
    std::string flat = Flatten();
    // Nothing is written when the buffer is too small, and a larger one keeps its remaining bytes.
    // The size in use is FlattenedSize().
    if (size < ssize_t(flat.size()))
        return B_BUFFER_OVERFLOW;
    memcpy(buffer, flat.data(), flat.size());
    return B_OK;
}

status_t BMessage::Unflatten(const char* buffer, ssize_t size)
{
    // The old contents go first, even if the input turns out to be bad. Target and drop details
    // are not touched.
    MakeEmpty();
    what = 0;
    if (!buffer || size < 0)
        return B_BAD_VALUE;
    if (size > kMaxFlattenedSize)
        return B_BAD_DATA;
    status_t status = UnflattenFrom(reinterpret_cast<const uint8*>(buffer), size_t(size), 0);
    if (status != B_OK) {
        // UnflattenFrom may fail after adding some fields; clearing them means a caller sees
        // either the whole message or an empty one.
        MakeEmpty();
        what = 0;
    }
    return status;
}

// Parses one message that must fill exactly the given bytes, and calls itself for nested ones. It
// appends to the current fields, so it has to start on an empty message. The outermost call has
// depth 0, and the limit bounds how far crafted nesting can grow the stack.
status_t BMessage::UnflattenFrom(const uint8* data, size_t size, int32 depth)
{
    if (depth > kMaxNesting)
        return B_BAD_DATA;
    size_t pos = 0;
    // The position never passes the size, so the subtraction cannot wrap. Testing pos + n <= size
    // instead could overflow for a huge n.
    auto need = [&](size_t n) { return size - pos >= n; };
    if (!need(12) || GetU32(data) != kMagic)
        return B_BAD_DATA;
    what = GetU32(data + 4);
    uint32 fieldCount = GetU32(data + 8);
    pos = 12;
    // The smallest field takes 1 + 1 + 4 + 4 + 4 bytes: a lying count runs
    // out of bytes before it can allocate anything.
    if (fieldCount > (size - pos) / 14)
        return B_BAD_DATA;
    for (uint32 fi = 0; fi < fieldCount; fi++) {
        if (!need(1))
            return B_BAD_DATA;
        size_t nameLength = data[pos++];
        // The extra 8 covers the type and the value count, which are read below without another
        // check.
        if (nameLength == 0 || !need(nameLength + 8))
            return B_BAD_DATA;
        std::string name(reinterpret_cast<const char*>(data + pos), nameLength);
        pos += nameLength;
        // A name with a zero inside would compare as a shorter one in C string lookups. A repeated
        // name would leave the second field out of FindField's reach.
        if (name.find('\0') != std::string::npos || FindField(name.c_str()))
            return B_BAD_DATA;
        type_code type = GetU32(data + pos);
        uint32 count = GetU32(data + pos + 4);
        pos += 8;
        // A value needs at least its 4-byte length, so 40 remaining bytes can hold no more than 10
        // values. This stops a false count early, and the loop still checks each value.
        if (count == 0 || count > (size - pos) / 4 || type == B_ANY_TYPE)
            return B_BAD_DATA;
        auto field = std::make_unique<Field>();
        field->name = std::move(name);
        field->type = type;
        for (uint32 vi = 0; vi < count; vi++) {
            if (!need(4))
                return B_BAD_DATA;
            size_t valueSize = GetU32(data + pos);
            pos += 4;
            if (!need(valueSize))
                return B_BAD_DATA;
            const uint8* p = data + pos;
            ssize_t fixed = FixedSize(type);
            // This is what lets FindFixed copy without looking at the length again.
            if (fixed >= 0 && size_t(fixed) != valueSize)
                return B_BAD_DATA;
            Value v;
            switch (type) {
                case B_STRING_TYPE:
                    if (!ValidStringBytes(p, valueSize))
                        return B_BAD_DATA;
                    v.bytes.assign(reinterpret_cast<const char*>(p), valueSize);
                    break;
                case B_REF_TYPE:
                    if (!ValidRefBytes(p, valueSize))
                        return B_BAD_DATA;
                    v.bytes.assign(reinterpret_cast<const char*>(p), valueSize);
                    break;
                case B_MESSAGE_TYPE: {
                    v.message = std::make_unique<BMessage>();
                    // The child gets exactly valueSize bytes and fails if any are left over, so
                    // its fields cannot run into those of the parent.
                    status_t status = v.message->UnflattenFrom(p, valueSize, depth + 1);
                    if (status != B_OK)
                        return status;
                    break;
                }
                case B_POINTER_TYPE:
                case B_MESSENGER_TYPE:
                    // Null pointer, invalid messenger, whatever was sent.
                    if (type == B_POINTER_TYPE)
                        v.bytes.assign(valueSize, '\0');
                    else
                        v.bytes = MessengerBytes(-1, -1, false);
                    break;
                default:
                    v.bytes.assign(reinterpret_cast<const char*>(p), valueSize);
                    break;
            }
            pos += valueSize;
            field->values.push_back(std::move(v));
        }
        // A field joins the message only once all its values have passed.
        fFields.push_back(std::move(field));
    }
    // Left-over bytes are an error too, so a valid message followed by one extra byte is refused.
    return pos == size ? B_OK : B_BAD_DATA;
}

// Compares the code, the fields and the values, all in order: the same fields added in another
// order count as different. Target and drop details are ignored.
bool BMessage::HasSameData(const BMessage& other) const
{
    if (what != other.what || fFields.size() != other.fFields.size())
        return false;
    for (size_t i = 0; i < fFields.size(); i++) {
        const Field& a = *fFields[i];
        const Field& b = *other.fFields[i];
        if (a.name != b.name || a.type != b.type || a.values.size() != b.values.size())
            return false;
        for (size_t j = 0; j < a.values.size(); j++) {
            if (a.type == B_MESSAGE_TYPE) {
                if (!a.values[j].message->HasSameData(*b.values[j].message))
                    return false;
            } else if (a.values[j].bytes != b.values[j].bytes) {
                // Bytes are compared, not numbers, so floats 0.0 and -0.0 differ while two NaNs
                // with equal bits match. Pointers and messengers compare by their stored bytes.
                return false;
            }
        }
    }
    return true;
}

namespace platform {

// Marks the message as dropped and records both points, which DropPoint() later returns. Copies
// carry them along.
void MessagePrivate::SetDropped(BMessage& message, BPoint where, BPoint offset)
{
    message.fDropped = true;
    message.fDropPoint = where;
    message.fDropOffset = offset;
}

// Stores the token and flag without checking that such a handler exists.
void MessagePrivate::SetTarget(BMessage& message, int32 token, bool preferred)
{
    message.fTarget = token;
    message.fPreferredTarget = preferred;
}

}  // namespace platform

/*
 * Checks BMessage as an ordered store of typed, multi-value fields and as a flat run of bytes. The
 * first tests add, find, replace, remove and copy fields; the later ones flatten messages and feed
 * Unflatten with cut, hand-built and random buffers. EveryType supplies the sample message for the
 * round trip, the truncation and the random test, while small builder functions put together
 * buffers that BMessage itself would not write. Two rules run through the buffer tests: input that
 * doesn't fit the format exactly is refused, and whatever is accepted must survive another round
 * trip.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"

namespace {

TEST(MessageTest, SystemCodes)
{
    EXPECT_EQ(B_QUIT_REQUESTED, 0x5F515251u);
    EXPECT_EQ(B_READY_TO_RUN, rw_fourcc("_RTR"));
    EXPECT_EQ(B_SIMPLE_DATA, rw_fourcc("DATA"));
}

TEST(MessageTest, FieldOperations)
{
    BMessage m(rw_fourcc("test"));
    ASSERT_EQ(m.AddString("name", "Ada"), B_OK);
    // Adding under an existing name appends a value. The char pointer and the BString forms feed
    // the same string field, which now has two values.
    ASSERT_EQ(m.AddString("name", BString("Grace")), B_OK);
    ASSERT_EQ(m.AddInt32("index", 7), B_OK);
    ASSERT_EQ(m.AddBool("flag", true), B_OK);

    struct Case {
        const char* what;
        status_t got;
        status_t expected;
    };
    const char* s = nullptr;
    int32 i = 0;
    bool b = false;
    int64 l = 0;
    // The calls run while the table is being filled, from top to bottom, so a row sees what the
    // rows above it changed. The loop below just compares the stored results; moving a row can
    // change its outcome.
    Case cases[] = {
        {"string 0", m.FindString("name", &s), B_OK},
        {"string 1", m.FindString("name", 1, &s), B_OK},
        {"past the end", m.FindString("name", 2, &s), B_BAD_INDEX},
        {"negative index", m.FindString("name", -1, &s), B_BAD_INDEX},
        {"missing", m.FindString("nothing", &s), B_NAME_NOT_FOUND},
        {"other type", m.FindInt32("name", &i), B_BAD_TYPE},
        {"int32", m.FindInt32("index", &i), B_OK},
        {"int64 of int32", m.FindInt64("index", &l), B_BAD_TYPE},
        {"bool", m.FindBool("flag", &b), B_OK},
        {"add of another type", m.AddInt32("name", 1), B_BAD_TYPE},
        {"empty name", m.AddInt32("", 1), B_BAD_VALUE},
        {"null name", m.AddInt32(nullptr, 1), B_BAD_VALUE},
        {"null output", m.FindInt32("index", static_cast<int32*>(nullptr)), B_BAD_VALUE},
        {"replace", m.ReplaceInt32("index", 9), B_OK},
        {"replace past end", m.ReplaceInt32("index", 1, 9), B_BAD_INDEX},
        {"replace other type", m.ReplaceString("index", "x"), B_BAD_TYPE},
        {"replace missing", m.ReplaceBool("nothing", true), B_NAME_NOT_FOUND},
        {"remove data past end", m.RemoveData("name", 5), B_BAD_INDEX},
        {"remove missing", m.RemoveName("nothing"), B_NAME_NOT_FOUND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // The valid replace set 9, and the refused calls after it must not have touched that value.
    EXPECT_EQ(m.GetInt32("index", 0), 9);
    EXPECT_STREQ(m.GetString("name", 1, ""), "Grace");
    EXPECT_STREQ(m.GetString("nothing", "dflt"), "dflt");

    type_code type = 0;
    int32 count = 0;
    ASSERT_EQ(m.GetInfo("name", &type, &count), B_OK);
    EXPECT_EQ(type, B_STRING_TYPE);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(m.GetInfo("nothing", &type, &count), B_NAME_NOT_FOUND);

    // Fields keep insertion order.
    const char* names[] = {"name", "index", "flag"};
    for (int32 k = 0; k < 3; k++) {
        char* name = nullptr;
        ASSERT_EQ(m.GetInfo(B_ANY_TYPE, k, &name, &type, &count), B_OK);
        EXPECT_STREQ(name, names[k]);
    }
    char* name = nullptr;
    EXPECT_EQ(m.GetInfo(B_ANY_TYPE, 3, &name, &type), B_BAD_INDEX);
    // With a concrete type and no such field the answer is B_BAD_TYPE, whereas running past the
    // end of all fields gives B_BAD_INDEX.
    EXPECT_EQ(m.GetInfo(B_RECT_TYPE, 0, &name, &type), B_BAD_TYPE);
    EXPECT_EQ(m.CountNames(B_ANY_TYPE), 3);
    EXPECT_EQ(m.CountNames(B_STRING_TYPE), 1);

    // Removing the last value removes the field.
    EXPECT_EQ(m.RemoveData("name", 0), B_OK);
    // Later values move down when one is removed: "Grace" was at index 1 and is now at 0.
    EXPECT_STREQ(m.GetString("name", ""), "Grace");
    EXPECT_EQ(m.RemoveData("name", 0), B_OK);
    EXPECT_FALSE(m.HasString("name"));
    EXPECT_EQ(m.CountNames(B_ANY_TYPE), 2);
    EXPECT_EQ(m.RemoveName("flag"), B_OK);
    EXPECT_FALSE(m.IsEmpty());
    m.MakeEmpty();
    EXPECT_TRUE(m.IsEmpty());
    // MakeEmpty() drops the fields but keeps the message code.
    EXPECT_EQ(m.what, uint32(rw_fourcc("test")));
}

TEST(MessageTest, CopiesAreDeep)
{
    BMessage inner(rw_fourcc("innr"));
    inner.AddString("s", "deep");
    BMessage a(rw_fourcc("copy"));
    a.AddMessage("inner", &inner);
    entry_ref ref(3, 4, "leaf");
    a.AddRef("ref", &ref);
    BMessage b(a);
    // Changes a after b was copied from it. If the two shared storage, c would find (5, 6,
    // "other") below instead of (3, 4, "leaf").
    a.ReplaceRef("ref", &(ref = entry_ref(5, 6, "other")));
    BMessage c;
    // Assigning from b puts the data through both ways of copying, the constructor and the
    // assignment.
    c = b;
    BMessage found;
    ASSERT_EQ(c.FindMessage("inner", &found), B_OK);
    EXPECT_STREQ(found.GetString("s"), "deep");
    entry_ref got;
    ASSERT_EQ(c.FindRef("ref", &got), B_OK);
    EXPECT_EQ(got, entry_ref(3, 4, "leaf"));
    EXPECT_TRUE(c.HasSameData(b));
    EXPECT_FALSE(c.HasSameData(a));
}

// A message with one field of every type.
BMessage EveryType()
{
    // Pointer and messenger fields are left out; the round-trip test adds them itself, since their
    // values don't survive flattening.
    BMessage m(rw_fourcc("all "));
    m.AddString("string", "héllo");
    m.AddString("string", "");
    m.AddInt8("int8", -8);
    // The unsigned samples lie above the signed maximum of their size, so a mix-up shows: 200 read
    // as int8 would be -56, and 60000 read as int16 would be -5536.
    m.AddUInt8("uint8", 200);
    m.AddInt16("int16", -1600);
    m.AddUInt16("uint16", 60000);
    m.AddInt32("int32", -320000);
    m.AddUInt32("uint32", 0xdeadbeef);
    // Needs more than 32 bits, so a value cut to half its width could not compare equal.
    m.AddInt64("int64", -(int64(1) << 40));
    m.AddUInt64("uint64", ~uint64(0));
    m.AddBool("bool", true);
    m.AddBool("bool", false);
    m.AddFloat("float", 1.5f);
    m.AddDouble("double", -2.25);
    m.AddPoint("point", BPoint(3, 4));
    m.AddRect("rect", BRect(1, 2, 3, 4));
    entry_ref ref(7, 8, "file name");
    m.AddRef("ref", &ref);
    // A default entry_ref has no name, a state that must stay different from a ref with a name.
    entry_ref unnamed;
    m.AddRef("ref", &unnamed);
    // Five bytes with a zero in front and no terminator, so treating them as a C string would lose
    // them all.
    const char raw[] = {0, 1, 2, 3, 'x'};
    m.AddData("raw", B_RAW_TYPE, raw, sizeof(raw));
    // Null data is fine as long as the size is 0; with a size of 3 it is refused in
    // AddDataRefusesTypesWithTheirOwnForm.
    m.AddData("empty raw", rw_fourcc("EMTY"), nullptr, 0);
    BMessage inner(rw_fourcc("innr"));
    inner.AddInt32("depth", 1);
    m.AddMessage("message", &inner);
    return m;
}

TEST(MessageTest, FlattenRoundTripOfEveryType)
{
    BMessage m = EveryType();
    int dummy;
    m.AddPointer("pointer", &dummy);
    BMessage self(rw_fourcc("self"));
    BMessenger messenger;
    m.AddMessenger("messenger", messenger);

    std::string flat = m.Flatten();
    EXPECT_EQ(ssize_t(flat.size()), m.FlattenedSize());
    std::vector<char> buffer(flat.size());
    // One byte too few must be refused. The next line passes the exact size, so FlattenedSize()
    // can be trusted as the buffer size to allocate.
    EXPECT_EQ(m.Flatten(buffer.data(), ssize_t(buffer.size()) - 1), B_BUFFER_OVERFLOW);
    ASSERT_EQ(m.Flatten(buffer.data(), ssize_t(buffer.size())), B_OK);

    BMessage back;
    ASSERT_EQ(back.Unflatten(buffer.data(), ssize_t(buffer.size())), B_OK);
    EXPECT_EQ(back.what, m.what);
    EXPECT_STREQ(back.GetString("string", 0, nullptr), "héllo");
    EXPECT_STREQ(back.GetString("string", 1, nullptr), "");
    int8 i8; uint8 u8; int16 i16; uint16 u16; int32 i32; uint32 u32; int64 i64; uint64 u64;
    // ptr starts out non-null, so finding null later proves that FindPointer wrote to it.
    bool b; float f; double d; BPoint p; BRect r; entry_ref ref; void* ptr = &dummy;
    ASSERT_EQ(back.FindInt8("int8", &i8), B_OK); EXPECT_EQ(i8, -8);
    ASSERT_EQ(back.FindUInt8("uint8", &u8), B_OK); EXPECT_EQ(u8, 200);
    ASSERT_EQ(back.FindInt16("int16", &i16), B_OK); EXPECT_EQ(i16, -1600);
    ASSERT_EQ(back.FindUInt16("uint16", &u16), B_OK); EXPECT_EQ(u16, 60000);
    ASSERT_EQ(back.FindInt32("int32", &i32), B_OK); EXPECT_EQ(i32, -320000);
    ASSERT_EQ(back.FindUInt32("uint32", &u32), B_OK); EXPECT_EQ(u32, 0xdeadbeef);
    ASSERT_EQ(back.FindInt64("int64", &i64), B_OK); EXPECT_EQ(i64, -(int64(1) << 40));
    ASSERT_EQ(back.FindUInt64("uint64", &u64), B_OK); EXPECT_EQ(u64, ~uint64(0));
    ASSERT_EQ(back.FindBool("bool", 1, &b), B_OK); EXPECT_FALSE(b);
    ASSERT_EQ(back.FindFloat("float", &f), B_OK); EXPECT_EQ(f, 1.5f);
    ASSERT_EQ(back.FindDouble("double", &d), B_OK); EXPECT_EQ(d, -2.25);
    ASSERT_EQ(back.FindPoint("point", &p), B_OK); EXPECT_EQ(p, BPoint(3, 4));
    ASSERT_EQ(back.FindRect("rect", &r), B_OK); EXPECT_EQ(r, BRect(1, 2, 3, 4));
    ASSERT_EQ(back.FindRef("ref", &ref), B_OK); EXPECT_EQ(ref, entry_ref(7, 8, "file name"));
    // ref still holds "file name" from the line above, so reading the unnamed one has to clear the
    // name.
    ASSERT_EQ(back.FindRef("ref", 1, &ref), B_OK); EXPECT_EQ(ref.name, nullptr);
    const void* data; ssize_t size;
    ASSERT_EQ(back.FindData("raw", B_RAW_TYPE, &data, &size), B_OK);
    ASSERT_EQ(size, 5); EXPECT_EQ(memcmp(data, "\0\1\2\3x", 5), 0);
    ASSERT_EQ(back.FindData("empty raw", rw_fourcc("EMTY"), &data, &size), B_OK); EXPECT_EQ(size, 0);
    BMessage inner;
    ASSERT_EQ(back.FindMessage("message", &inner), B_OK); EXPECT_EQ(inner.GetInt32("depth", 0), 1);
    // Pointers and messengers mean nothing elsewhere: they come back null.
    ASSERT_EQ(back.FindPointer("pointer", &ptr), B_OK); EXPECT_EQ(ptr, nullptr);
    BMessenger gotMessenger;
    ASSERT_EQ(back.FindMessenger("messenger", &gotMessenger), B_OK);
    EXPECT_FALSE(gotMessenger.IsValid());

    // The bytes match although m holds the address of dummy and back holds null, so the flat form
    // does not carry the pointer's value. Equal bytes also mean that field order and types were
    // kept.
    EXPECT_EQ(back.Flatten(), flat);
}

TEST(MessageTest, UnflattenRefusesEveryTruncation)
{
    std::string flat = EveryType().Flatten();
    // Tries each length from 0 to one byte less than the whole buffer.
    for (size_t n = 0; n < flat.size(); n++) {
        BMessage m(rw_fourcc("keep"));
        // The message starts with a field of its own, so IsEmpty() afterwards shows that a refused
        // buffer leaves neither old nor half-read fields behind.
        m.AddInt32("x", 1);
        EXPECT_EQ(m.Unflatten(flat.data(), ssize_t(n)), B_BAD_DATA) << "prefix " << n;
        EXPECT_TRUE(m.IsEmpty());
    }
    // A single extra byte is refused too: the content has to end exactly where the buffer does.
    std::string longer = flat + '\0';
    BMessage m;
    EXPECT_EQ(m.Unflatten(longer.data(), ssize_t(longer.size())), B_BAD_DATA);
    // A null buffer counts as a wrong argument, not as bad data, and has its own code.
    EXPECT_EQ(m.Unflatten(nullptr, 4), B_BAD_VALUE);
}

// Builders for hand-made buffers.
void U32(std::string& s, uint32 v)
{
    // Writes the low byte first: 0x314D5752 becomes 52 57 4D 31.
    for (int i = 0; i < 4; i++)
        s.push_back(char((v >> (8 * i)) & 0xff));
}

std::string Header(uint32 fields)
{
    // The header is always 12 bytes: magic, message code and field count, four bytes each. The
    // count is the caller's claim and need not match what follows.
    std::string s;
    U32(s, 0x314D5752);
    U32(s, rw_fourcc("what"));
    U32(s, fields);
    return s;
}

std::string FieldHead(const std::string& name, type_code type, uint32 count)
{
    // One length byte, the name without a terminator, then type and value count. For "i" that
    // makes 1 + 1 + 4 + 4 = 10 bytes. A name longer than 255 bytes would not fit the length byte.
    std::string s;
    s.push_back(char(name.size()));
    s += name;
    U32(s, type);
    U32(s, count);
    return s;
}

std::string Value(const std::string& bytes, uint32 size)
{
    // The size is passed apart from the bytes so that a case can claim a wrong one.
    std::string s;
    U32(s, size);
    return s + bytes;
}

std::string Nested(int depth)
{
    // Depth 0 is a bare header, and each further level wraps the one before as the value of a
    // field "m". Nested(1) therefore has 12 + 10 + 4 + 12 = 38 bytes.
    if (depth == 0)
        return Header(0);
    std::string inner = Nested(depth - 1);
    return Header(1) + FieldHead("m", B_MESSAGE_TYPE, 1) + Value(inner, uint32(inner.size()));
}

TEST(MessageTest, UnflattenRefusesLiesAndMalformedValues)
{
    std::string int32Value = Value(std::string(4, '\1'), 4);
    // The valid rows show that the builders write the real format; without them the refusals could
    // all come from a mistake in the builders. Most other rows bend one detail of a valid buffer.
    // A ref value needs a flag byte after its first 16 bytes, so 16 bytes are too short, and 17
    // ending in 2 fail on the flag. The two nesting rows stand on either side of the limit.
    struct Case {
        const char* what;
        std::string buffer;
        status_t expected;
    } cases[] = {
        {"valid empty", Header(0), B_OK},
        {"valid int32", Header(1) + FieldHead("i", B_INT32_TYPE, 1) + int32Value, B_OK},
        {"bad magic", std::string("XXXX") + Header(0).substr(4), B_BAD_DATA},
        {"huge field count", Header(0xffffffff), B_BAD_DATA},
        {"field count too high", Header(2) + FieldHead("i", B_INT32_TYPE, 1) + int32Value, B_BAD_DATA},
        {"huge value count", Header(1) + FieldHead("i", B_INT32_TYPE, 0x7fffffff) + int32Value, B_BAD_DATA},
        {"zero value count", Header(1) + FieldHead("i", B_INT32_TYPE, 0), B_BAD_DATA},
        {"lying value size", Header(1) + FieldHead("i", B_INT32_TYPE, 1) + Value("abcd", 0xfffffff0), B_BAD_DATA},
        {"wrong fixed size", Header(1) + FieldHead("i", B_INT32_TYPE, 1) + Value("abc", 3), B_BAD_DATA},
        {"empty name", Header(1) + FieldHead("", B_INT32_TYPE, 1) + int32Value, B_BAD_DATA},
        {"zero in name", Header(1) + FieldHead(std::string("a\0b", 3), B_INT32_TYPE, 1) + int32Value, B_BAD_DATA},
        {"repeated name", Header(2) + FieldHead("i", B_INT32_TYPE, 1) + int32Value +
                              FieldHead("i", B_INT32_TYPE, 1) + int32Value, B_BAD_DATA},
        {"string without zero", Header(1) + FieldHead("s", B_STRING_TYPE, 1) + Value("ab", 2), B_BAD_DATA},
        {"string with inner zero", Header(1) + FieldHead("s", B_STRING_TYPE, 1) + Value(std::string("a\0b\0", 4), 4), B_BAD_DATA},
        {"empty string value", Header(1) + FieldHead("s", B_STRING_TYPE, 1) + Value("", 0), B_BAD_DATA},
        {"ref too short", Header(1) + FieldHead("r", B_REF_TYPE, 1) + Value(std::string(16, '\0'), 16), B_BAD_DATA},
        {"ref bad flag", Header(1) + FieldHead("r", B_REF_TYPE, 1) + Value(std::string(16, '\0') + "\2", 17), B_BAD_DATA},
        {"any type", Header(1) + FieldHead("x", B_ANY_TYPE, 1) + Value("", 0), B_BAD_DATA},
        {"nested garbage", Header(1) + FieldHead("m", B_MESSAGE_TYPE, 1) + Value("garbagegarbage", 14), B_BAD_DATA},
        {"nesting at the limit", Nested(BMessage::kMaxNesting), B_OK},
        {"nesting too deep", Nested(BMessage::kMaxNesting + 1), B_BAD_DATA},
    };
    for (const Case& c : cases) {
        BMessage m;
        EXPECT_EQ(m.Unflatten(c.buffer.data(), ssize_t(c.buffer.size())), c.expected) << c.what;
    }
    // The length byte announces 255 characters and they are all there, but the buffer ends where
    // type and count should follow.
    std::string name256 = Header(1) + std::string(1, char(255)) + std::string(255, 'n');
    BMessage m;
    EXPECT_EQ(m.Unflatten(name256.data(), ssize_t(name256.size())), B_BAD_DATA);
    // Over the size cap, whatever the content.
    std::vector<char> big(size_t(BMessage::kMaxFlattenedSize) + 1, 0);
    // Puts a valid header in front, so the refusal cannot come from the magic.
    memcpy(big.data(), Header(0).data(), 12);
    EXPECT_EQ(m.Unflatten(big.data(), ssize_t(big.size())), B_BAD_DATA);
}

TEST(MessageTest, UnflattenSurvivesRandomBytes)
{
    // The fixed seed gives the same buffers on each run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    std::string valid = EveryType().Flatten();
    for (int round = 0; round < 2000; round++) {
        std::string buffer = valid;
        // Flip a few bytes of a valid buffer, or use pure noise.
        if (round % 4 == 0) {
            // Every fourth round uses noise of 0 to 255 bytes, the empty buffer included.
            buffer.resize(rng() % 256);
            for (char& c : buffer)
                c = char(rng());
        } else {
            // Three picks may hit the same place or write the byte that was there, so some of
            // these buffers stay valid.
            for (int k = 0; k < 3; k++)
                buffer[rng() % buffer.size()] = char(rng());
        }
        BMessage m;
        // Either result is fine for random input. What counts is that Unflatten returns, and that
        // a message it accepts flattens into a buffer that gives the same data again.
        if (m.Unflatten(buffer.data(), ssize_t(buffer.size())) == B_OK) {
            std::string again = m.Flatten();
            BMessage n;
            ASSERT_EQ(n.Unflatten(again.data(), ssize_t(again.size())), B_OK);
            EXPECT_TRUE(n.HasSameData(m));
        }
    }
}

TEST(MessageTest, AddDataRefusesTypesWithTheirOwnForm)
{
    BMessage m;
    int32 v = 1;
    // Messages and pointers have their own Add methods, so raw bytes under these types are refused
    // whatever their size.
    EXPECT_EQ(m.AddData("m", B_MESSAGE_TYPE, &v, 4), B_BAD_TYPE);
    EXPECT_EQ(m.AddData("p", B_POINTER_TYPE, &v, 4), B_BAD_TYPE);
    // Types of fixed size insist on that size: an int32 needs 4 bytes, so 2 are refused.
    EXPECT_EQ(m.AddData("i", B_INT32_TYPE, &v, 2), B_BAD_VALUE);
    // The size of a string has to include its terminator: "ab" takes 3 bytes, and with 2 the zero
    // would be missing.
    EXPECT_EQ(m.AddData("s", B_STRING_TYPE, "ab", 2), B_BAD_VALUE);
    EXPECT_EQ(m.AddData("s", B_STRING_TYPE, "ab", 3), B_OK);
    EXPECT_STREQ(m.GetString("s"), "ab");
    EXPECT_EQ(m.AddData("i", B_INT32_TYPE, &v, 4), B_OK);
    EXPECT_EQ(m.GetInt32("i", 0), 1);
    EXPECT_EQ(m.AddData("n", B_RAW_TYPE, nullptr, 3), B_BAD_VALUE);
}

TEST(MessageTest, DropState)
{
    BMessage m(B_SIMPLE_DATA);
    EXPECT_FALSE(m.WasDropped());
    platform::MessagePrivate::SetDropped(m, BPoint(10, 20), BPoint(1, 2));
    // The drop state is not a field, yet a copy has to carry it along.
    BMessage copy(m);
    EXPECT_TRUE(copy.WasDropped());
    BPoint offset;
    EXPECT_EQ(copy.DropPoint(&offset), BPoint(10, 20));
    EXPECT_EQ(offset, BPoint(1, 2));
}

}  // namespace

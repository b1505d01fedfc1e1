/*
 * Exercises a JSON value type through parsing, reading, changing and writing. Most tests go
 * through MustParse, which turns text into a value and reports a parse error as a test failure;
 * the tests for refused input call Json::Parse directly to look at its result, its error text and
 * the untouched output. Serialize closes the circle: what it writes is parsed again or compared
 * with the exact text. The tables hold one input per row, so a new case is usually a new row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/support/Json.h"

using platform::Json;

namespace {

// Uses EXPECT because an ASSERT cannot return from a function with a result. After a failed parse
// the caller still gets a value and goes on, with the failure recorded.
Json MustParse(std::string_view text)
{
    Json value;
    std::string error;
    EXPECT_TRUE(Json::Parse(text, value, error)) << text << ": " << error;
    return value;
}

// Depth 2 gives "[[]]": as many opening as closing brackets, so the text is well formed and depth
// is the one thing that can make it fail.
std::string Nested(int depth)
{
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

}  // namespace

TEST(JsonTest, RoundTripsKeepValueAndOneLine)
{
    // The integers in the third row are the two ends of int64. In the raw strings a \n is a JSON
    // escape of two characters, not a line break, so the parser has to decode it and the writer to
    // escape it again.
    const char* cases[] = {
        "null",
        "true",
        "[false,0,-1,9223372036854775807,-9223372036854775808]",
        "[0.5,-2.25e-10,1e+300,123456789012345680000]",
        R"({"op":"dump","ids":[1,2,3],"deep":{"a":{"b":[{}]}},"e":[]})",
        R"(["line\nbreak","tab\t","quote\"","back\\slash","nul\u0000","\u007f"])",
        R"(["caf\u00e9","日本語","\ud83d\ude00","\u2028\u2029"])",
        "\"\"",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        Json first = MustParse(text);
        std::string line = first.Serialize();
        // A line break inside a string must come out escaped; a raw one would split the value over
        // two lines for a reader that takes one value per line.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
        EXPECT_EQ(MustParse(line), first);
        // Serializing is stable once parsed back.
        EXPECT_EQ(MustParse(line).Serialize(), line);
    }
}

TEST(JsonTest, ObjectKeepsInsertionOrderAndLastDuplicate)
{
    // The second "a" replaces the value 2 with 4 but keeps the place of the first, so the size is
    // 3 and "a" stays between "z" and "m".
    Json v = MustParse(R"({"z":1,"a":2,"m":3,"a":4})");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v.members()[0].first, "z");
    EXPECT_EQ(v.members()[1].first, "a");
    EXPECT_EQ(v.get("a").AsInt(), 4);
    EXPECT_EQ(v.Serialize(), R"({"z":1,"a":4,"m":3})");

    // The same holds past the point where keys are found by hash.
    std::string big = "{";
    // Builds k0 to k19 with their own numbers as values. The repeated k3 after the loop also
    // closes the object, so the trailing comma of the last round is followed by a key.
    for (int i = 0; i < 20; ++i)
        big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    big += "\"k3\":\"again\"}";
    Json b = MustParse(big);
    EXPECT_EQ(b.size(), 20u);
    EXPECT_EQ(b.members()[3].first, "k3");
    EXPECT_EQ(b.get("k3").AsString(), "again");
}

TEST(JsonTest, AccessorsFallBackOnMissingOrWrongType)
{
    Json v = MustParse(R"({"s":"text","n":42,"d":2.5,"b":true,"big":1e300,"whole":3.0})");
    EXPECT_TRUE(v.get("missing").IsNull());
    // get on a string yields null just as a missing key does, so lookups can be chained without a
    // check at every step.
    EXPECT_TRUE(v.get("s").get("nested").IsNull());
    EXPECT_EQ(v.get("s").AsString(), "text");
    EXPECT_EQ(v.get("n").AsString("dflt"), "dflt");
    EXPECT_EQ(v.get("n").AsInt(), 42);
    EXPECT_EQ(v.get("s").AsInt(-1), -1);
    EXPECT_EQ(v.get("d").AsInt(-1), -1);  // not an integer
    EXPECT_EQ(v.get("big").AsInt(-1), -1);  // beyond int64
    // 3.0 has no fraction and fits, so it reads as the integer 3, unlike 2.5 above.
    EXPECT_EQ(v.get("whole").AsInt(-1), 3);
    EXPECT_DOUBLE_EQ(v.get("n").AsDouble(), 42.0);
    EXPECT_TRUE(v.get("b").AsBool());
    // The number 42 does not count as true; the result is the fallback handed in.
    EXPECT_TRUE(v.get("n").AsBool(true));
    EXPECT_TRUE(v.at(0).IsNull());
    EXPECT_TRUE(MustParse("[1]").at(1).IsNull());
}

TEST(JsonTest, BuildsValuesAndWritesSpecialNumbersAsNull)
{
    // A fresh value is null; the first set turns it into an object.
    Json v;
    v.set("name", "Ann");
    v.set("count", 3);
    v.set("name", "Bea");  // replaces in place
    // set hands back the stored value, so push adds to the list inside the object and not to a
    // copy.
    v.set("list", Json::MakeArray()).push(1.5);
    v.set("nan", std::nan(""));
    v.set("inf", HUGE_VAL);
    // 2^64-1 does not fit int64 and is held as a double, whose nearest value is 2^64. That is why
    // the written number ends in 616 and not 615.
    v.set("huge", uint64(18446744073709551615ull));
    EXPECT_EQ(v.Serialize(),
              R"({"name":"Bea","count":3,"list":[1.5],"nan":null,"inf":null,"huge":18446744073709551616})");
    // The result tells whether the key was there: true the first time, false once it is gone.
    EXPECT_TRUE(v.erase("nan"));
    EXPECT_FALSE(v.erase("nan"));
    EXPECT_FALSE(v.has("nan"));
}

TEST(JsonTest, InvalidUtf8IsWrittenAsReplacement)
{
    // One replacement is written per bad byte, not per bad sequence: the three bytes of an encoded
    // surrogate give three.
    struct Case {
        std::string bytes;
        const char* written;
    } cases[] = {
        {"ok\xff", R"("ok\ufffd")"},
        {"\xc3", R"("\ufffd")"},                    // truncated sequence
        {"\xc0\xaf", R"("\ufffd\ufffd")"},          // overlong slash
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
        {"\xc3\xa9", "\"\xc3\xa9\""},               // valid stays raw
    };
    for (const Case& c : cases) {
        std::string line = Json(c.bytes).Serialize();
        EXPECT_EQ(line, c.written);
        // What was written for broken bytes must itself be JSON that the parser takes.
        MustParse(line);
    }
}

TEST(JsonTest, MalformedInputIsRefused)
{
    // text is a std::string because some rows are put together at run time. what is a part of the
    // expected message, not the whole. In the last row the object counts as a level too: 1 + 64
    // arrays make 65, one more than allowed.
    struct Case {
        std::string text;
        const char* what;
    } cases[] = {
        {"", "unexpected end"},
        {"   ", "unexpected end"},
        {"{\"a\":1", "unterminated object"},
        {"[1,2", "unterminated array"},
        {"\"abc", "unterminated string"},
        {"[1,]", "unexpected character"},
        {"{\"a\" 1}", "expected ':'"},
        {"{a:1}", "expected a string key"},
        {"{\"a\":1,}", "expected a string key"},
        {"[1 2]", "expected ','"},
        {"tru", "invalid literal"},
        {"nul", "invalid literal"},
        {"{} x", "trailing characters"},
        {"1 2", "trailing characters"},
        {"\"\\x\"", "bad escape"},
        {"\"\\u12zz\"", "bad hex digit"},
        {"\"\\u12", "truncated \\u escape"},
        {"\"\\", "truncated escape"},
        {"\"\\ud800\"", "lone high surrogate"},
        {"\"\\ud800\\u0041\"", "lone high surrogate"},
        {"\"\\udc00\"", "lone low surrogate"},
        {"\"a\nb\"", "control character"},
        {"\"\xff\"", "invalid UTF-8"},
        {"\"\xe0\x80\x80\"", "invalid UTF-8"},
        {"01", "leading zero"},
        {"-", "bad number"},
        {"1.", "bad number fraction"},
        {"1e", "bad number exponent"},
        {".5", "unexpected character"},
        {"+1", "unexpected character"},
        {"1e400", "out of range"},
        {"-" + std::string(400, '9'), "out of range"},
        {"NaN", "unexpected character"},
        {Nested(65), "nesting too deep"},
        {"{\"a\":" + Nested(64) + "}", "nesting too deep"},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters so that the number with 400 digits does not flood the trace.
        SCOPED_TRACE(c.text.substr(0, 40));
        // Starts with a known value to show that a failed parse leaves the caller's output as it
        // was.
        Json out = Json("untouched");
        std::string error;
        EXPECT_FALSE(Json::Parse(c.text, out, error));
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
        EXPECT_EQ(out.AsString(), "untouched");
    }
}

TEST(JsonTest, LimitsAreHonoured)
{
    // 64 levels are the deepest accepted by default; the refusal table has 65.
    MustParse(Nested(64));

    Json::Limits limits;
    // With these limits ["abcd"] passes with 8 bytes and a string of 4. {"abcde":1} is 11 bytes
    // and so within the input limit: it fails because keys fall under the string limit as well.
    // The list of nine digits has 9 + 8 + 2 = 19 bytes, more than 16.
    limits.maxInput = 16;
    limits.maxString = 4;
    Json out;
    std::string error;
    EXPECT_TRUE(Json::Parse(R"(["abcd"])", out, error, limits)) << error;
    EXPECT_FALSE(Json::Parse(R"(["abcde"])", out, error, limits));
    EXPECT_NE(error.find("string too long"), std::string::npos);
    EXPECT_FALSE(Json::Parse(R"({"abcde":1})", out, error, limits));
    EXPECT_FALSE(Json::Parse("[1,2,3,4,5,6,7,8,9]", out, error, limits));
    EXPECT_NE(error.find("input too large"), std::string::npos);
}

TEST(JsonTest, NumbersKeepIntegersExactAndHandleExtremes)
{
    Json big = MustParse("9223372036854775808");  // one past int64: a double
    EXPECT_TRUE(big.IsNumber());
    // 2^63 is a power of two and therefore exact as a double, yet out of reach for AsInt, which
    // gives the fallback.
    EXPECT_DOUBLE_EQ(big.AsDouble(), 9223372036854775808.0);
    EXPECT_EQ(big.AsInt(-1), -1);
    EXPECT_EQ(MustParse("9007199254740993").AsInt(), 9007199254740993);  // not exact in a double
    EXPECT_EQ(MustParse("1e-400").AsDouble(-1), 0.0);  // underflow is zero, not an error
    // The same underflow written without an exponent: 400 zeros after the point and then a 1,
    // which is 1e-401.
    EXPECT_EQ(MustParse("0." + std::string(400, '0') + "1").AsDouble(-1), 0.0);
    EXPECT_EQ(MustParse("-0").AsInt(-1), 0);
    EXPECT_EQ(MustParse("-0.0E0").Serialize(), "-0");  // the sign of zero survives
    // Numbers compare by value, so a literal with a fraction part of zero equals the integer.
    EXPECT_EQ(MustParse("1.0"), MustParse("1"));
    EXPECT_FALSE(MustParse("1.5") == MustParse("1"));
}

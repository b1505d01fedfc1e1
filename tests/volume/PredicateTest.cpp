/*
 * A Predicate is built in two ways, from query text with Parse and from a postfix list of operands
 * and operators with FromPostfix. Either way it names the attributes it needs, and Matches takes
 * their values in that same order. The helper Match does this lookup from a map, so the cases can
 * state a file's attributes by name. Malformed and oversized input has to give B_BAD_VALUE, and
 * the wildcard matcher is also tested by itself.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/volume/Predicate.h"

using platform::PostfixItem;
using platform::Predicate;

namespace {

using Values = std::map<std::string, std::string>;

// Builds one slot for each name in Attributes(), in that order, since Matches gets no names. A
// missing attribute is a null pointer, which keeps it apart from one that is present but empty.
// The pointers lead into the map, which outlives the call.
bool Match(const Predicate& p, const Values& values)
{
    std::vector<const std::string*> v;
    for (const std::string& name : p.Attributes()) {
        auto it = values.find(name);
        v.push_back(it == values.end() ? nullptr : &it->second);
    }
    return p.Matches(v);
}

PostfixItem Attr(const char* name)
{
    PostfixItem i;
    i.kind = PostfixItem::kAttr;
    i.text = name;
    return i;
}
// Ignoring case is a property of the string operand, not of the operator that follows it.
PostfixItem Str(const std::string& s, bool ci = false)
{
    PostfixItem i;
    i.kind = PostfixItem::kString;
    i.text = s;
    i.caseInsensitive = ci;
    return i;
}
PostfixItem Op(query_op op)
{
    PostfixItem i;
    i.kind = PostfixItem::kOp;
    i.op = op;
    return i;
}

struct TextCase {
    const char* predicate;
    Values values;
    bool expected;
};

class TextMatch : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextMatch, Evaluates)
{
    const TextCase& c = GetParam();
    Predicate p;
    // ASSERT, because matching means nothing if the text was not parsed.
    ASSERT_EQ(p.Parse(c.predicate), B_OK) << c.predicate;
    EXPECT_EQ(Match(p, c.values), c.expected) << c.predicate;
}

const Values kWork{{"META:group", "Work"}, {"META:name", "Ann Lee"}};
// Present but empty, while kNoGroup lacks the attribute altogether; the presence cases depend on
// this difference.
const Values kEmptyGroup{{"META:group", ""}};
const Values kNoGroup{{"META:name", "Bob"}};

// With only a set to 1, "a==1 || b==2 && c==3" is true through its left side alone, while the same
// text with the || in parentheses fails on the missing c. An unclosed bracket as in "[abc" is
// plain text. The last case needs unsigned bytes: as a signed char, 0x80 would be -128 and sort
// below 0x7f.
INSTANTIATE_TEST_SUITE_P(Cases, TextMatch,
    ::testing::Values(
        // Presence: * and ** match any value, the empty one too; a missing
        // attribute makes == and != both false.
        TextCase{"META:group=*", kWork, true}, TextCase{"META:group=*", kEmptyGroup, true},
        TextCase{"META:group=*", kNoGroup, false}, TextCase{"META:group==\"**\"", kEmptyGroup, true},
        TextCase{"META:group!=Work", kNoGroup, false}, TextCase{"META:group!=Home", kWork, true},
        TextCase{"META:group!=Work", kWork, false},
        // = and == are the same; quoting, escapes and bare values.
        TextCase{"META:group==Work", kWork, true}, TextCase{"META:group = 'Work'", kWork, true},
        TextCase{"META:group==work", kWork, false},
        TextCase{"META:name==\"Ann Lee\"", kWork, true},
        TextCase{"META:name==Ann\\ Lee", kWork, true},
        TextCase{"a==\"x\\\"y\"", Values{{"a", "x\"y"}}, true},
        TextCase{"a==\"\"", Values{{"a", ""}}, true}, TextCase{"a==\"\"", Values{{"a", "x"}}, false},
        // Escaped pattern characters are literal.
        TextCase{"a==\"\\*\"", Values{{"a", "*"}}, true}, TextCase{"a==\"\\*\"", Values{{"a", "x"}}, false},
        // Patterns.
        TextCase{"META:name==A*", kWork, true}, TextCase{"META:name==*Lee", kWork, true},
        TextCase{"META:name==?nn*", kWork, true}, TextCase{"META:name==[A-C]nn*", kWork, true},
        TextCase{"META:name==[!A]*", kWork, false}, TextCase{"META:name!=B*", kWork, true},
        TextCase{"META:name==[abc", Values{{"META:name", "[abc"}}, true},
        // Ordering is byte-wise.
        TextCase{"a<b", Values{{"a", "a"}}, true}, TextCase{"a<b", Values{{"a", "b"}}, false},
        TextCase{"a<=b", Values{{"a", "b"}}, true}, TextCase{"a>B", Values{{"a", "a"}}, true},
        TextCase{"a>=ab", Values{{"a", "a"}}, false},
        // Logic, precedence (&& binds tighter than ||) and parentheses.
        TextCase{"a==1 || b==2 && c==3", Values{{"a", "1"}}, true},
        TextCase{"(a==1 || b==2) && c==3", Values{{"a", "1"}}, false},
        TextCase{"!(a==1)", Values{{"a", "2"}}, true},
        // A negation does not select files without any of its attributes.
        TextCase{"!(a==1)", Values{{"z", "1"}}, false},
        TextCase{"!a==1&&b==2", Values{{"a", "2"}, {"b", "2"}}, true},
        // Binary and non-UTF-8 bytes compare as bytes.
        TextCase{"a==*\xff*", Values{{"a", std::string("x\xff\x01", 3)}}, true},
        TextCase{"a>\x7f", Values{{"a", "\x80"}}, true}));

TEST(PredicateParse, RejectsMalformedInput)
{
    // Among these are a missing operand on either side, unbalanced parentheses, an open quote, a
    // backslash with nothing after it, and two comparisons with no operator between them.
    const char* bad[] = {"", "   ", "a", "a==", "==b", "a==b &&", "a==b ||| c==d", "(a==b", "a==b)",
        "a==\"open", "a==b c==d", "!", "a===b", "&&", "a==b\\", "()", "a<>b"};
    for (const char* text : bad) {
        Predicate p;
        EXPECT_EQ(p.Parse(text), B_BAD_VALUE) << text;
        EXPECT_FALSE(p.IsValid());
    }
    Predicate p;
    EXPECT_EQ(p.Parse(nullptr), B_BAD_VALUE);
}

TEST(PredicateParse, CapsLengthAndDepth)
{
    Predicate p;
    // The parentheses balance and the comparison inside is valid, so the refusal is due to the
    // input's extent and not to its grammar. A parser that recursed without a cap could run out of
    // stack on such text or on the row of negations below.
    std::string deep(Predicate::kMaxDepth * 4, '(');
    deep += "a==b" + std::string(Predicate::kMaxDepth * 4, ')');
    EXPECT_EQ(p.Parse(deep.c_str()), B_BAD_VALUE);
    std::string nots(100000, '!');
    nots += "a==b";
    EXPECT_EQ(p.Parse(nots.c_str()), B_BAD_VALUE);
    // The three characters of "a==" put this just over kMaxLength.
    std::string huge = "a==" + std::string(Predicate::kMaxLength, 'x');
    EXPECT_EQ(p.Parse(huge.c_str()), B_BAD_VALUE);
    // Well inside the caps is fine.
    EXPECT_EQ(p.Parse("((((a==b))))"), B_OK);
}

TEST(PredicateParse, AttributesInFirstUseOrder)
{
    Predicate p;
    ASSERT_EQ(p.Parse("b==1 || a==2 || b==3"), B_OK);
    // b is used twice but gets a single slot, at the place of its first use.
    EXPECT_EQ(p.Attributes(), (std::vector<std::string>{"b", "a"}));
}

TEST(PredicatePostfix, GroupQuerySelectsFilesThatHaveTheAttribute)
{
    Predicate p;
    // Reads as group == ** or group != **. Any value, even an empty one, satisfies the first half;
    // a missing attribute makes both halves false, so the query as a whole asks whether the
    // attribute exists.
    ASSERT_EQ(p.FromPostfix({Attr("META:group"), Str("**"), Op(B_EQ), Attr("META:group"), Str("**"), Op(B_NE),
                  Op(B_OR)}),
        B_OK);
    EXPECT_EQ(p.Attributes().size(), 1u);
    EXPECT_TRUE(Match(p, kWork));
    EXPECT_TRUE(Match(p, kEmptyGroup));
    EXPECT_FALSE(Match(p, kNoGroup));
}

TEST(PredicatePostfix, OperatorsAndCaseFlag)
{
    struct Case {
        query_op op;
        const char* value;
        bool ci;
        const char* attr;
        bool expected;
    } cases[] = {
        {B_EQ, "WORK", true, "Work", true}, {B_EQ, "WORK", false, "Work", false},
        {B_NE, "WORK", true, "Work", false}, {B_CONTAINS, "or", false, "Work", true},
        {B_CONTAINS, "OR", true, "Work", true}, {B_CONTAINS, "x", false, "Work", false},
        {B_BEGINS_WITH, "Wo", false, "Work", true}, {B_BEGINS_WITH, "Work!", false, "Work", false},
        {B_ENDS_WITH, "RK", true, "Work", true}, {B_ENDS_WITH, "Wo", false, "Work", false},
        {B_LT, "X", false, "Work", true}, {B_GE, "Work", false, "Work", true}, {B_GT, "Work", false, "Work", false},
        {B_EQ, "w*K", true, "Work", true},
    };
    // Case folding has to reach every kind of comparison, patterns included: "w*K" matches "Work"
    // when case is ignored. "Work!" is longer than the value and must simply not match as a
    // beginning. B_LT holds for "Work" against "X" because W comes before X.
    for (const Case& c : cases) {
        Predicate p;
        ASSERT_EQ(p.FromPostfix({Attr("g"), Str(c.value, c.ci), Op(c.op)}), B_OK);
        EXPECT_EQ(Match(p, Values{{"g", c.attr}}), c.expected) << c.op << " " << c.value;
    }
}

TEST(PredicatePostfix, NumbersCompareNumerically)
{
    PostfixItem n;
    n.kind = PostfixItem::kInt;
    n.number = 10;
    Predicate p;
    // As text "9" would sort after "10", so the first check passes only if the value is read as a
    // number. A value that is no number, like "nine", does not match.
    ASSERT_EQ(p.FromPostfix({Attr("n"), n, Op(B_LT)}), B_OK);
    EXPECT_TRUE(Match(p, Values{{"n", "9"}}));
    EXPECT_FALSE(Match(p, Values{{"n", "10"}}));
    EXPECT_FALSE(Match(p, Values{{"n", "nine"}}));
}

TEST(PredicatePostfix, RejectsMalformedStacks)
{
    // A valid list leaves exactly one truth value. A comparison takes an attribute and then a
    // string, in that order, and B_AND takes two finished comparisons, not raw operands. Two
    // comparisons that nothing joins are refused as well, as are unknown operators and an empty
    // attribute name.
    std::vector<std::vector<PostfixItem>> bad = {
        {},
        {Attr("a")},
        {Op(B_EQ)},
        {Str("x"), Attr("a"), Op(B_EQ)},
        {Attr("a"), Attr("b"), Op(B_EQ)},
        {Attr("a"), Str("x"), Op(B_EQ), Op(B_AND)},
        {Attr("a"), Str("x"), Op(B_EQ), Attr("b"), Str("y"), Op(B_EQ)},
        {Attr("a"), Str("x"), Op(B_AND)},
        {Attr("a"), Str("x"), Op(B_INVALID_OP)},
        {Attr("a"), Str("x"), Op(query_op(0x999))},
        {Attr(""), Str("x"), Op(B_EQ)},
    };
    for (size_t i = 0; i < bad.size(); i++) {
        Predicate p;
        EXPECT_EQ(p.FromPostfix(bad[i]), B_BAD_VALUE) << i;
    }
    std::vector<PostfixItem> deep = {Attr("a"), Str("x"), Op(B_EQ)};
    // B_NOT takes one truth value and leaves one, so the list stays well formed however many are
    // added, and only the depth cap can refuse it.
    for (int i = 0; i < Predicate::kMaxDepth + 1; i++)
        deep.push_back(Op(B_NOT));
    Predicate p;
    EXPECT_EQ(p.FromPostfix(deep), B_BAD_VALUE);
}

TEST(GlobMatch, Table)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool ci;
        bool expected;
    } cases[] = {
        {"*", "", false, true}, {"**", "anything", false, true}, {"?", "", false, false},
        {"a*b*c", "aXbYc", false, true}, {"a*b*c", "aXbY", false, false}, {"*a", "bbba", false, true},
        {"[a-c]x", "bx", false, true}, {"[a-c]x", "dx", false, false}, {"[^a-c]x", "dx", false, true},
        {"[]]", "]", false, true}, {"\\*", "*", false, true}, {"\\*", "a", false, false},
        {"A?C", "abc", true, true}, {"A?C", "abc", false, false}, {"[A-C]", "b", true, true},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
    };
    // In "[]]" the first closing bracket is a member of the set, not its end. The last row has
    // many stars and a long run of a's with no b: a matcher that retried every split between the
    // stars would take extremely long to find that it fails.
    for (const Case& c : cases) {
        EXPECT_EQ(Predicate::GlobMatch(c.pattern, strlen(c.pattern), c.text, strlen(c.text), c.ci), c.expected)
            << c.pattern << " / " << c.text;
    }
}

}  // namespace

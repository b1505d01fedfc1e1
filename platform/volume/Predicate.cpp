/*
 * Builds a tree of conditions from query text or a postfix item list and evaluates it against one
 * file's attribute values. Both builders register names through AttributeIndex, so a comparison
 * stores an index, and evaluation reads the value at that index from the caller's array. They drop
 * the old tree first and assign fRoot just from a finished one, which leaves a failed build
 * invalid rather than half made. Tree depth is capped during building because evaluating, copying
 * and destroying a tree all recurse.
 */
#include "platform/volume/Predicate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>

namespace platform {

// A comparison uses the fields from attribute to number and has no children. A kNot keeps its one
// child in left and leaves right null.
struct Predicate::Node {
    enum Kind { kCompare, kAnd, kOr, kNot } kind = kCompare;
    // kCompare
    int attribute = -1;
    query_op op = B_EQ;
    std::string raw;   // the value as a glob source (escapes kept)
    std::string text;  // the value with escapes removed
    bool pattern = false;
    bool caseInsensitive = false;
    // Set by FromPostfix for a kInt value. The text form leaves it false, so a > 10 there compares
    // bytes, and a stored "9" passes because '9' sorts after '1'.
    bool isNumber = false;
    int64 number = 0;
    // kAnd, kOr (two), kNot (one)
    std::unique_ptr<Node> left, right;
    // Height of the subtree: 1 for a comparison, otherwise 1 plus that of the deeper child.
    int depth = 1;
};

namespace {

// Touches ASCII letters alone: 'A' (65) becomes 'a' (97), while bytes from 128 up, such as parts
// of UTF-8 characters, pass unchanged.
inline unsigned char Fold(unsigned char c, bool ci)
{
    return (ci && c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool IsGlobSpecial(char c)
{
    return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\';
}

// Steps over the character after a backslash, so "a\*b" has no wildcard and "a*b" has one. A lone
// ']' does not count, since it means nothing to GlobMatch without a '['.
bool HasWildcard(const std::string& raw)
{
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\\') {
            i++;
            continue;
        }
        if (raw[i] == '*' || raw[i] == '?' || raw[i] == '[')
            return true;
    }
    return false;
}

std::string Unescape(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); i++) {
        // A backslash at the very end has nothing to escape and is kept, as GlobMatch also treats
        // it.
        if (raw[i] == '\\' && i + 1 < raw.size())
            i++;
        out += raw[i];
    }
    return out;
}

// Orders by unsigned byte, which puts non-ASCII bytes after ASCII even where char is signed. A
// prefix sorts before the longer string: "ab" against "abc" gives -1.
int Compare(const std::string& a, const std::string& b, bool ci)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        unsigned char x = Fold(uchar(a[i]), ci), y = Fold(uchar(b[i]), ci);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An empty needle is found at offset 0, so B_CONTAINS with an empty value accepts any value that
// is present.
size_t Find(const std::string& hay, const std::string& needle, bool ci)
{
    if (needle.size() > hay.size())
        return std::string::npos;
    for (size_t i = 0; i + needle.size() <= hay.size(); i++) {
        size_t j = 0;
        while (j < needle.size() && Fold(uchar(hay[i + j]), ci) == Fold(uchar(needle[j]), ci))
            j++;
        if (j == needle.size())
            return i;
    }
    return std::string::npos;
}

// The number must fill the string up to its end: "12kb", an empty string or a number too large for
// 64 bits returns false and leaves out untouched. Leading blanks and a sign pass, because strtoll
// takes them.
bool ParseNumber(const std::string& s, int64& out)
{
    if (s.empty() || s.size() > 32)
        return false;
    char buffer[40];
    memcpy(buffer, s.data(), s.size());
    buffer[s.size()] = 0;
    // strtoll sets errno on overflow but does not reset it on success, so a stale error would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(buffer, &end, 10);
    if (errno != 0 || end == buffer || *end != 0)
        return false;
    out = v;
    return true;
}

// Tests a range, so it relies on query_op keeping its comparison operators together between B_EQ
// and B_ENDS_WITH.
bool IsCompareOp(query_op op)
{
    return op >= B_EQ && op <= B_ENDS_WITH;
}

// Recursive-descent parser of the text form.
class TextParser {
public:
    TextParser(const char* text, size_t length, std::function<int(const std::string&)> attr)
        : fText(text), fLength(length), fAttr(std::move(attr))
    {
    }

    // The whole text must be used up: "a==1 b" parses a==1, stops at b and is refused.
    std::unique_ptr<Predicate::Node> Run()
    {
        auto node = ParseOr(0);
        SkipSpace();
        if (!node || fPos != fLength || fNodes > Predicate::kMaxNodes)
            return nullptr;
        return node;
    }

private:
    void SkipSpace()
    {
        while (fPos < fLength && (fText[fPos] == ' ' || fText[fPos] == '\t' || fText[fPos] == '\n' ||
                                     fText[fPos] == '\r'))
            fPos++;
    }
    // When the token does not match, the blanks stay skipped but nothing else is consumed, so a
    // caller can try one token after another.
    bool Accept(const char* token)
    {
        SkipSpace();
        size_t n = strlen(token);
        if (fLength - fPos >= n && memcmp(fText + fPos, token, n) == 0) {
            fPos += n;
            return true;
        }
        return false;
    }
    // Takes ownership of both sides; r is null for kNot. The depth check covers chains, which the
    // parser builds in a loop and not by recursion: a && b && c grows to the left, so 64 joined
    // comparisons have depth 64 and pass, while 65 are refused.
    std::unique_ptr<Predicate::Node> Binary(Predicate::Node::Kind kind, std::unique_ptr<Predicate::Node> l,
        std::unique_ptr<Predicate::Node> r)
    {
        auto n = std::make_unique<Predicate::Node>();
        n->kind = kind;
        n->depth = 1 + std::max(l->depth, r ? r->depth : 0);
        n->left = std::move(l);
        n->right = std::move(r);
        fNodes++;
        if (n->depth > Predicate::kMaxDepth)
            return nullptr;
        return n;
    }
    // || binds loosest, so a==1 || b==2 && c==3 means a==1 || (b==2 && c==3). The depth argument
    // bounds the parser's own recursion. A pair of parentheses costs three levels (ParseOr,
    // ParseAnd, ParseUnary), so 20 nested pairs pass and 21 are refused.
    std::unique_ptr<Predicate::Node> ParseOr(int depth)
    {
        if (depth > Predicate::kMaxDepth)
            return nullptr;
        auto left = ParseAnd(depth + 1);
        while (left && Accept("||")) {
            auto right = ParseAnd(depth + 1);
            if (!right)
                return nullptr;
            left = Binary(Predicate::Node::kOr, std::move(left), std::move(right));
        }
        return left;
    }
    std::unique_ptr<Predicate::Node> ParseAnd(int depth)
    {
        if (depth > Predicate::kMaxDepth)
            return nullptr;
        auto left = ParseUnary(depth + 1);
        while (left && Accept("&&")) {
            auto right = ParseUnary(depth + 1);
            if (!right)
                return nullptr;
            left = Binary(Predicate::Node::kAnd, std::move(left), std::move(right));
        }
        return left;
    }
    // A '!' negates the whole comparison after it: !a==b means !(a==b).
    std::unique_ptr<Predicate::Node> ParseUnary(int depth)
    {
        if (depth > Predicate::kMaxDepth)
            return nullptr;
        SkipSpace();
        if (fPos < fLength && fText[fPos] == '!' && !(fPos + 1 < fLength && fText[fPos + 1] == '=')) {
            fPos++;
            auto inner = ParseUnary(depth + 1);
            if (!inner)
                return nullptr;
            return Binary(Predicate::Node::kNot, std::move(inner), nullptr);
        }
        if (Accept("(")) {
            auto inner = ParseOr(depth + 1);
            if (!inner || !Accept(")"))
                return nullptr;
            return inner;
        }
        return ParseComparison();
    }
    // Reads a quoted or bare word into a glob source.
    bool ReadWord(bool isValue, std::string& raw)
    {
        SkipSpace();
        raw.clear();
        if (fPos >= fLength)
            return false;
        // Inside quotes, blanks and operators are plain text. A backslash stays in raw just before
        // a glob character: "a\*" keeps it, so the star is literal later, while an escaped quote
        // becomes the bare quote. A missing closing quote fails.
        char quote = fText[fPos];
        if (quote == '"' || quote == '\'') {
            fPos++;
            while (fPos < fLength && fText[fPos] != quote) {
                char c = fText[fPos++];
                if (c == '\\') {
                    if (fPos >= fLength)
                        return false;
                    c = fText[fPos++];
                    if (IsGlobSpecial(c))
                        raw += '\\';
                }
                raw += c;
            }
            if (fPos >= fLength)
                return false;
            fPos++;
            return true;
        }
        size_t start = fPos;
        // A bare value never starts with an operator character: "a===b" and
        // "a<>b" are typing errors, not comparisons with "=b" and ">b".
        if (isValue && strchr("=<>!&|", fText[fPos]))
            return false;
        while (fPos < fLength) {
            char c = fText[fPos];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '(' || c == ')' || c == '"' || c == '\'')
                break;
            // A name ends at any operator character, a value just at a doubled && or ||: a==b&c
            // compares with "b&c".
            if (!isValue && (c == '=' || c == '!' || c == '<' || c == '>' || c == '&' || c == '|'))
                break;
            if (isValue && fPos + 1 < fLength &&
                ((c == '&' && fText[fPos + 1] == '&') || (c == '|' && fText[fPos + 1] == '|')))
                break;
            fPos++;
            if (c == '\\') {
                if (fPos >= fLength)
                    return false;
                c = fText[fPos++];
                if (IsGlobSpecial(c))
                    raw += '\\';
            }
            raw += c;
        }
        return fPos > start;
    }
    std::unique_ptr<Predicate::Node> ParseComparison()
    {
        std::string name;
        if (!ReadWord(false, name))
            return nullptr;
        name = Unescape(name);
        if (name.empty())
            return nullptr;
        query_op op;
        // Longer operators are tried first. If "<" came before "<=", a<=5 would leave "=5" as the
        // value, which ReadWord refuses.
        if (Accept("=="))
            op = B_EQ;
        else if (Accept("!="))
            op = B_NE;
        else if (Accept("<="))
            op = B_LE;
        else if (Accept(">="))
            op = B_GE;
        else if (Accept("="))
            op = B_EQ;
        else if (Accept("<"))
            op = B_LT;
        else if (Accept(">"))
            op = B_GT;
        else
            return nullptr;
        auto n = std::make_unique<Predicate::Node>();
        // An empty quoted value ("") is allowed; a missing value is not.
        SkipSpace();
        if (!ReadWord(true, n->raw))
            return nullptr;
        n->kind = Predicate::Node::kCompare;
        n->op = op;
        n->attribute = fAttr(name);
        n->text = Unescape(n->raw);
        // With the ordering operators a star is an ordinary character, so they compare against
        // text, not raw.
        n->pattern = (op == B_EQ || op == B_NE) && HasWildcard(n->raw);
        fNodes++;
        return n;
    }

    const char* fText;
    size_t fLength;
    // Moves forward only and stays at or below fLength, so fLength - fPos in Accept cannot wrap.
    size_t fPos = 0;
    size_t fNodes = 0;
    std::function<int(const std::string&)> fAttr;
};

// values needs an entry for each registered attribute, null where the file lacks it. A null makes
// the comparison false, which a kNot above it turns into true.
bool Evaluate(const Predicate::Node* n, const std::string* const* values)
{
    switch (n->kind) {
    case Predicate::Node::kAnd:
        return Evaluate(n->left.get(), values) && Evaluate(n->right.get(), values);
    case Predicate::Node::kOr:
        return Evaluate(n->left.get(), values) || Evaluate(n->right.get(), values);
    case Predicate::Node::kNot:
        return !Evaluate(n->left.get(), values);
    case Predicate::Node::kCompare:
        break;
    }
    const std::string* v = values[n->attribute];
    if (!v)
        return false;
    bool ci = n->caseInsensitive;
    // A stored value that is not a whole number fails here whatever the operator, B_NE included.
    if (n->isNumber) {
        int64 x;
        if (!ParseNumber(*v, x))
            return false;
        switch (n->op) {
        case B_EQ: return x == n->number;
        case B_NE: return x != n->number;
        case B_LT: return x < n->number;
        case B_LE: return x <= n->number;
        case B_GT: return x > n->number;
        case B_GE: return x >= n->number;
        default: break;
        }
    }
    // Numbers arrive here too with B_CONTAINS, B_BEGINS_WITH or B_ENDS_WITH and are compared by
    // their digits: a stored 42 contains 2.
    switch (n->op) {
    case B_EQ:
    case B_NE: {
        bool eq = n->pattern
            ? Predicate::GlobMatch(n->raw.data(), n->raw.size(), v->data(), v->size(), ci)
            : Compare(*v, n->text, ci) == 0;
        return n->op == B_EQ ? eq : !eq;
    }
    case B_LT: return Compare(*v, n->text, ci) < 0;
    case B_LE: return Compare(*v, n->text, ci) <= 0;
    case B_GT: return Compare(*v, n->text, ci) > 0;
    case B_GE: return Compare(*v, n->text, ci) >= 0;
    case B_CONTAINS: return Find(*v, n->text, ci) != std::string::npos;
    case B_BEGINS_WITH: return v->size() >= n->text.size() && Compare(v->substr(0, n->text.size()), n->text, ci) == 0;
    // The size test comes first so the subtraction cannot wrap. For "a.log" and "log" the
    // comparison starts at offset 2.
    case B_ENDS_WITH:
        return v->size() >= n->text.size() && Compare(v->substr(v->size() - n->text.size()), n->text, ci) == 0;
    default: return false;
    }
}

}  // namespace

// These are defined here and not in the header because unique_ptr<Node> needs the complete Node
// type to delete it.
Predicate::Predicate() = default;
Predicate::~Predicate() = default;
Predicate::Predicate(Predicate&&) noexcept = default;
Predicate& Predicate::operator=(Predicate&&) noexcept = default;

// Duplicates the nodes and the name list together, so attribute indexes keep their meaning and the
// two trees share nothing. An invalid predicate gives an invalid copy.
Predicate Predicate::Copy() const
{
    struct Deep {
        static std::unique_ptr<Node> Of(const Node* n)
        {
            if (!n)
                return nullptr;
            auto copy = std::make_unique<Node>();
            copy->kind = n->kind;
            copy->attribute = n->attribute;
            copy->op = n->op;
            copy->raw = n->raw;
            copy->text = n->text;
            copy->pattern = n->pattern;
            copy->caseInsensitive = n->caseInsensitive;
            copy->isNumber = n->isNumber;
            copy->number = n->number;
            copy->left = Of(n->left.get());
            copy->right = Of(n->right.get());
            copy->depth = n->depth;
            return copy;
        }
    };
    Predicate out;
    out.fRoot = Deep::Of(fRoot.get());
    out.fAttributes = fAttributes;
    return out;
}

// Names are matched exactly, case included, and a repeated one reuses its index: a==1 || a==2
// reads index 0 twice and lists one attribute.
int Predicate::AttributeIndex(const std::string& name)
{
    for (size_t i = 0; i < fAttributes.size(); i++) {
        if (fAttributes[i] == name)
            return int(i);
    }
    fAttributes.push_back(name);
    return int(fAttributes.size() - 1);
}

status_t Predicate::Parse(const char* text)
{
    fRoot.reset();
    fAttributes.clear();
    if (!text)
        return B_BAD_VALUE;
    // Looks at most one byte past the limit, enough to tell over-long text from text of exactly
    // kMaxLength.
    size_t length = strnlen(text, kMaxLength + 1);
    if (length > kMaxLength)
        return B_BAD_VALUE;
    TextParser parser(text, length, [this](const std::string& name) { return AttributeIndex(name); });
    fRoot = parser.Run();
    if (!fRoot) {
        // Names met before the error are already registered; without this an invalid predicate
        // would still list them.
        fAttributes.clear();
        return B_BAD_VALUE;
    }
    return B_OK;
}

// Works from left to right: an attribute, a value and B_GT collapse into one comparison node, and
// two such nodes followed by B_AND collapse into one. The size limit counts items, operands
// included, where the text form counts nodes.
status_t Predicate::FromPostfix(const std::vector<PostfixItem>& items)
{
    fRoot.reset();
    fAttributes.clear();
    if (items.size() > kMaxNodes)
        return B_BAD_VALUE;
    // Operands (attributes and values) and finished nodes share one stack.
    struct Slot {
        // Points into items, which outlives the stack. It is null once the slot holds a finished
        // node.
        const PostfixItem* operand = nullptr;
        std::unique_ptr<Node> node;
    };
    std::vector<Slot> stack;
    auto fail = [this]() {
        fAttributes.clear();
        return B_BAD_VALUE;
    };
    for (const PostfixItem& item : items) {
        if (item.kind != PostfixItem::kOp) {
            stack.push_back(Slot{&item, nullptr});
            continue;
        }
        if (IsCompareOp(item.op)) {
            if (stack.size() < 2)
                return fail();
            Slot value = std::move(stack.back());
            stack.pop_back();
            Slot attr = std::move(stack.back());
            stack.pop_back();
            // A null operand means a finished condition stands where an attribute or value
            // belongs. Comparing two attributes is refused as well.
            if (!value.operand || !attr.operand || attr.operand->kind != PostfixItem::kAttr ||
                value.operand->kind == PostfixItem::kAttr || attr.operand->text.empty())
                return fail();
            auto n = std::make_unique<Node>();
            n->op = item.op;
            n->attribute = AttributeIndex(attr.operand->text);
            n->caseInsensitive = value.operand->caseInsensitive;
            if (value.operand->kind == PostfixItem::kInt) {
                n->isNumber = true;
                n->number = value.operand->number;
                n->raw = n->text = std::to_string(n->number);
            } else {
                n->raw = value.operand->text;
                n->text = Unescape(n->raw);
                n->pattern = (item.op == B_EQ || item.op == B_NE) && HasWildcard(n->raw);
            }
            stack.push_back(Slot{nullptr, std::move(n)});
        } else if (item.op == B_AND || item.op == B_OR || item.op == B_NOT) {
            size_t need = item.op == B_NOT ? 1 : 2;
            if (stack.size() < need)
                return fail();
            std::unique_ptr<Node> right;
            if (need == 2) {
                right = std::move(stack.back().node);
                stack.pop_back();
                if (!right)
                    return fail();
            }
            std::unique_ptr<Node> left = std::move(stack.back().node);
            stack.pop_back();
            if (!left)
                return fail();
            auto n = std::make_unique<Node>();
            n->kind = item.op == B_AND ? Node::kAnd : item.op == B_OR ? Node::kOr : Node::kNot;
            n->depth = 1 + std::max(left->depth, right ? right->depth : 0);
            if (n->depth > kMaxDepth)
                return fail();
            n->left = std::move(left);
            n->right = std::move(right);
            stack.push_back(Slot{nullptr, std::move(n)});
        } else {
            return fail();
        }
    }
    // Exactly one finished condition must remain: an empty list, a leftover operand or two
    // comparisons without a joining operator all fail.
    if (stack.size() != 1 || !stack.back().node)
        return fail();
    fRoot = std::move(stack.back().node);
    return B_OK;
}

bool Predicate::Matches(const std::string* const* values) const
{
    if (!fRoot)
        return false;
    // Evaluate alone would let a negation accept files with none of the attributes. One present
    // attribute is enough to go on: !(a == x) || b == y matches a file that has b but not a.
    bool any = false;
    for (size_t i = 0; i < fAttributes.size() && !any; i++)
        any = values[i] != nullptr;
    return any && Evaluate(fRoot.get(), values);
}

// The pattern must cover the whole text, byte by byte, so '?' takes one byte of a UTF-8 character.
// For "a*bc" on "abbc", the star first takes nothing, 'b' matches, then 'c' meets the second 'b'.
// The matcher returns to the star, lets it take one byte, and "bc" fits the rest.
bool Predicate::GlobMatch(const char* p, size_t pn, const char* t, size_t tn, bool ci)
{
    // Iterative matcher with one backtrack point for the last star: linear in
    // practice and never recursive, so hostile patterns cannot blow the stack.
    size_t pi = 0, ti = 0, starP = size_t(-1), starT = 0;
    while (ti < tn) {
        if (pi < pn && p[pi] == '*') {
            while (pi < pn && p[pi] == '*')
                pi++;
            if (pi == pn)
                return true;
            starP = pi;
            starT = ti;
            continue;
        }
        bool ok = false;
        size_t next = pi;
        if (pi < pn) {
            unsigned char c = Fold(uchar(t[ti]), ci);
            if (p[pi] == '?') {
                ok = true;
                next = pi + 1;
            } else if (p[pi] == '[') {
                size_t j = pi + 1;
                bool negate = j < pn && (p[j] == '!' || p[j] == '^');
                if (negate)
                    j++;
                // first makes a ']' directly after the opening or the negation a member of the
                // set: "[]a]" matches ']' or 'a'.
                bool in = false, closed = false, first = true;
                while (j < pn) {
                    if (p[j] == ']' && !first) {
                        closed = true;
                        break;
                    }
                    first = false;
                    unsigned char lo = uchar(p[j]);
                    if (lo == '\\' && j + 1 < pn)
                        lo = uchar(p[++j]);
                    unsigned char hi = lo;
                    // A '-' just before the closing bracket is no range, so "[a-]" matches 'a' or
                    // '-'. The upper end may be escaped, which takes one more step.
                    if (j + 2 < pn && p[j + 1] == '-' && p[j + 2] != ']') {
                        hi = uchar(p[j + 2]);
                        if (hi == '\\' && j + 3 < pn) {
                            hi = uchar(p[j + 3]);
                            j++;
                        }
                        j += 2;
                    }
                    lo = Fold(lo, ci);
                    hi = Fold(hi, ci);
                    if (c >= lo && c <= hi)
                        in = true;
                    j++;
                }
                if (closed) {
                    ok = in != negate;
                    next = j + 1;
                } else {
                    // An unclosed bracket is an ordinary character.
                    ok = c == '[';
                    next = pi + 1;
                }
            } else {
                size_t q = pi;
                if (p[q] == '\\' && q + 1 < pn)
                    q++;
                ok = Fold(uchar(p[q]), ci) == c;
                next = q + 1;
            }
        }
        if (ok) {
            pi = next;
            ti++;
        } else if (starP != size_t(-1)) {
            // Lets the last star take one more byte and retries the pattern after it.
            pi = starP;
            ti = ++starT;
        } else {
            return false;
        }
    }
    // With the text used up, remaining stars match nothing, so "*" accepts an empty text. Other
    // pattern characters left over mean no match.
    while (pi < pn && p[pi] == '*')
        pi++;
    return pi == pn;
}

}  // namespace platform

// A parsed query predicate: a tree of comparisons of attribute values joined
// by &&, || and !. Built from the text form or from a postfix stack.
//
// Semantics:
// - A comparison on an attribute the file does not have is false, for == and
//   != alike; so "attr" == "**" || "attr" != "**" selects exactly the files
//   that have the attribute.
// - A value with an unescaped *, ? or [...] compared with == or != is a glob
//   pattern; "*" and "**" match any value, the empty one included.
// - Values are compared as the bytes of their text (the stored value up to
//   its first zero byte); a case-insensitive comparison folds ASCII letters.
// - A file is considered at all only when it has at least one of the
//   attributes the predicate reads (so "!(a == x)" does not select every
//   file of the volume, only those that have "a" but not the value x).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"
#include "platform/volume/QueryDefs.h"

namespace platform {

// One item of the postfix form.
struct PostfixItem {
    enum Kind { kAttr, kString, kInt, kOp } kind = kOp;
    std::string text;          // attribute name or value (pattern source)
    bool caseInsensitive = false;
    int64 number = 0;          // kInt
    query_op op = B_INVALID_OP;  // kOp
};

class Predicate {
public:
    // Limits on outside input: longer or deeper predicates are refused.
    static constexpr size_t kMaxLength = 64 * 1024;
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxNodes = 4096;

    Predicate();
    ~Predicate();
    Predicate(Predicate&&) noexcept;
    Predicate& operator=(Predicate&&) noexcept;
    // The same predicate, to be evaluated apart (on another thread).
    Predicate Copy() const;

    // B_BAD_VALUE on any syntax error, over-long or over-deep input.
    status_t Parse(const char* text);
    status_t FromPostfix(const std::vector<PostfixItem>& items);

    bool IsValid() const { return fRoot != nullptr; }
    // The distinct attribute names the predicate reads, in first-use order.
    const std::vector<std::string>& Attributes() const { return fAttributes; }

    // values[i] is the text of Attributes()[i], or null when the file does not
    // have it. A file without any of the attributes never matches.
    bool Matches(const std::string* const* values) const;
    bool Matches(const std::vector<const std::string*>& values) const { return Matches(values.data()); }

    // Glob matching with *, ?, [...] (ranges, ! or ^ negation) and backslash
    // escapes; exposed for the tests.
    static bool GlobMatch(const char* pattern, size_t patternLength, const char* text, size_t textLength,
        bool caseInsensitive);

    struct Node;

private:
    int AttributeIndex(const std::string& name);

    std::unique_ptr<Node> fRoot;
    std::vector<std::string> fAttributes;
};

}  // namespace platform

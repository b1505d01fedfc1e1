// The command-line arguments that pre-fill a field: which field each names and
// where its value starts.
#include <gtest/gtest.h>

#include "app/PrefillArgument.h"
#include "model/PersonSchema.h"

using namespace rw;

// The field name runs from the colon to the first space and must match whole and in the same case;
// the value is everything after that space, further spaces included. So "META:city " gives an
// empty value, while "META:city" without the space is refused.
TEST(PrefillArgumentTest, NamesAndValues)
{
    struct Case {
        const char* argument;
        FIELDS field;
        const char* value;
    } cases[] = {
        {"META:firstname Ann", F_FIRSTNAME, "Ann"},
        {"META:address2 Flat 3", F_HADDRESS2, "Flat 3"},
        {"META:email2 a@b.example", F_WEMAIL, "a@b.example"},
        {"META:email5 e@x.example", F_IEMAIL5, "e@x.example"},
        {"META:url3 example.org", F_IURL3, "example.org"},
        {"META:notes two  words here", F_NOTES, "two  words here"},
        {"META:city ", F_HCITY, ""},
        {"META:msn someone", F_END, nullptr},
        {"META:name Ann Lee", F_END, nullptr},
        {"META:CITY Paris", F_END, nullptr},
        {"META:cityx Paris", F_END, nullptr},
        {"META:cit Paris", F_END, nullptr},
        {"META:city", F_END, nullptr},
        {"", F_END, nullptr},
    };
    for (const Case& c : cases) {
        // The marker shows that a refused argument really sets the value to nullptr and does not
        // merely leave it untouched.
        const char* value = "unset";
        EXPECT_EQ(ParsePrefillArgument(c.argument, &value), c.field) << c.argument;
        if (c.value)
            EXPECT_STREQ(value, c.value) << c.argument;
        else
            EXPECT_EQ(value, nullptr) << c.argument;
    }
}

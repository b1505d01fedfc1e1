// The one table between the person fields and vCard: for each of the 40
// fields the property that carries it, the kind of that property (its TYPE
// values) and, for structured values, the component. The reader, the writer
// and the tests all go through it; nothing else names vCard properties for
// fields.
#pragma once

#include <string_view>
#include <vector>

#include "model/PersonSchema.h"

namespace rw {

// How a field's value sits in its property.
enum class CardShape : uint8 {
    Text,       // escaped text (NICKNAME, TITLE, NOTE, EMAIL)
    Component,  // one component of a structured value (N, ADR, ORG)
    List,       // comma-separated list (CATEGORIES, the group list)
    Phone,      // text, or a "tel:" URI on reading
    Uri,        // a URL: unescaped on reading, only "\" and newlines escaped on writing
    Messenger   // IMPP "scheme:handle", handle percent-encoded
};

struct CardMapping {
    FIELDS field;
    const char* property;  // upper case
    // The kind the reader classifies a property's types into, and the TYPE
    // values the writer gives it ("" none; for IMPP the URI scheme).
    const char* kind;
    int component;          // index in a structured value, or -1
    CardShape shape;
    const char* legacy;     // older property read too ("X-ICQ"), or nullptr
};

// Indexed by FIELDS.
extern const CardMapping kCardMappings[F_END];

// The number of components the writer gives a structured property.
int CardComponentCount(std::string_view property);

// The kind of a property from its lower-case TYPE values (and the type
// Apple's X-ABLabel of its group implies, already added to them); "" when
// no field of `property` takes it. Properties without fields give "".
std::string_view CardKind(std::string_view property, const std::vector<std::string>& types);

// The types (comma-separated) an Apple label ("_$!<Work>!$_") stands for, or "".
std::string_view CardLabelType(std::string_view label);

// The messenger row for an IMPP URI scheme (aliases too: "msn", "jabber",
// "yahoo"), or nullptr.
const CardMapping* CardMessengerForScheme(std::string_view scheme);

// The messenger row for a legacy property name ("X-AIM"), or nullptr.
const CardMapping* CardMessengerForLegacy(std::string_view property);

}  // namespace rw

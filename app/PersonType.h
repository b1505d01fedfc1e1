// What the program tells the system about person files at every start: the
// indices of the main person attributes, and the Person file type with its
// descriptions, icons, preferred application and attribute list.
#pragma once

class BMessage;

namespace rw {

// Asks the boot volume to index the 17 person attributes, in their order.
// Results are not examined: an index that exists already changes nothing.
void CreatePersonIndices();

// The attribute information of the Person type: 40 entries, each with
// "attr:public_name", "attr:name", "attr:type", "attr:viewable",
// "attr:editable", "attr:width", ("attr:height" for the notes only),
// "attr:alignment" and "attr:extra".
void BuildPersonAttrInfo(BMessage* info);

// Installs the Person type unless an installed one already lists
// "META:notes" in its attribute information; a type without it is deleted
// and installed anew. Results are not examined.
void InstallPersonType();

}  // namespace rw

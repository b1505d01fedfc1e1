// The importer: matching, creating and updating person files from cards.
#include "model/PersonImport.h"

#include "model/CardRoom.h"
#include "model/PersonFile.h"
#include "model/SaveJournal.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/NodeInfo.h"
#include "platform/support/UnicodeChar.h"

namespace rw {

namespace {

// The order is part of the matching key: swapping two entries would give a person with both
// addresses another key.
const FIELDS kEmailOrder[5] = {F_HEMAIL, F_WEMAIL, F_IEMAIL3, F_IEMAIL4, F_IEMAIL5};

// Room left after the longest base name for " 99999".
constexpr size_t kMaxLeafBase = 200;

// The numbered names a new file may take before the import gives up.
constexpr int kMaxNumbered = 100000;

std::string KeyOf(const std::string& fullName, const std::string* const values)
{
    const std::string* emails[5];
    for (int i = 0; i < 5; i++)
        emails[i] = &values[kEmailOrder[i]];
    return PersonImport::NameKey(fullName, emails);
}

// The rosterweaver.* attributes of a file.
struct Extras {
    bool present[3] = {};
    std::string value[3];
};
// Extras, `want` in WriteInto and `extras` in Create are all indexed in this same order.
const char* const* ExtraNames()
{
    static const char* const names[3] = {kCardUidAttribute, kCardRevAttribute, kCardExtraAttribute};
    return names;
}
void ReadExtras(const BNode* node, Extras* extras)
{
    for (int i = 0; i < 3; i++)
        extras->present[i] = ReadPersonText(node, ExtraNames()[i], &extras->value[i]);
}

void ValuesOf(const CardPerson& person, const char* values[F_END])
{
    for (int i = 0; i < F_END; i++)
        values[i] = person.values[i].c_str();
}

}  // namespace

PersonImport::PersonImport(std::string folder) : fFolder(std::move(folder)) {}

// The first filled address counts. The name is compared byte for byte; the 0x1f byte keeps the two
// halves apart, so "Ann" without an address gives "Ann" followed by 0x1f.
std::string PersonImport::NameKey(const std::string& fullName, const std::string* const emails[5])
{
    std::string email;
    for (int i = 0; i < 5 && email.empty(); i++)
        email = *emails[i];
    if (fullName.empty() && email.empty())
        return std::string();
    // E-mail addresses are compared without regard to ASCII case.
    for (char& c : email)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return fullName + '\x1f' + email;
}

// The order of steps matters: leading dots are replaced last, because dropping a control character
// can bring a dot to the front. "../Al" becomes "..-Al" and then "__-Al".
std::string PersonImport::SafeLeaf(const std::string& fullName)
{
    std::string leaf;
    for (char c : fullName) {
        // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass for
        // control characters; as unsigned they are 0x80 or more and are kept.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            continue;
        leaf += c == '/' ? '-' : c;
    }
    if (leaf.size() > kMaxLeafBase) {
        leaf.resize(BUnicodeChar::CutLength(leaf, kMaxLeafBase));
    }
    // Neither hidden nor "." / "..".
    for (char& c : leaf) {
        if (c != '.')
            break;
        c = '_';
    }
    if (leaf.find_first_not_of(' ') == std::string::npos)
        leaf = "Unnamed person";
    return leaf;
}

// emplace keeps an entry that is already there, so of two files with the same UID or key the first
// one learned stays the match. A person without a UID gets no entry in fUidOf, which lets Apply
// match it by name to a card with any UID.
void PersonImport::Learn(const std::string& leaf, const std::string& uid, const std::string& key)
{
    if (!uid.empty()) {
        fByUid.emplace(uid, leaf);
        fUidOf[leaf] = uid;
    }
    if (!key.empty())
        fByName.emplace(key, leaf);
}

// Fills the maps that Apply searches, so it has to run before the first Apply; otherwise a card
// could match only persons this object created itself.
status_t PersonImport::Open(std::string* error)
{
    status_t status = create_directory(fFolder.c_str(), 0777);
    if (status != B_OK) {
        *error = "cannot make the folder " + fFolder + ": " + status_text(status);
        return B_ERROR;
    }
    BDirectory dir(fFolder.c_str());
    if (dir.InitCheck() != B_OK) {
        *error = "cannot read the folder " + fFolder + ": " + status_text(dir.InitCheck());
        return B_ERROR;
    }
    BEntry entry;
    while (dir.GetNextEntry(&entry, false) == B_OK) {
        std::string leaf = entry.Name();
        if (leaf.empty() || leaf[0] == '.')
            continue;
        // Opened by its path, so that a link to a person file counts as one.
        BNode node((fFolder + "/" + leaf).c_str());
        if (node.InitCheck() != B_OK || !node.IsFile())
            continue;
        std::string uid, fullName, values[F_END];
        ReadPersonText(&node, kCardUidAttribute, &uid);
        ReadPersonText(&node, kFullNameAttribute, &fullName);
        for (FIELDS f : kEmailOrder)
            ReadPersonText(&node, kPersonFields[f].attribute, &values[f]);
        // The file's type is not checked; when the UID, the full name and the addresses all come
        // out empty, Learn records nothing.
        Learn(leaf, uid, KeyOf(fullName, values));
    }
    return B_OK;
}

// Fitting comes before matching, so that the keys are built from the values that get written. A
// UID match wins even if the name differs; the name is looked up only when the card has no UID or
// an unknown one.
PersonImport::Outcome PersonImport::Apply(CardPerson person)
{
    CardRoomReport room = FitToRoom(person);
    if (!room.fits) {
        Outcome out;
        out.error = "the card's fields take " + std::to_string(room.bytes) + " bytes, more than a person file holds";
        return out;
    }
    Outcome out;
    auto byUid = person.uid.empty() ? fByUid.end() : fByUid.find(person.uid);
    if (byUid != fByUid.end()) {
        out = Update(byUid->second, person);
    } else {
        std::string key = KeyOf(person.fullName, person.values);
        auto byName = key.empty() ? fByName.end() : fByName.find(key);
        // A person that has another UID is another person of the same name.
        bool same = false;
        // Take a card with UID "b" whose key finds a file. If the file has no UID, it is updated
        // and receives "b"; if it has UID "a", the card gets a new file. A card without a UID
        // updates the file in both cases.
        if (byName != fByName.end()) {
            auto uid = fUidOf.find(byName->second);
            same = person.uid.empty() || uid == fUidOf.end() || uid->second == person.uid;
        }
        out = same ? Update(byName->second, person) : Create(person);
    }
    out.dropped = room.Message();
    return out;
}

PersonImport::Outcome PersonImport::Create(const CardPerson& person)
{
    Outcome out;
    const char* values[F_END];
    ValuesOf(person, values);
    std::string base = SafeLeaf(person.fullName);
    std::string leaf = base;
    BFile* file = nullptr;
    // Creating the file is itself the test for a free name, so nothing can take the name between a
    // check and the open. The names tried are "Ann", "Ann 2", "Ann 3" and so on.
    for (int counter = 2;; counter++) {
        file = new BFile((fFolder + "/" + leaf).c_str(), B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS);
        status_t status = file->InitCheck();
        if (status == B_OK)
            break;
        delete file;
        file = nullptr;
        // Only a taken name is worth another try. `counter` is one ahead of the number in `leaf`:
        // at 100001, "Ann 100000" was taken too and the loop ends.
        if (status != B_FILE_EXISTS || counter > kMaxNumbered) {
            out.error = "cannot create " + fFolder + "/" + leaf + ": " + status_text(status);
            return out;
        }
        leaf = base + " " + std::to_string(counter);
    }
    std::string path = fFolder + "/" + leaf;
    PersonSnapshot none;
    const char* failed = nullptr;
    // The card's own attributes go first, before even the type: written
    // after the type, every later write of a new file cost ext4 more with
    // each file already imported (30,000 cards: 82 s instead of 8 s).
    status_t status = B_OK;
    const std::string* extras[3] = {&person.uid, &person.rev, &person.extra};
    for (int i = 0; i < 3 && status == B_OK; i++) {
        // An empty value gets no attribute at all, so a later WriteInto finds nothing there to
        // remove.
        if (!extras[i]->empty() && (status = WritePersonText(file, ExtraNames()[i], extras[i]->c_str())) != B_OK)
            failed = ExtraNames()[i];
    }
    if (status == B_OK)
        status = BNodeInfo(file).SetType(kPersonMimeType);
    if (status == B_OK)
        status = WritePersonAllOrNothing(file, values, person.fullName, none, &failed);
    delete file;
    if (status != B_OK) {
        // Nothing of a refused card stays behind.
        BEntry(path.c_str()).Remove();
        out.error = "cannot write " + path + (failed ? std::string(" (") + failed + ")" : std::string()) + ": " +
                    status_text(status);
        return out;
    }
    // Learned only after a complete write, so a refused card leaves no entry in the maps. A
    // namesake that already holds the key keeps it, and this file is then found by its UID, if it
    // has one.
    Learn(leaf, person.uid, KeyOf(person.fullName, person.values));
    out.result = Result::Created;
    out.leaf = leaf;
    return out;
}

PersonImport::Outcome PersonImport::Update(std::string leaf, const CardPerson& person)
{
    std::string path = fFolder + "/" + leaf;
    // The file may have been removed or renamed since it was learned; the card then makes a new
    // one.
    if (!BEntry(path.c_str()).Exists())
        return Create(person);
    std::string oldKey, oldUid, newUid;
    Outcome out = WriteInto(path, person, &oldKey, &oldUid, &newUid);
    // WriteInto fills the three keys only for Updated, so the maps stay as they are for the other
    // results.
    if (out.result != Result::Updated)
        return out;
    // Forget what the person was found by, then learn it anew.
    if (auto it = fByName.find(oldKey); it != fByName.end() && it->second == leaf)
        fByName.erase(it);
    // The leaf is compared because another file may own this entry: Learn kept the first holder of
    // a UID, and that one must stay findable.
    if (auto it = fByUid.find(oldUid); it != fByUid.end() && it->second == leaf)
        fByUid.erase(it);
    // Learn stores no empty UID and may be given a new leaf, so it would not replace this entry in
    // either case.
    fUidOf.erase(leaf);
    Learn(out.leaf, newUid, KeyOf(person.fullName, person.values));
    return out;
}

// Goes straight to WriteInto and neither reads nor changes the maps.
PersonImport::Outcome PersonImport::UpdateFile(const std::string& path, CardPerson person)
{
    CardRoomReport room = FitToRoom(person);
    if (!room.fits) {
        Outcome out;
        out.error = "the card's fields take " + std::to_string(room.bytes) + " bytes, more than a person file holds";
        return out;
    }
    std::string oldKey, oldUid, newUid;
    Outcome out = WriteInto(path, person, &oldKey, &oldUid, &newUid);
    if (out.result != Result::Refused) {
        size_t slash = path.rfind('/');
        // Puts the folder back in front: "/people/Ann" renamed to "Bea" gives "/people/Bea".
        out.leaf = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + out.leaf;
    }
    out.dropped = room.Message();
    return out;
}

// Skips the lookup, so a person already in the folder gets a further file. Create still learns it
// for later cards.
PersonImport::Outcome PersonImport::CreateNew(CardPerson person)
{
    CardRoomReport room = FitToRoom(person);
    if (!room.fits) {
        Outcome out;
        out.error = "the card's fields take " + std::to_string(room.bytes) + " bytes, more than a person file holds";
        return out;
    }
    Outcome out = Create(person);
    out.dropped = room.Message();
    return out;
}

// Compares first, writes second and renames last. An Outcome starts as Refused, so an early return
// on failure only has to set the error text.
PersonImport::Outcome PersonImport::WriteInto(const std::string& path, const CardPerson& person, std::string* oldKey,
                                              std::string* oldUid, std::string* newUid)
{
    Outcome out;
    size_t slash = path.rfind('/');
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    BEntry entry(path.c_str());
    if (!entry.Exists()) {
        out.error = "cannot open " + path + ": " + status_text(B_ENTRY_NOT_FOUND);
        return out;
    }
    BFile file(&entry, B_READ_WRITE);
    if (file.InitCheck() != B_OK) {
        out.error = "cannot open " + path + ": " + status_text(file.InitCheck());
        return out;
    }
    PersonSnapshot before;
    ReadPersonSnapshot(&file, &before);
    Extras had;
    ReadExtras(&file, &had);

    // An absent attribute counts as a difference even when the card's value is empty.
    bool fieldsDiffer = !before.present[F_END] || before.value[F_END] != person.fullName;
    for (int i = 0; i < F_END && !fieldsDiffer; i++)
        fieldsDiffer = !before.present[i] || before.value[i] != person.values[i];
    // A card without UID or REV keeps the person's; its leftover lines
    // replace the person's, none removing them.
    std::string want[3] = {person.uid.empty() ? had.value[0] : person.uid,
                           person.rev.empty() ? had.value[1] : person.rev, person.extra};
    bool extraDiffers[3];
    bool anyExtra = false;
    for (int i = 0; i < 3; i++) {
        // If nothing is wanted, only an attribute that is present differs, and it is removed
        // below. If "5" is wanted, an absent attribute or one with another value differs and is
        // written.
        extraDiffers[i] = want[i].empty() ? had.present[i] : (!had.present[i] || had.value[i] != want[i]);
        anyExtra = anyExtra || extraDiffers[i];
    }
    out.leaf = leaf;
    if (!fieldsDiffer && !anyExtra) {
        out.result = Result::Unchanged;
        return out;
    }

    const char* failed = nullptr;
    status_t status = B_OK;
    if (fieldsDiffer) {
        const char* values[F_END];
        ValuesOf(person, values);
        // The record is made before the first attribute changes, so that RecoverAll can undo a
        // save cut off midway. If it cannot be made, the save goes on without it and End does
        // nothing.
        SaveJournal journal;
        node_ref node;
        if (file.GetNodeRef(&node) == B_OK)
            journal.Begin(path, node, before, values, person.fullName);
        status = WritePersonAllOrNothing(&file, values, person.fullName, before, &failed);
        journal.End();
    }
    for (int i = 0; i < 3 && status == B_OK; i++) {
        if (!extraDiffers[i])
            continue;
        status = want[i].empty() ? file.RemoveAttr(ExtraNames()[i])
                                 : WritePersonText(&file, ExtraNames()[i], want[i].c_str());
        if (status != B_OK)
            failed = ExtraNames()[i];
    }
    if (status != B_OK) {
        out.error = "cannot update " + path + (failed ? std::string(" (") + failed + ")" : std::string()) + ": " +
                    status_text(status);
        return out;
    }

    *oldKey = KeyOf(before.value[F_END], before.value);
    *oldUid = had.value[0];
    *newUid = want[0];
    std::string now = leaf;
    // An unchanged full name causes no rename, so "Ann 2" keeps its number. A failed rename is no
    // error: the values are written and the file keeps its old leaf.
    if (before.value[F_END] != person.fullName) {
        std::string taken;
        if (RenameAfterPerson(&entry, SafeLeaf(person.fullName).c_str(), &taken) == B_OK)
            now = taken;
    }
    out.leaf = now;
    out.result = Result::Updated;
    return out;
}

}  // namespace rw

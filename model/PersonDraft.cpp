/*
 * Packs a draft into a flattened message and unpacks it again, with a single state file holding
 * the bytes. The message carries one path and then, for each field, a value and a changed flag
 * that are matched by index alone. A field's number is thus part of the stored format, and
 * renumbering FIELDS would load an older draft into the wrong fields.
 */
#include "model/PersonDraft.h"

#include "model/StateFolder.h"
#include "platform/app/Message.h"

namespace rw {

namespace {

constexpr uint32 kDraftCode = rw_fourcc("RWdr");
const char* const kDraftLeaf = "draft";

}  // namespace

bool PersonDraft::AnyChanged() const
{
    for (bool c : changed) {
        if (c)
            return true;
    }
    return false;
}

std::string PersonDraft::DisplayName() const
{
    const std::string& first = value[F_FIRSTNAME];
    const std::string& last = value[F_LASTNAME];
    // A lone "Ann" comes out without a trailing blank, unlike the stored full name.
    if (!first.empty() || !last.empty())
        return first.empty() ? last : last.empty() ? first : first + " " + last;
    if (!path.empty()) {
        size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return "a new person";
}

std::string EncodeDraft(const PersonDraft& draft)
{
    BMessage message(kDraftCode);
    message.AddString("path", draft.path.c_str());
    for (int32 i = 0; i < F_END; i++) {
        message.AddString("value", draft.value[i].c_str());
        message.AddBool("changed", draft.changed[i]);
    }
    return message.Flatten();
}

bool DecodeDraft(const std::string& bytes, PersonDraft* draft)
{
    BMessage message;
    if (message.Unflatten(bytes.data(), ssize_t(bytes.size())) != B_OK || message.what != kDraftCode)
        return false;
    // Filled apart from the caller's draft, which stays untouched when a later check refuses the
    // bytes.
    PersonDraft read;
    const char* path = nullptr;
    if (message.FindString("path", &path) != B_OK || !path)
        return false;
    read.path = path;
    // Empty stands for a new person; otherwise only an absolute path is accepted.
    if (!read.path.empty() && read.path[0] != '/')
        return false;
    for (int32 i = 0; i < F_END; i++) {
        const char* value = nullptr;
        bool changed = false;
        // A message with fewer than F_END pairs fails here at the first missing index.
        if (message.FindString("value", i, &value) != B_OK || !value ||
            message.FindBool("changed", i, &changed) != B_OK)
            return false;
        read.value[i] = value;
        read.changed[i] = changed;
    }
    *draft = read;
    return true;
}

status_t WriteDraft(const PersonDraft& draft)
{
    return WriteStateFile(kDraftLeaf, EncodeDraft(draft));
}

bool ReadDraft(PersonDraft* draft)
{
    std::string bytes;
    return ReadStateFile(kDraftLeaf, &bytes) == B_OK && DecodeDraft(bytes, draft);
}

void RemoveDraft()
{
    RemoveStateFile(kDraftLeaf);
}

}  // namespace rw

// Drafts and save journals from outside bytes, as the next start reads them
// from the state folder: decoding never reads past the bytes it has, and
// whatever decodes encodes back to something that decodes the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/PersonDraft.h"
#include "model/SaveJournal.h"

using namespace rw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    PersonDraft draft;
    if (DecodeDraft(bytes, &draft)) {
        PersonDraft again;
        if (!DecodeDraft(EncodeDraft(draft), &again) || again.path != draft.path)
            abort();
        for (int32 i = 0; i < F_END; i++) {
            if (again.value[i] != draft.value[i] || again.changed[i] != draft.changed[i])
                abort();
        }
    }
    SaveRecord record;
    if (DecodeSaveRecord(bytes, &record)) {
        SaveRecord again;
        if (!DecodeSaveRecord(EncodeSaveRecord(record), &again) || again.path != record.path ||
            again.fullName != record.fullName)
            abort();
    }
    return 0;
}

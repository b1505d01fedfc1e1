// Outside bytes read as a sync state file or as sync.conf: the state either
// is refused whole or reads back to itself through a write; sync.conf never
// yields a relative vdir.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/SyncConfig.h"
#include "model/SyncState.h"

using namespace rw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    SyncState state;
    std::string error;
    if (state.Parse(text, &error)) {
        if (!error.empty())
            abort();
        std::string written = state.Serialize();
        SyncState again(state.Vdir());
        if (!again.Parse(written, &error) || again.Records() != state.Records() || again.Serialize() != written)
            abort();
        for (auto& [uid, record] : state.Records())
            if (record.card.find('/') != std::string::npos || uid != record.uid)
                abort();
    } else if (error.empty() || !state.Records().empty()) {
        abort();
    }
    SyncConfig config;
    config.Parse(text);
    if (!config.vdir.empty() && config.vdir[0] != '/')
        abort();
    return 0;
}

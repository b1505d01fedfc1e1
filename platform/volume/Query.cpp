/*
 * Collects a query's description, runs it and hands out the answers one at a time. A non-null fRun
 * marks a query that has been fetched: the setters refuse from then on, and Clear returns the
 * object to its empty state. Fetch needs a volume and either text or pushed items; it takes
 * answers from another program's shared index where it can and otherwise starts the run in a
 * VolumeEngine. GetNextRef draws from that source and remembers the answer's row, which
 * GetFetchedValue then reads.
 */
#include "platform/volume/Query.h"

#include <cstdlib>
#include <cstring>

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/storage/Entry.h"
#include "platform/volume/QueryRun.h"
#include "platform/volume/QueryRuns.h"
#include "platform/volume/ReadAhead.h"
#include "platform/volume/SharedIndex.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeEngine.h"

using platform::PostfixItem;

namespace {

// How long a fetch waits for another program's engine to finish its start.
constexpr bigtime_t kSharedWait = 20'000'000;

}  // namespace

BQuery::BQuery() : fStack(new std::vector<PostfixItem>()) {}

BQuery::~BQuery()
{
    Clear();
    delete fStack;
}

// Stop comes before the delete because the engine was given the run's address, and before fEngine
// is released because it is called through it. A run answered by the shared index has no engine
// and is just deleted. Volume, target and fetched names are forgotten too and must be set again.
status_t BQuery::Clear()
{
    if (fRun) {
        if (fEngine)
            fEngine->Stop(fRun);
        delete fRun;
        fRun = nullptr;
    }
    fEngine.reset();
    fShared = false;
    fAnswered = false;
    fFetchNames.clear();
    fFilter = nullptr;
    fStack->clear();
    // The text comes from strdup, so it is released with free.
    free(fText);
    fText = nullptr;
    fHasVolume = false;
    fDevice = dev_t(-1);
    fTarget = BMessenger();
    fLive = false;
    return B_OK;
}

status_t BQuery::PushAttr(const char* name)
{
    if (fRun)
        return B_NOT_ALLOWED;
    if (!name || !*name || fStack->size() >= platform::Predicate::kMaxNodes)
        return B_BAD_VALUE;
    PostfixItem item;
    item.kind = PostfixItem::kAttr;
    item.text = name;
    fStack->push_back(item);
    return B_OK;
}

// Neither the operator nor its place in the stack is checked here; a malformed stack is refused by
// Fetch, when FromPostfix reads it.
status_t BQuery::PushOp(query_op op)
{
    if (fRun)
        return B_NOT_ALLOWED;
    if (fStack->size() >= platform::Predicate::kMaxNodes)
        return B_BAD_VALUE;
    PostfixItem item;
    item.kind = PostfixItem::kOp;
    item.op = op;
    fStack->push_back(item);
    return B_OK;
}

// With B_EQ or B_NE the value acts as a glob pattern, so a literal star needs a backslash. An
// empty value is accepted, a null one is not.
status_t BQuery::PushString(const char* value, bool caseInsensitive)
{
    if (fRun)
        return B_NOT_ALLOWED;
    if (!value || fStack->size() >= platform::Predicate::kMaxNodes ||
        strnlen(value, platform::Predicate::kMaxLength + 1) > platform::Predicate::kMaxLength)
        return B_BAD_VALUE;
    PostfixItem item;
    item.kind = PostfixItem::kString;
    item.text = value;
    item.caseInsensitive = caseInsensitive;
    fStack->push_back(item);
    return B_OK;
}

status_t BQuery::PushInt32(int32 value)
{
    return PushInt64(value);
}

status_t BQuery::PushInt64(int64 value)
{
    if (fRun)
        return B_NOT_ALLOWED;
    if (fStack->size() >= platform::Predicate::kMaxNodes)
        return B_BAD_VALUE;
    PostfixItem item;
    item.kind = PostfixItem::kInt;
    item.number = value;
    fStack->push_back(item);
    return B_OK;
}

// Keeps the device number, not the volume object. An unusable volume also cancels an earlier
// choice, so Fetch then returns B_NO_INIT.
status_t BQuery::SetVolume(const BVolume* volume)
{
    if (fRun)
        return B_NOT_ALLOWED;
    if (!volume || volume->InitCheck() != B_OK) {
        fHasVolume = false;
        return B_BAD_VALUE;
    }
    fDevice = volume->Device();
    fHasVolume = true;
    return B_OK;
}

status_t BQuery::SetPredicate(const char* predicate)
{
    if (fRun)
        return B_NOT_ALLOWED;
    // Parsed here just to report errors early; Fetch parses the stored text again. A null or
    // faulty predicate returns before anything changes, so the earlier text and stack survive it.
    // A good one replaces both.
    platform::Predicate check;
    status_t status = check.Parse(predicate);
    if (status != B_OK)
        return status;
    free(fText);
    fText = strdup(predicate);
    fStack->clear();
    return fText ? B_OK : B_NO_MEMORY;
}

status_t BQuery::SetTarget(BMessenger target)
{
    if (fRun)
        return B_NOT_ALLOWED;
    if (!target.IsValid())
        return B_BAD_VALUE;
    fTarget = target;
    fLive = true;
    return B_OK;
}

// The order of the calls gives the index that GetFetchedValue takes. A name added twice gets two
// columns.
status_t BQuery::AddFetchedAttribute(const char* name)
{
    if (fRun)
        return B_NOT_ALLOWED;
    if (!name || !*name || strnlen(name, 256) > 250 || fFetchNames.size() >= 256)
        return B_BAD_VALUE;
    fFetchNames.emplace_back(name);
    return B_OK;
}

status_t BQuery::SetFetchFilter(fetch_filter filter)
{
    if (fRun)
        return B_NOT_ALLOWED;
    fFilter = std::move(filter);
    return B_OK;
}

status_t BQuery::GetFetchedValue(int32 index, const char** text, size_t* length, size_t* stored) const
{
    if (!fRun || !fAnswered)
        return B_NO_INIT;
    return GetFetchedValueOfRow(fLastRow, index, text, length, stored);
}

// Values lie row after row in one flat array: with 3 names, row 2 and index 1 are at 2 * 3 + 1 =
// 7, and the array must hold at least 9 entries. B_NOT_SUPPORTED means the run has no such value
// to give, B_ENTRY_NOT_FOUND that the file lacks the attribute. The text points into the run and
// is gone after Clear.
status_t BQuery::GetFetchedValueOfRow(int64 row, int32 index, const char** text, size_t* length,
    size_t* stored) const
{
    if (!fRun)
        return B_NO_INIT;
    if (index < 0 || size_t(index) >= fFetchNames.size() || !text || !length)
        return B_BAD_INDEX;
    if (index >= int32(fRun->fetchIndexed.size()) || !fRun->fetchIndexed[size_t(index)])
        return B_NOT_SUPPORTED;
    if (row < 0 || (size_t(row) + 1) * fFetchNames.size() > fRun->fetched.size())
        return B_NOT_SUPPORTED;
    const platform::QueryRun::Fetched& f = fRun->fetched[size_t(row) * fFetchNames.size() + size_t(index)];
    if (f.offset == platform::QueryRun::kAbsent)
        return B_ENTRY_NOT_FOUND;
    *text = fRun->fetchText.data() + f.offset;
    *length = f.length;
    if (stored)
        *stored = f.stored;
    return B_OK;
}

status_t BQuery::Fetch()
{
    if (fRun)
        return B_NOT_ALLOWED;
    if (!fHasVolume || (!fText && fStack->empty()))
        return B_NO_INIT;
    auto run = std::make_unique<platform::QueryRun>();
    // The text wins when items were pushed after SetPredicate.
    status_t status = fText ? run->predicate.Parse(fText) : run->predicate.FromPostfix(*fStack);
    if (status != B_OK)
        return status;
    dev_t boot;
    if (!platform::VolumeEngine::BootDevice(boot) || boot != fDevice)
        return B_BAD_VALUE;
    run->fetchNames = fFetchNames;
    if (!fLive)
        run->filter = fFilter;
    // A fetch in a program without an engine of its own, while another one
    // keeps the index current: its file answers.
    platform::VolumeRoot root;
    std::string indexPath;
    // LocateBoot must run before SharedIndex::Fetch, as it supplies the root and path. Live
    // queries skip this path, and any result but kAnswered falls through to an engine of this
    // program with the same run.
    if (!fLive && !platform::VolumeEngine::BootRunning() && platform::VolumeEngine::LocateBoot(root, indexPath) &&
        platform::SharedIndex::Fetch(*run, root, indexPath, kSharedWait) == platform::SharedIndex::kAnswered) {
        fShared = true;
        fRun = run.release();
        return B_OK;
    }
    if (fLive) {
        BMessenger target = fTarget;
        // The target is captured by value, so the sink does not depend on this BQuery staying
        // alive. The name is sent just with B_ENTRY_CREATED.
        run->sink = std::make_shared<platform::UpdateSink>([target](const platform::QueryUpdate& u) {
            BMessage message(B_QUERY_UPDATE);
            message.AddInt32("opcode", u.opcode);
            message.AddInt32("device", int32(u.device));
            message.AddInt64("directory", int64(u.directory));
            message.AddInt64("node", int64(u.node));
            if (u.opcode == B_ENTRY_CREATED)
                message.AddString("name", u.name.c_str());
            target.SendMessage(&message);
        });
    }
    fEngine = platform::VolumeEngine::Boot(run.get());
    if (!fEngine)
        return B_ERROR;
    status = fEngine->Start(run.get());
    if (status != B_OK) {
        // Boot and Start were given the run's address, so the engine must forget it before the
        // return frees the run. fRun is still null, which lets the caller try again.
        fEngine->ForgetEarly(run.get());
        fEngine.reset();
        return status;
    }
    fRun = run.release();
    return B_OK;
}

bool BQuery::AnswersFiltered() const
{
    return fRun && fRun->mode == platform::QueryRun::kSnapshot && fRun->started && fRun->filtered;
}

// Zero for a live run, one not started or one finished. With 10 answers and nextAnswer at 4, 6 are
// left.
size_t BQuery::CountAnswersLeft() const
{
    if (!fRun || fRun->mode != platform::QueryRun::kSnapshot || !fRun->started || fRun->finished)
        return 0;
    return fRun->answers.size() > fRun->nextAnswer ? fRun->answers.size() - fRun->nextAnswer : 0;
}

// Looks ahead without consuming: with nextAnswer at 4, k = 2 reads answer 6. The name is a view
// into the run, and row is -1 when no fetched values belong to the answer.
status_t BQuery::GetAnswerLeft(size_t k, ino_t* directory, std::string_view* name, int64* row) const
{
    if (k >= CountAnswersLeft())
        return B_BAD_INDEX;
    const size_t i = fRun->nextAnswer + k;
    const platform::QueryRun::Answer& a = fRun->answers[i];
    *directory = a.directory;
    *name = a.name;
    // Found as GetNextRef finds it.
    *row = -1;
    const size_t width = fFetchNames.size();
    if (fRun->rowPerAnswer) {
        if (width > 0 && (i + 1) * width <= fRun->fetched.size())
            *row = int64(i);
    } else if (!fRun->fetchRow.empty()) {
        auto found = fRun->fetchRow.find(a.node);
        if (found != fRun->fetchRow.end())
            *row = int64(found->second);
    }
    return B_OK;
}

void BQuery::SkipAnswersLeft()
{
    if (CountAnswersLeft() > 0)
        fRun->nextAnswer = fRun->answers.size();
}

// Counts the answers already handed out as well, unlike CountAnswersLeft.
size_t BQuery::CountKnownAnswers() const
{
    return fRun && fRun->mode == platform::QueryRun::kSnapshot && fRun->started ? fRun->answers.size() : 0;
}

status_t BQuery::GetNextRef(entry_ref* ref)
{
    if (!ref)
        return B_BAD_VALUE;
    if (!fRun || (!fEngine && !fShared))
        return B_NO_INIT;
    ino_t directory, node;
    std::string name;
    // Reset first, so after a failed or finished call GetFetchedValue returns B_NO_INIT and not
    // the previous answer's values.
    fAnswered = false;
    status_t status = fShared ? platform::QueryRuns::NextAnswer(fRun, directory, name, node)
                              : fEngine->Next(fRun, directory, name, node);
    if (status != B_OK)
        return status;
    fAnswered = true;
    fLastNode = node;
    fLastRow = -1;
    // With one row per answer the row follows from the position: after the third answer nextAnswer
    // is 3 and the row is 2. Otherwise rows are looked up by node, so two names of one file share
    // a row.
    const size_t width = fFetchNames.size();
    if (fRun->rowPerAnswer && fRun->mode == platform::QueryRun::kSnapshot) {
        // The answer just given is the one before nextAnswer.
        if (width > 0 && fRun->nextAnswer > 0 && fRun->nextAnswer * width <= fRun->fetched.size())
            fLastRow = int64(fRun->nextAnswer - 1);
    } else if (!fRun->fetchRow.empty()) {
        auto row = fRun->fetchRow.find(node);
        if (row != fRun->fetchRow.end())
            fLastRow = int64(row->second);
    }
    // No engine exists on this path, so the device comes from SetVolume.
    if (fShared) {
        ref->device = fDevice;
        ref->directory = directory;
        return ref->set_name(name.c_str());
    }
    // Without fetched values from the index, the caller reads the files
    // that come next: workers read them ahead.
    if (fRun->fetchIndexed.empty())
        platform::ReadAhead::AfterAnswer(*fRun, fEngine->Device());
    ref->device = fEngine->Device();
    ref->directory = directory;
    return ref->set_name(name.c_str());
}

// Consumes an answer just as GetNextRef does, so the two can be mixed in one loop.
status_t BQuery::GetNextEntry(BEntry* entry, bool traverse)
{
    if (!entry)
        return B_BAD_VALUE;
    entry_ref ref;
    status_t status = GetNextRef(&ref);
    if (status != B_OK)
        return status;
    return entry->SetTo(&ref, traverse);
}

// BQuery: finds the files of a volume whose attributes match a predicate,
// given as text (SetPredicate) or in postfix (PushAttr, PushString, PushOp).
// With a target (SetTarget) the query is live: after Fetch, a file that
// starts or stops matching is sent to the target as B_QUERY_UPDATE
// ("opcode" B_ENTRY_CREATED with "device", "directory", "node", "name"; or
// B_ENTRY_REMOVED with "device", "directory", "node"). A rename, a move, or a
// change of a value the predicate reads is sent as a removal, then a
// creation. A file the fetch yields is not reported as created as well.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/Messenger.h"
#include "platform/storage/EntryRef.h"
#include "platform/support/SupportDefs.h"
#include "platform/volume/QueryDefs.h"

class BEntry;
class BString;
class BVolume;

namespace platform {
class QueryRun;
class VolumeEngine;
struct PostfixItem;
}  // namespace platform

class BQuery {
public:
    BQuery();
    virtual ~BQuery();

    // Back to a fresh query: no predicate, no volume, no target, not fetched.
    status_t Clear();

    status_t PushAttr(const char* name);
    status_t PushOp(query_op op);
    status_t PushString(const char* value, bool caseInsensitive = false);
    status_t PushInt32(int32 value);
    status_t PushInt64(int64 value);

    status_t SetVolume(const BVolume* volume);
    // Replaces whatever was pushed. B_BAD_VALUE for a malformed predicate.
    status_t SetPredicate(const char* predicate);
    // B_BAD_VALUE for an invalid messenger.
    status_t SetTarget(BMessenger target);
    bool IsLive() const { return fLive; }
    dev_t TargetDevice() const { return fDevice; }

    // Values to hand out with the answers, named before Fetch: after each
    // GetNextRef, GetFetchedValue(i) gives that answer's value of the i-th
    // name. They come from the index when it answers the query and holds the
    // attribute, or from the files when a crawl answers (it reads them with
    // the predicate's); otherwise (B_NOT_SUPPORTED) the caller reads the file.
    status_t AddFetchedAttribute(const char* name);
    // B_OK with the value's text (up to its first zero byte; not terminated)
    // and its size in the file; B_ENTRY_NOT_FOUND when the file has no such
    // attribute; B_NOT_SUPPORTED when the index did not hold it (read the
    // file); B_BAD_INDEX for a bad index, B_NO_INIT before an answer. Good
    // until the next GetNextRef.
    status_t GetFetchedValue(int32 index, const char** text, size_t* length, size_t* stored) const;
    // The row of the last answer's fetched values (-1: none), to take them
    // later with GetFetchedValueOfRow, on any thread: for the answers of a
    // fetch that is not live taken from the index (CountKnownAnswers() > 0
    // when they were given), the rows stay until the query goes.
    int64 LastFetchedRow() const { return fAnswered ? fLastRow : -1; }
    // After a GetNextRef that took a fetch's answers from the index at once
    // (CountKnownAnswers() > 0): how many it has not given yet, and the
    // k-th of those with the row of its fetched values, for a caller that
    // takes them on several threads instead of one by one (safe on any
    // thread until the next GetNextRef). SkipAnswersLeft counts them given.
    size_t CountAnswersLeft() const;
    status_t GetAnswerLeft(size_t k, ino_t* directory, std::string_view* name, int64* row) const;
    void SkipAnswersLeft();
    status_t GetFetchedValueOfRow(int64 row, int32 index, const char** text, size_t* length, size_t* stored) const;
    // For a fetch that is not live: answers answered from the index whose
    // fetched values `filter` refuses are left out while the index is read,
    // before their values are copied; the filter may be called on several
    // threads at once. Answers found otherwise (by a crawl) all come; the
    // caller still judges those. Set before Fetch.
    status_t SetFetchFilter(fetch_filter filter);
    // True once the answers are known to be the index's, each kept by the
    // filter: the caller need not judge them again.
    bool AnswersFiltered() const;

    // The node of the last answer (0 before any).
    ino_t LastNode() const { return fAnswered ? fLastNode : 0; }
    // How many answers there are, once a first GetNextRef has taken them
    // from the index at once; 0 while they come as the volume is read.
    size_t CountKnownAnswers() const;

    // B_NO_INIT without volume or predicate, B_BAD_VALUE for a malformed one,
    // B_NOT_ALLOWED when already fetched.
    status_t Fetch();
    // One match per call; B_ENTRY_NOT_FOUND when there are no more.
    // B_INTERRUPTED when the calling thread is killed while waiting.
    status_t GetNextRef(entry_ref* ref);
    status_t GetNextEntry(BEntry* entry, bool traverse = false);

private:
    BQuery(const BQuery&) = delete;
    BQuery& operator=(const BQuery&) = delete;

    std::vector<platform::PostfixItem>* fStack = nullptr;
    char* fText = nullptr;
    dev_t fDevice = dev_t(-1);
    bool fHasVolume = false;
    BMessenger fTarget;
    bool fLive = false;
    std::shared_ptr<platform::VolumeEngine> fEngine;
    platform::QueryRun* fRun = nullptr;
    std::vector<std::string> fFetchNames;
    fetch_filter fFilter;
    bool fShared = false;  // answered from another program's index, no engine here
    bool fAnswered = false;
    ino_t fLastNode = 0;
    int64 fLastRow = -1;  // the last answer's row of fetched values; -1: none
};

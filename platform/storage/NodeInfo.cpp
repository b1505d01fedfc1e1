/*
 * Reads, writes and removes a node's type text as a single attribute of a BNode. SetTo checks the
 * node once and keeps its status; SetType and GetType go on only when that is B_OK, which also
 * means fNode is set. The node is borrowed, so it must outlive its use here.
 */
#include "platform/storage/NodeInfo.h"

#include <cstring>

namespace {

constexpr char kTypeAttr[] = "mime_type";

bool ValidType(const char* type)
{
    size_t length = strlen(type);
    if (length == 0 || length >= B_MIME_TYPE_LENGTH)
        return false;
    const char* slash = strchr(type, '/');
    if (!slash || slash == type || slash[1] == 0 || strchr(slash + 1, '/'))
        return false;
    // The range test also refuses bytes above 127, whether char is signed (negative, so below the
    // blank) or not.
    for (const char* c = type; *c; c++) {
        if (*c <= ' ' || *c > '~')
            return false;
    }
    return true;
}

}  // namespace

BNodeInfo::BNodeInfo() = default;

BNodeInfo::BNodeInfo(BNode* node)
{
    SetTo(node);
}

BNodeInfo::~BNodeInfo() = default;

status_t BNodeInfo::SetTo(BNode* node)
{
    fNode = nullptr;
    if (!node)
        return fStatus = B_BAD_VALUE;
    if (node->InitCheck() != B_OK)
        return fStatus = node->InitCheck();
    fNode = node;
    return fStatus = B_OK;
}

status_t BNodeInfo::InitCheck() const
{
    return fStatus;
}

status_t BNodeInfo::SetType(const char* type)
{
    if (fStatus != B_OK)
        return fStatus;
    // Removing a type that is not there counts as success.
    if (!type) {
        status_t status = fNode->RemoveAttr(kTypeAttr);
        return status == B_ENTRY_NOT_FOUND ? B_OK : status;
    }
    if (!ValidType(type))
        return B_BAD_VALUE;
    ssize_t written = fNode->WriteAttr(kTypeAttr, B_MIME_TYPE, 0, type, strlen(type));
    return written < 0 ? status_t(written) : B_OK;
}

status_t BNodeInfo::GetType(char* buffer) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!buffer)
        return B_BAD_VALUE;
    attr_info info;
    status_t status = fNode->GetAttrInfo(kTypeAttr, &info);
    if (status != B_OK)
        return status;
    char value[B_MIME_TYPE_LENGTH + 1];
    // One spare byte: a value that another program wrote with its zero.
    if (info.size > off_t(B_MIME_TYPE_LENGTH))
        return B_BAD_DATA;
    ssize_t got = fNode->ReadAttr(kTypeAttr, B_MIME_TYPE, 0, value, sizeof(value) - 1);
    if (got < 0)
        return status_t(got);
    // "text/plain" stored with its zero gives got = 11, trimmed to 10.
    while (got > 0 && value[got - 1] == 0)
        got--;
    // The trimmed text must leave room for the terminator added below, and a zero still inside
    // would cut it short for the caller.
    if (got == 0 || got >= B_MIME_TYPE_LENGTH || memchr(value, 0, size_t(got)))
        return B_BAD_DATA;
    memcpy(buffer, value, size_t(got));
    buffer[got] = 0;
    return B_OK;
}

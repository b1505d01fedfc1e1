// BNodeInfo: the file type of a node, kept in the freedesktop extended
// attribute "user.mime_type" (value: the type's text without a zero byte, as
// desktop tools write it) so that other programs see it too.
#pragma once

#include "platform/storage/Node.h"

class BNodeInfo {
public:
    BNodeInfo();
    explicit BNodeInfo(BNode* node);
    ~BNodeInfo();

    status_t SetTo(BNode* node);
    status_t InitCheck() const;

    // A null type removes it. The type must look like "supertype/subtype":
    // printable ASCII without blanks, shorter than B_MIME_TYPE_LENGTH.
    status_t SetType(const char* type);
    // Copies the type into buffer (B_MIME_TYPE_LENGTH bytes), zero-terminated.
    status_t GetType(char* buffer) const;

private:
    BNode* fNode = nullptr;
    status_t fStatus = B_NO_INIT;
};

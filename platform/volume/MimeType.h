// BMimeType: the type registry. Each installed type is one record (a
// flattened message) under the user settings directory, holding its
// descriptions, icons, preferred application and attribute information.
#pragma once

#include <string>

#include "platform/storage/StorageDefs.h"
#include "platform/support/SupportDefs.h"

class BBitmap;
class BMessage;

enum icon_size {
    B_MINI_ICON = 16,
    B_LARGE_ICON = 32,
};

enum app_verb {
    B_OPEN = 0,
};

// B_MIME_TYPE_LENGTH comes from StorageDefs.h.

class BMimeType {
public:
    BMimeType();
    explicit BMimeType(const char* type);
    ~BMimeType();

    // A type is "supertype/subtype" of letters, digits and !#$&.+-^_; it is
    // kept in lower case. Anything else is B_BAD_VALUE (the name becomes a
    // file name, so it may never reach outside the registry's folder).
    status_t SetType(const char* type);
    const char* Type() const;
    status_t InitCheck() const;
    bool IsValid() const;
    static bool IsValid(const char* type);

    bool IsInstalled() const;
    // Creates an empty record; B_FILE_EXISTS when one is there already.
    status_t Install();
    status_t Delete();

    // Setters install the type when it is not installed yet, and replace a
    // record that cannot be read.
    status_t SetShortDescription(const char* description);
    status_t GetShortDescription(char* description) const;  // B_MIME_TYPE_LENGTH bytes
    status_t SetLongDescription(const char* description);
    status_t GetLongDescription(char* description) const;
    // A 32 x 32 (B_LARGE_ICON) or 16 x 16 (B_MINI_ICON) B_CMAP8 bitmap; null
    // removes the icon. These two live in platform/mimeicon (rw_mimeicon),
    // so that a program without a display links the registry without the
    // interface kit.
    status_t SetIcon(const BBitmap* icon, icon_size size);
    status_t GetIcon(BBitmap* icon, icon_size size) const;
    // The same icons as size * size bytes of B_CMAP8 indices; null removes.
    status_t SetIconData(const void* bits, size_t length, icon_size size);
    status_t GetIconData(std::string* bits, icon_size size) const;
    status_t SetPreferredApp(const char* signature, app_verb verb = B_OPEN);
    status_t GetPreferredApp(char* signature, app_verb verb = B_OPEN) const;
    // B_OK when the record holds attribute information, which is copied into
    // `info`; B_ENTRY_NOT_FOUND otherwise (also for an unreadable record).
    status_t SetAttrInfo(const BMessage* info);
    status_t GetAttrInfo(BMessage* info) const;

private:
    std::string RecordPath() const;
    status_t Load(BMessage* record) const;
    status_t Store(const BMessage& record) const;
    // Loads the record for a change, starting afresh when there is none or
    // it cannot be read, applies `change` and stores it.
    template <typename Change>
    status_t ChangeRecord(Change change);

    std::string fType;
    status_t fInit;
};

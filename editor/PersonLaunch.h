// Starting the user's own mail client and browser for a field's text. Both
// programs get exactly one argument, passed as an argument vector (never
// through a shell), and the argument is built so that the field's text can
// only ever be an address.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

namespace rw {

// The freedesktop helpers, looked up on PATH.
extern const char* const kMailProgram;     // "xdg-email"
extern const char* const kBrowserProgram;  // "xdg-open"

// "mailto:" followed by the address, in which every character that could
// start or separate header fields or a fragment ("?", "&", "%", "#") and
// every control character (CR and LF included) is percent-encoded, so a
// field cannot add a subject, a body or further recipients to the mail.
std::string MailtoArgument(const char* address);

// The address to open for a URL field: an "http" or "https" address as it
// is (the scheme in any case), a bare address such as "example.org/x" or
// "example.org:8080" with "http://" in front. False for an empty text and
// for any other scheme ("file:", "javascript:", ...), which are not opened.
// Blanks and control characters are percent-encoded.
bool BrowserArgument(const char* text, std::string* url);

// Starts `program` with the single argument and this process's environment,
// and does not wait for it.
status_t StartWithArgument(const char* program, const std::string& argument);

}  // namespace rw

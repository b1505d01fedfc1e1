/*
 * Turns a field's text into one argument for the mail program or the browser and starts that
 * program. MailtoArgument accepts any text and encodes the special bytes, while BrowserArgument
 * may refuse, so its result has to be checked before StartWithArgument is called.
 */
#include "editor/PersonLaunch.h"

#include <cctype>
#include <cstring>

#include "platform/kernel/OS.h"

namespace rw {

const char* const kMailProgram = "xdg-email";
const char* const kBrowserProgram = "xdg-open";

namespace {

// Writes the high four bits, then the low four: "&" is 0x26 and becomes "%26". The unsigned type
// keeps both indexes within 0 to 15.
void AppendEncoded(std::string& out, unsigned char c)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
}

// Bytes from 0x80 up are not controls, so UTF-8 text passes unchanged.
bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

bool IsSchemeChar(unsigned char c)
{
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string MailtoArgument(const char* address)
{
    std::string argument("mailto:");
    for (const char* p = address ? address : ""; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Encoding "%" as well means that a typed "%0A" becomes "%250A" and stays those three
        // characters instead of decoding to a line feed.
        if (c == '?' || c == '&' || c == '%' || c == '#' || IsControl(c))
            AppendEncoded(argument, c);
        else
            argument += char(c);
    }
    return argument;
}

bool BrowserArgument(const char* text, std::string* url)
{
    url->clear();
    std::string address(text ? text : "");
    if (address.empty())
        return false;

    // A scheme is letters, digits, "+", "-" and "." before the first ":",
    // starting with a letter. "host:8080" is a host and a port, not one.
    size_t colon = address.find(':');
    bool hasScheme = false;
    if (colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(address[0]))) {
        hasScheme = true;
        for (size_t i = 0; i < colon; i++)
            hasScheme = hasScheme && IsSchemeChar(static_cast<unsigned char>(address[i]));
        size_t digits = colon + 1;
        while (digits < address.size() && std::isdigit(static_cast<unsigned char>(address[digits])))
            digits++;
        if (hasScheme && digits > colon + 1 && (digits == address.size() || address[digits] == '/'))
            hasScheme = false;
    }
    std::string prefixed;
    if (hasScheme) {
        std::string scheme = address.substr(0, colon);
        // Only this copy is lowered for the comparison; the address keeps its own case.
        for (char& c : scheme)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "http" && scheme != "https")
            return false;
        if (address.compare(colon, 3, "://") != 0 || address.size() == colon + 3)
            return false;  // "http:x" or "http://" names no host
        prefixed = address;
    } else {
        prefixed = "http://" + address;
    }
    for (char ch : prefixed) {
        unsigned char c = static_cast<unsigned char>(ch);
        // "%" is left alone here, so an address that is already encoded isn't encoded twice.
        if (c == ' ' || IsControl(c))
            AppendEncoded(*url, c);
        else
            *url += ch;
    }
    return true;
}

status_t StartWithArgument(const char* program, const std::string& argument)
{
    const char* argv[] = {program, argument.c_str(), nullptr};
    // The count leaves out the closing null. load_image returns a suspended thread, or a negative
    // error, so nothing runs until resume_thread.
    thread_id id = load_image(2, argv, nullptr);
    if (id < 0)
        return id;
    return resume_thread(id);
}

}  // namespace rw

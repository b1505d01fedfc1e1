// The value of one hexadecimal digit, for the parsers of escapes (JSON's
// \u, quoted-printable's =XX, percent-encoding's %XX): a public function of
// the support kit, so the kits and the application read digits alike.
#pragma once

// 0-15, or -1 when `c` is no hexadecimal digit.
constexpr int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

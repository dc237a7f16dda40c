// Internal to the platform layer: the one escaping of text kept in the
// layer's own line-based state files (the history of the last logins, the
// portal's kept answer), so that any text fits one field of one line.
//
// Guarantees:
// - escapeField never writes a tab, line feed or carriage return: each, and
//   the backslash, becomes a backslash and a letter ("\t", "\n", "\r",
//   "\\").
// - unescapeField(escapeField(x)) == x for every x. A backslash before any
//   other character stands for that character; a backslash that ends the
//   text stands for itself, so a torn field is read, never refused.
// - Pure functions: they may be called from several threads.
#ifndef LUMORA_PLATFORM_LINE_FIELDS_H
#define LUMORA_PLATFORM_LINE_FIELDS_H

#include <string>

namespace platform {
namespace files {

std::string escapeField(const std::string& text);
std::string unescapeField(const std::string& text);

} // namespace files
} // namespace platform

#endif

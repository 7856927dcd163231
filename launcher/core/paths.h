#pragma once
// Windows path text, handled as UTF-8 strings.
#include <initializer_list>
#include <string>
#include <string_view>

namespace vorna {

// Normalizes a path: "/" becomes "\", a run of separators becomes one, "."
// elements drop out, ".." removes the element before it, and no trailing
// separator remains except at a drive's root ("C:\"). The volume part is kept
// as it is: "\\server\share" and "\\?\C:" stay UNC and long-path prefixes,
// since merging their leading separators would name another place. An empty
// result is ".".
std::string normalizePath(std::string_view path);

// Joins the parts with one "\" between them and normalizes the result.
std::string joinPath(std::initializer_list<std::string_view> parts);

// The path without its last element, normalized; "." for a path without a
// folder part (including the empty path).
std::string parentPath(std::string_view path);

}  // namespace vorna

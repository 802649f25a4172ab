// Small text helpers every reader of data uses: plain digits, the one decimal number form of
// scripts, blob descriptions and meshes, a content hash, and which file names
// are editor leftovers rather than members.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Plain decimal digits only (no sign, no blank), at most `limit`.
bool parseDigits(std::string_view text, uint64_t limit, uint64_t* value);
// A plain decimal float, the whole token: an optional sign, digits with an
// optional point (digits on at least one side), an optional exponent. Hex,
// "inf", "nan" and values that overflow a float are refused.
bool parseDecimalFloat(std::string_view token, float* value);

// A 64-bit content hash (FNV-1a): tells a changed member from an unchanged one.
uint64_t hashBytes(const void* data, size_t size);

// An editor's or a tool's leftover rather than a file of the show: hidden
// names (".x", also ".x.swp" and ".#x"), backups ("x~"), vim's swap files
// ("x.swp", "x.swx") and its probe file "4913", emacs' autosaves ("#x#").
// `name` is one path component. Folder mode, the watcher and `pak create`
// all leave these out, so an open editor never changes what a show holds.
bool isLeftoverName(std::string_view name);

// Small text helpers every reader of data uses: the one decimal number form of
// scripts, blob descriptions and meshes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// A plain decimal float, the whole token: an optional sign, digits with an
// optional point (digits on at least one side), an optional exponent. Hex,
// "inf", "nan" and values that overflow a float are refused.
bool parseDecimalFloat(std::string_view token, float* value);

// A 64-bit content hash (FNV-1a): tells a changed member from an unchanged one.
uint64_t hashBytes(const void* data, size_t size);

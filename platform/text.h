// Small text helpers every reader of data uses: the one decimal number form of
// scripts, blob descriptions and meshes.
#pragma once
#include <string_view>

// A plain decimal float, the whole token: an optional sign, digits with an
// optional point (digits on at least one side), an optional exponent. Hex,
// "inf", "nan" and values that overflow a float are refused.
bool parseDecimalFloat(std::string_view token, float* value);

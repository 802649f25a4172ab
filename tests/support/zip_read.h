// A zip read back for the tests: its files through the central directory.
#pragma once
#include <map>
#include <string>

// The files of a zip by name, each inflated (or stored) and checked against
// its CRC through gtest. Empty (with a failure) when it does not read.
std::map<std::string, std::string> readZip(const std::string& zip);

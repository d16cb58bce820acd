#pragma once
// Pictures for the report tests.
#include <string>

namespace qv::test {

// A PNG of the given size in one colour (components from 0 to 1).
std::string SolidPng(int width, int height, double red, double green, double blue);

}  // namespace qv::test

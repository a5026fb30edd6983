// Entry points shared by the libFuzzer harnesses (fuzz/) and the test that
// replays their seed corpus. Each takes one input of any bytes and gives the
// broken property as text, or "" when the code under test behaved.
#pragma once

#include <string>
#include <string_view>

std::string fuzzServerList(std::string_view input);
std::string fuzzProfiles(std::string_view input);
std::string fuzzManifest(std::string_view input);

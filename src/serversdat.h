// The game's server list ("servers.dat", uncompressed NBT): the pack's server
// is put first, every other byte of the player's file is kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"

Error addServer(const std::string& path, const std::string& name, const std::string& ip);
Error writeServers(const std::string& path, const std::string& name, const std::string& ip);
std::string serverEntry(const std::string& name, const std::string& ip);
std::string nbtString(std::string_view text);
// The position just after the payload of tag id that starts at pos.
Result<size_t> skipPayload(std::string_view data, size_t pos, uint8_t tagId);

// What addServer does to the bytes of an existing file (3 bytes or more): the
// new contents with the entry first in the root's "servers" list, or an empty
// value when the address is already in the file and nothing is to be written.
Result<std::string> spliceServer(std::string_view data, const std::string& name,
                                 const std::string& ip);

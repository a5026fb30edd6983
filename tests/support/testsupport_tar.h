// Helpers shared by the tests: gzip-compressed tar archives and zip archives
// built on the spot, with whatever entries a test needs (hostile ones
// included).
#pragma once

#include <string>
#include <vector>

struct TarEntry {
  enum Kind { File, Dir, Symlink, Hardlink, CharDevice, Fifo };
  Kind kind = File;
  std::string name;
  std::string data;  // a file's content, or a link's target
  int mode = 0644;
};

enum class TarFormat { Ustar, Pax, Gnu };

// The uncompressed tar stream.
std::string tarBytes(const std::vector<TarEntry>& entries, TarFormat format = TarFormat::Pax);
// A zip archive of the entries (files, folders and links; names as given).
std::string zipBytes(const std::vector<TarEntry>& entries);
// One gzip member holding data.
std::string gzipBytes(const std::string& data);
// tarBytes, gzip-compressed, written to path.
void writeTarGz(const std::string& path, const std::vector<TarEntry>& entries,
                TarFormat format = TarFormat::Pax);

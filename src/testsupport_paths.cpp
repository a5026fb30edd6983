/*
 * Gives each test a temporary folder that is removed with its object, and the build-time paths of
 * the installer binaries and the sources.
 */
#include "testsupport_paths.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "brisvaldine-test-XXXXXX").string();
  // mkdtemp replaces the X's in tmpl's own buffer, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links; without the second check, permissions of a folder outside the
    // tree could change.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // The iterator does not visit path_ itself.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string installerBinary() { return std::string(BRISVALDINE_BINARY_DIR) + "/brisvaldine-installer"; }
std::string e2eInstallerBinary() { return std::string(BRISVALDINE_BINARY_DIR) + "/brisvaldine-installer-e2e"; }
std::string sourceDir() { return BRISVALDINE_SOURCE_DIR; }

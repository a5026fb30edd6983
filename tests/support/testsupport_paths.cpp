/*
 * Gives tests a scratch folder that lasts as long as its object, set-up steps that throw when they
 * fail, and the paths of the built programs. TempDir's folder is made by its constructor and
 * emptied and removed by its destructor.
 */
#include "testsupport_paths.h"

#include <filesystem>
#include <stdexcept>

#include "fsutil.h"

void must(const Error& err) {
  if (err) throw std::runtime_error("test set-up: " + err.text());
}

void touch(const std::string& path, const std::string& content) {
  must(makeDirs(path.substr(0, path.rfind('/'))));
  must(writeFile(path, content));
}

TempDir::TempDir() {
  Result<std::string> dir = makeTempDir("brisvaldine-test");
  if (dir.err) throw std::runtime_error(dir.err.text());
  path_ = dir.value;
}

TempDir::~TempDir() {
  // Every call here takes ec, so a failed clean-up does not throw out of the destructor.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Changing permissions follows links, so a linked folder is left out: its target may lie
    // outside the scratch folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
  }
  // The walk visits only what lies below path_, so the folder itself needs its own change.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string installerBinary() {
  return std::string(BRISVALDINE_BINARY_DIR) + "/brisvaldine-installer" + BRISVALDINE_EXE_SUFFIX;
}
std::string e2eInstallerBinary() {
  return std::string(BRISVALDINE_BINARY_DIR) + "/brisvaldine-installer-e2e" +
         BRISVALDINE_EXE_SUFFIX;
}
std::string sourceDir() {
  return BRISVALDINE_SOURCE_DIR;
}

std::string readBack(FILE* f) {
  fflush(f);
  rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

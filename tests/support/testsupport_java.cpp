#include "testsupport_java.h"

#include "fsutil.h"
#include "testsupport_paths.h"

std::string javaFileName() {
  return std::string("java") + BRISVALDINE_EXE_SUFFIX;
}

std::string exeName(const std::string& name) {
  return name + BRISVALDINE_EXE_SUFFIX;
}

std::string standInJavaProgram() {
  // Read on the first call and kept; if must throws, the next call reads again.
  static const std::string bytes = [] {
    Result<std::string> r =
        readFile(std::string(BRISVALDINE_BINARY_DIR) + "/standin-java" + BRISVALDINE_EXE_SUFFIX);
    must(r.err);
    return r.value;
  }();
  return bytes;
}

std::string standInJavaPlan(const StandInJava& java) {
  std::string plan;
  auto line = [&](const char* key, const std::string& value) {
    if (!value.empty()) plan += std::string(key) + " " + value + "\n";
  };
  std::string version;
  // An entry is one line, so a newline in the text becomes a backslash and an n.
  for (char c : java.version) version += c == '\n' ? std::string("\\n") : std::string(1, c);
  line("version", version);
  line("version-status", std::to_string(java.versionStatus));
  line("mark", java.mark);
  line("record", java.record);
  line("neoforge", java.neoforge);
  line("jar-needs", java.jarNeeds);
  line("output", java.output);
  // Negative means unset and writes no line; 0 does write "status 0".
  if (java.status >= 0) line("status", std::to_string(java.status));
  return plan;
}

std::string standInJavaPlanPath(const std::string& path) {
  std::string base = path;
  const std::string exe = ".exe";
  // "bin/java.exe" gives "bin/java.plan"; a bare ".exe" is not longer than the suffix and stays
  // whole.
  if (base.size() > exe.size() && base.compare(base.size() - exe.size(), exe.size(), exe) == 0)
    base.resize(base.size() - exe.size());
  return base + ".plan";
}

Error writeStandInJava(const std::string& path, const StandInJava& java) {
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (Error err = makeDirs(path.substr(0, slash))) return err;
  }
  if (Error err = writeFile(path, standInJavaProgram(), 0755)) return err;
  return writeFile(standInJavaPlanPath(path), standInJavaPlan(java));
}

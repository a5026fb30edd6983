// A stand-in for java in the tests, one program for every system: it plays
// Java 21 (or another version) and NeoForge's installer. What it does comes
// from a plan beside it: its own path, without ".exe", plus ".plan"; one
// "key value" line each (see testsupport_java.h, which writes them):
//   version TEXT     printed on stderr for "-version"; "\n" in TEXT starts a line
//   version-status N the exit status after "-version" (0)
//   mark PATH        the arguments, joined by blanks, written to PATH first
//   record DIR       its own path, its arguments and its environment, one a
//                    line, written first to a new file DIR/NAME.N (NAME its
//                    file name without ".exe", N the first number free)
//   neoforge ID      "-jar X --install-client DIR" leaves what NeoForge's
//                    installer leaves (ID's version folder, the vanilla
//                    version and jar, a "NeoForge" profile)
//   jar-needs WORD   that installer jar must hold WORD, or it ends with 1
//   output PATH      any other arguments: PATH's bytes on stdout
//   status N         the exit status for any other arguments (3, with a
//                    word on stderr, when there is no output either)
#include <cstdio>
#include <cstdlib>  // environ (with unistd.h on POSIX)
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#ifdef STANDIN_JAVA_BINARY_STDOUT
#include <fcntl.h>
#include <io.h>
#endif

namespace {

namespace fs = std::filesystem;

// Paths arrive as UTF-8 (the Windows build's manifest makes it the code page).
fs::path u8(const std::string& s) {
  return fs::path(std::u8string(s.begin(), s.end()));
}

std::string slurp(const std::string& path) {
  std::ifstream f(u8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

bool put(const std::string& path, const std::string& data) {
  std::error_code ec;
  fs::create_directories(u8(path).parent_path(), ec);
  std::ofstream f(u8(path), std::ios::binary | std::ios::trunc);
  f << data;
  return bool(f.flush());
}

std::map<std::string, std::string> readPlan(std::string self) {
  if (self.size() > 4 && self.compare(self.size() - 4, 4, ".exe") == 0)
    self.resize(self.size() - 4);
  std::map<std::string, std::string> plan;
  std::istringstream in(slurp(self + ".plan"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      plan[line] = "";
    } else {
      plan[line.substr(0, blank)] = line.substr(blank + 1);
    }
  }
  return plan;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      i++;
    } else {
      out += s[i];
    }
  }
  return out;
}

// What a test reads back to see how this program was started.
void record(const std::string& dir, const std::string& self, const std::vector<std::string>& args) {
  fs::path file = u8(self).filename();
  if (file.extension() == ".exe") file.replace_extension();
  std::string text = self + "\n";
  for (const auto& a : args) text += a + "\n";
  for (char** e = environ; *e; e++) text += std::string(*e) + "\n";
  std::error_code ec;
  for (int n = 1;; n++) {
    fs::path path = u8(dir) / file;
    path += "." + std::to_string(n);
    if (fs::exists(path, ec)) continue;
    std::u8string p = path.u8string();
    put(std::string(p.begin(), p.end()), text);
    return;
  }
}

int number(const std::map<std::string, std::string>& plan, const std::string& key, int otherwise) {
  auto it = plan.find(key);
  return it == plan.end() ? otherwise : std::stoi(it->second);
}

// What NeoForge's installer leaves in the game folder dir.
void installNeoForge(const std::string& dir, const std::string& neoforge) {
  std::string id = "neoforge-" + neoforge;
  std::printf("Installing NeoForge into %s\n", dir.c_str());
  std::error_code ec;
  fs::create_directories(u8(dir + "/libraries/net/neoforged"), ec);
  put(dir + "/versions/" + id + "/" + id + ".json",
      R"({"id":")" + id +
          R"(","inheritsFrom":"1.21.1","type":"release","mainClass":"cpw.mods.bootstraplauncher.BootstrapLauncher","libraries":[{"name":"net.neoforged:neoforge:)" +
          neoforge + R"(:universal"}],"arguments":{"game":["--fml.neoForgeVersion",")" + neoforge +
          R"("],"jvm":["-DlibraryDirectory=${library_directory}"]}})"
          "\n");
  put(dir + "/versions/1.21.1/1.21.1.json",
      R"({"id":"1.21.1","type":"release","mainClass":"net.minecraft.client.main.Main","assets":"17","assetIndex":{"id":"17"},"javaVersion":{"majorVersion":21},"libraries":[{"name":"com.mojang:brigadier:1.3.10"}],"arguments":{"game":["--gameDir","${game_directory}"],"jvm":["-Xss1M"]}})"
      "\n");
  put(dir + "/versions/1.21.1/1.21.1.jar", "vanilla client jar");
  std::string profilesPath = dir + "/launcher_profiles.json";
  if (fs::is_regular_file(u8(profilesPath), ec)) {
    std::string profiles = slurp(profilesPath);
    const std::string empty = R"("profiles":{})";
    size_t at = profiles.find(empty);
    if (at != std::string::npos) {
      profiles.replace(at, empty.size(),
                       R"("profiles":{"NeoForge":{"lastVersionId":")" + id +
                           R"(","name":"NeoForge","type":"custom"}})");
      put(profilesPath, profiles);
    }
  }
  std::printf("Successfully installed client into launcher.\n");
}

}  // namespace

int main(int argc, char** argv) {
#ifdef STANDIN_JAVA_BINARY_STDOUT
  // Bytes out as they are (the C runtime's text mode would add a CR to each line end).
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  auto plan = readPlan(argv[0]);
  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  if (plan.count("mark")) put(plan["mark"], joined + "\n");
  if (plan.count("record")) record(plan["record"], argv[0], args);

  if (args.size() == 1 && args[0] == "-version" && plan.count("version")) {
    std::fprintf(stderr, "%s\n", unescape(plan["version"]).c_str());
    return number(plan, "version-status", 0);
  }
  if (plan.count("neoforge") && args.size() == 4 && args[0] == "-jar" &&
      args[2] == "--install-client") {
    if (plan.count("jar-needs") && slurp(args[1]).find(plan["jar-needs"]) == std::string::npos) {
      std::printf("not the test installer\n");
      return 1;
    }
    installNeoForge(args[3], plan["neoforge"]);
    return 0;
  }
  if (plan.count("output")) {
    std::string out = slurp(plan["output"]);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return number(plan, "status", 0);
  }
  std::fprintf(stderr, "unexpected arguments: %s\n", joined.c_str());
  return number(plan, "status", 3);
}

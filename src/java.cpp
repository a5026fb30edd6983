#include "java.h"

std::string findJava(const std::string&) { return ""; }
int javaMajor(const std::string&) { return 0; }
std::vector<std::string> findFiles(const std::string&, const std::string&, int) { return {}; }
Result<std::string> downloadJava(const std::string&) { return {"", Error::make("Java ещё не собрана")}; }
Error untarStrip(const std::string&, const std::string&) { return Error::make("не собрано"); }
std::string stripFirst(const std::string&) { return ""; }

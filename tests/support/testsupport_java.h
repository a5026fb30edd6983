// The tests' stand-in java: one small program (tests/standin_java_main.cpp)
// on every system, copied where a test wants a java, with a plan beside it
// that says what it answers.
#pragma once

#include <string>

#include "error.h"

struct StandInJava {
  // Printed on stderr for "-version" (lines apart with "\n"), then the
  // status; an empty text makes "-version" one of the other arguments.
  std::string version = "openjdk version \"21.0.5\" 2024-10-15 LTS";
  int versionStatus = 0;
  // Where the arguments of every start are written, joined by blanks.
  std::string mark;
  // A folder where every start leaves a new file NAME.N (NAME the program's
  // name without ".exe") with its path, arguments and environment, one a line.
  std::string record;
  // "-jar X --install-client DIR" leaves what NeoForge's installer of this
  // version leaves; with jarNeeds, only when X holds those bytes.
  std::string neoforge;
  std::string jarNeeds;
  // Any other arguments: output's bytes on stdout (a path; none when empty),
  // then status (3, with a word on stderr, when there is no output).
  std::string output;
  int status = -1;
};

// The file name of a java in a runtime's bin folder: "java", "java.exe".
std::string javaFileName();
// A program's path as the system starts it: name, name + ".exe".
std::string exeName(const std::string& name);

// The stand-in program's bytes and the plan's text, for a test that puts
// them into an archive (the plan beside the program: its name without
// ".exe", plus ".plan").
std::string standInJavaProgram();
std::string standInJavaPlan(const StandInJava& java);
// The plan's path for the stand-in at path.
std::string standInJavaPlanPath(const std::string& path);

// Puts the stand-in at path (executable, folders made) with its plan beside it.
Error writeStandInJava(const std::string& path, const StandInJava& java = {});

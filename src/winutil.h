// Windows only: the program's UTF-8 text at the system's UTF-16 calls, and
// the system's error codes as errors. Paths inside the program use "/"
// (which every call below accepts); what comes from the system is handed
// back with "/" too.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// narrow, with every "\" turned into "/": for paths the system gives.
std::string narrowPath(std::wstring_view utf16);

// "op path: <the system's message>" for a GetLastError() code.
Error winError(const std::string& op, const std::string& path, DWORD code);

// The environment variable name as UTF-8; "" when unset.
std::string envVar(const char* name);

// Appends word to line as the C runtime's and CommandLineToArgvW's rules
// read it back: quoted when it is empty or has blanks or quotes, a quote
// escaped with a backslash, and backslashes doubled where a quote follows
// them.
void appendQuoted(std::wstring& line, const std::wstring& word);

// The command line CreateProcessW is given for program and args: each word
// quoted so that the child's argv (as the C runtime and CommandLineToArgvW
// read it back) is exactly the words; program's "/" become "\".
std::wstring commandLine(const std::string& program, const std::vector<std::string>& args);

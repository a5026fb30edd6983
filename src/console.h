// The command-line mode's console.
#pragma once

// Gives the command-line mode the console of the process that started the
// program, for each of standard output and standard error that the parent
// did not hand over already (a file or a pipe stays as it is), and has that
// console show the program's UTF-8 until the program ends. On Windows the
// program is a window program, which starts without a console of its own, so
// that a player who opens it sees no console window; elsewhere the outputs
// are the terminal's from the start and nothing changes.
void useParentConsole();

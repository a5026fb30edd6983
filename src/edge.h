// Microsoft Edge as the installer's window on Windows: where Edge is and how
// it is started so that the page opens as an app window of its own, not as a
// tab of the player's browser. Pure rules over a Host, so they are checked on
// any machine through the fake; window_edge.cpp starts and watches it.
#pragma once

#include <string>
#include <vector>

#include "host.h"

// Edge's msedge.exe: under %ProgramFiles(x86)%, then %ProgramFiles%, then
// where the registry's "App Paths" entry (per machine, then per user) says;
// the first that exists, "" when none does.
std::string findEdge(Host& h);

// Edge's arguments for the page at url: app mode, a profile folder of the
// installer's own inside dataDir (so a running Edge of the player's does not
// take the page over as one of its tabs), the window's size, and nothing that
// greets a new profile.
std::vector<std::string> edgeArgs(const std::string& url, const std::string& dataDir);

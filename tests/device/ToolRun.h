// Runs one of the project's tools from a test that works in a private /tmp:
// the tool is held open from before that /tmp is mounted (a build tree
// under /tmp would be hidden by the mount) and run through its descriptor,
// which every forked process inherits.
#pragma once
#include <string>
#include <vector>

// The tool at `path`, opened once per process: a descriptor, or -1.
int ToolDescriptor(const char* path);

// Runs the tool with `args`; its output and stderr go to ours. Its exit
// code, or 91 when it could not start, 92 when it died of a signal, and 93
// (said on stderr as "<name> hung") when it had not ended after 60 s, long
// after any bound of the program.
int RunTool(const char* path, const std::vector<std::string>& args);

// Runs the tool as the program's user (kOwnUser of PrivateSpace.h, with its
// home and folder of simulated keys, and Qt offscreen), with one simulated
// key plugged whose serial is `serial`: its wait status; what it printed,
// output and stderr, goes to *said.
int RunToolAsOwnUser(const char* path, const std::vector<std::string>& args, const char* serial,
                     std::string* said);

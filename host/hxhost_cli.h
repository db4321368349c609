// hxhost: describe module libraries and render patches through the stand-in host.
#pragma once

// The whole command: parses argv, prints to the standard streams and returns the exit
// status (0; 1 for any failure, one to write standard output included; 2 for a
// command-line mistake). A stop signal during a render ends the process with that signal.
// Never throws.
int HxhostMain(int argc, char** argv);

// hxhost: describe module libraries and render patches through the stand-in host.
#pragma once

// The whole command: parses argv, prints to the standard streams and returns the exit
// status (0, or 1 for any failure, usage errors as the parser reports them). Never throws.
int HxhostMain(int argc, char** argv);

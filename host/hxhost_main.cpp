/*
 * Process entry point: passes argv to HxhostMain and returns its exit status.
 */
#include "hxhost_cli.h"

int main(int argc, char** argv) {
  return HxhostMain(argc, argv);
}

// Headless front end: with a command after its options it is the
// command-line client of a running node ("quorvelled getblockcount");
// without one it runs the node until SIGINT, SIGTERM or a shutdown request.
#include "node/nodemain.h"

int main(int argc, char* argv[]) {
    return HasCommandArgument(argc, argv) ? RunCommandLineClient(argc, argv) : RunNode(argc, argv);
}

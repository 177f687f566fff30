// Headless front end: runs the node until SIGINT, SIGTERM or a shutdown request.
#include "node/nodemain.h"

int main(int argc, char* argv[]) {
    return RunNode(argc, argv);
}

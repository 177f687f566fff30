// The desktop program: the node with its GUI.
#include "gui/guimain.h"

int main(int argc, char* argv[]) {
    return RunGui(argc, argv);
}
